#include "editor/TovalinderAudioProcessorEditor.h"

#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

// What the window draws itself, under and over its children. Painting reads the processor without
// locks: a value that changes while it is read at worst mixes two moments in one frame.

namespace
{
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
constexpr int kHeaderHeight = 30;
constexpr int kMasterBackgroundHeight = 90;
constexpr int kSectionBoxTop = 85;
constexpr float kSectionBoxHeight = 80.0f;
constexpr float kCornerSize = 4.0f;
constexpr float kFourBarsOfBeatsSeconds = 960.0f; // 16 beats of 60 s, divided by the tempo
constexpr double kMinimumHostBpm = 10.0;
constexpr double kFallbackBpm = 120.0;
constexpr float kDepthThreshold = 0.001f;
constexpr int kManualDivision = 7;
constexpr float kSameScale = 1.0e-4f;
constexpr float kPlayheadWidth = 2.0f;
constexpr float kPlayheadDotRadius = 3.0f;

const juce::Colour kWhite { 255, 255, 255 };
const juce::Colour kBlack { 0, 0, 0 };
const juce::Colour kYellow { 255, 255, 0 };
const juce::Colour kSilver { 192, 192, 192 };
const juce::Colour kRingColour { 40, 40, 45 };

struct MonitorBand
{
    float start, width, alpha; // start and width in quarters of the monitor's width
    const char* label;
};

constexpr MonitorBand kMonitorBands[] = {
    { 0.0f, 2.0f, 0.02f, "4 BAR" },
    { 2.0f, 1.0f, 0.04f, "2 BAR" },
    { 3.0f, 0.5f, 0.06f, "1 BAR" },
    { 3.5f, 0.25f, 0.08f, "" },
};

struct SectionBox
{
    int x, width;
    const char* label;
    bool active;
};

constexpr SectionBox kSectionBoxes[] = {
    { 5, 110, "TEXTURE", false },  { 115, 130, "SIDECHAIN", true }, { 245, 100, "MST FILTER", false },
    { 345, 90, "TUBE", true },     { 435, 120, "DELAY", false },    { 555, 100, "FLUTTER", true },
    { 655, 100, "REVERB", false }, { 755, 100, "PITCH", true },     { 855, 90, "STOP FX", false },
    { 945, 170, "MORPH", true },   { 1115, 120, "", false },        { 1235, 90, "GLOBAL", true },
};

constexpr int kTrackBoxRows[] = { 50, 50, 50, 50, 50, 50, 50, 50, 100, 80 };

// A point at radius and angle around a centre, the angle 0 at 12 o'clock and growing clockwise.
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference (radius, angle);
}

juce::Line<float> radialLine (juce::Point<float> centre, float from, float to, float angle)
{
    return { onCircle (centre, from, angle), onCircle (centre, to, angle) };
}

juce::Rectangle<float> circleBounds (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}

float wrapInto (float value, float range)
{
    const auto wrapped = std::fmod (value, range);
    return wrapped < 0.0f ? wrapped + range : wrapped;
}

struct DiscLook
{
    juce::Colour colour;
    const char* text; // empty: the cross and the track number
};

// A play head: its line from the disc's edge to just past the ring, and its dot on the ring.
struct PlayheadShape
{
    juce::Line<float> line;
    juce::Rectangle<float> dot;
};

PlayheadShape playheadShape (TrackCircle circle, float angle)
{
    const auto [centre, r] = circle;
    return { radialLine (centre, 0.3f * r, 0.9f * r + 2.0f, angle), circleBounds (onCircle (centre, 0.9f * r, angle), kPlayheadDotRadius) };
}

DiscLook discLookFor (int state)
{
    switch (state)
    {
        case LoopTrack::armed: return { Theme::recordColour.darker (0.5f), "ARM" };
        case LoopTrack::recording: return { Theme::recordColour, "REC" };
        case LoopTrack::playing: return { Theme::highlightColour.darker (0.2f), "" };
        case LoopTrack::overdubbing: return { Theme::lfo1Colour, "DUB" };
        default: return { kSilver.darker (0.3f), "" };
    }
}
} // namespace

TrackCircle TovalinderAudioProcessorEditor::circleGeometry (int trackIndex) const
{
    const auto& column = columnBounds[(size_t) trackIndex];
    return trackCircleInColumn (circleRowArea, column.getX(), column.getWidth());
}

