#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

// Audio files made here by the framework's writers (WAV, AIFF) and by the lame encoder (MP3),
// loaded into tracks through the processor as the editor's drop does.

namespace
{
using Signal = std::function<float (int channel, int n)>;

float tone (int channel, int n, double rate)
{
    const auto frequency = 441.0 * (channel + 1);
    return (0.5f - 0.1f * (float) channel) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / rate);
}

std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
{
    if (file.hasFileExtension ("wav"))
        return std::make_unique<juce::WavAudioFormat>();

    return std::make_unique<juce::AiffAudioFormat>();
}

void writeAudioFile (const juce::File& file, double rate, int bits, int channels, int samples, const Signal& signal)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);

    std::unique_ptr<juce::AudioFormatWriter> writer (formatFor (file)->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFileName();
    stream.release();

    juce::AudioBuffer<float> audio (channels, samples);

    for (int channel = 0; channel < channels; ++channel)
        for (int n = 0; n < samples; ++n)
            audio.setSample (channel, n, signal (channel, n));

    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, samples));
}

void writeTone (const juce::File& file, double rate, int bits, int channels, int samples)
{
    writeAudioFile (file, rate, bits, channels, samples, [rate] (int channel, int n) { return tone (channel, n, rate); });
}

// Keeps the first `bytes` bytes of a file.
void cutFile (const juce::File& file, juce::int64 bytes)
{
    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    ASSERT_LT (bytes, (juce::int64) content.getSize());
    ASSERT_TRUE (file.replaceWithData (content.getData(), (size_t) bytes));
}

// Overwrites bytes of a file's header at `offset` from the start of the chunk named `chunk`.
void patchChunk (const juce::File& file, const char* chunk, int offset, std::initializer_list<juce::uint8> bytes)
{
    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    const auto* begin = static_cast<const char*> (content.getData());
    const auto* end = begin + content.getSize();
    const auto* found = std::search (begin, end, chunk, chunk + std::strlen (chunk));
    ASSERT_NE (found, end) << chunk;

    auto position = (size_t) (found - begin + offset);

    for (const auto byte : bytes)
        content[position++] = (char) byte;

    ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
}

juce::File encodeMp3 (const juce::File& wav)
{
    const auto mp3 = wav.withFileExtension ("mp3");
    juce::ChildProcess lame;

    if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }))
    {
        ADD_FAILURE() << "lame is missing: scripts/setup.sh installs it";
        return {};
    }

    lame.waitForProcessToFinish (60000);
    EXPECT_EQ (lame.getExitCode(), 0u) << lame.readAllProcessOutput();
    return mp3;
}

// The file as the framework decodes it: its first two channels, all of its samples.
struct DecodedFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

DecodedFile decodeWhole (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    DecodedFile decoded;

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFileName();
        return decoded;
    }

    decoded.sampleRate = reader->sampleRate;
    decoded.audio.setSize (std::min (2, (int) reader->numChannels), (int) reader->lengthInSamples);
    reader->read (&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true);
    return decoded;
}

// The whole file resampled at once: output i = (b - a) t + a at the file position i x ratio, the
// neighbour past the end taken as 0.
juce::AudioBuffer<float> resampledWhole (const DecodedFile& file, double hostRate)
{
    const auto& in = file.audio;
    const auto ratio = file.sampleRate / hostRate;
    const auto length = file.sampleRate == hostRate ? in.getNumSamples() : (int) (in.getNumSamples() / ratio);
    juce::AudioBuffer<float> out (in.getNumChannels(), length);

    for (int channel = 0; channel < in.getNumChannels(); ++channel)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto p = i * ratio;
            const auto k = (int) p;
            const auto t = (float) (p - k);
            const auto a = k < in.getNumSamples() ? in.getSample (channel, k) : 0.0f;
            const auto b = k + 1 < in.getNumSamples() ? in.getSample (channel, k + 1) : 0.0f;
            out.setSample (channel, i, (b - a) * t + a);
        }
    }

    return out;
}

