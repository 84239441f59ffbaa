/*
 * Picks the short text drawn on a knob from its component name, which is the parameter ID.
 * knobLabel walks an ordered rule table, where each rule either equals the whole name or is
 * contained in it, and returns the label of the first rule that matches; a name no rule matches
 * falls back to its text before the first underscore, cut to six characters. knobValueText, used
 * only for loop-grid and divider knobs, turns the knob's value into the division it selects and
 * gives an empty string for every other knob.
 */
#include "editor/KnobText.h"

#include <cmath>

namespace
{
enum class Match
{
    // The name must be exactly the rule's text, so "REC_THRESH" matches only itself.
    equals,
    // The rule's text may sit anywhere in the name, which lets numbered IDs such as
    // "STUTTER_POS_2" match.
    contains
};

struct LabelRule
{
    Match match;
    const char* text;
    const char* label;
};

// First match wins, so a longer ID comes before any shorter one it contains ("MASTER_FLUTTER_RATE"
// before "MASTER_FLUTTER", "DELAY_SEND" before "SEND", "MASTER_RES" before "RES").
constexpr LabelRule kLabelRules[] = {
    { Match::equals, "REC_THRESH", "TRS" },
    { Match::equals, "REC_FADE", "FADE" },
    { Match::equals, "PLAY_FADE", "DECLK" },
    { Match::contains, "STUTTER_POS", "POS" },
    { Match::contains, "STUTTER_RATE", "RATE" },
    { Match::contains, "STUTTER_SIZE", "SIZE" },
    { Match::contains, "STUTTER_SPREAD", "SPREAD" },
    { Match::contains, "SLICE_DECAY", "DECAY" },
    { Match::contains, "SLICE_SHIFT", "SHIFT" },
    { Match::contains, "MASTER_FILT", "FILTER" },
    { Match::contains, "MASTER_FLUTTER_RATE", "RATE" },
    { Match::contains, "MASTER_FLUTTER", "DEPTH" },
    { Match::contains, "MASTER_RES", "RES" },
    { Match::contains, "MASTER_PITCH", "PITCH" },
    { Match::contains, "DELAY_TIME", "TIME" },
    { Match::contains, "DELAY_FDBK", "FDBK" },
    { Match::contains, "DELAY_MIX", "MIX" },
    { Match::contains, "TUBE", "DRIVE" },
    { Match::contains, "FILT", "FILTER" },
    { Match::contains, "RES", "RES" },
    { Match::contains, "DELAY_SEND", "DLY SEND" },
    { Match::contains, "SEND", "REV SEND" },
    { Match::contains, "PAN", "PAN" },
    { Match::contains, "WIDTH", "WIDTH" },
    { Match::contains, "FLUX", "FLUX" },
    { Match::contains, "AURA", "AURA" },
    { Match::contains, "STOP_TIME", "STOP T" },
    { Match::contains, "DIST_AMOUNT", "DRIVE" },
    { Match::contains, "SC_DEPTH", "DEPTH" },
    { Match::contains, "SC_RELEASE", "REL" },
    { Match::contains, "DIVIDER_SMOOTH", "SMOOTH" },
    { Match::contains, "DIVIDER", "DIV" },
    { Match::contains, "MORPH_BALANCE", "MORPH" },
    { Match::contains, "MORPH_BLUR", "BLUR" },
    { Match::contains, "MORPH_CONTRAST", "CONTRAST" },
    { Match::contains, "TEXTURE_AMOUNT", "VOL" },
    { Match::contains, "TEXTURE_PITCH", "PITCH" },
    { Match::equals, "DRY_VOL", "IN" },
    { Match::contains, "LOOP_START", "START" },
    { Match::contains, "LOOP_LENGTH", "LENGTH" },
    { Match::contains, "PLAY_OFFSET", "OFFSET" },
    { Match::contains, "LOOP_GRID", "GRID" },
};

// Fallback example: "VOL_3" has no rule and becomes "VOL"; a name with no underscore is kept whole
// and then cut to six characters.
constexpr int kMaxFallbackLabelLength = 6;

bool matches (const LabelRule& rule, const juce::String& name)
{
    return rule.match == Match::equals ? name == rule.text : name.contains (rule.text);
}

// The n-th of the texts (counting from 1) for a value rounded half away from zero, else "OFF".
template <size_t count>
juce::String divisionText (double value, const char* const (&texts)[count])
{
    // NaN and infinities are turned away before std::lround, which has no defined result for them.
    if (! std::isfinite (value))
        return "OFF";

    const auto n = std::lround (value);
    // Example with kGridTexts: 2.5 rounds to 3 and gives "1/16"; 0 or 6 fall outside 1..5 and give
    // "OFF".
    return n >= 1 && n <= (long) count ? texts[n - 1] : "OFF";
}

constexpr const char* kGridTexts[] = { "1/4", "1/8", "1/16", "1/32", "1/64" };
constexpr const char* kDividerTexts[] = { "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
} // namespace

juce::String knobLabel (const juce::String& componentName)
{
    for (const auto& rule : kLabelRules)
        if (matches (rule, componentName))
            return rule.label;

    return componentName.upToFirstOccurrenceOf ("_", false, false).substring (0, kMaxFallbackLabelLength);
}

juce::String knobValueText (const juce::String& componentName, double value)
{
    // The loop grid is tested first, with its five texts from 1/4 to 1/64.
    if (componentName.contains ("LOOP_GRID"))
        return divisionText (value, kGridTexts);

    // "DIVIDER_SMOOTH_1" also starts with "DIVIDER_" and is excluded; "DIVIDER_2" with value 1
    // gives "1/2".
    if (componentName.startsWith ("DIVIDER_") && ! componentName.contains ("SMOOTH"))
        return divisionText (value, kDividerTexts);

    // Empty tells the caller to draw a pointer rather than text.
    return {};
}
