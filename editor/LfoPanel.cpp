/*
 * Edits one LFO from the editor: a column of controls bound to the parameters named "LFO<n>_…",
 * and a drawing area showing the LFO's curve, grid, guides and a play-head. setup creates the
 * controls and their attachments and must run before the panel is shown. areasWithin is the single
 * source of geometry for resized, paint and the mouse handlers, so they always agree on where the
 * drawing area is. A mouse stroke or a tools-menu action edits a copy of the LFO's table and
 * writes it back whole with setTable; the first edit copies the current shape into the table and
 * switches the draw parameter on, so the LFO then plays the table.
 */
#include "editor/LfoPanel.h"

#include "editor/EditorFonts.h"
#include "editor/ThemePalette.h"
#include "processor/Randomiser.h"
#include "processor/TovalinderAudioProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
// Added with item IDs from 1, in this order, for the division combo.
const juce::StringArray divisionNames { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };

// Reads of raw parameter values and of the LFO phase only need an atomic value, not ordering with
// other memory.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int kTablePoints = Lfo::kTablePoints;

// Panel geometry, in pixels.
constexpr int kOuterMargin = 4;
constexpr int kInnerMargin = 2;
constexpr int kRowHeight = 20;
constexpr int kRowGap = 5;
// The shape combo takes 65 % of the column's width; RND gets the rest after a gap.
constexpr float kShapeComboShare = 0.65f;
constexpr int kRndGap = 5;
constexpr float kRateSliderShare = 0.5f;
// The rate slider is half the column wide but never narrower than 50 px.
constexpr int kRateSliderMinimumWidth = 50;
constexpr int kRateSliderHeight = 30;
constexpr int kRateSliderGap = 10;

// A stroke may start this far outside the drawing area, so that the first and last points and
// the two extremes are easy to reach.
constexpr int kStrokeMarginX = 15;
constexpr int kStrokeMarginY = 5;

constexpr float kCornerSize = 4.0f;
constexpr float kCurveStep = 2.0f;     // pixels between the points of the drawn curve
// A value of 1 is drawn 0.4 of the area's height above the centre, so for a 100 px area the curve
// spans 40 px above and below it.
constexpr float kGuideShare = 0.4f;    // of the area's height per unit of the curve
constexpr float kPreviewTwoPi = 6.28f; // the preview's sine is a sketch, not the played one
constexpr int kPreviewRandomSteps = 8;
// Mixes the preview's stepped values: at q 0.5, (int) (0.5 * 8 * 99) = 396, 396 % 100 = 96, and 96
// / 50 - 1 gives 0.92.
constexpr int kPreviewRandomScramble = 99;
constexpr float kHintFontHeight = 9.0f;
constexpr int kHintInset = 4;
const char* const kHint = "Draw: Drag | Shift: Line | Right-Click: Tools";

// The draw parameter counts as on when its raw value is above 0.5, so a switch stored as 1 is on.
constexpr float kDrawOnAbove = 0.5f;

// Ties a tools-menu item ID to the number of vertical grid lines it selects.
struct GridItem
{
    int itemId;
    int divisions;
    const char* text;
};

constexpr GridItem kGridItems[] = {
    { LfoPanel::grid4Steps, 4, "Grid: 4 Steps" },
    { LfoPanel::grid8Steps, 8, "Grid: 8 Steps" },
    { LfoPanel::grid16Steps, 16, "Grid: 16 Steps" },
    { LfoPanel::grid32Steps, 32, "Grid: 32 Steps" },
};

// The value of a table read as the audio thread plays it, at phase q (0..1): straight lines
// between the points, the last leading back to the first.
float tableValueAt (const Lfo::Table& table, float q) noexcept
{
    // Linear interpolation between neighbours: with q just under 1, whole is the last index and
    // `to` wraps to point 0, closing the cycle.
    const auto position = q * (float) kTablePoints;
    const auto whole = (int) std::floor (position);
    const auto fraction = position - (float) whole;
    // `from` is clamped into the table so a q of exactly 1 still reads the last point.
    const auto from = table[(size_t) juce::jlimit (0, kTablePoints - 1, whole)];
    const auto to = table[(size_t) ((whole + 1) % kTablePoints)];
    return from + fraction * (to - from);
}
} // namespace

LfoPanel::LfoPanel (TovalinderAudioProcessor& owner, int index)
    : processor (owner), lfoIndex (index)
{
}

juce::String LfoPanel::parameterId (const char* suffix) const
{
    // lfoIndex 0 with "_SYNC" gives "LFO1_SYNC".
    return "LFO" + juce::String (lfoIndex + 1) + suffix;
}