// Rising zero crossings per second over the middle second of one channel.
double frequencyOf (const ReferenceCountedBuffer& loop, int channel, int length, double rate)
{
    const auto start = length / 2 - (int) rate / 2;
    auto crossings = 0;

    for (int i = start; i < start + (int) rate; ++i)
        if (loop.buffer.getSample (channel, i) <= 0.0f && loop.buffer.getSample (channel, i + 1) > 0.0f)
            ++crossings;

    return crossings;
}

class AudioFileLoaderTest : public ::testing::Test
{
protected:
    void prepare (double rate) { processor.prepareToPlay (rate, 512); }

    juce::File file (const juce::String& name) const { return home.folder.getChildFile (name); }

    LoopTrack::LoopAudio loopOf (int trackIndex) const { return processor.tracks[(size_t) trackIndex].getLoopAudio(); }

    void expectLoopEquals (const LoopTrack::LoopAudio& loop, const juce::AudioBuffer<float>& expected, const juce::String& row)
    {
        ASSERT_NE (loop.buffer, nullptr) << row;
        ASSERT_EQ (loop.length, expected.getNumSamples()) << row;

        for (int channel = 0; channel < 2; ++channel)
        {
            // A mono file plays on both sides; channels past the second are not used.
            const auto source = channel % expected.getNumChannels();

            for (int i = 0; i < loop.length; ++i)
                ASSERT_EQ (loop.buffer->buffer.getSample (channel, i), expected.getSample (source, i)) << row << ", channel " << channel << ", sample " << i;
        }
    }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
};
} // namespace

TEST_F (AudioFileLoaderTest, FilesOfEveryDepthRateAndChannelCountLoadResampledToTheSession)
{
    struct Case
    {
        const char* name;
        double rate;
        int bits;
        int channels;
        int samples;
    };

    const Case cases[] = {
        { "mono16.wav", 44100.0, 16, 1, 30000 },
        { "stereo24.wav", 48000.0, 24, 2, 48000 },
        { "stereo32float.wav", 22050.0, 32, 2, 1000 },
        { "long-stereo16.wav", 22050.0, 16, 2, 70000 },
        { "quad16.wav", 32000.0, 16, 4, 20000 },
        { "stereo16.aiff", 44100.0, 16, 2, 25000 },
        { "mono24.aif", 96000.0, 24, 1, 96000 },
        { "stereo8.aiff", 11025.0, 8, 2, 5000 },
    };

    prepare (44100.0);

    for (int track = 0; track < (int) std::size (cases); ++track)
    {
        const auto& c = cases[track];
        const auto path = file (c.name);
        writeTone (path, c.rate, c.bits, c.channels, c.samples);

        const auto result = processor.loadFileIntoTrack (track % 8, path);
        ASSERT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();

        expectLoopEquals (loopOf (track % 8), resampledWhole (decodeWhole (path), 44100.0), c.name);
    }
}

// The worked cases: a 48 kHz second at 44.1 kHz comes out one sample short of a second (the
// quotient lies just below 44,100 in double arithmetic); a 22.05 kHz file doubles, each new
// sample the mean of its neighbours and the last one half the last input.
TEST_F (AudioFileLoaderTest, ResampledLengthsAndValuesAreTheLinearInterpolationOfTheFile)
{
    prepare (44100.0);

    writeTone (file ("second.wav"), 48000.0, 24, 2, 48000);
    ASSERT_TRUE (processor.loadFileIntoTrack (0, file ("second.wav")).wasOk());
    EXPECT_EQ (loopOf (0).length, 44099);

    const auto input = [] (int, int n) { return 0.001f * (float) (n % 500) - 0.2f; };
    writeAudioFile (file ("half.wav"), 22050.0, 32, 1, 1000, input);
    ASSERT_TRUE (processor.loadFileIntoTrack (1, file ("half.wav")).wasOk());

    const auto loop = loopOf (1);
    ASSERT_EQ (loop.length, 2000);

    for (int n = 0; n < 1000; ++n)
    {
        const auto next = n + 1 < 1000 ? input (0, n + 1) : 0.0f;
        EXPECT_EQ (loop.buffer->buffer.getSample (0, 2 * n), input (0, n)) << "sample " << 2 * n;
        EXPECT_FLOAT_EQ (loop.buffer->buffer.getSample (0, 2 * n + 1), 0.5f * (input (0, n) + next)) << "sample " << 2 * n + 1;
    }
}

