#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr int kBlock = 512;

juce::AudioBuffer<float> toneLoop (int length, double cyclesPerSample, float level = 0.25f)
{
    juce::AudioBuffer<float> loop (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * cyclesPerSample * i;
        loop.setSample (0, i, level * (float) std::sin (phase));
        loop.setSample (1, i, level * (float) std::cos (phase));
    }

    return loop;
}

// The fields of a WAV file's "fmt " chunk and the frames of its "data" chunk, read from its bytes.
struct WavFacts
{
    bool riff = false;
    int formatTag = 0, channels = 0, sampleRate = 0, blockAlign = 0, bitsPerSample = 0;
    juce::int64 frames = -1;
};

WavFacts readWavFacts (const juce::File& file)
{
    juce::MemoryBlock bytes;
    WavFacts facts;

    if (! file.loadFileAsData (bytes) || bytes.getSize() < 12)
        return facts;

    juce::MemoryInputStream in (bytes, false);
    facts.riff = in.readInt() == (int) juce::ByteOrder::littleEndianInt ("RIFF");
    in.readInt();
    in.readInt(); // "WAVE"

    while (in.getNumBytesRemaining() >= 8)
    {
        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto next = in.getPosition() + size + (size & 1);

        if (id == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            facts.formatTag = (juce::uint16) in.readShort();
            facts.channels = in.readShort();
            facts.sampleRate = in.readInt();
            in.readInt();
            facts.blockAlign = in.readShort();
            facts.bitsPerSample = in.readShort();
        }
        else if (id == (int) juce::ByteOrder::littleEndianInt ("data") && facts.blockAlign > 0)
        {
            facts.frames = size / facts.blockAlign;
        }

        in.setPosition (next);
    }

    return facts;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;

    if (reader != nullptr)
    {
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    return audio;
}

class MixExportTest : public ::testing::Test
{
protected:
    void prepare (TovalinderAudioProcessor& p, double rate)
    {
        p.prepareToPlay (rate, kBlock);
        buffer.setSize (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), kBlock);
    }

    void runBlocks (TovalinderAudioProcessor& p, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    }

    void setValue (TovalinderAudioProcessor& p, const char* prefix, int trackIndex, float value)
    {
        auto* parameter = p.apvts.getParameter (trackParameterId (prefix, trackIndex + 1));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::File fileNamed (const char* name) const { return home.folder.getChildFile (name); }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace

// Loops of 2 s and 3 s at 48 kHz make a file of the 3 s loop, in the form every player reads.
TEST_F (MixExportTest, TheFileIsATwentyFourBitStereoWavOfTheLongestLoop)
{
    prepare (processor, 48000.0);
    processor.tracks[0].installBuffer (toneLoop (96000, 0.01));
    processor.tracks[1].installBuffer (toneLoop (144000, 0.02));
    runBlocks (processor, 10);

    const auto file = fileNamed ("Mix.wav");
    const auto result = processor.exportMix (file);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto facts = readWavFacts (file);
    EXPECT_TRUE (facts.riff);
    EXPECT_EQ (facts.formatTag, 1);
    EXPECT_EQ (facts.channels, 2);
    EXPECT_EQ (facts.bitsPerSample, 24);
    EXPECT_EQ (facts.blockAlign, 6);
    EXPECT_EQ (facts.sampleRate, 48000);
    EXPECT_EQ (facts.frames, 144000);
    EXPECT_EQ (processor.exportProgress.load(), 1.0f);
}

// The file keeps the loops' pitch and tempo at every host rate: below 44.1 kHz the loops are
// converted to 44.1 kHz rather than played faster; a stopped track counts at a tenth of its speed.
TEST_F (MixExportTest, TheFileLastsAsLongAsTheLoopsPlayAtTheRateOfTheHostOrAt44100)
{
    struct Case
    {
        double hostRate;
        double loopSeconds;
        bool stopped;
        int fileRate;
        juce::int64 frames;
    };

    const Case cases[] = {
        { 32000.0, 1.0, false, 44100, 44100 },
        { 44100.0, 0.5, false, 44100, 22050 },
        { 48000.0, 0.5, false, 48000, 24000 },
        { 96000.0, 0.25, false, 96000, 24000 },
        { 48000.0, 0.2, true, 48000, 96000 },
    };

    for (const auto& c : cases)
    {
        TovalinderAudioProcessor p;
        prepare (p, c.hostRate);
        p.tracks[0].installBuffer (toneLoop ((int) (c.loopSeconds * c.hostRate), 0.01));
        setValue (p, "STOP_", 0, c.stopped ? 1.0f : 0.0f);
        runBlocks (p, 4);

        const auto file = fileNamed ("Rate.wav");
        ASSERT_TRUE (p.exportMix (file).wasOk()) << c.hostRate;
        const auto facts = readWavFacts (file);
        EXPECT_EQ (facts.sampleRate, c.fileRate) << "host rate " << c.hostRate;
        EXPECT_EQ (facts.frames, c.frames) << "host rate " << c.hostRate << (c.stopped ? ", stopped" : "");
    }
}

// A 32 kHz loop of a 1 kHz tone is still a 1 kHz tone in the 44.1 kHz file.
TEST_F (MixExportTest, ALoopFromBelow44100KeepsItsPitch)
{
    prepare (processor, 32000.0);
    processor.tracks[0].installBuffer (toneLoop (32000, 1000.0 / 32000.0));
    runBlocks (processor, 4);

    const auto file = fileNamed ("Pitch.wav");
    ASSERT_TRUE (processor.exportMix (file).wasOk());
    const auto audio = readWav (file);
    ASSERT_EQ (audio.getNumSamples(), 44100);

    // Upward crossings of zero over the middle half second: 500 at 1 kHz, 689 if played faster.
    int crossings = 0;
    for (int i = 11025; i < 33075; ++i)
        crossings += audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f ? 1 : 0;

    EXPECT_NEAR (crossings, 500, 2);
}

// With every effect at rest, the file is what the plug-in plays from the start of the longest
// loop, both loops together, sample for sample but for the live master's DC blockers and its
// rational tanh: a shift of one sample, a wrong gain or a loop out of phase is far outside.
TEST_F (MixExportTest, TheFileIsWhatTheLivePluginPlaysFromTheStartOfTheLongestLoop)
{
    prepare (processor, 48000.0);
    processor.tracks[0].installBuffer (toneLoop (96000, 3000.0 / 48000.0, 0.2f));
    processor.tracks[1].installBuffer (toneLoop (144000, 4100.0 / 48000.0, 0.15f));
    setValue (processor, "PAN_", 1, 0.5f);
    setValue (processor, "VOL_", 0, 0.8f);

    constexpr int kLatency = 240; // the master's 5 ms at 48 kHz
    constexpr int kLength = 144000;
    juce::AudioBuffer<float> live (2, kLength + kLatency + kBlock);
    int written = 0;
    juce::File file = fileNamed ("Live.wav");

    while (written + kBlock <= live.getNumSamples())
    {
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            live.copyFrom (channel, written, buffer, channel, 0, kBlock);

        written += kBlock;

        // Half way through the longest loop: the export starts from its beginning all the same.
        if (written == 100 * kBlock)
        {
            ASSERT_TRUE (processor.exportMix (file).wasOk());
        }
    }

    const auto exported = readWav (file);
    ASSERT_EQ (exported.getNumSamples(), kLength);

    auto largest = 0.0f, level = 0.0f;

    // From 50 ms on: the live tracks fade in from their start, the file's have done so before it.
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 2400; i < kLength; ++i)
        {
            largest = std::max (largest, std::abs (exported.getSample (channel, i) - live.getSample (channel, i + kLatency)));
            level = std::max (level, std::abs (exported.getSample (channel, i)));
        }
    }

    EXPECT_GT (level, 0.2f);
    EXPECT_LT (largest, 0.01f);
}

