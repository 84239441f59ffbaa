#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What loading a preset did. A failure changed nothing and says why. A success may come with
// warnings: the sample files that were damaged, each of whose tracks plays as much of its loop as
// could be read, silent beyond it (or silent throughout), while the rest of the preset was loaded
// whole.
class PresetLoadResult
{
public:
    struct DamagedSampleFile
    {
        juce::File file;
        juce::String reason; // names the file
    };

    // A failure, or a success without warnings.
    PresetLoadResult (juce::Result resultOfLoad) : result (std::move (resultOfLoad)) {}

    static PresetLoadResult loadedWith (std::vector<DamagedSampleFile> damaged)
    {
        PresetLoadResult loaded (juce::Result::ok());
        loaded.damagedSampleFiles = std::move (damaged);
        return loaded;
    }

    bool wasOk() const noexcept { return result.wasOk(); }
    bool failed() const noexcept { return result.failed(); }
    const juce::String& getErrorMessage() const noexcept { return result.getErrorMessage(); }

    bool hasWarnings() const noexcept { return ! damagedSampleFiles.empty(); }
    const std::vector<DamagedSampleFile>& getDamagedSampleFiles() const noexcept { return damagedSampleFiles; }

    // One line for each damaged sample file; empty without warnings.
    juce::String getWarningMessage() const
    {
        juce::StringArray lines;

        for (const auto& damaged : damagedSampleFiles)
            lines.add (damaged.reason);

        return lines.joinIntoString ("\n");
    }

private:
    juce::Result result;
    std::vector<DamagedSampleFile> damagedSampleFiles;
};
