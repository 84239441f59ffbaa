#include "processor/AudioFileLoader.h"

#include "processor/TovalinderAudioProcessor.h"
#include "engine/Interpolation.h"
#include "engine/LoopResampling.h"

namespace
{
// Passes reads through and remembers whether one came back short. In a format whose header says
// how much audio follows, a short read inside that audio means the file was cut: the framework's
// readers fill the missing part with silence and report success.
class ShortReadWatcher : public juce::InputStream
{
public:
    explicit ShortReadWatcher (std::unique_ptr<juce::InputStream> streamToWatch) : source (std::move (streamToWatch)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto delivered = source->read (destination, bytes);
        cutShort = cutShort || delivered < bytes;
        return delivered;
    }

    bool cutShort = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

// A float file may hold NaN or infinite samples; played, they would silence the whole mix for good.
void silenceNonFiniteSamples (juce::AudioBuffer<float>& audio, int numSamples)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto* samples = audio.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

struct OpenedFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortReadWatcher* watcher = nullptr; // owned by the reader
    bool headerGivesLength = false;

    bool isCutShort() const { return headerGivesLength && watcher->cutShort; }

    // Reads numSamples from the file's sample `start` into the start of `destination`; false
    // when the reader fails. Past the end of a file that is cut short it reads silence.
    bool read (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 start) const
    {
        if (! reader->read (&destination, 0, numSamples, start, true, true))
            return false;

        silenceNonFiniteSamples (destination, numSamples);
        return true;
    }
};

bool headerGivesLength (juce::AudioFormat& format)
{
    return dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr
        || dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
}

// As juce::AudioFormatManager::createReaderFor (const File&), with the stream watched.
OpenedFile open (juce::AudioFormatManager& formats, const juce::File& file)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto stream = file.createInputStream();

        if (stream == nullptr)
            continue;

        auto watcher = std::make_unique<ShortReadWatcher> (std::move (stream));

        if (auto* reader = format->createReaderFor (watcher.get(), false))
        {
            // Reading the header may run into the end of the file; only the audio counts.
            watcher->cutShort = false;
            return { std::unique_ptr<juce::AudioFormatReader> (reader), watcher.release(), headerGivesLength (*format) };
        }
    }

    return {};
}

// The file's samples a chunk at a time, so that only what the track keeps is decoded and held.
class InputWindow
{
public:
    InputWindow (const OpenedFile& fileToRead, int channels, juce::int64 fileLength)
        : file (fileToRead), length (fileLength), samples (channels, AudioFileLoader::kReadChunkSamples)
    {
    }

    // Makes samples k and k + 1 available, where the file has them; false when reading fails.
    bool cover (juce::int64 k)
    {
        if (k >= length || (k >= start && std::min (k + 1, length - 1) < start + count))
            return true;

        start = k;
        count = (int) std::min<juce::int64> (AudioFileLoader::kReadChunkSamples, length - k);
        return file.read (samples, count, start);
    }

    // 0 past the end of the file.
    float sample (int channel, juce::int64 index) const
    {
        return index < length ? samples.getSample (channel, (int) (index - start)) : 0.0f;
    }

private:
    const OpenedFile& file;
    juce::int64 length;
    juce::AudioBuffer<float> samples;
    juce::int64 start = 0;
    int count = 0;
};

bool readUnchanged (const OpenedFile& file, juce::AudioBuffer<float>& out)
{
    return file.read (out, out.getNumSamples(), 0);
}

// Linear interpolation at file positions i x ratio, the neighbour past the file's end taken as 0.
bool readResampled (const OpenedFile& file, double ratio, juce::AudioBuffer<float>& out)
{
    InputWindow window (file, out.getNumChannels(), file.reader->lengthInSamples);

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto position = (double) i * ratio;
        const auto k = (juce::int64) position;
        const auto t = (float) (position - (double) k);

        if (! window.cover (k))
            return false;

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
        {
            out.setSample (channel, i, linearBetween (window.sample (channel, k), window.sample (channel, k + 1), t));
        }
    }

    return true;
}

