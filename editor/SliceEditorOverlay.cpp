/*
 * Edits one track's slice pattern over the whole window. Manual slice markers are added, moved and
 * removed on a waveform strip. In a grid of step columns by slice rows, each step picks its slice
 * or is muted, and a strip of bars edits one per-step row chosen in a combo box. setTrack picks
 * the track by index. Each paint and mouse event takes a fresh TrackView, so edits from the
 * buttons, the mouse and the audio thread show on the next 30 Hz repaint. editAt routes mouse
 * edits by where the pointer is.
 */
#include "editor/SliceEditorOverlay.h"

#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr int kRepaintHz = 30;

constexpr int kHeaderHeight = 40;
constexpr int kFooterHeight = 50;
constexpr int kGridLeft = 130;
constexpr int kGridRightMargin = 20;
constexpr int kWaveformHeight = 120;
constexpr int kValueStripHeight = 60;
constexpr int kGridGap = 10;

constexpr int kLeftColumnX = 20;
constexpr int kRowBoxOffset = 15;
constexpr int kRowBoxWidth = 100;
constexpr int kRowBoxHeight = 24;
constexpr int kRndRowGap = 5;
constexpr int kRndRowHeight = 20;

constexpr int kButtonRowOffset = 40;
constexpr int kButtonHeight = 30;

// A point of 1 reaches 0.45 of the strip's height from its centre, so in a 120-pixel strip the
// outline spans 54 pixels each way.
constexpr float kWaveformScale = 0.45f; // of the strip's height per unit of the points
constexpr float kMarkerDotSize = 6.0f;
// A press counts as on a marker within this many pixels of it; editMarkers turns the distance into
// a fraction of the grid width.
constexpr float kMarkerHitPixels = 8.0f;
constexpr float kMinimumBarHeight = 2.0f;
// Columns this wide or narrower have no room for their printed value.
constexpr float kNarrowestPrintedColumn = 15.0f;

constexpr float kTitleFontHeight = 14.0f;
constexpr float kLabelFontHeight = 10.0f;
constexpr float kValueFontHeight = 9.0f;
constexpr float kHintFontHeight = 12.0f;
constexpr float kSliceOffFontHeight = 16.0f;

const juce::Colour kLabelColour (128, 128, 128);

// Both ends count as inside, so a click on the grid's last pixel column or its bottom edge still
// edits.
bool within (float value, float low, float high) noexcept { return value >= low && value <= high; }

// The row is the combo box's selected id. Any other number yields no values, which paintSteps
// draws as zero bars in LFO 1's colour.
std::vector<float> rowValues (const LoopTrack& track, int row)
{
    switch (row)
    {
        case TrackSliceData::kStutterRow: return track.getStutterRow();
        case TrackSliceData::kDecayRow:   return track.getDecayRow();
        case TrackSliceData::kPanRow:     return track.getPanRow();
        case TrackSliceData::kWidthRow:   return track.getWidthRow();
        case TrackSliceData::kReverseRow: return track.getReverseRow();
        default:                          return {};
    }
}

// The reverse row has no case of its own and is drawn in white.
juce::Colour rowColour (int row)
{
    switch (row)
    {
        case TrackSliceData::kStutterRow: return Theme::recordColour;
        case TrackSliceData::kDecayRow:   return Theme::lfo3Colour;
        case TrackSliceData::kPanRow:     return Theme::lfo5Colour;
        case TrackSliceData::kWidthRow:   return Theme::lfo6Colour;
        default:                          return juce::Colours::white;
    }
}
} // namespace

// What one paint or one mouse event reads from the track: the pattern, the markers and whether
// the columns follow the markers. The audio thread sets the slice count one block after an edit
// of the markers, so for that block the two can disagree; the equal layout is used then. A track
// without markers (fresh, or reset) plays one slice from 0, so it is shown with that marker.
struct SliceEditorOverlay::TrackView
{
    explicit TrackView (const LoopTrack& track) : TrackView (track, track.getTransients()) {}

    // The markers are taken by value so the delegating constructor can move the track's copy in.
    TrackView (const LoopTrack& track, std::vector<float> storedMarkers)
        : sliceDiv (track.sliceDiv.load (std::memory_order_relaxed)),
          pattern (track.getSlicePattern()),
          firstMarkerImplied (storedMarkers.empty()),
          markers (firstMarkerImplied ? std::vector<float> { 0.0f } : std::move (storedMarkers)),
          manual (sliceDiv == TrackSliceData::kManualDivision && markers.size() == pattern.size())
    {
    }