// A float file with NaN and infinite samples gives silence there, and the samples around them
// interpolate towards that silence, instead of a loop that would silence the whole mix.
TEST_F (AudioFileLoaderTest, NonFiniteSamplesOfAFloatFileBecomeSilence)
{
    prepare (44100.0);

    const auto signal = [] (int channel, int n)
    {
        constexpr auto infinity = std::numeric_limits<float>::infinity();
        const float special[] = { std::numeric_limits<float>::quiet_NaN(), infinity, -infinity };
        return n % 10 == 3 ? special[(n / 10 + channel) % 3] : 0.25f;
    };

    for (const auto rate : { 44100.0, 48000.0 })
    {
        const auto name = "float-" + juce::String ((int) rate) + ".wav";
        writeAudioFile (file (name), rate, 32, 2, 4800, signal);
        ASSERT_TRUE (processor.loadFileIntoTrack (0, file (name)).wasOk());

        const auto loop = loopOf (0);
        auto outside = 0;
        auto lowered = 0;

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < loop.length; ++i)
            {
                const auto sample = loop.buffer->buffer.getSample (channel, i);
                outside += sample >= 0.0f && sample <= 0.25f ? 0 : 1;
                lowered += sample < 0.2f ? 1 : 0;
            }
        }

        EXPECT_EQ (outside, 0) << name;
        EXPECT_GT (lowered, loop.length / 10) << name;
    }
}

// A track holds 60 seconds (60,000 samples at 1 kHz). Of a three-minute file only the first
// minute is decoded: the same file cut after two minutes still loads, while one cut inside the
// first minute is refused.
TEST_F (AudioFileLoaderTest, OnlyWhatFitsTheTrackIsDecoded)
{
    constexpr double kRate = 1000.0;
    prepare (kRate);

    const auto ramp = [] (int channel, int n) { return (float) ((n + 7 * channel) % 1000) / 2000.0f; };
    const auto path = file ("three-minutes.wav");
    writeAudioFile (path, kRate, 32, 2, 180000, ramp);
    const auto header = path.getSize() - 180000 * 8;

    for (const auto keptSeconds : { 180, 120 })
    {
        if (keptSeconds < 180)
            cutFile (path, header + keptSeconds * 1000 * 8);

        const auto result = processor.loadFileIntoTrack (0, path);
        ASSERT_TRUE (result.wasOk()) << keptSeconds << " s: " << result.getErrorMessage();

        const auto loop = loopOf (0);
        ASSERT_EQ (loop.length, 60000);
        EXPECT_EQ (loop.buffer->buffer.getSample (0, 59999), ramp (0, 59999));
        EXPECT_EQ (loop.buffer->buffer.getSample (1, 59999), ramp (1, 59999));
    }

    cutFile (path, header + 30 * 1000 * 8);
    EXPECT_FALSE (processor.loadFileIntoTrack (0, path).wasOk());
}