Lfo& LfoPanel::lfo() const noexcept
{
    // lfoIndex must be a valid index into the processor's lfoBank; nothing checks it here.
    return processor.lfoBank[lfoIndex];
}

void LfoPanel::setup()
{
    using Attachments = juce::AudioProcessorValueTreeState;
    auto& apvts = processor.apvts;

    mapButton.setButtonText ("MAP");
    addAndMakeVisible (mapButton);
    mapButton.setClickingTogglesState (true);
    mapButton.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
    mapButton.setColour (juce::TextButton::buttonOnColourId, Theme::lfoColour (lfoIndex));

    rndButton.setButtonText ("RND");
    addAndMakeVisible (rndButton);
    rndButton.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
    rndButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    rndButton.onClick = [this] { drawRandomTable(); };

    syncToggle.setButtonText ("SYNC");
    addAndMakeVisible (syncToggle);
    syncToggle.setClickingTogglesState (true);
    // The attachments are members, so the controls stay bound to their parameters for the panel's
    // lifetime.
    syncAttachment = std::make_unique<Attachments::ButtonAttachment> (apvts, parameterId ("_SYNC"), syncToggle);

    addAndMakeVisible (divCombo);
    divCombo.addItemList (divisionNames, 1);
    divCombo.setJustificationType (juce::Justification::centred);
    divAttachment = std::make_unique<Attachments::ComboBoxAttachment> (apvts, parameterId ("_DIV"), divCombo);

    addAndMakeVisible (shapeCombo);

    // The shape list comes from the parameter's own choices, so the combo's items follow the
    // parameter; if the ID is missing or not a choice, the combo stays empty.
    if (auto* shape = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId ("_SHAPE"))))
        shapeCombo.addItemList (shape->choices, 1);

    shapeCombo.setJustificationType (juce::Justification::centred);
    shapeAttachment = std::make_unique<Attachments::ComboBoxAttachment> (apvts, parameterId ("_SHAPE"), shapeCombo);

    rateSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    rateSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (rateSlider);

    // The rate slider is bound only when its parameter exists; otherwise it stays on screen
    // unbound.
    if (apvts.getParameter (parameterId ("_RATE")) != nullptr)
        sliderAttachments.push_back (std::make_unique<Attachments::SliderAttachment> (apvts, parameterId ("_RATE"), rateSlider));
}

LfoPanel::Areas LfoPanel::areasWithin (juce::Rectangle<int> bounds) noexcept
{
    // Example for bounds 200 by 100 at the origin: leftWidth is min(192, 100) = 100 and height is
    // 100 - 12 = 88, so the left area is 96 by 88 at (6, 6) and the right one 88 by 88 at (106,
    // 6).
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto inner = kOuterMargin + kInnerMargin;
    const auto leftWidth = std::min (w - 2 * kOuterMargin, w / 2);
    // Clamped at zero so a very small panel yields empty areas rather than negative ones.
    const auto height = std::max (h - 2 * inner, 0);

    return { { x + inner, y + inner, std::max (leftWidth - 2 * kInnerMargin, 0), height },
             { x + leftWidth + inner, y + inner, std::max (w - 2 * kOuterMargin - leftWidth - 2 * kInnerMargin, 0), height } };
}

void LfoPanel::resized()
{
    const auto column = areasWithin (getLocalBounds()).controls;
    const auto cx = column.getX(), cy = column.getY(), cw = column.getWidth(), ch = column.getHeight();

    // Rows are 20 px high, or the column's height if that is less.
    const auto r1 = std::min (ch, kRowHeight);
    // The top row is split in thirds; rounding leftovers go to the division combo: for 100 px, MAP
    // and SYNC get 33 px and the combo 34.
    const auto third = cw / 3;
    const auto rest = cw - third;
    mapButton.setBounds (cx, cy, third, r1);
    syncToggle.setBounds (cx + third, cy, rest / 2, r1);
    divCombo.setBounds (cx + third + rest / 2, cy, rest - rest / 2, r1);

    const auto g1 = std::min (ch - r1, kRowGap);
    const auto y2 = cy + r1 + g1;
    const auto a2 = ch - r1 - g1;
    // Zero when the first row and gap already use up the column.
    const auto r2 = a2 < 0 ? 0 : std::min (a2, kRowHeight);
    // For a 96 px column the combo gets 62 px, the gap 5 and RND 29.
    const auto m = std::max (std::min (cw, (int) ((float) cw * kShapeComboShare)), 0);
    const auto gap = std::min (cw - m, kRndGap);
    shapeCombo.setBounds (cx, y2, m, r2);
    rndButton.setBounds (cx + m + gap, y2, std::max (cw - m - gap, 0), r2);

    // For a 96 px column, 48 is raised to the 50 px minimum and centred at cx + 23; its fixed 30
    // px height may reach past the column.
    const auto rw = std::max ((int) ((float) cw * kRateSliderShare), kRateSliderMinimumWidth);
    rateSlider.setBounds (cx + (cw - rw) / 2, y2 + r2 + std::min (a2 - r2, kRateSliderGap), rw, kRateSliderHeight);
}