    // At least one.
    int count() const noexcept { return (int) pattern.size(); }

    // Where a step's column begins and ends, as fractions of the grid's width.
    float columnStart (int step) const noexcept
    {
        // In the equal layout with four steps, step 1 begins at 0.25. With markers {0, 0.3, 0.7}
        // it begins at 0.3.
        return manual ? markers[(size_t) step] : (float) step / (float) count();
    }

    float columnEnd (int step) const noexcept
    {
        if (! manual)
            return (float) (step + 1) / (float) count();

        // The last column ends at the grid's right edge, so with those markers step 2 runs from
        // 0.7 to 1.
        return step + 1 < count() ? markers[(size_t) step + 1] : 1.0f;
    }

    // The step whose column holds the point at offset pixels into a grid gridWidth wide: -1 left
    // of the first marker, count() at the grid's right edge in the equal layout.
    int stepAt (float offset, float gridWidth) const noexcept
    {
        // Offset 150 in a 400-pixel grid of four steps falls in the 100-pixel column 1.
        if (! manual)
            return (int) (offset / (gridWidth / (float) count()));

        const auto position = juce::jlimit (0.0f, 1.0f, offset / gridWidth);
        // upper_bound needs the markers in ascending order. It finds the first marker past the
        // position, and the step is the one before that marker: with {0, 0.3, 0.7}, both 0.5 and
        // exactly 0.3 give step 1.
        return (int) (std::upper_bound (markers.begin(), markers.end(), position) - markers.begin()) - 1;
    }

    const int sliceDiv;
    const std::vector<std::int32_t> pattern;
    // The marker at 0 is shown but not stored in the track.
    const bool firstMarkerImplied;
    const std::vector<float> markers;
    const bool manual;
};

SliceEditorOverlay::SliceEditorOverlay (TovalinderAudioProcessor& processor) : audioProcessor (processor)
{
    setAlwaysOnTop (true);

    for (auto* button : { &rndPatButton, &rndSlicesButton, &resetButton, &closeButton, &rndRowButton })
        addAndMakeVisible (button);

    // The items get ids counting up from kStutterRow. The selected id is used directly as the row
    // number when painting and editing.
    rowModeBox.addItemList ({ "Stutter (Drill)", "Decay", "Pan", "Width", "Reverse" }, TrackSliceData::kStutterRow);
    rowModeBox.setSelectedId (TrackSliceData::kStutterRow, juce::dontSendNotification);
    rowModeBox.onChange = [this] { repaint(); };
    addAndMakeVisible (rowModeBox);

    rndPatButton.onClick = [this]
    {
        // The pattern is randomised through the processor by track index, while the other buttons
        // call the track itself. Each button repaints even when there is no track.
        if (editedTrack() != nullptr)
            audioProcessor.randomizePattern (trackIndex);

        repaint();
    };

    rndSlicesButton.onClick = [this]
    {
        if (auto* track = editedTrack())
            track->randomizeTransients();

        repaint();
    };

    resetButton.onClick = [this]
    {
        if (auto* track = editedTrack())
            track->resetSliceData();

        repaint();
    };

    rndRowButton.onClick = [this]
    {
        if (auto* track = editedTrack())
            track->randomizeRow (rowModeBox.getSelectedId());

        repaint();
    };

    // The overlay does not hide itself; whoever sets onClose decides what closing does.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    // The timer runs while the overlay is hidden too; timerCallback repaints only while it is
    // visible.
    startTimerHz (kRepaintHz);
}

SliceEditorOverlay::~SliceEditorOverlay()
{
    stopTimer();
}

void SliceEditorOverlay::setTrack (int newTrackIndex) noexcept
{
    trackIndex = newTrackIndex;
    // A drag still held on the previous track must not move a marker on the new one, and the new
    // track's waveform must be read again.
    draggedMarker = -1;
    waveformDirty = true;
}

LoopTrack* SliceEditorOverlay::editedTrack() noexcept
{
    // Any index outside 0 to kNumTracks − 1 gives no track. Every caller then does nothing, or
    // paints only the background.
    if (! juce::isPositiveAndBelow (trackIndex, kNumTracks))
        return nullptr;

    return &audioProcessor.tracks[(size_t) trackIndex];
}

