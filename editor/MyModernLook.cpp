/*
 * Draws the custom look of the window's buttons, toggles, combo boxes, menus, sliders and knobs.
 * Most choices come from the component's name: prefixes such as "VOL_", "RND_", "MUTE" and "NAV_",
 * and a trailing track number 1..8. Processor state is read on each paint: parameter locks, the
 * pending randomize-all flag, each track's output level and its pending and in-force settings.
 * Drawing a track volume slider stores its track rectangle in meterTracks, so levelMeter can
 * report that meter's geometry later without drawing. After holdLevels, trackLevel answers from
 * the held copy instead of the live atomics.
 */
#include "editor/MyModernLook.h"

#include "editor/EditorFonts.h"
#include "editor/KnobText.h"
#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cmath>

namespace
{
constexpr float kCorner = 3.0f;
constexpr float kPulseRate = 0.008f;      // radians per millisecond
constexpr float kPulseDepth = 0.6f;       // how far the pulse fades towards the button colour
// Pending and in-force values closer together than this count as equal, so rounding noise does not
// make a knob pulse.
constexpr double kPendingThreshold = 0.001;
// A scaled output level at or below this draws no meter at all.
constexpr float kSilentLevel = 0.000001f;
constexpr float kVolumeTrackWidth = 14.0f;
constexpr float kSliderTrackWidth = 4.0f;
constexpr float kThumbHeight = 48.0f;
// The space kept free above and below a volume slider's travel; it is half of kThumbHeight, so the
// thumb stays inside the slider at either end.
constexpr float kVolumeLayoutInset = 24.0f;
constexpr float kBarLabelHeight = 10.0f;
constexpr float kSmallestLabelledBar = 16.0f;
constexpr int kKnobLabelHeight = 12;
constexpr float kKnobLabelFontHeight = 9.5f;
constexpr float kSmallestKnobLabelFontHeight = 7.0f;
constexpr int kKnobLabelGap = 4; // pixels kept clear between the labels of knobs side by side
constexpr float kToggleFontHeight = 10.0f;

const juce::Colour inactiveText (128, 128, 128);
const juce::Colour verticalTrack (25, 27, 30);

juce::Font labelFont (float height)
{
    return EditorFonts::roboto (height, juce::Font::bold).withExtraKerningFactor (0.05f);
}

// The font of a knob's label, made smaller, and past a limit narrower, where the label would come
// closer to the knob's sides than half the gap: in the narrow columns of many tracks it would run
// into its neighbours' labels.
juce::Font knobLabelFont (const juce::String& label, int knobWidth)
{
    const auto font = labelFont (kKnobLabelFontHeight);
    // The available width is at least 1, so the scale below never divides by zero. Example: a 40
    // px knob leaves 36 px; a 54 px label gives 9.5 × 36 / 54 ≈ 6.3, which is raised to 7. If the
    // 7 px text is still wider than 36 px, it is squeezed horizontally by 36 / its width.
    const auto width = (float) juce::jmax (1, knobWidth - kKnobLabelGap);
    const auto labelWidth = font.getStringWidthFloat (label);

    if (labelWidth <= width)
        return font;

    const auto fitted = labelFont (juce::jmax (kSmallestKnobLabelFontHeight, kKnobLabelFontHeight * width / labelWidth));
    const auto fittedWidth = fitted.getStringWidthFloat (label);
    return fittedWidth <= width ? fitted : fitted.withHorizontalScale (width / fittedWidth);
}

// A word too wide for its toggle, but with room for a letter a line, is written down the toggle.
bool fitsOneLetterALine (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
{
    // All three conditions must hold: the word overflows the width, it has no space, and its
    // letters fit stacked. Example: a 7-letter word at height 10 needs 70 px of height.
    return font.getStringWidthFloat (text) > (float) area.getWidth() && ! text.containsChar (' ')
        && (float) text.length() * font.getHeight() <= (float) area.getHeight();
}

// A colour that fades from the record colour towards the button colour and back, about four times
// a second; repainted by the editor's timer.
juce::Colour pulseColour()
{
    const auto t = (float) juce::Time::getMillisecondCounter();
    // |sin| runs from 0 to 1, so the colour moves at most 60% of the way to the button colour and
    // never reaches it.
    return Theme::recordColour.interpolatedWith (Theme::buttonColour, std::abs (std::sin (t * kPulseRate)) * kPulseDepth);
}

// The track number 1..8 that makes up the whole rest of the name after the given prefix, else 0.
int trackNumberAfter (const juce::String& name, const juce::String& prefix)
{
    if (! name.startsWith (prefix))
        return 0;

    const auto rest = name.substring (prefix.length());

    // Only a single digit from 1 to 8 counts: "VOL_0", "VOL_12" and a bare "VOL_" all give 0.
    if (rest.length() != 1 || ! rest.containsOnly ("12345678"))
        return 0;

    return rest.getIntValue();
}

int trackNumberAtEnd (const juce::String& name)
{
    // The prefix keeps its last underscore, so "LOOP_START_3" splits into "LOOP_START_" and "3"
    // and gives 3. A name with no underscore gives an empty prefix and 0.
    const auto prefix = name.upToLastOccurrenceOf ("_", true, false);
    return prefix.isEmpty() ? 0 : trackNumberAfter (name, prefix);
}

bool differ (double pending, double inForce) { return std::abs (pending - inForce) > kPendingThreshold; }

void fillVerticalGradient (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom, float corner)
{
    g.setGradientFill (juce::ColourGradient::vertical (top, area.getY(), bottom, area.getBottom()));
    g.fillRoundedRectangle (area, corner);
}

juce::Colour meterColour (float heightFraction)
{
    // Below 0.6 the colour is a darker highlight. From 0.6 to 1 it blends towards a brighter
    // highlight, fully at 1. Above 0.9 it blends further towards the record colour, fully at 1. At
    // 0.95 the first blend is 87.5% and the second 50%.
    auto colour = Theme::highlightColour.darker (0.1f);

    if (heightFraction > 0.6f)
        colour = colour.interpolatedWith (Theme::highlightColour.brighter (0.2f), (heightFraction - 0.6f) * 2.5f);

    if (heightFraction > 0.9f)
        colour = colour.interpolatedWith (Theme::recordColour, (heightFraction - 0.9f) * 10.0f);

    return colour;
}

juce::Colour barFillColour (const juce::String& name)
{
    // LFO numbers are tried from 1 upwards, and the first one contained in the name chooses the
    // colour.
    for (int lfo = 1; lfo <= kNumLfos; ++lfo)
        if (name.contains ("LFO" + juce::String (lfo)))
            return Theme::lfoColour (lfo - 1);

    if (name == "SNAPSHOT_MORPH" || name == "SNAPSHOT_GLIDE")
        return Theme::highlightColour;

    return Theme::accentColour;
}

juce::String barLabel (const juce::String& name)
{
    // Any name containing "LFO" gets this label, whichever LFO it belongs to.
    if (name.contains ("LFO"))
        return "LFO SPEED";

    if (name == "SNAPSHOT_MORPH")
        return "MORPH";

    if (name == "SNAPSHOT_GLIDE")
        return "GLIDE";

    return {};
}

// The square at the right end of a menu item that holds its tick or its sub-menu arrow.
juce::Rectangle<float> menuMarkArea (juce::Rectangle<int> item)
{
    // The square's side is the item's shorter side; a 30% inset on every side leaves a mark 40% of
    // that side.
    const auto side = (float) juce::jmin (item.getWidth(), item.getHeight());
    return item.toFloat().removeFromRight (side).reduced (side * 0.3f);
}

juce::Path tickPath (juce::Rectangle<float> mark)
{
    juce::Path tick;
    tick.startNewSubPath (mark.getRelativePoint (0.0f, 0.55f));
    tick.lineTo (mark.getRelativePoint (0.35f, 0.9f));
    tick.lineTo (mark.getRelativePoint (1.0f, 0.1f));
    return tick;
}

juce::Path subMenuArrowPath (juce::Rectangle<float> mark)
{
    juce::Path arrow;
    arrow.addTriangle (mark.getRelativePoint (0.3f, 0.1f), mark.getRelativePoint (0.8f, 0.5f), mark.getRelativePoint (0.3f, 0.9f));
    return arrow;
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

MyModernLook::MyModernLook (TovalinderAudioProcessor& processorToShow) : processor (processorToShow) {}

bool MyModernLook::isLocked (const juce::String& componentName) const
{
    // An empty name is never locked, and the processor is not asked about it.
    return componentName.isNotEmpty() && processor.isParameterLocked (componentName);
}

bool MyModernLook::isPulsingRandomizeAll (const juce::Button& button) const
{
    return button.getName() == "RND_ALL" && processor.pendingRandomizeAll.load (std::memory_order_relaxed);
}

void MyModernLook::holdLevels()
{
    // The levels are collected locally and then assigned at once, so heldLevels never holds a
    // partly filled array.
    std::array<float, kNumTracks> levels {};

    for (size_t track = 0; track < levels.size(); ++track)
        levels[track] = processor.tracks[track].outputLevel.load (std::memory_order_relaxed);

    heldLevels = levels;
}

float MyModernLook::trackLevel (int trackNumber) const
{
    // Expects a track number of 1..8. Callers pass only a non-zero result of trackNumberAfter, so
    // the index is 0..7.
    const auto index = (size_t) (trackNumber - 1);
    return heldLevels.has_value() ? (*heldLevels)[index] : processor.tracks[index].outputLevel.load (std::memory_order_relaxed);
}

// The window, speed and stretch fields are plain values of the audio thread, read here without a
// lock: a torn or stale value changes one frame of the pulse only.
bool MyModernLook::hasPendingValue (const juce::String& name) const
{
    const auto number = trackNumberAtEnd (name);

    if (number == 0)
        return false;

    // The settings come as one copy, so every comparison below reads the same snapshot.
    const auto track = processor.tracks[(size_t) (number - 1)].getShownSettings();

    if (name.startsWith ("LOOP_START_"))
        return differ (track.pendingWindow.startFraction, track.window.startFraction);

    if (name.startsWith ("LOOP_LENGTH_"))
        return differ (track.pendingWindow.lengthFraction, track.window.lengthFraction);

    if (name.startsWith ("PLAY_OFFSET_"))
        return differ (track.pendingWindow.offsetFraction, track.window.offsetFraction);

    // The grid is compared exactly; the fractions, speed and stretch use differ's tolerance.
    if (name.startsWith ("LOOP_GRID_"))
        return track.pendingWindow.grid != track.window.grid;

    if (name.startsWith ("PITCH_"))
        return differ (track.pendingSpeed, track.speed);

    if (name.startsWith ("STRETCH_"))
        return differ (track.pendingStretch, track.stretch);

    return false;
}

// The colour a button's body is drawn from in its present state.
juce::Colour MyModernLook::buttonBodyColour (const juce::Button& button, bool isDown) const
{
    const auto& name = button.getName();

    // Precedence is: the randomize-all pulse, then the toggled colours, then the pressed colours,
    // then the plain button colour.
    if (isPulsingRandomizeAll (button))
        return pulseColour();

    if (button.getToggleState())
        return name.startsWith ("MUTE") ? Theme::recordColour
             : name.startsWith ("SOLO") ? Theme::lfo5Colour
                                        : Theme::highlightColour;

    if (isDown)
        return name.startsWith ("NAV_") ? Theme::buttonColour.brighter (0.5f)
             : name.startsWith ("RND_") ? Theme::highlightColour.darker (0.1f)
                                        : Theme::highlightColour.withAlpha (0.2f);

    return Theme::buttonColour;
}

void MyModernLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                         bool shouldDrawButtonAsDown)
{
    const auto r = button.getLocalBounds().toFloat().reduced (1.0f);
    // The inner rim is one pixel smaller and shifted by half a pixel, so it shows as a separate
    // light line just inside the outer border.
    const auto inner = r.withTrimmedRight (1.0f).withTrimmedBottom (1.0f).translated (0.5f, 0.5f);
    const auto colour = buttonBodyColour (button, shouldDrawButtonAsDown);

    // Toggled or pulsing buttons get a stronger gradient, a brighter inner rim and a border
    // darkened from their own colour instead of black.
    if (button.getToggleState() || isPulsingRandomizeAll (button))
    {
        fillVerticalGradient (g, r, colour.brighter (0.1f), colour.darker (0.2f), kCorner);
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.drawRoundedRectangle (inner, kCorner, 1.0f);
        g.setColour (colour.darker (0.4f));
        g.drawRoundedRectangle (r, kCorner, 1.0f);
        return;
    }

    fillVerticalGradient (g, r, colour.brighter (0.05f), colour.darker (0.1f), kCorner);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (inner, kCorner, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawRoundedRectangle (r, kCorner, 1.0f);
}

void MyModernLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    // Lit text takes Theme::textOn of the body colour, so it stays readable on every body colour
    // that buttonBodyColour can return.
    const auto lit = button.getToggleState() || shouldDrawButtonAsDown || isPulsingRandomizeAll (button);

    g.setFont (labelFont (9.5f));
    g.setColour (lit ? Theme::textOn (buttonBodyColour (button, shouldDrawButtonAsDown)) : inactiveText);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);

    if (isLocked (button.getName()))
        drawPadlock (g, (float) button.getWidth() - 8.0f, 2.0f, 6.0f);
}

void MyModernLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const juce::Font font (kToggleFontHeight);
    const auto& text = button.getButtonText();
    const auto bounds = button.getLocalBounds();
    g.setFont (font);
    g.setColour (button.getToggleState() ? Theme::highlightColour : inactiveText);

