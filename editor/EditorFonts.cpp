#include "editor/EditorFonts.h"

namespace EditorFonts
{
namespace
{
const juce::String robotoFamily ("Roboto");
} // namespace

bool robotoIsInstalled()
{
    // The system's font list is scanned once per process, so the answer never changes.
    static const bool installed = juce::Font::findAllTypefaceNames().contains (robotoFamily);
    return installed;
}

juce::Font roboto (float height, int styleFlags)
{
    return juce::Font (robotoIsInstalled() ? robotoFamily : juce::Font::getDefaultSansSerifFontName(), height, styleFlags);
}
} // namespace EditorFonts
