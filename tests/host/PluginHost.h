#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>

// A play head whose transport the test sets; PluginHost moves it on by each block it processes,
// as a host's transport runs.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    TestPlayHead();

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void setTempo (double bpm) { position.setBpm (bpm); }
    void setPlaying (bool playing) { position.setIsPlaying (playing); }
    void setPpqPosition (double ppq) { position.setPpqPosition (ppq); }
    void setTimeInSamples (juce::int64 samples) { position.setTimeInSamples (samples); }
    void setTimeSignature (int numerator, int denominator);

    // Moves time on by one block; while playing, the musical position follows the tempo.
    void advance (int numSamples, double sampleRate);

    PositionInfo position;
};

// One instance of a VST 3 bundle loaded through JUCE's own hosting, driven as a host drives it:
// parameters by the plug-in's own ID text, blocks with audio and MIDI, a play head, state.
class PluginHost
{
public:
    static juce::File builtBundle();

    // Null with a reason in `error` when the bundle cannot be loaded.
    static std::unique_ptr<PluginHost> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

    juce::AudioPluginInstance& plugin() noexcept { return *instance; }
    const juce::PluginDescription& description() const noexcept { return pluginDescription; }

    // The VST 3 ID a host stores for a plug-in parameter ID (the hash of its text).
    static juce::String hostParameterId (const juce::String& pluginParameterId);
    juce::AudioProcessorParameter* parameter (const juce::String& pluginParameterId) const;
    void setParameter (const juce::String& pluginParameterId, float normalisedValue);

    void prepare (double sampleRate, int blockSize);
    void release();
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void process (juce::AudioBuffer<float>& buffer);

    // A buffer with as many channels as the current layout uses.
    juce::AudioBuffer<float> makeBuffer (int numSamples) const;

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& state);

    // A state as JUCE's host keeps it that hands the plug-in's component exactly these bytes
    // through IComponent::setState when it is restored.
    static juce::MemoryBlock hostStateWith (const juce::MemoryBlock& componentState);

    static void pumpMessages (int milliseconds);

    // The test process's resident memory (VmRSS), which holds the loaded bundle's, after the
    // allocator gave back the free pages it kept; 0 when it cannot be read.
    static juce::int64 residentBytes();

    // The most the test process ever held resident (VmHWM), since it started or since the last
    // forgetPeakResident(); 0 when it cannot be read.
    static juce::int64 peakResidentBytes();

    // Starts the peak over from what is resident now, so that it is one test's own even when one
    // process runs many; false where the kernel cannot.
    static bool forgetPeakResident();

    // Runs the message thread until the condition holds or the timeout passes; true if it held.
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 2000);

    TestPlayHead playHead;

private:
    PluginHost (std::unique_ptr<juce::AudioPluginInstance>, juce::PluginDescription);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription pluginDescription;
    std::map<juce::String, juce::AudioProcessorParameter*> parametersByHostId;
};