    if (fitsOneLetterALine (text, font, bounds))
    {
        const auto lineHeight = (int) std::ceil (font.getHeight());
        // The stacked letters are centred as one block. Example: 5 letters with 10 px lines make a
        // 50 px block, and the first line is its top 10 px; each pass of the loop moves the line
        // down one line height.
        auto line = bounds.withSizeKeepingCentre (bounds.getWidth(), lineHeight * text.length()).withHeight (lineHeight);

        for (int i = 0; i < text.length(); ++i, line.translate (0, lineHeight))
            g.drawText (text.substring (i, i + 1), line, juce::Justification::centred, false);
    }
    else
    {
        g.drawText (text, bounds, juce::Justification::centred, false);
    }

    if (isLocked (button.getName()))
        drawPadlock (g, (float) button.getWidth() - 8.0f, 2.0f, 6.0f);
}

void MyModernLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (Theme::buttonColour.darker (0.3f));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    const auto w = (float) width;
    // Integer halving: on an odd height the arrow sits half a pixel above the true middle.
    const auto middle = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath (w - 15.0f, middle - 2.0f);
    arrow.lineTo (w - 10.0f, middle + 3.0f);
    arrow.lineTo (w - 5.0f, middle - 2.0f);
    g.setColour (box.isEnabled() ? Theme::highlightColour.withAlpha (0.8f) : inactiveText);
    g.strokePath (arrow, juce::PathStrokeType (2.0f));

    if (isLocked (box.getName()))
        drawPadlock (g, w - 30.0f, (float) height * 0.5f - 4.0f, 8.0f);
}