// The monitor and the circle row are the only parts the audio thread changes, and the only parts
// that overlap none of the others: everything else comes from the kept backdrop, and a repaint that
// misses the live parts draws none of them. Over an opaque backdrop, what lies under the monitor's
// history and under the play heads is kept in pictures of its own, which stand in for the
// backdrop's pixels there: each pixel of a frame is copied once.
void TovalinderAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto count = visibleTrackCount();
    const auto& firstColumn = columnBounds.front();
    const auto& lastColumn = columnBounds[(size_t) count - 1];
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    backdrop.update (g, getLocalBounds(),
                     { count, circleRowArea.getY(), circleRowArea.getHeight(), firstColumn.getX(), firstColumn.getY(),
                       lastColumn.getRight(), lastColumn.getBottom(), (int) Theme::backgroundColour.getARGB(),
                       (int) Theme::windowColour.getARGB(), (int) Theme::panelColour.getARGB(), (int) Theme::sectionColour.getARGB(),
                       (int) Theme::sectionActiveColour.getARGB(), (int) Theme::dimTextColour.getARGB() },
                     isBackdropOpaque(), [this] (juce::Graphics& pictureGraphics) { paintBackdrop (pictureGraphics); });

    const auto monitorFromPicture = updateMonitorPicture (scale);
    const auto rowFromPicture = updateCircleRowPicture (scale);
    juce::RectangleList<int> coveredElsewhere;

    if (monitorFromPicture)
        coveredElsewhere.add (monitorOnDisplay (scale));

    if (rowFromPicture)
        coveredElsewhere.add (circleRowOnDisplay());

    backdrop.draw (g, coveredElsewhere);

    if (monitorFromPicture)
        WindowBackdrop::drawPixelForPixel (g, monitorUnderHistory, scale, {}, monitorOnDisplay (scale));

    if (rowFromPicture)
        WindowBackdrop::drawPixelForPixel (g, circleRowPicture, scale, waveformCacheOrigin,
                                           WindowBackdrop::partsTheClipTouches (g, circleRowPicture, scale, waveformCacheOrigin));

    // Each live part is drawn inside its own area only: a frame's clip is a long list of small
    // rectangles, and every shape clipped against all of them costs more than drawing it.
    {
        const juce::Graphics::ScopedSaveState saved (g);

        if (g.reduceClipRegion (monitorArea.expanded (1))) // the box's outline reaches half a pixel out
        {
            if (modView)
                paintLfoBox (g);
            else
                paintMonitor (g, monitorFromPicture);
        }
    }

    const juce::Graphics::ScopedSaveState saved (g);

    if (! g.reduceClipRegion (circleRowArea))
        return;

    if (rowFromPicture)
        paintPlayheads (g);
    else
        paintCircleRow (g);
}

bool TovalinderAudioProcessorEditor::isBackdropOpaque() const
{
    return backgroundImage.isValid() ? ! backgroundImage.hasAlphaChannel() : Theme::backgroundColour.isOpaque();
}

void TovalinderAudioProcessorEditor::paintBackdrop (juce::Graphics& g) const
{
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    else
        g.fillAll (Theme::backgroundColour);

    const auto count = visibleTrackCount();
    paintHeaderBand (g);
    paintTrackColumns (g, count);
    paintMasterBackground (g);

    for (int track = 0; track < count; ++track)
        drawTrackStripBox (g, track);

    drawSectionHeaders (g);
}

// The whole row drawn live, for a backdrop that is not opaque or a scale the kept images were not
// made for.
void TovalinderAudioProcessorEditor::paintCircleRow (juce::Graphics& g)
{
    renderWaveformCache();
    g.setOpacity (1.0f);

    // Shown at the scale it was made for, the image is copied pixel for pixel; only the rings, as
    // blending the clear rest of the row would change nothing.
    if (waveformCache.isValid())
    {
        juce::RectangleList<int> rings;

        for (int track = 0; track < visibleTrackCount(); ++track)
            rings.addWithoutMerging (ringPartOfWaveformCache (track));

        WindowBackdrop::drawPixelForPixel (g, waveformCache, waveformCacheScale, waveformCacheOrigin, rings);
    }

    for (int track = 0; track < visibleTrackCount(); ++track)
        paintTrackCircle (g, track);

    paintPlayheads (g);
}

// The circle row's picture lies where the ring image does, on whole display pixels of the window.
juce::Rectangle<int> TovalinderAudioProcessorEditor::circleRowOnDisplay() const
{
    return waveformCache.getBounds() + (waveformCacheOrigin * waveformCacheScale).roundToInt();
}

juce::Rectangle<int> TovalinderAudioProcessorEditor::circleColumn (int trackIndex) const
{
    const auto& column = columnBounds[(size_t) trackIndex];
    return circleRowArea.withX (column.getX()).withWidth (column.getWidth());
}