void SliceEditorOverlay::timerCallback()
{
    // The repaint follows the playing step and the values the audio thread changes, which no event
    // reports.
    if (isVisible())
        repaint();
}

SliceEditorOverlay::Areas SliceEditorOverlay::areasWithin (juce::Rectangle<int> bounds)
{
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    // For a 1000 by 600 overlay the content is 510 tall and the grid 850 wide. The waveform spans
    // 40 to 160, the grid 170 to 480 (310 tall) and the values 490 to 550. The grid takes what the
    // strips and two gaps leave, so a 150-tall overlay gets a 60-pixel waveform and no values or
    // grid.
    const auto contentHeight = std::max (0, bounds.getHeight() - kHeaderHeight - kFooterHeight);
    const auto gridWidth = std::max (0, bounds.getWidth() - kGridLeft - kGridRightMargin);
    const auto waveformHeight = std::min (kWaveformHeight, contentHeight);
    const auto valuesHeight = std::min (kValueStripHeight, contentHeight - waveformHeight);
    const auto gridHeight = std::max (0, contentHeight - waveformHeight - valuesHeight - 2 * kGridGap);
    const auto contentTop = y + kHeaderHeight;

    Areas areas;
    areas.header = { x, y, bounds.getWidth(), std::min (kHeaderHeight, bounds.getHeight()) };
    areas.waveform = { x + kGridLeft, contentTop, gridWidth, waveformHeight };
    areas.grid = { x + kGridLeft, contentTop + waveformHeight + kGridGap, gridWidth, gridHeight };
    areas.values = { x + kGridLeft, contentTop + contentHeight - valuesHeight, gridWidth, valuesHeight };
    return areas;
}

void SliceEditorOverlay::resized()
{
    const auto width = getWidth();
    const auto buttonY = getHeight() - kButtonRowOffset;
    rndPatButton.setBounds (100, buttonY, 80, kButtonHeight);
    rndSlicesButton.setBounds (190, buttonY, 80, kButtonHeight);
    resetButton.setBounds (290, buttonY, 100, kButtonHeight);
    // The close button sits 200 pixels in from the right edge; the other three keep fixed
    // positions from the left.
    closeButton.setBounds (width - 200, buttonY, 100, kButtonHeight);

    // The row box and its randomise button line up with the top of the value strip, so they move
    // with it when the height changes.
    const auto boxY = areasWithin (getLocalBounds()).values.getY() + kRowBoxOffset;
    rowModeBox.setBounds (kLeftColumnX, boxY, kRowBoxWidth, kRowBoxHeight);
    rndRowButton.setBounds (kLeftColumnX, boxY + kRowBoxHeight + kRndRowGap, kRowBoxWidth, kRndRowHeight);
}

void SliceEditorOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.95f));

    auto* track = editedTrack();

    // With no track only the dark background is drawn.
    if (track == nullptr)
        return;

    const auto areas = areasWithin (getLocalBounds());
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (kTitleFontHeight));
    g.drawText ("SLICE EDITOR - TRACK " + juce::String (trackIndex + 1), areas.header, juce::Justification::centred);

    const TrackView view (*track);
    paintWaveform (g, *track, areas.waveform);

    // A slice division of 0 means slicing is off. The waveform is still shown, but there is no
    // grid, no markers and no values, and editAt ignores clicks.
    if (view.sliceDiv == 0)
    {
        g.setColour (kLabelColour);
        g.setFont (juce::Font (kSliceOffFontHeight));
        g.drawText ("Slice Mode is OFF.", areas.grid, juce::Justification::centred);
        return;
    }

    // Markers are drawn only in the manual layout; in the equal layout the column borders show the
    // slices.
    if (view.manual)
        paintMarkers (g, view, areas);

    paintGrid (g, view, areas, track->currentStep.load (std::memory_order_relaxed));
    paintSteps (g, *track, view, areas);

    if (view.manual)
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.setFont (juce::Font (kHintFontHeight));
        // The hint sits at the top of the waveform strip, where marker clicks land.
        g.drawText ("Left-Click to Add/Move | Right-Click to Remove",
                    areas.grid.getX(), areas.waveform.getY() + 5, areas.grid.getWidth(), 20, juce::Justification::centred);
    }
}

