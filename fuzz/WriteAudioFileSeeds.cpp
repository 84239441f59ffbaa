/*
 * Builds the audio fuzzer's seed files through one scratch file that is rewritten for every seed.
 * Each tone is written there with a JUCE writer and then copied into the corpus folder with its
 * selector byte in front. The MP3 seeds are WAV tones passed through the external lame encoder.
 * Any failed seed ends the run with exit code 1, and a wrong argument count returns 2.
 */
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

// Writes the audio file fuzzer's seed corpus into the folder given as the only argument: small
// WAV and AIFF files of every depth the framework writes, and MP3s when lame is installed, each
// behind the byte that picks its extension in the fuzzer (0 ".wav", 1 ".aiff", 3 ".mp3").

namespace
{
constexpr char kWav = 0;
constexpr char kAiff = 1;
constexpr char kMp3 = 3;

struct Seed
{
    const char* name;
    char selector;
    double rate;
    int bits;
    int channels;
    int samples;
};

constexpr Seed kSeeds[] = {
    { "mono16", kWav, 44100.0, 16, 1, 400 },
    { "stereo24", kWav, 48000.0, 24, 2, 300 },
    { "stereo32float", kWav, 22050.0, 32, 2, 200 },
    { "quad16", kWav, 8000.0, 16, 4, 100 },
    { "mono8", kAiff, 11025.0, 8, 1, 400 },
    { "stereo16", kAiff, 44100.0, 16, 2, 300 },
    { "stereo24", kAiff, 96000.0, 24, 2, 200 },
};

bool writeAudio (const juce::File& file, juce::AudioFormat& format, const Seed& seed)
{
    // The scratch file is reused, so it is deleted first; otherwise the new stream would write
    // after the bytes left by the previous seed.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    // The stream is only lent to the call here: if no writer comes back, the unique_ptr still owns
    // the stream and frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), seed.rate, (unsigned int) seed.channels, seed.bits, {}, 0));

    if (writer == nullptr)
        return false;

    // Once a writer exists it owns the stream, so the stream is released only after that check.
    stream.release();
    juce::AudioBuffer<float> audio (seed.channels, seed.samples);

    for (int channel = 0; channel < seed.channels; ++channel)
        for (int n = 0; n < seed.samples; ++n)
            audio.setSample (channel, n, 0.5f * std::sin (0.05f * (float) ((channel + 1) * n)));

    // The writer is destroyed on return, which completes the file before writeSeed reads it back.
    return writer->writeFromAudioSampleBuffer (audio, 0, seed.samples);
}

bool writeSeed (const juce::File& folder, const juce::String& name, char selector, const juce::File& content)
{
    juce::MemoryBlock bytes;

    if (! content.loadFileAsData (bytes))
        return false;

    juce::MemoryOutputStream seed;
    seed.writeByte (selector);
    seed.write (bytes.getData(), bytes.getSize());
    return folder.getChildFile (name).replaceWithData (seed.getData(), seed.getDataSize());
}

bool encodeMp3 (const juce::File& wav, const juce::File& mp3)
{
    juce::ChildProcess lame;
    // Encodes at 32 kbit/s and waits up to 60 s; a timeout or a nonzero exit code counts as
    // failure.
    return lame.start (juce::StringArray { "lame", "--quiet", "-b", "32", wav.getFullPathName(), mp3.getFullPathName() })
        && lame.waitForProcessToFinish (60000) && lame.getExitCode() == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1])));
    folder.createDirectory();
    const juce::TemporaryFile scratch;
    const auto audio = scratch.getFile();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    for (const auto& seed : kSeeds)
    {
        // kSeeds holds only kWav and kAiff selectors, so every entry that is not WAV is AIFF.
        auto& format = seed.selector == kWav ? static_cast<juce::AudioFormat&> (wav) : aiff;
        const auto name = juce::String (seed.name) + (seed.selector == kWav ? "-wav" : "-aiff");

        if (! writeAudio (audio, format, seed) || ! writeSeed (folder, name, seed.selector, audio))
        {
            std::cerr << "could not write the seed " << name << "\n";
            return 1;
        }
    }

    for (const auto channels : { 1, 2 })
    {
        const auto mp3 = audio.withFileExtension ("mp3");
        // 4410 samples at 44100 Hz is 0.1 s of tone; writeAudio never reads the name.
        const Seed source { "", kWav, 44100.0, 16, channels, 4410 };

        if (! writeAudio (audio, wav, source) || ! encodeMp3 (audio, mp3) || ! writeSeed (folder, "tone" + juce::String (channels) + "-mp3", kMp3, mp3))
        {
            std::cerr << "no MP3 seeds: lame is missing (scripts/setup.sh installs it)\n";
            return 1;
        }

        mp3.deleteFile();
    }

    std::cout << "seeds in " << folder.getFullPathName() << "\n";
    return 0;
}