juce::Rectangle<int> TovalinderAudioProcessorEditor::columnPartOfWaveformCache (int trackIndex) const
{
    const auto toImage = juce::AffineTransform::translation (-waveformCacheOrigin).scaled (waveformCacheScale);
    return circleColumn (trackIndex).toFloat().transformedBy (toImage).getSmallestIntegerContainer().getIntersection (waveformCache.getBounds());
}

// Keeps the circle row as the window shows it under the play heads (the backdrop, the rings, each
// circle's disc and loop window) when the backdrop is opaque and the frame is at the scale of the
// ring image. A circle is drawn into it again only when its look or its ring changed. False when
// the row must be drawn live.
bool TovalinderAudioProcessorEditor::updateCircleRowPicture (float scale)
{
    const auto& backdropPicture = backdrop.getPicture();

    if (! isBackdropOpaque() || ! waveformCache.isValid() || std::abs (scale - waveformCacheScale) >= kSameScale
        || std::abs (backdrop.getScale() - scale) >= kSameScale || ! backdropPicture.getBounds().contains (circleRowOnDisplay()))
    {
        circleRowPicture = {};
        circleRowPictureBackdrop = {};
        return false;
    }

    const auto redrawnRings = renderWaveformCache();

    if (circleRowPicture.getBounds() != waveformCache.getBounds() || circleRowPictureBackdrop != backdropPicture)
    {
        circleRowPicture = juce::Image (juce::Image::RGB, waveformCache.getWidth(), waveformCache.getHeight(), false);
        circleRowPictureBackdrop = backdropPicture;
        juce::Graphics (circleRowPicture).drawImageAt (backdropPicture.getClippedImage (circleRowOnDisplay()), 0, 0);
        circleRowPictureLooks.fill ({});
    }

    for (int track = 0; track < visibleTrackCount(); ++track)
    {
        const auto& look = shownCircles[(size_t) track];
        auto& drawn = circleRowPictureLooks[(size_t) track];

        if (redrawnRings[(size_t) track] || ! look.sameApartFromThePlayhead (drawn))
        {
            paintCircleIntoRowPicture (track);
            drawn = look;
        }
    }

    return true;
}

// The column's backdrop pixels, its ring blended over them, and its disc and loop window drawn
// through the window's scale, moved by whole display pixels.
void TovalinderAudioProcessorEditor::paintCircleIntoRowPicture (int trackIndex)
{
    const auto rowOrigin = circleRowOnDisplay().getPosition();
    const auto part = columnPartOfWaveformCache (trackIndex);
    const auto ring = ringPartOfWaveformCache (trackIndex).getIntersection (part);

    juce::Graphics g (circleRowPicture);
    g.reduceClipRegion (part);
    g.drawImageAt (backdrop.getPicture().getClippedImage (part + rowOrigin), part.getX(), part.getY());
    g.drawImageAt (waveformCache.getClippedImage (ring), ring.getX(), ring.getY());
    g.addTransform (juce::AffineTransform::scale (waveformCacheScale).translated (-rowOrigin.toFloat()));
    paintTrackCircle (g, trackIndex);
}

void TovalinderAudioProcessorEditor::paintPlayheads (juce::Graphics& g) const
{
    for (int track = 0; track < visibleTrackCount(); ++track)
        if (shownCircles[(size_t) track].loopLength > 0)
            paintPlayhead (g, track);
}

juce::Rectangle<int> TovalinderAudioProcessorEditor::ringPartOfWaveformCache (int trackIndex) const
{
    // The waveform's points lie inside the ring, and its stroke's mitred joints reach at most seven
    // pixels past them (the framework cuts a mitre longer than three stroke widths), and their
    // edges' smoothing one more.
    constexpr float kStrokeReach = 8.0f;
    const auto [centre, r] = circleGeometry (trackIndex);
    const auto toImage = juce::AffineTransform::translation (-waveformCacheOrigin).scaled (waveformCacheScale);
    return circleBounds (centre, 0.9f * r).expanded (kStrokeReach).transformedBy (toImage).getSmallestIntegerContainer()
        .getIntersection (waveformCache.getBounds());
}

juce::Rectangle<int> TovalinderAudioProcessorEditor::monitorOnDisplay (float scale) const
{
    return monitorArea.expanded (1).toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
}