// The framework's WAV and AIFF readers trust the header's channel count and sample size: a frame
// of no bytes divides by zero, and one larger than their read buffer never advances.
bool hasPlausibleFrames (const juce::AudioFormatReader& reader)
{
    return reader.numChannels <= AudioFileLoader::kMaxFileChannels
        && reader.bitsPerSample >= 1 && reader.bitsPerSample <= AudioFileLoader::kMaxBitsPerSample
        && reader.numChannels * reader.bitsPerSample >= 8;
}
} // namespace

juce::Result AudioFileLoader::decode (juce::AudioFormatManager& formats, const juce::File& file,
                                      Destination destination, LoadedLoop& loop)
{
    const auto name = "\"" + file.getFileName() + "\"";
    const auto fail = [&name] (const juce::String& why) { return juce::Result::fail (name + " " + why); };

    if (! file.existsAsFile())
        return fail ("does not exist");

    const auto opened = open (formats, file);

    if (opened.reader == nullptr)
        return fail ("cannot be read: it is not a WAV, AIFF or MP3 file, or its header is damaged");

    const auto& reader = *opened.reader;

    if (reader.numChannels < 1)
        return fail ("has no audio channels");

    if (! hasPlausibleFrames (reader))
        return fail ("has a damaged header: " + juce::String (reader.numChannels) + " channels of "
                     + juce::String (reader.bitsPerSample) + " bits");

    if (reader.lengthInSamples < 1)
        return fail ("holds no audio");

    if (! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
        return fail ("gives no valid sample rate");

    if (! (destination.sampleRate > 0.0))
        destination = { reader.sampleRate, LoopTrack::capacityFor (reader.sampleRate) };

    const auto channels = (int) std::min (reader.numChannels, (unsigned int) kMaxChannels);
    const auto unchanged = reader.sampleRate == destination.sampleRate;
    const auto ratio = reader.sampleRate / destination.sampleRate;
    const auto length = unchanged ? (int) std::min<juce::int64> (destination.capacity, reader.lengthInSamples)
                                  : linearLengthFor (reader.lengthInSamples, ratio, destination.capacity);

    if (length < 1)
        return fail ("is too short to give one sample at this sample rate");

    juce::AudioBuffer<float> decoded (channels, length);
    const auto read = unchanged ? readUnchanged (opened, decoded)
                                : readResampled (opened, ratio, decoded);

    if (! read)
        return fail ("could not be decoded");

    const auto cutShort = opened.isCutShort();
    loop.audio = std::move (decoded);
    loop.sampleRate = destination.sampleRate;

    return cutShort ? fail ("is cut short: it ends before the audio its header announces") : juce::Result::ok();
}

//==============================================================================
juce::Result TovalinderAudioProcessor::loadFileIntoTrack (int trackIndex, const juce::File& file)
{
    if (trackIndex < 0 || trackIndex >= kNumTracks)
        return juce::Result::fail ("There is no track " + juce::String (trackIndex + 1));

    LoadedLoop loop;
    const auto result = decodeForTrack (trackIndex, file, loop);

    if (result.wasOk())
        tracks[(size_t) trackIndex].installBuffer (loop.audio, loop.sampleRate);

    return result;
}

juce::Result TovalinderAudioProcessor::decodeForTrack (int trackIndex, const juce::File& file, LoadedLoop& loop)
{
    const auto capacity = tracks[(size_t) trackIndex].getCapacity();

    // Before the first prepare no rate is known yet: the loop keeps the file's, and the track's
    // first prepare converts it to the host's.
    const auto destination = capacity > 0 ? AudioFileLoader::Destination { preparedSampleRate, capacity } : AudioFileLoader::Destination {};

    return AudioFileLoader::decode (formatManager, file, destination, loop);
}