// Every refused file leaves the track playing the loop it had, and says why, naming the file.
TEST_F (AudioFileLoaderTest, FilesThatGiveNoLoopAreRefusedAndChangeNothing)
{
    prepare (48000.0);

    juce::AudioBuffer<float> loop (2, 10000);
    loop.clear();
    loop.setSample (0, 100, 0.5f);
    processor.tracks[2].installBuffer (loop);
    const auto before = loopOf (2);

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* reason;
    };

    const Case cases[] = {
        { "missing.wav", [] (const juce::File&) {}, "does not exist" },
        { "text.wav", [] (const juce::File& f) { f.replaceWithText ("not audio at all"); }, "cannot be read" },
        { "empty.aiff", [] (const juce::File& f) { f.replaceWithText (""); }, "cannot be read" },
        { "notes.txt", [] (const juce::File& f) { writeTone (f.withFileExtension ("wav"), 48000.0, 16, 2, 100); f.withFileExtension ("wav").moveFileTo (f); }, "cannot be read" },
        { "silent.wav", [] (const juce::File& f) { writeTone (f, 48000.0, 16, 2, 0); }, "holds no audio" },
        { "header-cut.wav", [] (const juce::File& f) { writeTone (f, 48000.0, 16, 2, 4800); cutFile (f, 20); }, "cannot be read" },
        { "data-cut.wav", [] (const juce::File& f) { writeTone (f, 48000.0, 24, 2, 48000); cutFile (f, 100000); }, "cut short" },
        { "data-cut-resampled.wav", [] (const juce::File& f) { writeTone (f, 44100.0, 16, 1, 44100); cutFile (f, 30000); }, "cut short" },
        { "data-cut.aiff", [] (const juce::File& f) { writeTone (f, 48000.0, 16, 2, 48000); cutFile (f, 50000); }, "cut short" },
        { "one-sample.wav", [] (const juce::File& f) { writeTone (f, 96000.0, 16, 1, 1); }, "too short" },
        // Channel counts and sample sizes a reader would divide by zero with, loop on for ever, or
        // take as a negative count.
        { "zero-bits.aiff", [] (const juce::File& f) { writeTone (f, 48000.0, 16, 1, 4800); patchChunk (f, "COMM", 14, { 0, 0 }); }, "damaged header" },
        { "37137-channels.aiff", [] (const juce::File& f) { writeTone (f, 48000.0, 16, 1, 4800); patchChunk (f, "COMM", 8, { 0x91, 0x11 }); }, "damaged header" },
        { "3000-channels.wav", [] (const juce::File& f) { writeTone (f, 48000.0, 16, 1, 4800); patchChunk (f, "fmt ", 10, { 0xb8, 0x0b }); }, "damaged header" },
        // Four channels make an extensible header, whose channel layout the reader builds from the
        // count: 300 would run past the last channel type.
        { "300-channels.wav", [] (const juce::File& f) { writeTone (f, 48000.0, 16, 4, 4800); patchChunk (f, "fmt ", 10, { 0x2c, 0x01 }); }, "damaged header" },
    };

    for (const auto& c : cases)
    {
        const auto path = file (c.name);
        c.make (path);

        const auto result = processor.loadFileIntoTrack (2, path);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().contains (c.name)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.name << ": " << result.getErrorMessage();

        const auto after = loopOf (2);
        EXPECT_EQ (after.buffer, before.buffer) << c.name;
        EXPECT_EQ (after.length, before.length) << c.name;
    }

    writeTone (file ("fine.wav"), 48000.0, 16, 2, 100);

    for (const auto track : { -1, 8 })
        EXPECT_TRUE (processor.loadFileIntoTrack (track, file ("fine.wav")).failed()) << "track " << track;
}

// MP3 goes through the framework's own decoder. A 48 kHz file played at 44.1 kHz keeps its
// pitch: 441 Hz stays 441 Hz (a loop left at the file's rate would sound at 480 Hz).
TEST_F (AudioFileLoaderTest, Mp3FilesLoadMonoAndStereoAtTheirPitch)
{
    prepare (44100.0);

    struct Case
    {
        const char* name;
        double rate;
        int channels;
    };

    const Case cases[] = { { "mono.wav", 44100.0, 1 }, { "stereo.wav", 48000.0, 2 } };

    for (int track = 0; track < 2; ++track)
    {
        const auto& c = cases[track];
        const auto wav = file (c.name);
        writeTone (wav, c.rate, 16, c.channels, 3 * (int) c.rate);
        const auto mp3 = encodeMp3 (wav);
        ASSERT_TRUE (mp3.existsAsFile());

        const auto result = processor.loadFileIntoTrack (track, mp3);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto decoded = decodeWhole (mp3);
        ASSERT_EQ (decoded.sampleRate, c.rate);
        const auto loop = loopOf (track);
        ASSERT_EQ (loop.length, (int) (decoded.audio.getNumSamples() / (c.rate / 44100.0))) << c.name;

        EXPECT_NEAR (frequencyOf (*loop.buffer, 0, loop.length, 44100.0), 441.0, 2.0) << c.name;
        EXPECT_NEAR (frequencyOf (*loop.buffer, 1, loop.length, 44100.0), 441.0 * c.channels, 2.0) << c.name;
    }
}

