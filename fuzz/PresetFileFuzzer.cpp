#include "processor/PresetFile.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cstdint>
#include <cstdlib>

// Loads whatever libFuzzer makes of real preset files into a processor, as the editor's preset
// menu does, lets the audio thread take the loops over and saves the preset again. The first
// byte's lowest bit picks whether the preset has a sample folder beside it; the rest is the file.
// The sample folder holds a 24-bit stereo loop at the session's rate for track 1, a 16-bit mono
// loop at twice the rate for track 2 and a cut-short file for track 3.
//
// Beyond crashes and sanitizer reports it stops at a broken promise: a refused preset changes
// nothing, a loaded one leaves only finite loops that fit their buffers, names as damaged only
// sample files of its own folder (a damaged sample file costs its track, not the load), and a
// loaded preset saves.

namespace
{
constexpr double kSampleRate = 1000.0; // small loop buffers: 60,000 samples
constexpr int kBlockSize = 64;

void check (bool promise, const char* what)
{
    if (! promise)
    {
        std::fprintf (stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

juce::AudioBuffer<float> tone (int channels, int length)
{
    juce::AudioBuffer<float> audio (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        for (int n = 0; n < length; ++n)
            audio.setSample (channel, n, 0.5f * std::sin (0.05f * (float) ((channel + 1) * n)));

    return audio;
}

void writeWav (const juce::File& file, double rate, int bits, const juce::AudioBuffer<float>& audio)
{
    auto stream = file.createOutputStream();
    check (stream != nullptr, "a sample file can be written");
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    check (writer != nullptr, "a sample file has a writer");
    stream.release();
    check (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()), "a sample file is written");
}

struct Harness
{
    Harness()
    {
        // The processor keeps its settings file under HOME: never the user's own.
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        saved.getParentDirectory().createDirectory();

        const auto samples = withSamples.getSiblingFile ("with_Samples");
        samples.createDirectory();
        writeWav (samples.getChildFile ("Track_1.wav"), kSampleRate, 24, tone (2, 300));
        writeWav (samples.getChildFile ("Track_2.wav"), 2.0 * kSampleRate, 16, tone (1, 500));

        juce::MemoryBlock whole;
        writeWav (samples.getChildFile ("Track_3.wav"), kSampleRate, 16, tone (2, 400));
        samples.getChildFile ("Track_3.wav").loadFileAsData (whole);
        samples.getChildFile ("Track_3.wav").replaceWithData (whole.getData(), whole.getSize() / 2);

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
        const auto& file = (data[0] & 1) != 0 ? withSamples : withoutSamples;
        check (file.replaceWithData (data + 1, size - 1) || size == 1, "the input file is written");

        juce::MemoryBlock before;
        processor->getStateInformation (before);

        if (const auto result = processor->loadPresetFile (file); result.wasOk())
        {
            checkDamagedFiles (result, file);
            checkLoops();
            check (processor->savePresetFile (saved).wasOk(), "a loaded preset saves");
        }
        else
        {
            juce::MemoryBlock after;
            processor->getStateInformation (after);
            check (after == before, "a refused preset changes nothing");
        }

        block.clear();
        processor->processBlock (block, midi);

        // Twice: the first tick collects what the audio thread retired, the second frees it.
        processor->runHousekeeping();
        processor->runHousekeeping();
    }

    static void checkDamagedFiles (const PresetLoadResult& result, const juce::File& file)
    {
        for (const auto& damaged : result.getDamagedSampleFiles())
        {
            check (damaged.file.getParentDirectory() == PresetFile::sampleFolderFor (file), "a damaged file lies in the sample folder");
            check (damaged.reason.contains (damaged.file.getFileName()), "a damaged file is named");
        }
    }

    void checkLoops() const
    {
        for (const auto& track : processor->tracks)
        {
            const auto loop = track.getLoopAudio();

            if (loop.buffer == nullptr)
                continue;

            check (loop.length >= 0 && loop.length <= loop.buffer->getNumSamples(), "a loaded loop fits its buffer");

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < loop.length; ++i)
                    check (std::isfinite (loop.buffer->buffer.getSample (channel, i)), "a loaded loop is finite");
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File home = juce::File::createTempFile ("quillmere-fuzz-home");
    juce::File withSamples = home.getChildFile ("with.marrowd");
    juce::File withoutSamples = home.getChildFile ("bare.marrowd");
    juce::File saved = home.getChildFile ("saved/again.marrowd");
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
