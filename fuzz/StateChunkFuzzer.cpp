#include "processor/TovalinderAudioProcessor.h"

#include <cstdlib>

// Hands setStateInformation whatever the fuzzer makes of real host chunks, then does what a host
// does next: runs a block and saves the state again. One processor serves every input, as one
// plug-in instance lives through many restores.

namespace
{
constexpr double kSampleRate = 1000.0; // small loop buffers: 60,000 samples
constexpr int kBlockSize = 64;

struct Session
{
    Session()
    {
        processor.prepareToPlay (kSampleRate, kBlockSize);
        buffer.clear();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TovalinderAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 4, kBlockSize };
    juce::MidiBuffer midi;
};
} // namespace

// The processor keeps user settings under HOME, and a restored state may name a preset folder:
// both stay in a folder of the fuzzer's own.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = juce::File::createTempFile ("quillmere-fuzz-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Session session;
    auto& processor = session.processor;

    processor.setStateInformation (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));
    session.buffer.clear();
    processor.processBlock (session.buffer, session.midi);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // Two timer ticks: the buffers the block retired are collected, then freed.
    processor.runHousekeeping();
    processor.runHousekeeping();
    return 0;
}