bool LfoPanel::drawIsOn() const
{
    const auto* draw = processor.apvts.getRawParameterValue (parameterId ("_DRAW"));
    // A missing parameter reads as off.
    return draw != nullptr && draw->load (relaxed) > kDrawOnAbove;
}

void LfoPanel::switchDrawOn()
{
    // 1.0 is the top of the normalised range, which switches drawing on and tells the host.
    if (auto* draw = processor.apvts.getParameter (parameterId ("_DRAW")))
        draw->setValueNotifyingHost (1.0f);
}

// An edit of the table starts from what the LFO plays: its shape, while it is not playing its
// table yet.
void LfoPanel::startFromShapeUnlessDrawing()
{
    // Once the table is being played it is kept, so repeated edits never overwrite the drawing
    // with the shape.
    if (drawIsOn())
        return;

    fillTableFromShape (lfo());
    switchDrawOn();
}

void LfoPanel::fillTableFromShape (Lfo& target)
{
    // The shape the panel shows, read from the parameter: the record's own copy is refreshed by
    // the audio thread only while blocks run, and written by it meanwhile.
    const auto* shapeValue = processor.apvts.getRawParameterValue (parameterId ("_SHAPE"));
    // The raw value is truncated to a shape index; with no parameter the sine is used.
    const auto shape = shapeValue != nullptr ? (int) shapeValue->load (relaxed) : (int) Lfo::sine;
    Lfo::Table table {};

    for (int i = 0; i < kTablePoints; ++i)
    {
        // c runs from 0 up to just below 1, one step per point.
        const auto c = (float) i / (float) kTablePoints;
        auto& point = table[(size_t) i];

        switch (shape)
        {
            case Lfo::sine:
                // Starts at 0 for c 0 and reaches +1 at c 0.25, since -sin(-π/2) = 1.
                point = -(float) juce::dsp::FastMathApproximations::sin (juce::MathConstants<double>::twoPi * (double) (c - 0.5f));
                break;
            // +1 at c 0, down to -1 at c 0.5 and back up.
            case Lfo::tri:         point = std::abs ((c - 0.5f) * 2.0f) * 2.0f - 1.0f; break;
            case Lfo::square:      point = c < 0.5f ? 1.0f : -1.0f; break;
            // Each point draws its own value in -1..1 from the panel's generator, so each call
            // gives a new table.
            case Lfo::randomSteps: point = 2.0f * shapeRandom.nextFloat() - 1.0f; break;
            case Lfo::rampDown:    point = 1.0f - 2.0f * c; break;
            case Lfo::saw:
            case Lfo::rampUp:      point = 2.0f * c - 1.0f; break;
            // An index matching no known shape gives a flat table.
            default:               point = 0.0f; break;
        }
    }

    // The finished table is written in one call.
    target.setTable (table);
}

LfoPanel::TablePoint LfoPanel::pointAt (juce::Point<float> position) const noexcept
{
    const auto area = areasWithin (getLocalBounds()).drawing.toFloat();
    // Both coordinates are clamped to the area, and y is flipped so the top maps to 1.
    const auto fx = juce::jlimit (0.0f, 1.0f, (position.x - area.getX()) / area.getWidth());
    const auto v = juce::jlimit (0.0f, 1.0f, 1.0f - (position.y - area.getY()) / area.getHeight());
    // The point index is floor(fx * kTablePoints), clamped so the right edge hits the last point;
    // the value maps the area's bottom, middle and top to -1, 0 and 1.
    return { juce::jlimit (0, kTablePoints - 1, (int) (fx * (float) kTablePoints)), 2.0f * v - 1.0f };
}