// What lies under the history changes only with the backdrop, the layout and the scale, so it is
// painted once over a copy of the backdrop's pixels (whose picture starts at the window's top left)
// and copied from there. The copy starts there too, so that it is painted through the very
// transform the window is, to the same pixels: moved by whole pixels, a curve's edge may be
// smoothed a level differently. False when the monitor must be drawn live.
bool TovalinderAudioProcessorEditor::updateMonitorPicture (float scale)
{
    const auto& picture = backdrop.getPicture();
    const auto copied = monitorOnDisplay (scale).withLeft (0).withTop (0);

    if (modView || ! isBackdropOpaque() || ! picture.getBounds().contains (copied) || std::abs (backdrop.getScale() - scale) >= kSameScale)
    {
        monitorUnderHistory = {};
        monitorUnderHistoryBackdrop = {};
        return false;
    }

    if (monitorUnderHistoryBackdrop != picture || monitorUnderHistory.getBounds() != copied)
    {
        monitorUnderHistory = picture.getClippedImage (copied).createCopy();
        monitorUnderHistoryBackdrop = picture;
        juce::Graphics under (monitorUnderHistory);
        under.addTransform (juce::AffineTransform::scale (scale));
        paintMonitorUnderHistory (under);
    }

    return true;
}

void TovalinderAudioProcessorEditor::paintMonitor (juce::Graphics& g, bool underHistoryDrawn)
{
    if (! underHistoryDrawn)
        paintMonitorUnderHistory (g);

    const auto area = monitorArea.toFloat();
    const auto q = area.getWidth() * 0.25f;
    paintMonitorHistory (g);

    g.setColour (kWhite.withAlpha (0.3f));

    for (const auto fromRight : { 0.25f * q, 0.5f * q, q, 2.0f * q })
        g.fillRect (area.getRight() - fromRight - 1.0f, area.getY(), 3.0f, area.getHeight());

    g.setColour (Theme::highlightColour.withAlpha (0.3f));
    g.drawRoundedRectangle (area, kCornerSize, 1.0f);

    if (logoImage.isValid())
    {
        g.drawImage (logoImage, juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + 4.0f, 112.0f, 45.0f),
                     juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop));
    }
    else
    {
        g.setColour (Theme::textColour);
        g.setFont (14.0f);
        g.drawText ("INPUT MONITOR", monitorArea.getX() + 10, monitorArea.getY() + 5, monitorArea.getWidth() - 20,
                    monitorArea.getHeight() - 10, juce::Justification::topLeft);
    }
}

void TovalinderAudioProcessorEditor::paintMonitorUnderHistory (juce::Graphics& g) const
{
    const auto area = monitorArea.toFloat();
    g.setColour (juce::Colour (5, 5, 5).withAlpha (0.8f));
    g.fillRoundedRectangle (area, kCornerSize);

    const auto q = area.getWidth() * 0.25f;

    for (const auto& band : kMonitorBands)
    {
        const juce::Rectangle<float> bandArea (area.getX() + band.start * q, area.getY(), band.width * q, area.getHeight());
        g.setColour (kWhite.withAlpha (band.alpha));
        g.fillRect (bandArea);

        if (*band.label != '\0')
        {
            g.setColour (kWhite.withAlpha (0.4f));
            g.drawText (band.label, bandArea, juce::Justification::centred);
        }
    }
}

// Four 4/4 bars of input level at the host's tempo, the newest at the right edge.
// The number of history points that make four bars at the host's tempo; 0 when there are none to
// draw.
float TovalinderAudioProcessorEditor::monitorSpan() const
{
    const auto seconds = audioProcessor.getInputHistorySeconds();
    auto bpm = audioProcessor.getHostBpm();

    if (! (bpm >= kMinimumHostBpm))
        bpm = kFallbackBpm;

    if (! (seconds > 0.1))
        return 0.0f;

    const auto span = (float) ((double) kFourBarsOfBeatsSeconds / bpm / seconds * InputLevelHistory::kPoints);
    return span > 1.0f ? span : 0.0f;
}

void TovalinderAudioProcessorEditor::paintMonitorHistory (juce::Graphics& g) const
{
    const auto& history = audioProcessor.getInputLevelHistory();
    constexpr auto entries = InputLevelHistory::kPoints;
    const auto span = monitorSpan();

    if (span == 0.0f)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (monitorArea);
    g.setColour (Theme::waveformColour.withAlpha (0.6f));

    const auto area = monitorArea.toFloat();
    const auto step = area.getWidth() / span;
    const auto newest = history.getNextPoint() - 1;

    for (int i = 0; i < entries; ++i)
    {
        const auto x = area.getRight() - (float) i * step;

        if (x < area.getX() - 2.0f)
            break;

        const auto entry = history.getPoint (((newest - i) % entries + entries) % entries);
        const auto height = entry * area.getHeight();
        g.fillRect (x, area.getCentreY() - height * 0.5f, 2.0f, height);
    }
}