void SliceEditorOverlay::paintWaveform (juce::Graphics& g, LoopTrack& track, juce::Rectangle<int> strip)
{
    g.setColour (juce::Colours::black);
    g.fillRect (strip);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawRect (strip);

    const auto width = strip.getWidth();

    if (width <= 0 || strip.getHeight() <= 0)
        return;

    // The loop as it was when the overlay opened for the track or changed width.
    if (width != cachedWaveformWidth || waveformDirty)
    {
        waveformCache = track.getWaveformPoints (width);
        cachedWaveformWidth = width;
        waveformDirty = false;
    }

    const auto left = (float) strip.getX();
    const auto centre = (float) strip.getCentreY();
    const auto scale = kWaveformScale * (float) strip.getHeight();
    juce::Path upper, lower;
    upper.startNewSubPath (left, centre);
    lower.startNewSubPath (left, centre);

    // Each point is drawn at its own pixel column and mirrored above and below the centre line, so
    // the outline is symmetric.
    for (size_t i = 0; i < waveformCache.size(); ++i)
    {
        upper.lineTo (left + (float) i, centre - scale * waveformCache[i]);
        lower.lineTo (left + (float) i, centre + scale * waveformCache[i]);
    }

    g.setColour (Theme::accentColour.withAlpha (0.5f));
    g.strokePath (upper, juce::PathStrokeType (1.0f));
    g.strokePath (lower, juce::PathStrokeType (1.0f));
}

void SliceEditorOverlay::paintMarkers (juce::Graphics& g, const TrackView& view, const Areas& areas) const
{
    const auto& strip = areas.waveform;

    for (size_t i = 0; i < view.markers.size(); ++i)
    {
        // The waveform shares the grid's x and width, so a marker at 0.5 sits over the middle of
        // the grid.
        const auto x = (float) areas.grid.getX() + (float) areas.grid.getWidth() * view.markers[i];
        // The first marker gets its own colour and no dot, since it cannot be moved or removed.
        g.setColour (i == 0 ? Theme::lfo3Colour : Theme::lfo1Colour);
        g.drawLine (x, (float) strip.getY(), x, (float) strip.getBottom());

        if (i > 0)
            g.fillEllipse (x - kMarkerDotSize / 2, (float) strip.getY(), kMarkerDotSize, kMarkerDotSize);
    }
}

void SliceEditorOverlay::paintGrid (juce::Graphics& g, const TrackView& view, const Areas& areas, int playingStep) const
{
    const auto grid = areas.grid.toFloat();
    const auto n = view.count();
    // The grid has as many rows as steps: a 310-pixel grid with four steps has rows 77.5 pixels
    // tall. Row lines and column borders are both drawn for i from 1 to n − 1.
    const auto rowHeight = grid.getHeight() / (float) n;

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRect (grid);

    // Each column border leaves its colour set for the next row line, so only the first row
    // line is as faint as the outline.
    for (int i = 1; i < n; ++i)
    {
        const auto y = grid.getY() + (float) i * rowHeight;
        g.drawLine (grid.getX(), y, grid.getRight(), y);

        const auto x = grid.getX() + grid.getWidth() * view.columnStart (i);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawLine (x, grid.getY(), x, grid.getBottom());
    }

    // A playing step outside the pattern gets no highlight.
    if (juce::isPositiveAndBelow (playingStep, n))
    {
        const auto x = grid.getX() + grid.getWidth() * view.columnStart (playingStep);
        const auto w = grid.getWidth() * (view.columnEnd (playingStep) - view.columnStart (playingStep));
        g.setColour (Theme::accentColour.withAlpha (0.15f));
        g.fillRect (x, grid.getY(), w, grid.getHeight());
    }

    const auto gx = areas.grid.getX();
    const auto gy = areas.grid.getY();
    g.setColour (kLabelColour);
    g.setFont (juce::Font (kLabelFontHeight));
    // The labels sit just above the grid and to its left, outside it.
    g.drawText ("STEP 1 ->", gx, gy - 15, 60, 15, juce::Justification::centredLeft);
    g.drawText ("SLICE 1 (TOP)", gx - 80, gy, 75, 15, juce::Justification::centredRight);
    g.drawText ("SLICE " + juce::String (n) + " (BTM)", gx - 80, areas.grid.getBottom() - 15, 75, 15,
                juce::Justification::centredRight);
}

