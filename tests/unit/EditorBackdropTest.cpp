#include "tests/support/ProcessorDriving.h"
#include "tests/unit/EditorFixture.h"

#include <gtest/gtest.h>

// The window keeps what lies under its live parts as one picture: whatever part of the window a
// repaint covers, and after a change of theme, of the visible tracks or of the scale, it must show
// exactly what a window painted from scratch shows.

namespace
{
// Eight playing loops, a modulated knob and a few blocks of audio, so that circles, waveforms,
// playheads and rings are all drawn.
void playSession (EditorFixture& f)
{
    f.processor.prepareToPlay (48000.0, 512);

    for (int track = 0; track < kNumTracks; ++track)
        f.processor.tracks[(size_t) track].installBuffer (toneLoop (24000 + 3000 * track, 0.01f + 0.003f * (float) track));

    f.processor.setModulationLink ("FILT_1", 1, 0.4f);
    set (f.processor, "LOOP_LENGTH_2", 0.5f);
    processSilence (f.processor, 20, 512);
}

juce::Image blank (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), juce::Colours::magenta); // what no paint draws
    return image;
}

// What the window draws itself, under and over its children, at a scale, inside the given areas
// only, once its timer has taken the session's state. The children paint themselves.
void paintInside (juce::Image& image, TovalinderAudioProcessorEditor& editor, const juce::RectangleList<int>& areas, float scale = 1.0f)
{
    editor.timerCallback();
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (areas);
    editor.paint (g);
    editor.paintOverChildren (g);
}

bool same (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Where the two pictures differ by more than the tolerance in a channel: the number of pixels,
// and the first of them.
std::string differences (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    int count = 0;
    juce::Point<int> first;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! same (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) && count++ == 0)
                first = { x, y };

    return count == 0 ? std::string() : std::to_string (count) + " pixels, the first at " + first.toString().toStdString();
}
} // namespace

// A frame repaints a long list of small areas; tiles of two checkerboards painted one after the
// other must add up to the whole window painted at once, to the pixel.
TEST (EditorBackdrop, RepaintsCutIntoManyAreasAddUpToTheWholeWindow)
{
    EditorFixture f (8);
    playSession (f);
    const auto bounds = f.editor->getLocalBounds();

    auto whole = blank (bounds.getWidth(), bounds.getHeight());
    paintInside (whole, *f.editor, bounds);

    // Odd tile sizes, so that the tiles' edges cross the boxes, the circles and the knobs.
    constexpr int kTileWidth = 37, kTileHeight = 23;
    juce::RectangleList<int> tiles[2];

    for (int y = 0; y < bounds.getHeight(); y += kTileHeight)
        for (int x = 0; x < bounds.getWidth(); x += kTileWidth)
            tiles[((x / kTileWidth) + (y / kTileHeight)) % 2].addWithoutMerging ({ x, y, kTileWidth, kTileHeight });

    auto pieced = blank (bounds.getWidth(), bounds.getHeight());

    for (const auto& set : tiles)
        paintInside (pieced, *f.editor, set);

    // The framework samples a scaled picture (the logo) a level differently where a clip cuts it.
    EXPECT_EQ (differences (whole, pieced, 1), "");
}

// Where the monitor's and the circle row's pictures stand in for the backdrop's pixels, they cover
// all that the backdrop leaves out, at GUI scales that put the window's parts on fractions of a
// display pixel too (below 100 % the row is drawn live): no pixel of a busy window is left
// unpainted.
TEST (EditorBackdrop, ThePicturesStandingInForTheBackdropLeaveNoHoleAtAnyScale)
{
    for (const auto scale : { 0.7f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f })
    {
        EditorFixture f (8, scale);
        playSession (f);
        const auto bounds = f.editor->getLocalBounds();
        const auto onDisplay = bounds.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
        auto image = blank (onDisplay.getWidth(), onDisplay.getHeight());
        paintInside (image, *f.editor, bounds, scale);
        ASSERT_EQ (f.editor->getCircleRowPicture().isValid(), scale >= 1.0f) << scale;

        // The window's last column and row of display pixels may be only partly covered by it.
        const auto inside = onDisplay.withTrimmedRight (1).withTrimmedBottom (1);
        int holes = 0;

        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                holes += image.getPixelAt (x, y) == juce::Colours::magenta ? 1 : 0;

        EXPECT_EQ (holes, 0) << scale;
    }
}

// The kept picture is painted again when what it shows changes: the theme's colours, the visible
// tracks' layout and the scale the window is shown at.
TEST (EditorBackdrop, ThePictureFollowsTheThemeTheTracksAndTheScale)
{
    const struct
    {
        const char* change;
        int tracks, theme;
        float scale;
    } cases[] = {
        { "theme", 4, 2, 1.0f },
        { "visible tracks", 6, 0, 1.0f },
        { "scale", 4, 0, 2.0f },
    };

    for (const auto& c : cases)
    {
        EditorFixture kept (4, 1.0f, 0);
        const auto bounds = kept.editor->getLocalBounds();
        auto first = blank (bounds.getWidth(), bounds.getHeight());
        paintInside (first, *kept.editor, bounds);

        kept.processor.activeTrackCount = c.tracks;
        kept.editor->timerCallback(); // follows the visible tracks
        EditorFixture fresh (c.tracks, 1.0f, c.theme); // a theme is the palette every window shares

        const auto width = juce::roundToInt ((float) bounds.getWidth() * c.scale);
        const auto height = juce::roundToInt ((float) bounds.getHeight() * c.scale);
        auto fromKept = blank (width, height);
        auto fromScratch = blank (width, height);
        paintInside (fromKept, *kept.editor, bounds, c.scale);
        paintInside (fromScratch, *fresh.editor, bounds, c.scale);

        EXPECT_EQ (differences (fromKept, fromScratch), "") << c.change;
    }
}

// An overdub changes one track's waveform every frame: its ring alone is drawn again, and the
// circle row's image matches one drawn whole by a window opened on the same session.
TEST (EditorBackdrop, AnOverdubbedRingIsRedrawnAloneAsIfTheRowWereDrawnWhole)
{
    EditorFixture f (8);
    playSession (f);
    const auto bounds = f.editor->getLocalBounds();
    auto image = blank (bounds.getWidth(), bounds.getHeight());
    paintInside (image, *f.editor, bounds);
    const auto before = f.editor->getWaveformCache().createCopy();

    set (f.processor, "TRIG_3", 1.0f);
    juce::AudioBuffer<float> buffer (std::max (f.processor.getTotalNumInputChannels(), f.processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < 512; ++k)
                buffer.setSample (channel, k, 0.8f * std::sin (0.05f * (float) (block * 512 + k)));

        f.processor.processBlock (buffer, midi);
    }

    ASSERT_EQ (f.processor.tracks[2].getState(), LoopTrack::overdubbing);
    paintInside (image, *f.editor, bounds);
    ASSERT_NE (differences (before, f.editor->getWaveformCache()), ""); // the overdub shows

    TovalinderAudioProcessorEditor whole (f.processor);
    paintInside (image, whole, bounds);
    EXPECT_EQ (differences (f.editor->getWaveformCache(), whole.getWaveformCache()), "");
}
