/*
 * Loads a VST 3 bundle through JUCE's hosting and drives the one instance it creates the way a
 * host would. load creates the instance, and the constructor attaches the shared play head and
 * maps each parameter by its host ID. setParameter goes through that map, keyed by the hash of the
 * plug-in's own ID text. process runs a block and then moves the play head on, so every block sees
 * the transport at its own start. Static helpers read memory figures from /proc and run the
 * message loop.
 */
#include "tests/host/PluginHost.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

TestPlayHead::TestPlayHead()
{
    // The default transport is 120 bpm in 4/4, stopped at zero.
    setTempo (120.0);
    setTimeSignature (4, 4);
    setTimeInSamples (0);
    setPpqPosition (0.0);
    setPlaying (false);
}

void TestPlayHead::setTimeSignature (int numerator, int denominator)
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
}

void TestPlayHead::advance (int numSamples, double sampleRate)
{
    // The sample clock moves on even while stopped, but the musical position moves only while
    // playing: 512 samples at 48000 Hz and 120 bpm add 512 / 48000 × 120 / 60 ≈ 0.0213 quarter
    // notes.
    setTimeInSamples (position.getTimeInSamples().orFallback (0) + numSamples);

    if (position.getIsPlaying())
        setPpqPosition (position.getPpqPosition().orFallback (0.0)
                        + numSamples / sampleRate * position.getBpm().orFallback (120.0) / 60.0);
}

juce::File PluginHost::builtBundle()
{
    // The environment variable wins over the compiled path. With neither set, an empty File comes
    // back, and load reports that no plug-in was found in it.
    if (const auto* overridden = std::getenv ("QUILLMERE_VST3"))
        return juce::File (overridden);

   #ifdef QUILLMERE_VST3_BUNDLE
    return juce::File (QUILLMERE_VST3_BUNDLE);
   #else
    return {};
   #endif
}

std::unique_ptr<PluginHost> PluginHost::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    if (descriptions.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    // Only the first type found in the bundle is instantiated.
    auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return nullptr;

    return std::unique_ptr<PluginHost> (new PluginHost (std::move (instance), *descriptions[0]));
}

PluginHost::PluginHost (std::unique_ptr<juce::AudioPluginInstance> loaded, juce::PluginDescription loadedDescription)
    : instance (std::move (loaded)), pluginDescription (std::move (loadedDescription))
{
    instance->setPlayHead (&playHead);

    // Parameters that are not HostedAudioProcessorParameter stay out of the map, so looking them
    // up gives null.
    for (auto* hosted : instance->getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (hosted))
            parametersByHostId[withId->getParameterID()] = hosted;
}

// Masking with 0x7fffffff keeps the value non-negative, so the text is plain decimal digits. A
// lookup succeeds only where getParameterID gives this same text.
juce::String PluginHost::hostParameterId (const juce::String& pluginParameterId)
{
    // The plug-in clears the top bit: VST 3 keeps IDs from 0x80000000 up for hosts.
    return juce::String ((juce::uint32) pluginParameterId.hashCode() & 0x7fffffffu);
}

juce::AudioProcessorParameter* PluginHost::parameter (const juce::String& pluginParameterId) const
{
    const auto found = parametersByHostId.find (hostParameterId (pluginParameterId));
    return found == parametersByHostId.end() ? nullptr : found->second;
}

void PluginHost::setParameter (const juce::String& pluginParameterId, float normalisedValue)
{
    auto* target = parameter (pluginParameterId);
    jassert (target != nullptr);
    target->setValueNotifyingHost (normalisedValue);
}

void PluginHost::prepare (double sampleRate, int blockSize)
{
    // Releasing first lets prepare be called again on a running instance, for example after
    // setNonRealtime, and start from a released state each time.
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
}

void PluginHost::release() { instance->releaseResources(); }

void PluginHost::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    instance->processBlock (buffer, midi);
    // The play head advances after the block, at the instance's own sample rate.
    playHead.advance (buffer.getNumSamples(), instance->getSampleRate());
}

void PluginHost::process (juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    process (buffer, midi);
}

juce::AudioBuffer<float> PluginHost::makeBuffer (int numSamples) const
{
    // Taking the larger of the input and output counts lets one buffer carry both the input and
    // the output in place.
    const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    return buffer;
}

juce::MemoryBlock PluginHost::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void PluginHost::restoreState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock PluginHost::hostStateWith (const juce::MemoryBlock& componentState)
{
    // Wraps the component bytes as base64 text in an IComponent child, then stores the XML in
    // JUCE's binary form.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

void PluginHost::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

namespace
{
// A figure of /proc/self/status, which states it in kB.
juce::int64 statusBytes (const char* field)
{
    juce::StringArray lines;
    // A file that cannot be read loads as empty, so no line matches and the result is 0.
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith (field))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

    return 0;
}
} // namespace

juce::int64 PluginHost::residentBytes()
{
    // Freed memory the allocator keeps for later goes back first, so that the figure counts what
    // is held rather than the most that ever was.
    malloc_trim (0);
    return statusBytes ("VmRSS:");
}

juce::int64 PluginHost::peakResidentBytes() { return statusBytes ("VmHWM:"); }

bool PluginHost::forgetPeakResident()
{
    // "5" to clear_refs sets the process's peak to its resident memory now (Linux 4.0 and later).
    const auto clearRefs = ::open ("/proc/self/clear_refs", O_WRONLY);

    if (clearRefs < 0)
        return false;

    // Success needs the single byte written. The descriptor is closed either way.
    const auto written = ::write (clearRefs, "5", 1) == 1;
    ::close (clearRefs);
    return written;
}

bool PluginHost::pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    // The condition is checked before any pumping, so one that already holds returns at once. The
    // deadline is checked only between 10 ms pumps, so a wait can run slightly past the timeout.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        pumpMessages (10);
    }

    return true;
}