void TovalinderAudioProcessorEditor::paintLfoBox (juce::Graphics& g) const
{
    const auto area = monitorArea.toFloat();
    g.setColour (juce::Colour (10, 10, 12).withAlpha (0.8f));
    g.fillRoundedRectangle (area, kCornerSize);
    g.setColour (Theme::lfoColour (selectedLfo).withAlpha (0.2f));
    g.drawRoundedRectangle (area, kCornerSize, 1.0f);
}

void TovalinderAudioProcessorEditor::paintHeaderBand (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    g.setColour (juce::Colour (5, 5, 8).withAlpha (0.9f));
    g.fillRect (0.0f, 0.0f, width, (float) kHeaderHeight);
    g.setColour (kWhite.withAlpha (0.1f));
    g.drawLine (0.0f, (float) kHeaderHeight, width, (float) kHeaderHeight);
}

void TovalinderAudioProcessorEditor::paintTrackColumns (juce::Graphics& g, int count) const
{
    const auto rowY = circleRowArea.getY();
    const auto rowHeight = circleRowArea.getHeight();

    for (int track = 0; track < count; ++track)
    {
        const auto& c = columnBounds[(size_t) track];
        g.setColour (Theme::windowColour);
        g.fillRect (c.getX() + 1, rowY, c.getWidth() - 2, c.getHeight() + rowHeight);
        g.setColour (kBlack.withAlpha (0.5f));
        const auto x = (float) c.getRight();
        g.drawLine (x, (float) rowY, x, (float) (rowY + rowHeight + c.getHeight()));
    }
}

void TovalinderAudioProcessorEditor::paintMasterBackground (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto top = height - (float) kMasterBackgroundHeight;
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (22, 22, 25), top, juce::Colour (10, 10, 12), height));
    g.fillRect (0.0f, top, width, (float) kMasterBackgroundHeight);
    g.setColour (kBlack.withAlpha (0.6f));
    g.drawLine (0.0f, top, width, top);
}

void TovalinderAudioProcessorEditor::paintTrackCircle (juce::Graphics& g, int trackIndex) const
{
    const auto [centre, r] = circleGeometry (trackIndex);
    const auto& look = shownCircles[(size_t) trackIndex];

    if (look.selected)
    {
        g.setColour (Theme::highlightColour.withAlpha (0.1f));
        g.fillEllipse (circleBounds (centre, r));
        g.setColour (Theme::highlightColour.withAlpha (0.5f));
        g.drawEllipse (circleBounds (centre, r), 2.0f);
    }

    auto disc = discLookFor (look.state);

    // Hovering shows the disc is a button, but never dims the urgency of a recording.
    if (look.hovered && look.state != LoopTrack::recording)
        disc.colour = disc.colour.brighter (0.2f);

    g.setColour (disc.colour);
    g.fillEllipse (circleBounds (centre, 0.3f * r));

    const auto textX = (int) (centre.x - 0.3f * r);
    const auto textWidth = (int) (0.6f * r);

    if (*disc.text != '\0')
    {
        g.setColour (Theme::textOn (disc.colour));
        g.setFont (juce::Font ("Roboto", 13.0f, juce::Font::bold));
        g.drawText (disc.text, textX, (int) (centre.y - 10.0f), textWidth, 20, juce::Justification::centred);
    }
    else
    {
        g.setColour (kBlack.withAlpha (0.3f));
        g.drawLine (centre.x, centre.y - 0.3f * r, centre.x, centre.y + 0.3f * r, 2.0f);
        g.drawLine (centre.x - 0.3f * r, centre.y, centre.x + 0.3f * r, centre.y, 2.0f);
        g.setColour (kWhite.withAlpha (0.2f));
        g.setFont (10.0f);
        g.drawText (juce::String (trackIndex + 1), textX, (int) (centre.y - 5.0f), textWidth, 10, juce::Justification::centred);
    }

    if (look.loopLength > 0)
        paintLoopWindow (g, look, centre, r);
}

