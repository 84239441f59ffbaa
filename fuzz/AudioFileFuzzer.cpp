#include "processor/TovalinderAudioProcessor.h"

#include <cstdint>
#include <cstdlib>

// Loads whatever bytes libFuzzer makes into a track as an audio file, through the processor as the
// editor's drop does, and lets the audio thread take the loop over. The first byte picks the
// file's extension; the rest is the file.
//
// Beyond crashes and sanitizer reports it stops at a broken promise: a loaded loop is 1 to
// capacity samples of finite audio, and a refused file leaves the track's loop as it was.

namespace
{
constexpr const char* kExtensions[] = { ".wav", ".aiff", ".aif", ".mp3" };

// A low rate keeps every track small (120,000 samples), so that a run stays fast.
constexpr double kSampleRate = 2000.0;
constexpr int kBlockSize = 64;

void check (bool promise, const char* what)
{
    if (! promise)
    {
        std::fprintf (stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

struct Harness
{
    Harness()
    {
        // The processor keeps its settings file under HOME: never the user's own.
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        processor = std::make_unique<TovalinderAudioProcessor>();
        processor->prepareToPlay (kSampleRate, kBlockSize);
        block.setSize (std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), kBlockSize);
    }

    ~Harness()
    {
        processor.reset();
        home.deleteRecursively();
    }

    void load (const std::uint8_t* data, size_t size)
    {
        const auto file = home.getChildFile ("input").withFileExtension (kExtensions[data[0] % std::size (kExtensions)]);
        check (file.replaceWithData (data + 1, size - 1), "the input file is written");

        auto& track = processor->tracks[0];
        const auto before = track.getLoopAudio();
        const auto result = processor->loadFileIntoTrack (0, file);
        const auto after = track.getLoopAudio();

        if (result.wasOk())
            checkLoop (after, track.getCapacity());
        else
            check (after.buffer == before.buffer && after.length == before.length, "a refused file changes nothing");

        block.clear();
        processor->processBlock (block, midi);

        // Twice: the first tick collects what the audio thread retired, the second frees it.
        processor->runHousekeeping();
        processor->runHousekeeping();
    }

    static void checkLoop (const LoopTrack::LoopAudio& loop, int capacity)
    {
        check (loop.buffer != nullptr && loop.length >= 1 && loop.length <= capacity, "a loaded loop fits the track");

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < loop.length; ++i)
                check (std::isfinite (loop.buffer->buffer.getSample (channel, i)), "a loaded loop is finite");
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File home = juce::File::createTempFile ("quillmere-fuzz-home");
    std::unique_ptr<TovalinderAudioProcessor> processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static Harness harness;

    if (size >= 1)
        harness.load (data, size);

    return 0;
}