juce::Font MyModernLook::getComboBoxFont (juce::ComboBox&)
{
    return EditorFonts::roboto (11.0f);
}

void MyModernLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The right 20 px are left for the arrow and padlock; jmax keeps the label from getting a
    // negative size in a tiny box.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - 20), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centred);
}

void MyModernLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (Theme::windowColour);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
}

void MyModernLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                      bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                      const juce::String& text, const juce::String&, const juce::Drawable*,
                                      const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        // The separator is a line at most 1 px tall, inset 5 px at each end.
        g.fillRect (area.getX() + 5, area.getY(), area.getWidth() - 10, juce::jmin (1, area.getHeight()));
        return;
    }

    auto textColour = isActive ? juce::Colours::white : inactiveText;

    // A highlighted but inactive item gets no fill and keeps grey text.
    if (isHighlighted && isActive)
    {
        g.setColour (Theme::highlightColour.withAlpha (0.2f));
        g.fillRect (area.reduced (1));
        textColour = Theme::highlightColour;
    }
    else if (isHighlighted)
    {
        textColour = inactiveText;
    }

    g.setColour (textColour);
    g.setFont (EditorFonts::roboto (12.0f));
    g.drawText (text, area.reduced (5, 0), juce::Justification::centredLeft, true);

    // The framework sizes an item for its own larger menu font, so the square at the right end
    // stays clear of the text.
    const auto mark = menuMarkArea (area);

    if (isTicked)
    {
        g.setColour (isActive ? Theme::highlightColour : inactiveText);
        g.strokePath (tickPath (mark), juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (hasSubMenu)
    {
        g.setColour (textColour);
        g.fillPath (subMenuArrowPath (mark));
    }
}

juce::Slider::SliderLayout MyModernLook::getSliderLayout (juce::Slider& slider)
{
    // Only track volume sliders get the inset layout; every other slider keeps the default.
    if (! slider.getName().startsWith ("VOL_"))
        return LookAndFeel_V4::getSliderLayout (slider);

    juce::Slider::SliderLayout layout;
    const auto inset = (int) kVolumeLayoutInset;
    // Example: a 200 px slider gets bounds from y = 24 with height 152. The thumb's centre then
    // travels between 24 and 176, and its 48 px body stays inside the slider.
    layout.sliderBounds = slider.getLocalBounds().withTrimmedTop (inset).withHeight (juce::jmax (0, slider.getHeight() - 2 * inset));
    return layout;
}

void MyModernLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                     float, const juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();

    if (slider.isVertical())
        drawVerticalSlider (g, area, sliderPos, slider);
    else
        drawHorizontalBar (g, area, sliderPos, slider);
}