// An export while the host plays: the audio thread neither allocates nor faults, and plays the
// same samples as a plug-in that exports nothing. The audio thread warms up on its own stack
// before the export begins, as a host's does long before anyone exports; a fault the kernel adds
// by taking back a page under memory pressure is noise, so the export may run again (see
// fewestPageFaults), and every block of every attempt is compared.
TEST_F (MixExportTest, AnExportLeavesTheLiveOutputUntouched)
{
    constexpr int kMaxBlocksPerAttempt = 20000;
    constexpr int kWarmUpBlocks = 20;
    constexpr int kAttempts = 3;
    TovalinderAudioProcessor reference;

    for (auto* p : { &processor, &reference })
    {
        prepare (*p, 48000.0);
        p->tracks[0].installBuffer (toneLoop (96000, 0.013));
        p->tracks[1].installBuffer (toneLoop (150000, 0.021));
        setValue (*p, "SEND_", 0, 0.5f);
        setValue (*p, "DELAY_SEND_", 1, 0.5f);
    }

    // Every kind of block this test plays has run once.
    runBlocks (processor, 50);

    std::vector<std::uint64_t> hashes;
    hashes.reserve ((size_t) (kAttempts * (kMaxBlocksPerAttempt + kWarmUpBlocks)));
    std::size_t heapCalls = 0;

    const auto hashOf = [] (const juce::AudioBuffer<float>& audio)
    {
        std::uint64_t hash = 1469598103934665603ull;
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                std::uint32_t bits = 0;
                const auto sample = audio.getSample (channel, i);
                std::memcpy (&bits, &sample, sizeof (bits));
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }
        return hash;
    };

    const auto exportWhilePlaying = [&] (int attempt)
    {
        std::atomic<bool> warmedUp { false }, exportDone { false };
        long faults = 0;
        int blocksDuringExport = 0;

        std::thread audioThread ([&]
        {
            const auto playBlock = [&]
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                hashes.push_back (hashOf (buffer));
            };

            for (int block = 0; block < kWarmUpBlocks; ++block)
                playBlock();

            warmedUp = true;

            for (int block = 0; block < kMaxBlocksPerAttempt && ! (exportDone.load() && blocksDuringExport > 0); ++block)
            {
                const auto running = ! exportDone.load();
                const ScopedPageFaultCount faultCount;
                heapCalls += heapCallsDuring ([&] { buffer.clear(); processor.processBlock (buffer, midi); });
                faults += faultCount.faults();
                blocksDuringExport += running && ! exportDone.load() ? 1 : 0;
                hashes.push_back (hashOf (buffer));
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

        while (! warmedUp.load())
            std::this_thread::yield();

        const auto result = processor.exportMix (fileNamed ("During.wav"));
        exportDone = true;
        audioThread.join();

        EXPECT_TRUE (result.wasOk()) << "attempt " << attempt << ": " << result.getErrorMessage();
        EXPECT_GT (blocksDuringExport, 0) << "attempt " << attempt;
        return faults;
    };

    EXPECT_EQ (fewestPageFaults (kAttempts, exportWhilePlaying), 0);
    EXPECT_EQ (heapCalls, 0u);

    juce::AudioBuffer<float> referenceBuffer (buffer.getNumChannels(), kBlock);
    for (int block = 0; block < 50; ++block)
    {
        referenceBuffer.clear();
        reference.processBlock (referenceBuffer, midi);
    }

    for (size_t block = 0; block < hashes.size(); ++block)
    {
        referenceBuffer.clear();
        reference.processBlock (referenceBuffer, midi);
        ASSERT_EQ (hashes[block], hashOf (referenceBuffer)) << "block " << block;
    }
}

// A file that cannot be made says why and leaves nothing behind; one that exists keeps its bytes.
TEST_F (MixExportTest, AnExportThatFailsLeavesNoFileAndAnOldFileWhole)
{
    prepare (processor, 48000.0);
    processor.tracks[0].installBuffer (toneLoop (4800, 0.01));
    runBlocks (processor, 2);

    const auto folder = fileNamed ("Exports");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto missingFolder = fileNamed ("Missing/Mix.wav");
    EXPECT_TRUE (processor.exportMix (missingFolder).failed());
    EXPECT_FALSE (missingFolder.exists());
    EXPECT_FALSE (missingFolder.getParentDirectory().exists());

    EXPECT_TRUE (processor.exportMix (folder).failed());
    EXPECT_TRUE (folder.isDirectory());

    // No loop at all: the old file stays as it was.
    const auto old = folder.getChildFile ("Old.wav");
    ASSERT_TRUE (old.replaceWithText ("old take"));
    processor.requestClear (0);
    runBlocks (processor, 2);
    const auto noLoop = processor.exportMix (old);
    EXPECT_TRUE (noLoop.failed());
    EXPECT_TRUE (noLoop.getErrorMessage().contains ("no track has a loop"));
    EXPECT_EQ (old.loadFileAsString(), "old take");

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// A file name may be as long as the file system allows, 255 bytes with the extension; the file is
// written beside its place under a name of its own, which must fit as well. A longer name is
// refused and leaves nothing behind.
TEST_F (MixExportTest, ANameAsLongAsTheFileSystemAllowsIsExported)
{
    prepare (processor, 48000.0);
    processor.tracks[0].installBuffer (toneLoop (4800, 0.01));
    runBlocks (processor, 2);

    const auto folder = fileNamed ("Exports");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    struct Case
    {
        int letters;
        bool valid;
    };

    for (const auto c : { Case { 200, true }, Case { 240, true }, Case { 251, true }, Case { 252, false } })
    {
        const auto file = folder.getChildFile (juce::String::repeatedString ("m", c.letters) + ".wav");
        const auto result = processor.exportMix (file);

        if (c.valid)
        {
            EXPECT_TRUE (result.wasOk()) << c.letters << ": " << result.getErrorMessage();
            EXPECT_EQ (readWavFacts (file).frames, 4800) << c.letters;
            file.deleteFile();
        }
        else
        {
            EXPECT_TRUE (result.failed()) << c.letters;
        }

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << c.letters;
    }
}

// A second export to the same name replaces the first whole, even when it is shorter.
TEST_F (MixExportTest, ExportingTwiceToOneNameLeavesOnlyTheSecond)
{
    prepare (processor, 48000.0);
    processor.tracks[0].installBuffer (toneLoop (48000, 0.01));
    runBlocks (processor, 2);

    const auto file = fileNamed ("Twice.wav");
    ASSERT_TRUE (processor.exportMix (file).wasOk());
    ASSERT_EQ (readWavFacts (file).frames, 48000);

    processor.tracks[0].installBuffer (toneLoop (12000, 0.01));
    runBlocks (processor, 2);
    ASSERT_TRUE (processor.exportMix (file).wasOk());

    const auto facts = readWavFacts (file);
    EXPECT_EQ (facts.frames, 12000);
    EXPECT_LT (file.getSize(), 12000 * 6 + 200);
}

// The copies of the tracks only play: an export of two one-second loops takes memory for about
// those loops and the effects that play them, not a minute of loop and an undo copy for each
// (over 90 MB at 48 kHz). Counted as the bytes the export asks the heap for, which bound how far
// it grows.
TEST_F (MixExportTest, AnExportOfShortLoopsTakesMemoryForThoseLoops)
{
    if (! ScopedAllocationCount::countsMalloc())
        GTEST_SKIP() << "the sanitizer owns malloc, whose calls are not counted";

    prepare (processor, 48000.0);
    processor.tracks[0].installBuffer (toneLoop (48000, 0.01));
    processor.tracks[1].installBuffer (toneLoop (48000, 0.003));
    processor.activeTrackCount = 2;
    runBlocks (processor, 2);

    const auto file = fileNamed ("short.wav");
    ScopedAllocationCount count;
    ASSERT_TRUE (processor.exportMix (file).wasOk());
    const auto megabytes = (double) count.bytesAllocated() / (1024.0 * 1024.0);

    EXPECT_LT (megabytes, 10.0) << megabytes;
    EXPECT_EQ (readWavFacts (file).frames, 48000);
}
