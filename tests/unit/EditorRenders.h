#pragma once

#include <juce_graphics/juce_graphics.h>

// The three themes by index and the name their pictures carry.
struct ThemeRenderName
{
    int theme;
    const char* name;
};

inline constexpr ThemeRenderName kThemeRenderNames[] = { { 0, "classic-blue" }, { 1, "dark-industrial" }, { 2, "solid" } };

// Writes a picture into the build's renders folder, for anyone to look at, replacing an older one
// (the stream would append to it). The file, or an invalid one when it could not be written.
inline juce::File writeRender (const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder (QUILLMERE_RENDERS_DIR);
    const auto file = folder.getChildFile (fileName);

    if (! folder.createDirectory() || ! file.deleteFile())
        return {};

    juce::FileOutputStream stream (file);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        return {};

    return file;
}