// Darkens the part of the ring outside the played window, marks its edges and the play offset.
void TovalinderAudioProcessorEditor::paintLoopWindow (juce::Graphics& g, const CircleLook& look, juce::Point<float> centre, float r) const
{
    const auto length = (double) look.loopLength;
    const auto sF = (float) (look.windowStart / length);
    const auto lF = (float) (look.windowLength / length);
    const auto oF = (float) (look.windowOffset / length);

    if (! (lF < 0.999f) || ! (lF > 0.0f))
        return;

    const auto a1 = kTwoPi * sF;
    const auto a2 = kTwoPi * (sF + lF);
    juce::Path outside;
    outside.addCentredArc (centre.x, centre.y, 0.9f * r, 0.9f * r, 0.0f, a2, a1 + kTwoPi, true);
    outside.lineTo (onCircle (centre, 0.5f * r, a1 + kTwoPi));
    outside.addCentredArc (centre.x, centre.y, 0.5f * r, 0.5f * r, 0.0f, a1 + kTwoPi, a2);
    outside.closeSubPath();
    g.setColour (kBlack.withAlpha (0.6f));
    g.fillPath (outside);

    g.setColour (Theme::lfo1Colour.withAlpha (0.8f));
    g.drawLine (radialLine (centre, 0.5f * r, 0.9f * r, a1), 2.0f);
    g.drawLine (radialLine (centre, 0.5f * r, 0.9f * r, a2), 2.0f);

    if (std::abs (oF) > 0.001f)
    {
        auto p = wrapInto (oF, lF);

        if (look.reversed)
            p = lF - p;

        p = wrapInto (p, lF);
        const float dashes[] = { 3.0f, 3.0f };
        g.setColour (kYellow.withAlpha (0.8f));
        g.drawDashedLine (radialLine (centre, 0.5f * r, 0.9f * r, kTwoPi * (sF + p)), dashes, 2, 1.5f);
    }
}

float TovalinderAudioProcessorEditor::playheadAngle (int trackIndex) const
{
    const auto& track = audioProcessor.tracks[(size_t) trackIndex];
    const auto state = track.getState();
    const auto stillRecording = state == LoopTrack::empty || state == LoopTrack::armed || state == LoopTrack::recording;
    return stillRecording ? 0.0f : kTwoPi * track.playheadFraction.load (std::memory_order_relaxed);
}

// Drawn inside its own column only: the line's edge table then meets the few rectangles the frame
// repaints there, not the whole frame's list. (Inside its own area, a frame that repaints only
// part of that area would start the edge table where the area is cut, which smooths the line's
// edges a level or two differently there.)
void TovalinderAudioProcessorEditor::paintPlayhead (juce::Graphics& g, int trackIndex) const
{
    const auto shape = playheadShape (circleGeometry (trackIndex), shownCircles[(size_t) trackIndex].playheadAngle);
    const juce::Graphics::ScopedSaveState saved (g);

    if (! g.reduceClipRegion (circleColumn (trackIndex)))
        return;

    g.setColour (Theme::playheadColour);
    g.drawLine (shape.line, kPlayheadWidth);
    g.fillEllipse (shape.dot);
}

// Everything the play head at this angle covers, with the smoothing of its edges.
juce::Rectangle<int> TovalinderAudioProcessorEditor::playheadArea (int trackIndex, float angle) const
{
    constexpr float kSmoothing = 1.0f;
    const auto shape = playheadShape (circleGeometry (trackIndex), angle);
    const auto lineArea = juce::Rectangle<float> (shape.line.getStart(), shape.line.getEnd()).expanded (0.5f * kPlayheadWidth);
    return lineArea.getUnion (shape.dot).expanded (kSmoothing).getSmallestIntegerContainer();
}

// The rounded boxes behind the rows of a track column's controls, left of its volume slider.
void TovalinderAudioProcessorEditor::drawTrackStripBox (juce::Graphics& g, int trackIndex) const
{
    const auto inner = columnBounds[(size_t) trackIndex].reduced (5);
    const auto volumeWidth = std::min (inner.getWidth(), (int) ((float) inner.getWidth() * 0.15f));
    const auto firstRow = std::min (kHeaderHeight, inner.getHeight());
    juce::Rectangle<int> area (inner.getX(), inner.getY() + firstRow, inner.getWidth() - volumeWidth, inner.getHeight() - firstRow);

    for (const auto rowHeight : kTrackBoxRows)
    {
        const auto box = area.removeFromTop (rowHeight).reduced (2).toFloat();
        g.setGradientFill (juce::ColourGradient::vertical (Theme::panelColour.brighter (0.03f), box.getY(),
                                                           Theme::panelColour.darker (0.03f), box.getBottom()));
        g.fillRoundedRectangle (box, kCornerSize);
        g.setColour (kWhite.withAlpha (0.05f));
        g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, box.getWidth() - 1.0f, box.getHeight() - 1.0f, kCornerSize, 1.0f);
        g.setColour (kBlack.withAlpha (0.3f));
        g.drawRoundedRectangle (box, kCornerSize, 1.0f);
    }
}