void LfoPanel::mouseDown (const juce::MouseEvent& event)
{
    const auto area = areasWithin (getLocalBounds()).drawing;
    const auto position = event.position;

    // The menu test uses the plain area, without the stroke margins, and a press that opens it
    // draws nothing.
    if (event.mods.isRightButtonDown() && area.toFloat().contains (position))
    {
        showToolsMenu();
        return;
    }

    // An area of no size has no points to draw (and would divide by zero).
    if (area.isEmpty() || ! area.expanded (kStrokeMarginX, kStrokeMarginY).toFloat().contains (position))
        return;

    // Copies the shape into the table first, so the stroke edits what the LFO plays.
    startFromShapeUnlessDrawing();
    // Taken after the shape is copied, so line mode can restart from it on every drag.
    tableBeforeLine = lfo().getTable();
    // Shift at the press decides line mode for the whole stroke.
    lineMode = event.mods.isShiftDown();

    const auto point = pointAt (position);
    lineAnchorValue = point.value;
    lineAnchorIndex = lastDrawIndex = point.index;

    auto table = tableBeforeLine;
    // The press alone sets the point under the mouse.
    table[(size_t) point.index] = point.value;
    lfo().setTable (table);
    repaint();
}

void LfoPanel::mouseDrag (const juce::MouseEvent& event)
{
    // Only a stroke that began at the drawing area draws: a drag from anywhere else, or after
    // the press that opened the menu, leaves the table alone. An area that shrank to nothing
    // since the press has no points left to draw.
    if (lastDrawIndex < 0 || areasWithin (getLocalBounds()).drawing.isEmpty())
        return;

    const auto point = pointAt (event.position);
    auto table = lfo().getTable();

    // In line mode each drag redraws from the snapshot, so only one straight line from the press
    // point to the mouse remains.
    if (lineMode && lineAnchorIndex >= 0)
    {
        table = tableBeforeLine;
        drawLine (table, { lineAnchorIndex, lineAnchorValue }, point);
    }
    else if (lastDrawIndex != point.index)
    {
        // Every point the mouse passed over in one move, so that a quick stroke leaves no gaps.
        drawLine (table, { lastDrawIndex, table[(size_t) lastDrawIndex] }, point);
    }
    else
    {
        // A drag within the same point just sets its value.
        table[(size_t) point.index] = point.value;
    }

    lfo().setTable (table);
    // Remembered so the next move fills in from here.
    lastDrawIndex = point.index;
    repaint();
}

void LfoPanel::mouseUp (const juce::MouseEvent&)
{
    // -1 ends the stroke; drags are ignored until the next press in the area.
    lastDrawIndex = -1;
    lineMode = false;
}

// Points from.index to to.index (both included) on the straight line between the two values;
// one point takes the value of `to`.
void LfoPanel::drawLine (Lfo::Table& table, TablePoint from, TablePoint to) const noexcept
{
    // One point can't form a line, so it takes the value of `to`.
    if (from.index == to.index)
    {
        table[(size_t) to.index] = to.value;
        return;
    }

    const auto low = from.index < to.index ? from : to;
    // Sorting the ends lets the loop run upward for strokes in either direction: from index 10 at
    // 1 to index 6 at -1, point 8 gets -1 + 2 / 4 * 2 = 0.
    const auto high = from.index < to.index ? to : from;

    for (int j = low.index; j <= high.index; ++j)
        table[(size_t) j] = low.value + (float) (j - low.index) / (float) (high.index - low.index) * (high.value - low.value);
}

void LfoPanel::drawRandomTable()
{
    // Drawing is switched on first so the LFO plays the new random table.
    switchDrawOn();
    juce::Random random;
    lfo().setTable (Randomiser::drawLfoTable (random));
    repaint();
}

juce::PopupMenu LfoPanel::buildToolsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("LFO Tools");
    menu.addItem (clearShape, "Clear Shape (Zero)");
    menu.addItem (smoothShape, "Smooth Shape");
    menu.addSeparator();

    for (const auto& item : kGridItems)
        menu.addItem (item.itemId, item.text, true, item.divisions == gridDivisions);

    return menu;
}

void LfoPanel::showToolsMenu()
{
    auto menu = buildToolsMenu();
    // Shown without a target, the menu would take the default look-and-feel instead of the window's.
    menu.setLookAndFeel (&getLookAndFeel());
    // The SafePointer turns the callback into a no-op if the panel is deleted before the menu
    // closes.
    menu.showMenuAsync (juce::PopupMenu::Options(), [panel = juce::Component::SafePointer<LfoPanel> (this)] (int itemId)
                        {
                            if (panel != nullptr)
                                panel->handleToolsMenuResult (itemId);
                        });
}

