// Draws the editor's two pictures and writes them as PNG files into the folder given as the only
// argument: "RottenWood.png", a near-black texture of four weathered boards inside a thin frame
// (2752 x 1372, opaque), and "logo.png", the word QUILLMERE beside a quill in light tones on
// transparent (1750 x 330). Every run draws the same pixels: all randomness comes from fixed seeds.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <iostream>

namespace
{
constexpr int kBackgroundWidth = 2752;
constexpr int kBackgroundHeight = 1372;
// The boards fill the image reduced by this on every side: 2728 x 1348, so four boards of 337 rows
// each.
constexpr int kFrameWidth = 12;
constexpr int kNumBoards = 4;
constexpr int kLogoWidth = 1750;
constexpr int kLogoHeight = 330;
// Seed for the scratches, so every run draws them identically.
constexpr juce::int64 kTextureSeed = 0x51a7e;

// A hash of a lattice point to 0..1, the same on every machine.
float latticeValue (int x, int y, std::uint32_t seed)
{
    // Unsigned 32-bit arithmetic wraps the same way on every platform, which keeps the hash
    // machine-independent.
    auto h = (std::uint32_t) x * 0x8da6b343u ^ (std::uint32_t) y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // Keeps the low 24 bits and divides by their maximum, giving 0..1 with both ends included.
    return (float) (h & 0xffffffu) / (float) 0xffffffu;
}

// Smoothstep: maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends, so neighbouring
// cells join without visible creases.
float smooth (float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise, 0..1, with one lattice cell per unit of x and y.
float valueNoise (float x, float y, std::uint32_t seed)
{
    // Uses floor, not truncation, so a negative coordinate falls in the cell below rather than the
    // cell toward zero.
    const auto x0 = (int) std::floor (x);
    const auto y0 = (int) std::floor (y);
    const auto fx = smooth (x - (float) x0);
    const auto fy = smooth (y - (float) y0);
    const auto top = juce::jmap (fx, latticeValue (x0, y0, seed), latticeValue (x0 + 1, y0, seed));
    const auto bottom = juce::jmap (fx, latticeValue (x0, y0 + 1, seed), latticeValue (x0 + 1, y0 + 1, seed));
    // Bilinear blend of the four corner values, weighted by the smoothed fractions.
    return juce::jmap (fy, top, bottom);
}

// Wood grain of one board: fibres drawn out along x, bent by slow noise, with weathered patches.
float boardShade (int x, int yInBoard, int board)
{
    // Gives each board its own seed (board 0 is 7919, board 3 is 31676). The +1..+4 offsets below
    // give each layer a separate noise field.
    const auto seed = (std::uint32_t) (board + 1) * 7919u;
    const auto fx = (float) x;
    const auto fy = (float) yInBoard;
    // A slow field that shifts the fibres by up to 38 rows, which bends them.
    const auto bend = valueNoise (fx / 420.0f, fy / 90.0f, seed) * 38.0f;
    // A sine across y with a period of about 15 rows, whose phase is jittered by finer noise.
    const auto fibres = 0.5f + 0.5f * std::sin ((fy + bend) * 0.42f + valueNoise (fx / 60.0f, fy / 4.0f, seed + 1) * 2.5f);
    const auto streaks = valueNoise (fx / 160.0f, fy / 3.0f, seed + 2);
    const auto patches = valueNoise (fx / 300.0f, fy / 120.0f, seed + 3);
    const auto grit = valueNoise (fx / 2.5f, fy / 2.5f, seed + 4);

    // Ranges from 0.30 (no fibre, streak or grit, full patch) to 1.03.
    return 0.55f + 0.18f * fibres + 0.22f * streaks - 0.25f * patches * patches + 0.08f * grit;
}

juce::Colour woodColour (float shade)
{
    // Clamps the shade to 0..1.5. At a shade of 1 the colour is (0.085, 0.078, 0.072), which is
    // near black.
    const auto s = juce::jlimit (0.0f, 1.5f, shade);
    return juce::Colour::fromFloatRGBA (0.085f * s, 0.078f * s, 0.072f * s, 1.0f);
}

void paintBoards (juce::Image& image)
{
    const auto inner = image.getBounds().reduced (kFrameWidth);
    // Integer division. The jmin below puts any leftover rows into the last board; here 1348
    // divides evenly by 4.
    const auto boardHeight = inner.getHeight() / kNumBoards;
    // Writes pixels straight into the image. It runs between the two Graphics contexts in
    // makeBackground, not while either one is alive.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = inner.getY(); y < inner.getBottom(); ++y)
    {
        const auto board = juce::jmin (kNumBoards - 1, (y - inner.getY()) / boardHeight);
        const auto yInBoard = y - inner.getY() - board * boardHeight;

        for (int x = inner.getX(); x < inner.getRight(); ++x)
            pixels.setPixelColour (x, y, woodColour (boardShade (x + board * 977, yInBoard, board)));
    }
}

// Between two boards: a dark gap with a thin light edge where the upper board's edge catches the light.
void paintSeams (juce::Graphics& g, juce::Rectangle<int> inner)
{
    const auto boardHeight = inner.getHeight() / kNumBoards;

    for (int seam = 1; seam < kNumBoards; ++seam)
    {
        // Seams fall 337, 674 and 1011 rows below the inner top. Each is a 4-row dark band centred
        // there, with a light line just above it and a fainter one just below.
        const auto y = (float) (inner.getY() + seam * boardHeight);
        const auto left = (float) inner.getX();
        const auto width = (float) inner.getWidth();

        g.setColour (juce::Colour (4, 4, 4));
        g.fillRect (left, y - 2.0f, width, 4.0f);
        g.setColour (juce::Colour (120, 112, 100).withAlpha (0.55f));
        g.fillRect (left, y - 3.0f, width, 1.0f);
        g.setColour (juce::Colour (90, 84, 76).withAlpha (0.35f));
        g.fillRect (left, y + 2.0f, width, 1.0f);
    }
}

void paintScratches (juce::Graphics& g, juce::Rectangle<int> inner)
{
    // The calls below draw from one sequence, so reordering or adding draws changes every later
    // scratch.
    juce::Random random (kTextureSeed);

    // Each of the 260 scratches is 20..260 px long, tilted within ±0.25 rad, has an alpha of
    // 0.08..0.20 and a width of 0.6..1.6.
    for (int i = 0; i < 260; ++i)
    {
        const auto x = (float) inner.getX() + random.nextFloat() * (float) inner.getWidth();
        const auto y = (float) inner.getY() + random.nextFloat() * (float) inner.getHeight();
        const auto length = 20.0f + random.nextFloat() * 240.0f;
        const auto angle = (random.nextFloat() - 0.5f) * 0.5f;
        const auto light = random.nextBool();

        g.setColour ((light ? juce::Colour (150, 140, 125) : juce::Colours::black).withAlpha (0.08f + random.nextFloat() * 0.12f));
        g.drawLine (x, y, x + length * std::cos (angle), y + length * std::sin (angle), 0.6f + random.nextFloat());
    }

    // Nail holes at both ends of every board.
    const auto boardHeight = inner.getHeight() / kNumBoards;

    for (int board = 0; board < kNumBoards; ++board)
    {
        // The vertical centre of the board: its top plus half of 337, or 168 rows.
        const auto cy = (float) (inner.getY() + board * boardHeight + boardHeight / 2);

        // One hole 60 px in from each side of the inner area.
        for (const auto cx : { (float) inner.getX() + 60.0f, (float) inner.getRight() - 60.0f })
        {
            g.setColour (juce::Colour (60, 52, 44));
            g.fillEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
            g.setColour (juce::Colour (8, 7, 6));
            g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);
        }
    }
}

void paintFrame (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour (juce::Colour (12, 11, 10));
    // Fills the whole image, so the frame band shows wherever the boards do not paint.
    g.fillRect (bounds);
    g.setColour (juce::Colour (70, 65, 58));
    g.drawRect (bounds.reduced (3), 2);
    g.setColour (juce::Colour (2, 2, 2));
    g.drawRect (bounds.reduced (kFrameWidth - 2), 2);
}

juce::Image makeBackground()
{
    // RGB, not cleared: the frame fill covers every pixel.
    juce::Image image (juce::Image::RGB, kBackgroundWidth, kBackgroundHeight, false);
    const auto inner = image.getBounds().reduced (kFrameWidth);

    {
        // The scope destroys this context before paintBoards writes pixels directly, and a fresh
        // context draws on top afterwards.
        juce::Graphics g (image);
        paintFrame (g, image.getBounds());
    }

    paintBoards (image);

    juce::Graphics g (image);
    paintSeams (g, inner);
    paintScratches (g, inner);
    return image;
}

// Letters as strokes through points of a unit box (x right, y down), drawn with one round pen.
void addStroke (juce::Path& path, std::initializer_list<juce::Point<float>> points)
{
    // The first point starts a subpath and each later point adds a straight segment.
    auto point = points.begin();
    path.startNewSubPath (*point);

    while (++point != points.end())
        path.lineTo (*point);
}

// Characters other than Q, U, I, L, M, E and R give an empty path: a blank gap that still takes a
// letter's width in makeLogo.
juce::Path letter (char c)
{
    juce::Path p;

    switch (c)
    {
        case 'Q':
            p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
            // The tail runs past the unit box, to 1.02 and 1.08.
            addStroke (p, { { 0.62f, 0.72f }, { 1.02f, 1.08f } });
            break;
        case 'U':
            p.startNewSubPath (0.0f, 0.0f);
            p.lineTo (0.0f, 0.6f);
            p.cubicTo (0.0f, 0.88f, 0.22f, 1.0f, 0.5f, 1.0f);
            p.cubicTo (0.78f, 1.0f, 1.0f, 0.88f, 1.0f, 0.6f);
            p.lineTo (1.0f, 0.0f);
            break;
        case 'I':
            addStroke (p, { { 0.5f, 0.0f }, { 0.5f, 1.0f } });
            addStroke (p, { { 0.2f, 0.0f }, { 0.8f, 0.0f } });
            addStroke (p, { { 0.2f, 1.0f }, { 0.8f, 1.0f } });
            break;
        case 'L':
            addStroke (p, { { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 0.92f, 1.0f } });
            break;
        case 'M':
            addStroke (p, { { 0.0f, 1.0f }, { 0.0f, 0.0f }, { 0.5f, 0.62f }, { 1.0f, 0.0f }, { 1.0f, 1.0f } });
            break;
        case 'E':
            addStroke (p, { { 0.95f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 0.95f, 1.0f } });
            addStroke (p, { { 0.0f, 0.5f }, { 0.75f, 0.5f } });
            break;
        case 'R':
            p.startNewSubPath (0.0f, 1.0f);
            p.lineTo (0.0f, 0.0f);
            p.lineTo (0.58f, 0.0f);
            p.cubicTo (0.98f, 0.0f, 0.98f, 0.52f, 0.58f, 0.52f);
            p.lineTo (0.0f, 0.52f);
            // The leg starts on the bowl's bottom line and runs to the bottom-right corner.
            addStroke (p, { { 0.5f, 0.52f }, { 1.0f, 1.0f } });
            break;
        default:
            break;
    }

    return p;
}

// A quill: a curved vane with its shaft and nib, leaning to the right.
void paintQuill (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour ink)
{
    // Maps box-relative coordinates, 0..1 on each axis, into the box.
    const auto at = [box] (float x, float y) { return box.getRelativePoint (x, y); };

    juce::Path vane;
    vane.startNewSubPath (at (0.18f, 0.92f));
    vane.cubicTo (at (0.05f, 0.55f), at (0.45f, 0.12f), at (0.98f, 0.0f));
    vane.cubicTo (at (0.80f, 0.35f), at (0.55f, 0.78f), at (0.18f, 0.92f));
    vane.closeSubPath();
    // Goes from full ink at the top right to 55% alpha at the bottom left.
    g.setGradientFill (juce::ColourGradient (ink, box.getRight(), box.getY(), ink.withAlpha (0.55f), box.getX(), box.getBottom(), false));
    g.fillPath (vane);

    juce::Path shaft;
    shaft.startNewSubPath (at (0.02f, 1.0f));
    shaft.quadraticTo (at (0.45f, 0.55f), at (0.92f, 0.06f));
    g.setColour (ink.darker (0.6f));
    g.strokePath (shaft, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Notches in the vane where the barbs part.
    g.setColour (ink.darker (0.6f));

    for (const auto t : { 0.38f, 0.55f, 0.7f })
        g.drawLine (juce::Line<float> (at (t * 0.9f, 1.0f - t * 0.95f), at (t * 0.9f + 0.12f, 1.0f - t * 0.95f - 0.02f)), 4.0f);
}

juce::Image makeLogo()
{
    // ARGB cleared to fully transparent, so only the quill and the letters are opaque.
    juce::Image image (juce::Image::ARGB, kLogoWidth, kLogoHeight, true);
    juce::Graphics g (image);

    const auto ink = juce::Colour (232, 228, 218);
    paintQuill (g, { 40.0f, 30.0f, 200.0f, 270.0f }, ink);

    constexpr float letterWidth = 128.0f;
    constexpr float letterHeight = 210.0f;
    constexpr float gap = 28.0f;
    // (330 - 210) / 2 = 60, which centres the letters vertically.
    const auto top = ((float) kLogoHeight - letterHeight) / 2.0f;
    // Each letter advances 156 px. The ninth starts at 300 + 8 x 156 = 1548 and ends at 1676, plus
    // half the 24 px pen, inside the 1750 px width.
    auto left = 300.0f;

    // One vertical gradient shared by all letters, so the shading follows the whole word.
    g.setGradientFill (juce::ColourGradient::vertical (ink, top, ink.darker (0.25f), top + letterHeight));

    for (const auto c : juce::String ("QUILLMERE"))
    {
        const auto glyph = letter ((char) c);
        const auto toBox = juce::AffineTransform::scale (letterWidth, letterHeight).translated (left, top);
        juce::Path stroked;
        // The transform is applied to the glyph before stroking, so the pen is 24 px in image
        // pixels and is not stretched by the 128 x 210 scale.
        juce::PathStrokeType (24.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (stroked, glyph, toBox);
        g.fillPath (stroked);
        left += letterWidth + gap;
    }

    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream writes at the end of an existing file, so an old PNG is deleted first
    // instead of having the new one appended to it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace

int main (int argc, char** argv)
{
    // Exits with 2 on wrong usage and with 1 when an image cannot be written.
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }

    // Shuts the framework down in order at the end, so its typeface cache is gone before the
    // leak checks of a debug build run.
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // The result is not checked. A folder that cannot be created shows up as a write failure
    // below.
    folder.createDirectory();

    // Short-circuits, so the logo is not written once the background fails.
    if (! writePng (makeBackground(), folder.getChildFile ("RottenWood.png"))
        || ! writePng (makeLogo(), folder.getChildFile ("logo.png")))
    {
        std::cerr << "could not write the images into " << folder.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