void SliceEditorOverlay::paintSteps (juce::Graphics& g, LoopTrack& track, const TrackView& view, const Areas& areas) const
{
    const auto grid = areas.grid.toFloat();
    const auto strip = areas.values.toFloat();
    const auto n = view.count();
    const auto rowHeight = grid.getHeight() / (float) n;
    const auto row = rowModeBox.getSelectedId();
    // The row may hold fewer entries than the pattern when the audio thread changed the slice
    // count between the two reads.
    const auto values = rowValues (track, row);
    const auto markerCount = (int) view.markers.size();
    // Slice numbers are printed only in manual division with at least one marker, counted modulo
    // the marker count.
    const auto numbered = view.sliceDiv == TrackSliceData::kManualDivision && markerCount > 0;

    for (int i = 0; i < n; ++i)
    {
        const auto x = grid.getX() + grid.getWidth() * view.columnStart (i);
        const auto w = grid.getWidth() * (view.columnEnd (i) - view.columnStart (i));
        const auto slice = view.pattern[(size_t) i];

        // A muted step has no cell, only a label near the grid's bottom.
        if (slice == TrackSliceData::kMutedStep)
        {
            g.setColour (Theme::recordColour.withAlpha (0.5f));
            g.drawText ("MUTE", juce::Rectangle<float> (x, grid.getBottom() - 20.0f, w, 15.0f), juce::Justification::centred);
        }
        else
        {
            // The audio thread plays an entry beyond the slice count as that entry wrapped round
            // the count; the cell shows it in that row instead of below the grid.
            const auto shownRow = slice % n;
            // With four rows, entry 6 lands in row 2. The cell is inset one pixel on each side so
            // neighbouring cells stay apart.
            const juce::Rectangle<float> cell (x + 1.0f, grid.getY() + (float) shownRow * rowHeight + 1.0f, w - 2.0f, rowHeight - 2.0f);
            g.setColour (Theme::accentColour.withAlpha (0.9f));
            g.fillRect (cell);

            // In the font last set: the labels' for the first step, the printed values' after it.
            if (numbered)
            {
                g.setColour (juce::Colours::black);
                g.drawText (juce::String (slice % markerCount), cell, juce::Justification::centred);
            }
        }

        const auto present = (size_t) i < values.size();
        // A step past the end of the row's values is drawn as 0 and, below, in LFO 1's colour to
        // set it apart.
        const auto v = present ? values[(size_t) i] : 0.0f;
        juce::Rectangle<float> bar;

        if (row == TrackSliceData::kPanRow)
        {
            // Pan bars grow from the centre: in a 60-pixel strip, −0.5 gives a 15-pixel bar below
            // the centre and 1 fills the upper half.
            const auto half = strip.getHeight() / 2;
            const auto height = std::max (kMinimumBarHeight, half * std::abs (v));
            bar = { x + 1.0f, v >= 0.0f ? strip.getCentreY() - height : strip.getCentreY(), w - 2.0f, height };
        }
        else
        {
            // Other rows grow from the bottom, with 0.5 filling half the strip. The two-pixel
            // minimum keeps a zero value visible.
            const auto height = std::max (kMinimumBarHeight, strip.getHeight() * v);
            bar = { x + 1.0f, strip.getBottom() - height, w - 2.0f, height };
        }

        g.setColour ((present ? rowColour (row) : Theme::lfo1Colour).withAlpha (0.6f));
        g.fillRect (bar);
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.drawRect (bar, 1.0f);

        // Columns of 15 pixels or less print no value; wider ones print it with one decimal.
        if (w > kNarrowestPrintedColumn)
        {
            g.setColour (juce::Colours::white.withAlpha (0.7f));
            g.setFont (juce::Font (kValueFontHeight));
            g.drawText (juce::String (v, 1), juce::Rectangle<float> (x, strip.getY(), w, 12.0f), juce::Justification::centred);
        }
    }
}

void SliceEditorOverlay::mouseDown (const juce::MouseEvent& e)
{
    // A press is an edit with isDrag false: it may add, pick or remove a marker, or set a value or
    // a step.
    editAt (e, false);
}

void SliceEditorOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // Each drag event edits again at the new position. A drag therefore paints values or slices
    // across the steps it crosses, or moves the picked marker.
    editAt (e, true);
}

void SliceEditorOverlay::mouseUp (const juce::MouseEvent&)
{
    // Releasing ends a marker drag, so a later press can add markers and edit steps again.
    draggedMarker = -1;
}