void LfoPanel::handleToolsMenuResult (int itemId)
{
    if (itemId == clearShape)
    {
        switchDrawOn();
        // A value-initialised table is all zeros, giving a flat line, and drawing is switched on
        // so it is played.
        lfo().setTable ({});
    }
    else if (itemId == smoothShape)
    {
        smoothTable();
    }
    else
    {
        // Grid items only change the drawing grid; the table is untouched.
        for (const auto& item : kGridItems)
            if (item.itemId == itemId)
                gridDivisions = item.divisions;
    }

    // Repaints after every result, including a dismissed menu.
    repaint();
}

// Each point becomes the mean of itself and its two neighbours, round the cycle.
void LfoPanel::smoothTable()
{
    // Like a stroke, smoothing starts from the shape unless the table is already being played.
    startFromShapeUnlessDrawing();
    const auto before = lfo().getTable();
    Lfo::Table after {};

    for (int i = 0; i < kTablePoints; ++i)
        after[(size_t) i] = (before[(size_t) ((i + kTablePoints - 1) % kTablePoints)] + before[(size_t) i]
                             + before[(size_t) ((i + 1) % kTablePoints)]) / 3.0f;

    lfo().setTable (after);
}

// The curve at q (0..1) of the area's width, -1..1: the table, or a sketch of the shape.
float LfoPanel::previewValue (float q, const Lfo::Table& table, bool drawn) const
{
    // While drawing is on, the curve is the interpolated table as the audio thread reads it.
    if (drawn)
        return tableValueAt (table, q);

    const auto* shapeValue = processor.apvts.getRawParameterValue (parameterId ("_SHAPE"));

    // Otherwise the shape parameter picks the sketch, sine when the parameter is missing.
    switch (shapeValue != nullptr ? (int) shapeValue->load (relaxed) : (int) Lfo::sine)
    {
        case Lfo::sine:        return -std::sin ((q - 0.5f) * kPreviewTwoPi);
        case Lfo::tri:         return std::abs ((q - 0.5f) * 2.0f) * 2.0f - 1.0f;
        case Lfo::square:      return q < 0.5f ? 1.0f : -1.0f;
        case Lfo::randomSteps: return (float) ((int) (q * kPreviewRandomSteps * kPreviewRandomScramble) % 100) / 50.0f - 1.0f;
        case Lfo::rampDown:    return 1.0f - 2.0f * q;
        case Lfo::saw:
        case Lfo::rampUp:      return 2.0f * q - 1.0f;
        default:               return 0.0f;
    }
}

void LfoPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto colour = Theme::lfoColour (lfoIndex);
    const auto area = areasWithin (getLocalBounds()).drawing.toFloat();
    const auto ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();

    g.setColour (Theme::windowColour);
    g.fillRoundedRectangle (bounds, kCornerSize);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (bounds, kCornerSize, 1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (area);
    g.setColour (colour.withAlpha (0.3f));
    g.drawRect (area, 1.0f);

    const auto centreY = ay + ah * 0.5f;
    // unit is the pixel height of a value of 1.
    const auto unit = kGuideShare * ah;
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.drawHorizontalLine ((int) centreY, ax, ax + aw);
    g.setColour (juce::Colours::white.withAlpha (0.08f));

    // Faint guides at ±0.5 and ±1.
    for (const auto guideY : { centreY - unit / 2.0f, centreY + unit / 2.0f, centreY - unit, centreY + unit })
        g.drawHorizontalLine ((int) guideY, ax, ax + aw);

    // Draws gridDivisions - 1 lines, so a 4-step grid gives three lines at each quarter.
    for (int i = 1; i < gridDivisions; ++i)
        g.drawVerticalLine ((int) (ax + (float) i * aw / (float) gridDivisions), ay, ay + ah);

    const auto drawn = drawIsOn();
    const auto table = lfo().getTable();
    juce::Path curve;

    // Samples every 2 px; for an area with no width the loop does not run and the path stays
    // empty.
    for (float px = 0.0f; px < aw; px += kCurveStep)
    {
        const juce::Point<float> point { ax + px, centreY - previewValue (px / aw, table, drawn) * unit };

        // The first sample starts the path; each later one is joined to it.
        if (px == 0.0f)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    g.setColour (juce::Colours::white);
    // The play-head is placed at the LFO's current phase times the area's width.
    g.drawVerticalLine ((int) (ax + lfo().phase.load (relaxed) * aw), ay, ay + ah);

    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.setFont (EditorFonts::roboto (kHintFontHeight));
    // The hint sits in the area's bottom-right corner, inset 4 px.
    g.drawText (kHint, area.reduced ((float) kHintInset), juce::Justification::bottomRight);
}