void TovalinderAudioProcessorEditor::drawSectionHeaders (juce::Graphics& g) const
{
    const auto y = (float) (getHeight() - kSectionBoxTop);
    const auto labelFont = juce::Font ("Roboto", 9.5f, juce::Font::bold).withExtraKerningFactor (0.05f);

    for (const auto& section : kSectionBoxes)
    {
        const juce::Rectangle<float> box ((float) section.x, y, (float) section.width, kSectionBoxHeight);
        const auto base = section.active ? Theme::sectionActiveColour : Theme::sectionColour;
        g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.04f), y, base.darker (0.06f), y + kSectionBoxHeight));
        g.fillRoundedRectangle (box, kCornerSize);
        g.setColour (kWhite.withAlpha (0.06f));
        g.drawRoundedRectangle (box.getX() + 0.5f, y + 0.5f, box.getWidth() - 1.0f, kSectionBoxHeight - 1.0f, kCornerSize, 1.0f);
        g.setColour (kBlack.withAlpha (0.4f));
        g.drawRoundedRectangle (box, kCornerSize, 1.0f);

        if (*section.label != '\0')
        {
            g.setColour (Theme::dimTextColour);
            g.setFont (labelFont);
            g.drawText (section.label, box.withHeight (16.0f), juce::Justification::centred);
        }
    }
}

// Redraws a track's part of the circle row's image only when the timer took a new waveform,
// slicing or markers for it, or the row was laid out anew: a ring lies well inside its column, 8 px
// from each side, so one track's part is cleared and drawn again without touching the others, and
// an overdub redraws one ring per frame, not all.
std::array<bool, kNumTracks> TovalinderAudioProcessorEditor::renderWaveformCache()
{
    std::array<bool, kNumTracks> redrawn {};

    if (! waveformCache.isValid())
        return redrawn;

    const auto toImage = juce::AffineTransform::translation (-waveformCacheOrigin).scaled (waveformCacheScale);
    std::optional<juce::Graphics> g;

    for (int track = 0; track < visibleTrackCount(); ++track)
    {
        if (! std::exchange (ringsToRedraw[(size_t) track], false))
            continue;

        redrawn[(size_t) track] = true;
        const auto part = columnPartOfWaveformCache (track);
        waveformCache.clear (part);

        if (! g.has_value())
            g.emplace (waveformCache);

        const juce::Graphics::ScopedSaveState saved (*g);
        g->reduceClipRegion (part);
        g->addTransform (toImage);
        drawWaveformRing (*g, track);
    }

    return redrawn;
}

// Vectors compare element by element with ==, so a NaN counts as a change and is redrawn.
bool TovalinderAudioProcessorEditor::trackDrawingDiffers (int trackIndex)
{
    const auto index = (size_t) trackIndex;
    const auto& track = audioProcessor.tracks[index];
    track.getOverview (overviewScratch);

    return overviewScratch != cachedOverviews[index] || track.sliceDiv.load (std::memory_order_relaxed) != cachedSliceDivs[index]
        || track.getSlicePattern() != cachedSlicePatterns[index] || track.getTransients() != cachedTransients[index];
}

bool TovalinderAudioProcessorEditor::takeTrackDrawing (int trackIndex)
{
    if (! trackDrawingDiffers (trackIndex))
        return false;

    const auto index = (size_t) trackIndex;
    const auto& track = audioProcessor.tracks[index];
    cachedOverviews[index] = overviewScratch;
    cachedSliceDivs[index] = track.sliceDiv.load (std::memory_order_relaxed);
    cachedSlicePatterns[index] = track.getSlicePattern();
    cachedTransients[index] = track.getTransients();
    return true;
}

