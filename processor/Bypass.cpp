#include "processor/TovalinderAudioProcessor.h"

// The host's bypass. The framework's own passes the input straight through, 5 ms or more earlier
// than the processing brings it while the host still compensates for the reported latency: every
// toggle would move the track against the others. Here the input waits in a line as long as the
// latency, and the output fades between the two so that a toggle never clicks.

void TovalinderAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, true);
}

void TovalinderAudioProcessor::processOrPassOn (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                                int firstMidiSample, int endMidiSample, const HostTime& host, bool bypassed)
{
    const auto numSamples = buffer.getNumSamples();

    // The main input bus is stereo, on the first two channels; a host that gives fewer channels
    // gets the processing alone.
    if (buffer.getNumChannels() < 2)
    {
        processPart (buffer, midi, firstMidiSample, endMidiSample, host);
        return;
    }

    bypassLine.push (buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples);

    // Back from bypass, the master's lines still hold the input from before it for as long as the
    // latency: the fade back waits until they hold the input of now.
    if (bypassed)
        bypassReturnHold = latencyFor (globalValue (GlobalSetting::morphEnable));

    if (bypassed && bypassBlend >= 1.0f)
    {
        passOnDelayedInput (buffer, numSamples);
        return;
    }

    processPart (buffer, midi, firstMidiSample, endMidiSample, host);

    if (const auto target = bypassed ? 1.0f : 0.0f; bypassBlend != target)
        blendWithDelayedInput (buffer, numSamples, target);
}

void TovalinderAudioProcessor::passOnDelayedInput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    bypassLine.readDelayed (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples,
                            latencyFor (globalValue (GlobalSetting::morphEnable)));

    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);
}

// The processed block in the buffer fades into the delayed input (towards 1) or, after the hold,
// out of it (towards 0); the track outputs fade with the processing.
void TovalinderAudioProcessor::blendWithDelayedInput (juce::AudioBuffer<float>& buffer, int numSamples, float target)
{
    auto* delayedLeft = bypassDelayed.getWritePointer (0);
    auto* delayedRight = bypassDelayed.getWritePointer (1);
    bypassLine.readDelayed (delayedLeft, delayedRight, numSamples, latencyFor (globalValue (GlobalSetting::morphEnable)));

    const auto step = (float) (1.0 / (kBypassFadeSeconds * preparedSampleRate));
    const auto start = bypassBlend;
    const auto hold = target < start ? bypassReturnHold : 0;
    const auto blendAt = [start, step, target, hold] (int i)
    {
        const auto moved = step * (float) std::max (0, i + 1 - hold);
        return target > start ? std::min (target, start + moved) : std::max (target, start - moved);
    };

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* data = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            data[i] *= 1.0f - blendAt (i);
    }

    for (const auto& [channel, delayed] : { std::pair { 0, delayedLeft }, std::pair { 1, delayedRight } })
    {
        auto* data = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            data[i] += blendAt (i) * delayed[i];
    }

    bypassBlend = blendAt (numSamples - 1);
    bypassReturnHold = std::max (0, hold - numSamples);
}