void MyModernLook::drawVerticalSlider (juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, juce::Slider& slider)
{
    const auto& name = slider.getName();
    const auto u = name.startsWith ("VOL_") ? kVolumeTrackWidth : kSliderTrackWidth;
    const juce::Rectangle<float> track (area.getX() + (area.getWidth() - u) * 0.5f, area.getY() + 4.0f, u,
                                        juce::jmax (0.0f, area.getHeight() - 8.0f));

    g.setColour (verticalTrack);
    g.fillRoundedRectangle (track, u / 2.0f);

    if (const auto trackNumber = trackNumberAfter (name, "VOL_"); trackNumber != 0)
    {
        // The rectangle is stored every time the slider is drawn, even with meters hidden, so
        // levelMeter can locate the meter later.
        meterTracks[(size_t) trackNumber - 1] = track;

        // The meter is drawn over the dark track but under the outline and the thumb.
        if (showLevelMeters)
            drawTrackLevelMeter (g, track, slider);
    }

    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRoundedRectangle (track, u / 2.0f, 1.0f);

    drawSliderThumb (g, area, sliderPos);

    if (isLocked (name))
        drawPadlock (g, area.getRight() - 12.0f, area.getY() + 4.0f, 8.0f);
}

// The level is the track's output as its volume slider scales it (the slider value squared), drawn
// on a square-root scale so that quiet loops still show.
float MyModernLook::levelMeterShare (const juce::Slider& volumeSlider) const
{
    const auto trackNumber = trackNumberAfter (volumeSlider.getName(), "VOL_");

    if (! showLevelMeters || trackNumber == 0)
        return 0.0f;

    const auto volume = (float) volumeSlider.getValue();
    // Example: volume 0.5 and track level 0.4 give 0.4 × 0.25 = 0.1, which is shown as a share of
    // √0.1 ≈ 0.32 of the track.
    const auto level = trackLevel (trackNumber) * volume * volume;
    return level > kSilentLevel ? juce::jlimit (0.0f, 1.0f, std::sqrt (level)) : 0.0f;
}