// Fourteen bytes the fuzzer found: one MPEG-2 layer III frame whose intensity stereo reaches past
// the 576 lines of a granule. The framework's decoder wrote beyond its buffer there (the
// sanitizer build stops on it); patched, it stays inside and the file loads or is refused.
TEST_F (AudioFileLoaderTest, ADamagedMp3FrameIsDecodedWithinTheDecodersBuffers)
{
    prepare (44100.0);

    const unsigned char frame[] = { 0xff, 0xf3, 0x19, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xab, 0x69, 0xf0 };
    const auto path = file ("damaged.mp3");
    ASSERT_TRUE (path.replaceWithData (frame, sizeof (frame)));

    const auto result = processor.loadFileIntoTrack (0, path);
    const auto loop = loopOf (0);

    EXPECT_EQ (loop.length >= 1, result.wasOk()) << result.getErrorMessage();
}

// Before the host prepares the plug-in, a file's loop stays at the file's own rate, and the first
// prepare converts it to the host's rate as a load after the prepare would: the same samples, so
// the same length in seconds and the same pitch. So does a loop copied from such a track and
// pasted, before the prepare or after it.
TEST_F (AudioFileLoaderTest, AFileLoadedBeforeTheFirstPrepareIsKept)
{
    enum class Paste
    {
        none,
        beforePrepare,
        afterPrepare
    };

    struct Case
    {
        const char* name;
        double fileRate;
        int samples;
        double hostRate;
        int expectedLength;
        Paste paste;
    };

    const Case cases[] = {
        { "22.05 kHz at 44.1 kHz", 22050.0, 11025, 44100.0, 22050, Paste::none },
        { "48 kHz at 48 kHz", 48000.0, 48000, 48000.0, 48000, Paste::none },
        { "48 kHz at 96 kHz", 48000.0, 48000, 96000.0, 96000, Paste::none },
        { "96 kHz at 48 kHz", 96000.0, 96123, 48000.0, 48061, Paste::none },
        { "48 kHz at 96 kHz, pasted before the prepare", 48000.0, 48000, 96000.0, 96000, Paste::beforePrepare },
        { "48 kHz at 96 kHz, pasted after the prepare", 48000.0, 48000, 96000.0, 96000, Paste::afterPrepare },
    };

    for (const auto& c : cases)
    {
        const auto path = file ("early.wav");
        writeTone (path, c.fileRate, 24, 2, c.samples);

        TovalinderAudioProcessor early;
        ASSERT_TRUE (early.loadFileIntoTrack (5, path).wasOk()) << c.name;
        const auto played = c.paste == Paste::none ? 5 : 6;

        if (c.paste != Paste::none)
            early.copyTrackSettings (5);
        if (c.paste == Paste::beforePrepare)
            early.pasteTrackSettings (6);

        early.prepareToPlay (c.hostRate, 512);

        if (c.paste == Paste::afterPrepare)
            early.pasteTrackSettings (6);

        const auto loop = early.tracks[(size_t) played].getLoopAudio();
        EXPECT_EQ (loop.length, c.expectedLength) << c.name;
        EXPECT_EQ (loop.state, LoopTrack::playing) << c.name;
        expectLoopEquals (loop, resampledWhole (decodeWhole (path), c.hostRate), c.name);

        // The left channel's tone, 441 Hz, in rising zero crossings per second of the loop.
        auto crossings = 0;
        for (int i = 0; i + 1 < loop.length; ++i)
            if (loop.buffer->buffer.getSample (0, i) <= 0.0f && loop.buffer->buffer.getSample (0, i + 1) > 0.0f)
                ++crossings;

        EXPECT_NEAR (crossings / (loop.length / c.hostRate), 441.0, 4.0) << c.name;
    }
}