void TovalinderAudioProcessorEditor::drawWaveformRing (juce::Graphics& g, int trackIndex) const
{
    const auto index = (size_t) trackIndex;
    const auto [centre, r] = circleGeometry (trackIndex);
    const auto outer = 0.9f * r;
    const auto inner = 0.5f * r;

    juce::Path ring;
    ring.addEllipse (circleBounds (centre, outer));
    ring.addEllipse (circleBounds (centre, inner));
    ring.setUsingNonZeroWinding (false);
    g.setColour (kRingColour);
    g.fillPath (ring);

    const auto& overview = cachedOverviews[index];

    if (audioProcessor.tracks[index].getLoopLength() <= 0 || overview.empty())
        return;

    const auto points = std::min ({ (size_t) kCirclePoints, overview.size(), circlePoints.size() });
    const auto middle = (inner + outer) * 0.5f;
    juce::Path wave;

    for (size_t j = 0; j < points; ++j)
    {
        const auto radius = middle + std::tanh (overview[j]) * (outer - inner) * 0.5f * 0.9f;
        const auto point = centre + circlePoints[j] * radius;

        if (j == 0)
            wave.startNewSubPath (point);
        else
            wave.lineTo (point);
    }

    wave.closeSubPath();
    g.setColour (Theme::waveformColour);
    g.strokePath (wave, juce::PathStrokeType (2.0f));

    const auto division = cachedSliceDivs[index];
    const auto& pattern = cachedSlicePatterns[index];
    const auto& markers = cachedTransients[index];

    if (division <= 0 || pattern.empty())
        return;

    const auto steps = pattern.size();
    g.setColour (kBlack.withAlpha (0.5f));

    for (size_t s = 0; s < steps; ++s)
    {
        const auto at = division == kManualDivision && s < markers.size() ? markers[s] : (float) s / (float) steps;
        g.drawLine (radialLine (centre, inner, outer, kTwoPi * at), 1.0f);
    }

    if (division == kManualDivision)
    {
        g.setColour (Theme::lfo1Colour.withAlpha (0.8f));

        for (const auto marker : markers)
            g.drawLine (radialLine (centre, inner, outer, kTwoPi * marker), 1.5f);
    }
}

bool TovalinderAudioProcessorEditor::overlayHidesModulationRings() const
{
    return sliceEditor.isVisible() || randomizeOverlay.isVisible() || initOverlay.isVisible();
}

void TovalinderAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (overlayHidesModulationRings())
        return;

    for (auto* child : getChildren())
    {
        const auto* slider = dynamic_cast<const juce::Slider*> (child);

        if (slider == nullptr || ! slider->isVisible() || slider->getName().isEmpty())
            continue;

        // The rings lie inside the slider's bounds.
        if (! g.clipRegionIntersects (slider->getBounds()))
            continue;

        const auto row = audioProcessor.getParameterIndex (slider->getName());

        if (! juce::isPositiveAndBelow (row, ModulationTable::kNumRows))
            continue;

        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (slider->getBounds());
        paintModulationRing (g, *slider, row);
    }
}

// Around a modulated knob: the range its LFOs can reach, faint, and where they hold it now, bright,
// in the colour of the strongest LFO.
void TovalinderAudioProcessorEditor::paintModulationRing (juce::Graphics& g, const juce::Slider& slider, int row) const
{
    float negative = 0.0f, positive = 0.0f, modulation = 0.0f, strongestDepth = 0.0f;
    int strongest = -1;

    for (int lfo = 0; lfo < kNumLfos; ++lfo)
    {
        const auto depth = audioProcessor.modulation.getDepth (row, lfo);

        if (! (std::abs (depth) > kDepthThreshold))
            continue;

        (depth < 0.0f ? negative : positive) += depth;
        const auto output = audioProcessor.lfoBank.lfos[(size_t) lfo].value.load (std::memory_order_relaxed);
        modulation += depth * (output + 1.0f) * 0.5f;

        if (std::abs (depth) > std::abs (strongestDepth))
        {
            strongestDepth = depth;
            strongest = lfo;
        }
    }

    auto* parameter = audioProcessor.apvts.getParameter (slider.getName());

    if (strongest < 0 || parameter == nullptr)
        return;

    const auto base = parameter->getValue();
    const auto bounds = slider.getBounds().toFloat();
    const auto top = std::min (bounds.getHeight(), 12.0f);
    const juce::Point<float> centre (bounds.getX() + bounds.getWidth() * 0.5f, bounds.getY() + top + (bounds.getHeight() - top) * 0.5f);
    const auto radius = std::min (bounds.getWidth(), bounds.getHeight() - top) * 0.5f - 4.0f;

    if (radius <= 0.0f)
        return;

    const auto rotary = slider.getRotaryParameters();
    const auto angleOf = [&rotary] (float proportion)
    { return rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians); };

    const auto colour = Theme::lfoColour (strongest);
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto strokeArc = [&] (float from, float to, float alpha)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.setColour (colour.withAlpha (alpha));
        g.strokePath (arc, stroke);
    };

    const auto lo = juce::jlimit (0.0f, 1.0f, base + negative);
    const auto hi = juce::jlimit (0.0f, 1.0f, base + positive);

    if (hi > lo)
        strokeArc (angleOf (lo), angleOf (hi), 0.3f);

    const auto baseAngle = angleOf (base);
    const auto liveAngle = angleOf (juce::jlimit (0.0f, 1.0f, base + modulation));

    if (std::abs (liveAngle - baseAngle) > 0.001f)
        strokeArc (std::min (baseAngle, liveAngle), std::max (baseAngle, liveAngle), 0.9f);
}
