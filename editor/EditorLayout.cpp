/*
 * Lays out the window from the top down. resized passes one rectangle through the header,
 * monitor-row and circle-row steps, each of which removes its own band from the top. It also takes
 * the control strip and, from the bottom, the master area, then splits the rest into equal track
 * columns. The circle-row step also rebuilds the waveform cache image at display resolution and
 * marks every ring for redraw. columnBounds, monitorArea and circleRowArea are kept as the painted
 * areas.
 */
#include "editor/TovalinderAudioProcessorEditor.h"

#include "processor/TovalinderAudioProcessor.h"

#include <algorithm>

// Where every child of the window goes, and the painted areas of the monitor, the circle row and
// the track columns. At the window's fixed size every rule gives fixed numbers, except those that
// follow the visible-track count and the MON / MOD view; the rules still hold at any size, down to
// none, so that a host's odd first size divides nothing by zero.

namespace
{
constexpr int kHeaderHeight = 30;
// The share is of the height left after the header: at 600 high, the row gets (int) (570 * 0.12) =
// 68.
constexpr float kMonitorRowShare = 0.12f;
constexpr int kControlStripHeight = 25;
// The share is of what is left after the header, monitor row and control strip: at 600 high, (570
// - 68 - 25) * 0.15 = 71.55, truncated to 71.
constexpr float kCircleRowShare = 0.15f;
constexpr int kMasterHeight = 90;
constexpr int kNavButtonWidth = 24;
constexpr int kKnobSize = 48;
constexpr int kDelayKnobSize = 40;
constexpr int kSmallToggleWidth = 40;
constexpr int kSmallToggleHeight = 20;
constexpr int kStutterKnobHeight = 46;
constexpr int kPlayModeSize = 20;

// Sizes are clamped at 0: a short column or a tiny window gives empty controls, never negative ones.
void place (juce::Component& component, int x, int y, int width, int height)
{
    component.setBounds (x, y, std::max (0, width), std::max (0, height));
}

void place (juce::Component& component, juce::Rectangle<int> area)
{
    place (component, area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

// A knob of the given size centred across a part of a row, at a given top.
void centreKnob (juce::Component& knob, int partX, int partWidth, int y, int size = kKnobSize)
{
    // Integer halving puts any odd pixel on the right: a 48 knob in a 51-wide part starts 1 pixel
    // in.
    place (knob, partX + (partWidth - size) / 2, y, size, size);
}

// The box of a row of a track column: the row's place less 2 above and below.
struct RowBox
{
    int x, y, width, height;
};
} // namespace

void TovalinderAudioProcessorEditor::resized()
{
    auto bounds = getLocalBounds();

    // A slider laid out anew draws its meter elsewhere: the next change repaints all of it.
    for (auto& meter : shownMeters)
        meter.drawn = false;

    // The overlays are placed before bounds is cut, so each one fills the whole window.
    for (auto* overlay : std::initializer_list<juce::Component*> { &sliceEditor, &modulationOverlay, &randomizeOverlay, &initOverlay })
        place (*overlay, bounds);

    // The order matters because each step removes its band from the top of bounds, so each later
    // share is taken of a smaller height.
    layOutHeader (bounds);
    layOutMonitorRow (bounds);
    // Only this band's position is kept; each track column places its strip buttons at its y.
    const auto controlStrip = bounds.removeFromTop (kControlStripHeight);
    layOutCircleRow (bounds);
    // The master area is removed from the bottom after the circle row, so the track columns get
    // the height between the two.
    const auto masterArea = bounds.removeFromBottom (kMasterHeight);

    const auto count = visibleTrackCount();
    // Integer division leaves up to count - 1 pixels unused at the right: 1000 pixels over 3
    // tracks gives columns of 333.
    const auto columnWidth = bounds.getWidth() / count;

    for (int track = 0; track < kNumTracks; ++track)
    {
        // Bounds are stored for every track. Those at or past count lie further right, and their
        // controls are not placed again here.
        columnBounds[(size_t) track] = { bounds.getX() + track * columnWidth, bounds.getY(), columnWidth, bounds.getHeight() };

        if (track < count)
            layOutTrackColumn (track, columnBounds[(size_t) track], controlStrip.getY());
    }

    layOutMasterSection (masterArea);
}

void TovalinderAudioProcessorEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    // Layout runs again after the scale change so that layOutCircleRow rebuilds the waveform cache
    // at the new display scale.
    resized();
}

void TovalinderAudioProcessorEditor::layOutHeader (juce::Rectangle<int>& bounds)
{
    auto header = bounds.removeFromTop (kHeaderHeight);
    const auto width = getWidth();

    const std::pair<juce::Component*, int> leftGroup[] = {
        { &fileButton, 50 },       { &presetBackButton, 20 }, { &presetBox, 140 },         { &presetForwardButton, 20 },
        { &dragExportButton, 70 }, { &monModButton, 70 },     { &randomizeAllButton, 70 },
    };

    // Slots are taken from the left in order, each shrunk by 2 on every side: presetBox's 140-wide
    // slot gives a box 136 by 26.
    for (const auto& [control, slot] : leftGroup)
        place (*control, header.removeFromLeft (slot).reduced (2));

    const auto drySlot = header.removeFromRight (45);
    // The dry knob fills the whole header height instead of being inset like the buttons.
    place (dryVolumeSlider, drySlot.getX() + 2, header.getY(), 41, kHeaderHeight);

    const std::pair<juce::Component*, int> rightGroup[] = {
        { &undoButton, 100 }, { &syncModeBox, 80 }, { &syncButton, 60 }, { &resampleButton, 90 },
    };

    // This group fills from the right edge inwards, so undoButton ends up rightmost; inset by 5,
    // its 100-wide slot gives 90 by 20.
    for (const auto& [control, slot] : rightGroup)
        place (*control, header.removeFromRight (slot).reduced (5));

    // Centred in the window unless the left group reaches further.
    const auto x0 = std::max ((width - 550) / 2, randomizeAllButton.getRight() + 5);

    // With the header starting at x 0, randomizeAllButton ends at 438, so x0 is at least 443. At
    // 1000 wide, (1000 - 550) / 2 = 225 loses and x0 is 443; the snapshot buttons then step 46
    // apart, each 42 wide.
    for (int i = 0; i < kNumTracks; ++i)
        place (snapshotButtons[(size_t) i], x0 + 46 * i + 2, 4, 42, 22);

    // The remaining header controls sit at fixed offsets from x0, inside the 550-pixel width that
    // the centring assumes.
    place (randomizeLfosButton, x0 + 377, 4, 56, 22);
    place (ctrlAllButton, x0 + 437, 4, 61, 22);
    place (glideSlider, x0 + 502, 4, 46, 22);
}

void TovalinderAudioProcessorEditor::layOutMonitorRow (juce::Rectangle<int>& bounds)
{
    // Only the band's height is taken from the share; the row's controls use fixed y values from
    // the window's top.
    const auto rowHeight = (int) ((float) bounds.getHeight() * kMonitorRowShare);
    bounds.removeFromTop (rowHeight);
    const auto width = getWidth();

    // Both sizes are clamped at 0, so a tiny window gives an empty monitor area instead of a
    // negative one.
    monitorArea = { 10, 35, std::max (0, width - 20), std::max (0, rowHeight - 10) };

    for (int k = 0; k < kNumLfos; ++k)
    {
        // Only the selected LFO's panel shows, and only in MOD view, while every select button
        // shows in MOD view.
        lfoPanels[(size_t) k].setVisible (modView && k == selectedLfo);
        lfoSelectButtons[(size_t) k].setVisible (modView);
    }

    if (modView)
    {
        const auto area = monitorArea.reduced (2);
        // Two 30-wide columns are taken from at most 60 pixels at the left. The index column * 4 +
        // row fills buttons 0 to 3 down the first column and 4 to 7 down the second.
        auto buttonStrip = area.withWidth (std::min (60, area.getWidth()));
        std::array<juce::Rectangle<int>, 2> columns { buttonStrip.removeFromLeft (30), buttonStrip };

        for (size_t column = 0; column < columns.size(); ++column)
        {
            auto cells = columns[column];
            // The height is divided into integer quarters, and any remainder pixels stay unused at
            // the bottom.
            const auto slotHeight = cells.getHeight() / 4;

            for (size_t row = 0; row < 4; ++row)
            {
                const auto slot = cells.removeFromTop (slotHeight);
                place (lfoSelectButtons[column * 4 + row], cells.getX(), slot.getY() + 2, 30, slot.getHeight() - 4);
            }
        }

        if (juce::isPositiveAndBelow (selectedLfo, kNumLfos))
            place (lfoPanels[(size_t) selectedLfo], area.getX() + 65, area.getY(), area.getWidth() - 65, area.getHeight());
    }

    // The three knobs are fixed 40-pixel squares placed right to left from the window's edge, 40
    // apart.
    place (recordThresholdSlider, width - 55, 38, 40, 40);
    place (recordFadeSlider, width - 95, 38, 40, 40);
    place (playFadeSlider, width - 135, 38, 40, 40);
}

void TovalinderAudioProcessorEditor::layOutCircleRow (juce::Rectangle<int>& bounds)
{
    const auto rowHeight = (int) ((float) bounds.getHeight() * kCircleRowShare);
    circleRowArea = bounds.removeFromTop (rowHeight);

    place (trackBackButton, circleRowArea.withWidth (kNavButtonWidth));
    place (trackForwardButton, circleRowArea.getRight() - kNavButtonWidth, circleRowArea.getY(), kNavButtonWidth, circleRowArea.getHeight());

    // At display resolution, so that the circles stay sharp at a GUI scale above 1, and on whole
    // display pixels: drawn anywhere else, the framework would resample the image every frame.
    waveformCacheScale = std::max (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    const auto onDisplay = juce::Rectangle<int>::leftTopRightBottom (
        juce::roundToInt ((float) circleRowArea.getX() * waveformCacheScale), juce::roundToInt ((float) circleRowArea.getY() * waveformCacheScale),
        juce::roundToInt ((float) circleRowArea.getRight() * waveformCacheScale),
        juce::roundToInt ((float) circleRowArea.getBottom() * waveformCacheScale));
    // The origin is the display-pixel corner mapped back to window units: at scale 1.5, a row at x
    // 10 gives 15 / 1.5 = 10.
    waveformCacheOrigin = onDisplay.getPosition().toFloat() / waveformCacheScale;

    // A row with no width or height leaves an invalid Image rather than one of zero size.
    waveformCache = onDisplay.getWidth() > 0 && onDisplay.getHeight() > 0
                        ? juce::Image (juce::Image::ARGB, onDisplay.getWidth(), onDisplay.getHeight(), true)
                        : juce::Image();

    // Every ring is marked for redraw, since the new image starts cleared.
    ringsToRedraw.fill (true);
}

void TovalinderAudioProcessorEditor::layOutTrackColumn (int trackIndex, juce::Rectangle<int> column, int stripY)
{
    auto& strip = trackStrips[(size_t) trackIndex];
    const auto colX = column.getX();
    const auto colW = column.getWidth();

    const auto buttons = juce::Rectangle<int> (colX, stripY, colW, kControlStripHeight).reduced (2);
    auto buttonRow = buttons;
    // The inset strip is cut into fifths for four toggles, and clear gets the rest: a 250 column
    // gives 246, fifths of 49, and 50 for clear.
    const auto fifth = buttons.getWidth() / 5;

    for (auto* button : { &strip.muteButton, &strip.soloButton, &strip.sidechainFeedButton, &strip.reverseButton })
    {
        const auto slot = buttonRow.removeFromLeft (fifth);
        place (*button, slot.getX() + 1, stripY + 2, slot.getWidth() - 2, 21);
    }

    place (strip.clearButton, buttonRow.getX() + 1, stripY + 2, buttonRow.getWidth() - 2, 21);

    // Over the inner disc of the track's circle.
    const juce::Rectangle<int> cell (colX + 8, circleRowArea.getY() + 8, std::max (0, colW - 16), std::max (0, circleRowArea.getHeight() - 16));
    const auto d = (float) std::min (cell.getWidth(), cell.getHeight());
    const auto cx = cell.getX() + cell.getWidth() / 2;
    const auto cy = cell.getY() + cell.getHeight() / 2;
    const auto side = (int) (2.0f * (d * 0.5f * 0.3f));
    // The button is a square of side 0.3 * d centred on the cell: d = 60 gives side 18 at cx - 9,
    // cy - 9.
    place (strip.recordButton, (int) ((float) cx - 0.15f * d), (int) ((float) cy - 0.15f * d), side, side);

    const auto inner = column.reduced (5);
    // The volume slider takes 15% of the inner width at the right: an inner width of 240 gives 36.
    const auto volumeWidth = std::min (inner.getWidth(), (int) ((float) inner.getWidth() * 0.15f));
    place (strip.volumeSlider, inner.getRight() - volumeWidth, inner.getY() + 2, volumeWidth, inner.getHeight() - 2);

    // The rows start 2 pixels in and stop 4 pixels short of the volume slider, which leaves a gap.
    layOutColumnRows (strip, inner, inner.getX() + 2, inner.getWidth() - volumeWidth - 4);
}

void TovalinderAudioProcessorEditor::layOutColumnRows (TrackStrip& strip, juce::Rectangle<int> inner, int rowX, int rowW)
{
    // takeRow removes bands from inner in call order, and removeFromTop gives no more than is
    // left. A short column therefore gives later boxes heights of zero or less, which place clamps
    // to 0.
    const auto takeRow = [&inner, rowX, rowW] (int height)
    {
        const auto row = inner.removeFromTop (height);
        return RowBox { rowX, row.getY() + 2, rowW, row.getHeight() - 4 };
    };

    const auto halves = [rowX, rowW] (juce::Component& left, juce::Component& right, RowBox box)
    {
        place (left, rowX, box.y, rowW / 2, box.height);
        place (right, rowX + rowW / 2, box.y, rowW - rowW / 2, box.height);
    };

    // These are the fixed side widths of the play-mode and pitch rows, clamped so that together
    // they never exceed rowW.
    const auto s20 = std::min (20, rowW);
    const auto t35 = std::min (35, rowW - s20);

    auto box = takeRow (30);
    // The remainder of the thirds goes to morphBus: a rowW of 200 gives 66, 66 and 68 before the
    // 1-pixel insets.
    const auto third = rowW / 3;
    place (strip.resetButton, rowX + 1, box.y + 1, third - 2, box.height - 2);
    place (strip.randomButton, rowX + third + 1, box.y + 1, third - 2, box.height - 2);
    place (strip.morphBus, rowX + 2 * third + 1, box.y + 1, rowW - 2 * third - 2, box.height - 2);

    box = takeRow (50);
    // The play-mode button is a fixed 20-pixel square centred in the s20 strip at the row's right
    // end.
    place (strip.playModeButton, rowX + rowW - s20 + (s20 - kPlayModeSize) / 2, box.y + (box.height - kPlayModeSize) / 2, kPlayModeSize, kPlayModeSize);
    // The four loop controls share rowW - s20, and the grid takes the remainder: a rowW of 201
    // gives quarters of 45 and a grid of 46.
    const auto quarter = (rowW - s20) / 4;
    place (strip.loopStart, rowX, box.y, quarter, box.height);
    place (strip.loopLength, rowX + quarter, box.y, quarter, box.height);
    place (strip.playOffset, rowX + 2 * quarter, box.y, quarter, box.height);
    place (strip.loopGrid, rowX + 3 * quarter, box.y, rowW - s20 - 3 * quarter, box.height);

    halves (strip.pan, strip.width, takeRow (50));

    box = takeRow (50);
    // Pitch and stretch split what the two toggles leave, and stretch takes any odd pixel.
    const auto pitchWidth = (rowW - s20 - t35) / 2;
    place (strip.harmoniseToggle, rowX + 2, box.y + 2, s20 - 4, box.height - 4);
    place (strip.semitoneToggle, rowX + rowW - t35, box.y + 10, t35, box.height - 20);
    place (strip.pitch, rowX + s20, box.y, pitchWidth, box.height);
    place (strip.stretch, rowX + s20 + pitchWidth, box.y, rowW - s20 - t35 - pitchWidth, box.height);

    box = takeRow (50);
    place (strip.distortionType, rowX + 2, box.y + 10, rowW / 2 - 4, box.height - 20);
    place (strip.distortionAmount, rowX + rowW / 2, box.y, rowW - rowW / 2, box.height);

    halves (strip.filter, strip.resonance, takeRow (50));
    halves (strip.flux, strip.aura, takeRow (50));
    halves (strip.reverbSend, strip.delaySend, takeRow (50));

    box = takeRow (50);
    // The three knobs share the width left of the 40-wide stop toggle, which sits at the row's top
    // right.
    const auto k = (rowW - kSmallToggleWidth) / 3;
    place (strip.divider, rowX, box.y, k, box.height);
    place (strip.dividerSmooth, rowX + k, box.y, k, box.height);
    place (strip.stopTime, rowX + 2 * k, box.y, k, box.height);
    place (strip.stopToggle, rowX + rowW - kSmallToggleWidth, box.y, kSmallToggleWidth, kSmallToggleHeight);

    box = takeRow (100);
    const auto j = (rowW - kSmallToggleWidth) / 2;
    // The 100-high row holds two lines of stutter knobs, 50 apart and each 46 high, beside the
    // toggle.
    place (strip.stutterRate, rowX, box.y, j, kStutterKnobHeight);
    place (strip.stutterSize, rowX + j, box.y, j, kStutterKnobHeight);
    place (strip.stutterPosition, rowX, box.y + 50, j, kStutterKnobHeight);
    place (strip.stutterSpread, rowX + j, box.y + 50, j, kStutterKnobHeight);
    place (strip.stutterToggle, rowX + rowW - kSmallToggleWidth, box.y, kSmallToggleWidth, kSmallToggleHeight);

    // The last row takes what the column has left.
    box = takeRow (80);
    // The upper part is at most 40 high; the four pattern buttons get the rest of the band, which
    // is under 80 when the column runs short.
    const auto upper = std::min (40, box.height);
    // Each of these widths is a third, clamped so their sum never exceeds rowW; the shift knob
    // takes the rest.
    const auto w1 = std::min (rowW, (int) ((float) rowW * 0.33f));
    const auto w2 = std::min (rowW - w1, (int) ((float) rowW * 0.33f));
    place (strip.sliceDivision, rowX + 2, box.y + 8, w1 - 4, upper - 16);
    place (strip.sliceDecay, rowX + w1, box.y, w2, upper);
    place (strip.sliceShift, rowX + w1 + w2, box.y, rowW - w1 - w2, upper);

    const auto lowerY = box.y + upper;
    const auto lowerHeight = box.height - upper;
    const auto slotWidth = rowW / 4;
    int slot = 0;

    for (auto* button : { &strip.editButton, &strip.randomPatternButton, &strip.randomSlicesButton, &strip.randomStepsButton })
    {
        // The last slot takes the remainder, so the four slots cover rowW exactly.
        const auto width = slot == 3 ? rowW - 3 * slotWidth : slotWidth;
        place (*button, rowX + slot * slotWidth + 2, lowerY + 8, width - 4, lowerHeight - 16);
        ++slot;
    }
}

void TovalinderAudioProcessorEditor::layOutMasterSection (juce::Rectangle<int> masterArea)
{
    auto inner = masterArea.reduced (5);
    const auto ct = inner.getY() + 14; // below the painted section headers
    const auto ch = inner.getHeight() - 14;
    // This centres a 48 knob below the headers: a 90-high master area gives inner 80, ch 66 and ky
    // = ct + 9.
    const auto ky = ct + (ch - kKnobSize) / 2;
    const auto innerHeight = inner.getHeight();

    // Each call cuts the next width off the left of inner and returns that section's left x; the
    // twelve widths add up to 1320.
    const auto section = [&inner] (int width) { return inner.removeFromLeft (width).getX(); };

    auto sx = section (110);
    place (textureTypeBox, sx + 4, ct, 102, 20);
    // The texture knobs are centred in the height left under the 20-high combo box.
    const auto textureY = ct + 20 + (ch - 20 - kKnobSize) / 2;
    centreKnob (textureAmountSlider, sx + 4, 51, textureY);
    centreKnob (texturePitchSlider, sx + 4 + 51, 51, textureY);

    sx = section (130);
    place (sidechainMeter, sx + 4, ct + 4, 25, ch - 8);
    centreKnob (sidechainDepthSlider, sx + 29, 48, ky);
    centreKnob (sidechainReleaseSlider, sx + 29 + 48, 49, ky);

    sx = section (100);
    centreKnob (masterFilterSlider, sx + 4, 46, ky);
    centreKnob (masterResonanceSlider, sx + 4 + 46, 46, ky);

    sx = section (90);
    place (tubeVisualizer, sx + 4, ct + 4, 30, ch - 8);
    centreKnob (tubeDriveSlider, sx + 34, 52, ky);

    sx = section (120);
    place (delayTypeBox, sx + 2, ct, 116, 18);
    // The delay knobs are 40 high and centred under the 18-high box: with ch 66, delayY = ct + 18
    // + 4.
    const auto delayY = ct + 18 + (ch - 18 - kDelayKnobSize) / 2;
    centreKnob (delayTimeSlider, sx + 2, 38, delayY, kDelayKnobSize);
    centreKnob (delayFeedbackSlider, sx + 2 + 38, 38, delayY, kDelayKnobSize);
    centreKnob (delayMixSlider, sx + 2 + 76, 40, delayY, kDelayKnobSize);

    sx = section (100);
    centreKnob (flutterSlider, sx + 4, 46, ky);
    centreKnob (flutterRateSlider, sx + 4 + 46, 46, ky);

    sx = section (100);
    centreKnob (reverbSlider, sx + 4, 46, ky);
    place (reverbTypeButton, sx + 4 + 46 + 2, ct + 10, 42, ch - 20);

    sx = section (100);
    centreKnob (masterPitchSlider, sx + 4, 46, ky);
    place (masterSemitoneToggle, sx + 52, ct + 10, 42, ch - 20);

    sx = section (90);
    centreKnob (masterStopTimeSlider, sx + 4, 41, ky);
    place (masterStopToggle, sx + 4 + 41 + 2, ct + 10, 37, ch - 20);

    sx = section (170);
    // The ON toggle sits at the section's top right, placed from the master area's top rather than
    // from ct.
    place (morphOnToggle, sx + 4 + 162 - 30, masterArea.getY() + 6, 30, 12);
    centreKnob (morphBalanceSlider, sx + 4, 54, ky);
    centreKnob (morphBlurSlider, sx + 4 + 54, 54, ky);
    centreKnob (morphContrastSlider, sx + 4 + 108, 54, ky);

    sx = section (120);
    // The pad runs from 10 below the master area's top to 10 above its bottom: with 90, it is 70
    // high.
    place (xyPad, sx + 6, masterArea.getY() + 10, 108, innerHeight - 10);

    sx = section (90);
    // The last section stacks two 26-high buttons 32 apart.
    place (addTrackButton, sx + 8, ct + 3, 74, 26);
    place (harmoniseButton, sx + 8, ct + 35, 74, 26);
}