void SliceEditorOverlay::editAt (const juce::MouseEvent& e, bool isDrag)
{
    auto* track = editedTrack();

    if (track == nullptr || track->sliceDiv.load (std::memory_order_relaxed) == 0)
        return;

    const auto areas = areasWithin (getLocalBounds());
    const auto grid = areas.grid.toFloat();
    const auto strip = areas.values.toFloat();
    const auto waveform = areas.waveform.toFloat();
    const auto x = e.position.x;
    const auto y = e.position.y;
    const auto rightButton = e.mods.isRightButtonDown();

    // A grid of no width has no positions to edit.
    if (grid.getWidth() <= 0.0f)
        return;

    const TrackView view (*track);
    const auto offset = x - grid.getX();
    const auto insideX = within (x, grid.getX(), grid.getRight());

    // The waveform strip takes marker edits only in the manual layout. In the equal layout a click
    // there falls through and matches neither the value strip nor the grid below.
    if (view.manual && insideX && within (y, waveform.getY(), waveform.getBottom()))
    {
        editMarkers (*track, view, offset / grid.getWidth(), grid.getWidth(), isDrag, rightButton);
        return;
    }

    // A marker drag that strays below the waveform keeps off the steps it passes over.
    if (draggedMarker != -1 || ! insideX)
        return;

    const auto step = view.stepAt (offset, grid.getWidth());
    const auto n = view.count();

    // The step check keeps a click on the grid's right edge, where the equal layout gives count(),
    // from writing past the steps.
    if (strip.getHeight() > 0.0f && within (y, strip.getY(), strip.getBottom()) && juce::isPositiveAndBelow (step, n))
    {
        const auto row = rowModeBox.getSelectedId();
        // For a strip starting at 490 and 60 tall, a click at y 505 gives u = 0.75. A pan row
        // stores 2 × 0.75 − 1 = 0.5; the other rows store 0.75.
        const auto u = juce::jlimit (0.0f, 1.0f, 1.0f - (y - strip.getY()) / strip.getHeight());
        track->setRowValue (row, step, row == TrackSliceData::kPanRow ? 2.0f * u - 1.0f : u);
        repaint();
        return;
    }

    if (grid.getHeight() > 0.0f && within (y, grid.getY(), grid.getBottom()))
    {
        const auto rowHeight = grid.getHeight() / (float) n;
        // The row under the pointer is the slice the step plays, and a right click mutes the step
        // instead. The clamp turns the bottom edge's row n into n − 1.
        const auto slice = rightButton ? TrackSliceData::kMutedStep : juce::jlimit (0, n - 1, (int) ((y - grid.getY()) / rowHeight));
        // The clamp turns stepAt's count() at the right edge into the last step, and a −1 into the
        // first.
        track->setPatternStep (juce::jlimit (0, n - 1, step), slice);
        repaint();
    }
}

void SliceEditorOverlay::editMarkers (LoopTrack& track, const TrackView& view, float position, float gridWidth, bool isDrag,
                                      bool rightButton)
{
    if (isDrag)
    {
        if (draggedMarker != -1)
        {
            // Whatever index moveTransient returns becomes the dragged one, so the drag follows
            // the marker if its index changes.
            draggedMarker = track.moveTransient (draggedMarker, position);
            repaint();
        }

        return;
    }

    // Marker 0 is never hit: it cannot be moved or removed.
    auto nearest = -1;
    auto nearestDistance = std::numeric_limits<float>::max();

    for (size_t i = 1; i < view.markers.size(); ++i)
    {
        const auto distance = std::abs (view.markers[i] - position);

        if (distance < nearestDistance)
        {
            nearest = (int) i;
            nearestDistance = distance;
        }
    }

    // The hit distance is a fraction of the grid: 8 pixels in an 800-pixel grid is 0.01.
    const auto hit = nearest != -1 && nearestDistance < kMarkerHitPixels / gridWidth;

    if (rightButton)
    {
        if (hit)
        {
            // Only a hit marker is removed; a right click away from the markers does nothing.
            track.removeTransient (nearest);
            repaint();
        }

        return;
    }

    // A hit starts a drag instead of adding a marker, and a press while a drag is still set adds
    // nothing.
    if (hit)
        draggedMarker = nearest;
    else if (draggedMarker == -1)
    {
        // When the 0 marker was only implied, it is stored first so the track keeps a slice from 0
        // alongside the new one.
        if (view.firstMarkerImplied)
            track.addTransient (0.0f);

        track.addTransient (position);
        repaint();
    }
}