MyModernLook::LevelMeter MyModernLook::levelMeter (const juce::Slider& volumeSlider) const
{
    const auto trackNumber = trackNumberAfter (volumeSlider.getName(), "VOL_");
    return trackNumber != 0 ? levelMeterIn (meterTracks[(size_t) trackNumber - 1], volumeSlider) : LevelMeter {};
}

MyModernLook::LevelMeter MyModernLook::levelMeterIn (juce::Rectangle<float> track, const juce::Slider& volumeSlider) const
{
    const auto heightFraction = levelMeterShare (volumeSlider);

    // With no level the top sits at the track's bottom and the colour stays default;
    // drawTrackLevelMeter then draws nothing.
    if (heightFraction == 0.0f)
        return { track, track.getBottom(), {} };

    return { track, track.getBottom() - juce::jmin (track.getHeight(), heightFraction * track.getHeight()), meterColour (heightFraction) };
}

void MyModernLook::drawTrackLevelMeter (juce::Graphics& g, juce::Rectangle<float> track, const juce::Slider& slider)
{
    const auto level = levelMeterIn (track, slider);

    if (! (level.top < track.getBottom()))
        return;

    const auto meter = track.withTop (level.top);
    const auto colour = level.colour;

    // The fill is a horizontal gradient that is transparent at both edges and 40% opaque in the
    // middle, giving a glow down the centre.
    juce::ColourGradient across (colour.withAlpha (0.0f), track.getX(), 0.0f, colour.withAlpha (0.0f), track.getRight(), 0.0f, false);
    across.addColour (0.5, colour.withAlpha (0.4f));
    g.setGradientFill (across);
    g.fillRoundedRectangle (meter, track.getWidth() / 2.0f);

    g.setColour (juce::Colours::white.withAlpha (0.15f));
    // A 1 px light line runs down the meter's centre.
    g.fillRect (meter.withX (track.getCentreX() - 0.5f).withWidth (1.0f));
}

