#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// A decoded file's audio and the rate it is at, Hz.
struct LoadedLoop
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

// Turns an audio file into a loop for one track: at most its first two channels, converted to the
// track's rate by linear interpolation, and no more of it decoded than the track can hold. Runs
// on the message thread.
class AudioFileLoader
{
public:
    // Where the audio goes: the track's sample rate and the samples per channel it holds. A rate of
    // 0 (a track the host has not prepared yet) keeps the file's own rate, and as many samples as
    // a track holds at that rate.
    struct Destination
    {
        double sampleRate = 0.0;
        int capacity = 0;
    };

    // Decodes `file` through the first format of `formats` that takes its extension and opens it.
    // On success `loop` holds the loop (one or two channels) and its rate. A file cut short fails
    // as well, but `loop` then holds what could be read of it, silent beyond, and its rate.
    // Otherwise `loop` is untouched. A failure says why, naming the file.
    static juce::Result decode (juce::AudioFormatManager& formats, const juce::File& file,
                                Destination destination, LoadedLoop& loop);

    static constexpr int kMaxChannels = 2;
    // Limits of a readable file's header.
    static constexpr unsigned int kMaxFileChannels = 64;
    static constexpr unsigned int kMaxBitsPerSample = 32;
    // Samples per channel decoded at a time while resampling.
    static constexpr int kReadChunkSamples = 65536;
};