void MyModernLook::drawSliderThumb (juce::Graphics& g, juce::Rectangle<float> area, float sliderPos)
{
    // The thumb is 70% of the area's width, held between 24 and 38 px.
    const auto width = juce::jlimit (24.0f, 38.0f, 0.7f * area.getWidth());
    const juce::Rectangle<float> thumb (area.getX() + (area.getWidth() - width) * 0.5f, sliderPos - kThumbHeight / 2.0f,
                                        width, kThumbHeight);

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRect (thumb.translated (0.0f, 2.0f));

    const auto body = Theme::panelColour.brighter (0.1f);
    fillVerticalGradient (g, thumb, body.brighter (0.1f), body.darker (0.2f), kCorner);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (thumb, kCorner, 1.0f);

    g.setColour (Theme::highlightColour.withAlpha (0.9f));
    // The highlight bar covers rows 23..24 of the 48 px thumb.
    g.fillRect (thumb.getX() + 3.0f, thumb.getY() + 23.0f, width - 6.0f, 2.0f);

    // Grip lines every 3 px, leaving the centre line clear.
    g.setColour (juce::Colours::black.withAlpha (0.2f));

    // Of the offsets 4, 7, …, 43, only 22 and 25 lie within 3 px of 24, so those two grip lines
    // are skipped around the highlight bar.
    for (int offset = 4; offset <= 43; offset += 3)
        if (std::abs (offset - 24) > 3)
            g.fillRect (thumb.getX() + 4.0f, thumb.getY() + (float) offset, width - 8.0f, 1.0f);
}

void MyModernLook::drawHorizontalBar (juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, juce::Slider& slider)
{
    const auto& name = slider.getName();
    const auto label = barLabel (name);
    const auto locked = isLocked (name);
    auto bar = area;

    // A label is shown only on a bar taller than 16 px. Otherwise there is no label and the
    // padlock moves 1 px lower.
    if (label.isNotEmpty() && area.getHeight() > kSmallestLabelledBar)
    {
        g.setFont (EditorFonts::roboto (9.0f, juce::Font::bold));
        g.setColour (Theme::dimTextColour);
        g.drawText (label, bar.removeFromTop (juce::jmin (area.getHeight(), kBarLabelHeight)), juce::Justification::centred, false);

        if (locked)
            drawPadlock (g, area.getRight() - 12.0f, area.getY() + 1.0f, 8.0f);
    }
    else if (locked)
    {
        drawPadlock (g, area.getRight() - 12.0f, area.getY() + 2.0f, 8.0f);
    }

    // The bar is trimmed by 2 px at top and bottom.
    bar = bar.withTrimmedTop (2.0f).withHeight (juce::jmax (0.0f, bar.getHeight() - 4.0f));
    g.setColour (Theme::buttonColour.darker (0.3f));
    g.fillRoundedRectangle (bar, 2.0f);

    // The fill is at least 4 px wide, so a zero value still shows.
    const auto fillWidth = juce::jmax (4.0f, sliderPos - area.getX());
    g.setColour (barFillColour (name).withAlpha (0.8f));
    g.fillRoundedRectangle (bar.withWidth (fillWidth), 2.0f);

    if (name == "SNAPSHOT_MORPH")
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        // For the morph bar, a 4 px white marker is centred on the end of the fill.
        g.fillRect (bar.withX (area.getX() + fillWidth - 2.0f).withWidth (4.0f));
    }
}

void MyModernLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto& name = slider.getName();
    // The label takes a strip of up to 12 px at the top; the knob uses the height below it.
    const auto labelHeight = juce::jmin (height, kKnobLabelHeight);

    const auto label = knobLabel (name);
    g.setFont (knobLabelFont (label, width));
    g.setColour (Theme::dimTextColour);
    g.drawText (label, x, y, width, labelHeight, juce::Justification::centred, false);

    if (isLocked (name))
        drawPadlock (g, (float) (x + width) - 10.0f, (float) y + 1.0f, 8.0f);

    const auto knobHeight = (float) (height - labelHeight);
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) (y + labelHeight) + knobHeight / 2.0f;
    // The radius fits the smaller of the remaining height and the width; the arc runs 4 px inside
    // it.
    const auto radius = juce::jmin (knobHeight, (float) width) / 2.0f;
    const auto arcRadius = radius - 4.0f;
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Knobs too small for an arc skip both arcs.
    if (arcRadius > 0.0f)
    {
        g.setColour (Theme::knobTrackColour.darker (0.4f));
        strokeArc (g, cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle);

        // A disabled knob shows only the background arc, with no value arc.
        if (slider.isEnabled())
        {
            g.setColour (Theme::knobArcColour);
            strokeArc (g, cx, cy, arcRadius, rotaryStartAngle, valueAngle);
        }
    }

    const auto knobRadius = 0.65f * radius;

    if (knobRadius <= 0.0f)
        return;

    const auto knob = juce::Rectangle<float> (2.0f * knobRadius, 2.0f * knobRadius).withCentre ({ cx, cy });
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillEllipse (knob.translated (0.0f, 1.5f));

    // While the knob's track has a pending value that is not yet in force, its body pulses.
    const auto body = hasPendingValue (name) ? pulseColour() : Theme::buttonColour;
    g.setGradientFill (juce::ColourGradient::vertical (body.brighter (0.15f), knob.getY(), body.darker (0.1f), knob.getBottom()));
    g.fillEllipse (knob);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawEllipse (knob, 1.0f);

    const auto valueText = knobValueText (name, slider.getValue());

    // A non-empty value text replaces the pointer.
    if (valueText.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.setFont (EditorFonts::roboto (0.75f * knobRadius, juce::Font::bold));
        g.drawText (valueText, knob, juce::Justification::centred, false);
        return;
    }

    juce::Path pointer;
    // At angle 0 the pointer points straight up, as a 2 px bar from 0.8 to 0.4 of the knob radius
    // above the centre. It is then rotated by the value angle and moved to the knob's centre.
    pointer.addRoundedRectangle (-1.0f, -0.8f * knobRadius, 2.0f, 0.4f * knobRadius, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillPath (pointer, juce::AffineTransform::rotation (valueAngle).translated (cx, cy));
}

void MyModernLook::drawPadlock (juce::Graphics& g, float x, float y, float size)
{
    // The body fills the lower half of the size-by-size square.
    const juce::Rectangle<float> body (x + 0.15f * size, y + 0.5f * size, 0.7f * size, 0.5f * size);

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    // The shackle is drawn first, so the filled body covers its lower part.
    g.drawRoundedRectangle (body.getX() + 0.14f * size, y + 1.0f, 0.42f * size, 0.6f * size, 0.21f * size, 1.5f);

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillRoundedRectangle (body, 1.5f);

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.fillEllipse (body.getCentreX() - 1.0f, body.getCentreY() - 1.0f, 2.0f, 2.0f);
}
