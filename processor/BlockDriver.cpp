#include "processor/TovalinderAudioProcessor.h"

#include "engine/Rounding.h"
#include "engine/StereoWidth.h"
#include "engine/TailGate.h"
#include "processor/TrackParameterBuilder.h"

#include <limits>
#include <utility>

// The audio callback: the order of the work in one block, from the host's input to the mix.

namespace
{
constexpr double kDefaultTempo = 120.0;
constexpr double kMinimumTempo = 10.0;
constexpr float kRecordPressChange = 0.1f;
constexpr float kResampleGain = 0.95f;
constexpr float kMorphSendGain = 0.5f;
constexpr double kQuarterPi = 0.7853981633974483;

enum GainRow
{
    mainLeft, mainRight, reverbLeft, reverbRight, delayLeft, delayRight, widthRow
};

static_assert (widthRow == TovalinderAudioProcessor::kTrackGainRows);

bool isOn (float rawValue) { return rawValue > 0.5f; }

// Adds source channel into dest channel with a gain that moves linearly from `from` to `to`
// over the block, reaching `to` on the last sample. A gain that stays at 0 adds nothing; one that
// stays where it is adds in a loop that carries nothing from sample to sample, which vectorises.
void addWithRamp (juce::AudioBuffer<float>& dest, int destChannel, const juce::AudioBuffer<float>& source,
                  int sourceChannel, int numSamples, float from, float to)
{
    if (from == 0.0f && to == 0.0f)
        return;

    auto* out = dest.getWritePointer (destChannel);
    const auto* in = source.getReadPointer (sourceChannel);

    if (from == to)
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] += in[i] * from;

        return;
    }

    const auto step = (to - from) / (float) numSamples;
    auto gain = from;

    for (int i = 0; i < numSamples; ++i)
    {
        gain += step;
        out[i] += in[i] * gain;
    }
}

// Channels 0 .. numChannels - 1; written without a branch, so that the loop is vectorised.
void replaceNonFinite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* data = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            data[i] = std::abs (data[i]) <= std::numeric_limits<float>::max() ? data[i] : 0.0f;
    }
}

bool bothChannelsSilent (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    return isSilent (buffer.getReadPointer (0), numSamples) && isSilent (buffer.getReadPointer (1), numSamples);
}

// Written out load by load rather than as a loop: a loop spends as many instructions counting
// as loading, for every track in every block.
template <std::size_t... parameter>
std::array<float, sizeof... (parameter)> loadTrackValues (const std::array<std::atomic<float>*, sizeof... (parameter)>& sources,
                                                          std::index_sequence<parameter...>) noexcept
{
    return { sources[parameter]->load (std::memory_order_relaxed)... };
}
} // namespace

struct TovalinderAudioProcessor::BlockValues
{
    int numSamples = 0;
    double bpm = kDefaultTempo;
    HostPosition host;
    GridStep grid;
    bool sync = false;
    int syncMode = 1;
    int midiMode = MidiNotes::off;
    float recordThreshold = 0.0f;
    bool anySolo = false;
    bool snap = false;
    float masterSpeed = 1.0f;
    bool masterInstantStop = false;
    const float* lfoValues = nullptr;
};

// The host's tempo and musical position at the first sample of a block.
struct TovalinderAudioProcessor::HostTime
{
    double bpm = kDefaultTempo;
    bool knowsPosition = false; // the host gave a position in quarter notes
    HostPosition position;

    HostTime advancedBy (int numSamples, double sampleRate) const noexcept
    {
        auto later = *this;
        later.position = position.advancedBy (numSamples, sampleRate, bpm);
        return later;
    }
};

TovalinderAudioProcessor::HostTime TovalinderAudioProcessor::readHostTime() const
{
    HostTime host;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > kMinimumTempo)
                host.bpm = *bpm;

            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            {
                host.knowsPosition = true;
                host.position.ppq = *ppq;
            }

            if (const auto signature = position->getTimeSignature(); signature.hasValue() && signature->numerator > 0)
                host.position.beatsPerBar = signature->numerator;

            host.position.playing = position->getIsPlaying();
        }
    }

    return host;
}

void TovalinderAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, false);
}

void TovalinderAudioProcessor::runBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    if (! isPrepared)
        return;

    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    constexpr auto allEvents = std::numeric_limits<int>::max();
    const auto host = readHostTime();
    const auto partLength = trackOut.getNumSamples();

    if (numSamples <= partLength)
    {
        processOrPassOn (buffer, midi, -allEvents, allEvents, host, bypassed);
        return;
    }

    // A host block longer than the one it announced runs as several blocks of the prepared size,
    // each with the MIDI events that fall inside it and the host's position at its first sample.
    // Events before the block go with the first part, events past its end with the last.
    for (int start = 0; start < numSamples; start += partLength)
    {
        const auto length = std::min (partLength, numSamples - start);
        const auto firstEvent = start == 0 ? -allEvents : start;
        const auto endEvent = start + length == numSamples ? allEvents : start + length;
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processOrPassOn (part, midi, firstEvent, endEvent, host.advancedBy (start, preparedSampleRate), bypassed);
    }
}

void TovalinderAudioProcessor::processPart (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                            int firstMidiSample, int endMidiSample, const HostTime& host)
{
    // A host rendering offline runs blocks far faster than the committer thread looks, and there a
    // wait on the kernel costs only time: each block commits what the last one asked for itself,
    // so that what is rendered does not depend on how soon the committer came.
    if (isNonRealtime())
        PageCommitter::followAll();

    const auto numSamples = buffer.getNumSamples();
    const auto snapRequested = snapSmoothersPending.exchange (false);
    const auto activeTracks = juce::jlimit (0, kNumTracks, activeTrackCount.load());

    if (snapRequested)
    {
        snapSmoothers();

        for (int track = 0; track < activeTracks; ++track)
            tracks[(size_t) track].snapToTargets();
    }

    // The channels beyond the inputs are cleared below before anything reads them.
    replaceNonFinite (buffer, std::min (buffer.getNumChannels(), getTotalNumInputChannels()), numSamples);

    BlockValues block;
    block.numSamples = numSamples;
    block.bpm = host.bpm;
    block.host = host.position;
    hostBpm.store (block.bpm, std::memory_order_relaxed);

    setUpLfos (host);

    for (auto* work : { &reverbBus, &delayBus, &feedBus, &morphBusA, &morphBusB, &morphOut })
        work->startBlock (numSamples);

    trackOutSilent = false;

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Copied rather than cleared and added to: until the tracks that feed the key add to it, the
    // sidechain is the input's alone.
    const auto sidechainChannels = sidechainPlace.fits (buffer.getNumChannels()) ? std::min (2, sidechainPlace.count) : 0;

    for (int channel = 0; channel < 2; ++channel)
    {
        if (channel < sidechainChannels)
            sidechainBus.copyFrom (channel, 0, buffer, sidechainPlace.first + channel, 0, numSamples);
        else
            sidechainBus.clear (channel, 0, numSamples);
    }

    // A track output carries its track alone: the framework may have put the sidechain input on
    // the same channels, and it is in sidechainBus now. Outputs past the inputs are clear already.
    for (size_t bus = 1; bus < outputPlaces.size(); ++bus)
        if (const auto& place = outputPlaces[bus]; place.fits (buffer.getNumChannels()) && place.first < getTotalNumInputChannels())
            for (int channel = place.first; channel < place.first + place.count; ++channel)
                buffer.clear (channel, 0, numSamples);

    midiNotes.readEvents (midi, firstMidiSample, endMidiSample);

    for (int lfo = 0; lfo < LfoBank::kNumLfos; ++lfo)
        lfoOutputs[(size_t) lfo] = lfoBank[lfo].value.load (std::memory_order_relaxed);
    block.lfoValues = lfoOutputs.data();

    const auto resampleMode = isOn (globalValue (GlobalSetting::masterResample));

    if (! resampleMode)
        addTexture (buffer, numSamples, block.lfoValues, false);

    takeRecordSource (buffer, numSamples, resampleMode);
    applyDryGain (buffer, numSamples, block.lfoValues);

    // In resample mode the texture, when on, takes the place of the dry path.
    if (resampleMode)
        addTexture (buffer, numSamples, block.lfoValues, true);

    lfosInBuffer = modulation.lfosMovingTrackFilters (activeTracks);
    lfoBank.renderBlock (lfoBuffer, numSamples, lfosInBuffer);
    keepInputHistory (numSamples);

    block.sync = isOn (globalValue (GlobalSetting::sync));
    block.syncMode = (int) globalValue (GlobalSetting::syncMode);
    block.grid = measureGridStep (block.sync, block.syncMode, block.host, lastPpqPosition);
    takeGridRequests (block.host, block.grid, block.sync);

    block.midiMode = (int) roundHalfAway (globalValue (GlobalSetting::midiMode));
    block.masterSpeed = computeMasterSpeed (block.lfoValues, block.midiMode, block.masterInstantStop);

    for (auto [smoother, setting, row] : { std::tuple { &masterFilterSmoother, GlobalSetting::masterFilt, ModulationTable::masterFilt },
                                           std::tuple { &masterResonanceSmoother, GlobalSetting::masterRes, ModulationTable::masterRes },
                                           std::tuple { &reverbSmoother, GlobalSetting::reverb, ModulationTable::reverb },
                                           std::tuple { &flutterSmoother, GlobalSetting::masterFlutter, ModulationTable::masterFlutter },
                                           std::tuple { &tubeSmoother, GlobalSetting::masterTube, ModulationTable::masterTube } })
        smoother->setTarget (juce::jlimit (0.0f, 1.0f, modulatedMasterValue (setting, row, block.lfoValues)));
    tubeSmoother.step();
    takeReverbType();

    block.recordThreshold = globalValue (GlobalSetting::recThresh);
    block.snap = isLoadingState.load() || snapshotGlide.glideActive.load() || snapRequested;

    for (int track = 0; track < activeTracks; ++track)
        block.anySolo = block.anySolo || isOn (trackValue (track, TrackParameter::solo));

    // A loaded, restored, recalled or morphed state may move a record button; that is not a
    // press. The buttons are read before the settings writer is asked, so that a value it wrote
    // is never seen without its mark; when no press counts, the memory of every button, inactive
    // tracks' too, is read afresh, so that a write finished in between cannot count next block.
    std::array<float, kNumTracks> recordButtons {};

    for (int track = 0; track < kNumTracks; ++track)
        recordButtons[(size_t) track] = trackValue (track, TrackParameter::trig);

    const auto movedByStoredSettings = settingsWriter.takeRecordButtonsMoved();
    const auto countPresses = ! isLoadingState.load() && ! movedByStoredSettings;

    if (! countPresses)
        for (int track = 0; track < kNumTracks; ++track)
            lastTrigValues[(size_t) track] = trackValue (track, TrackParameter::trig);

    for (int track = 0; track < activeTracks; ++track)
    {
        const auto midiGate = midiNotes.gateFor (block.midiMode, track);

        if (midiGate.retrigger)
            tracks[(size_t) track].retriggerRequested = true;

        if (countPresses)
            pressRecordIfToggled (track, recordButtons[(size_t) track], block.recordThreshold);

        processTrack (track, buffer, block, midiGate.open);
    }

    if (mixMorphBuses (numSamples))
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            reverbBus.write().addFrom (channel, 0, morphOut.read(), channel, 0, numSamples, kMorphSendGain);
            delayBus.write().addFrom (channel, 0, morphOut.read(), channel, 0, numSamples, kMorphSendGain);
        }

        for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
            buffer.addFrom (channel, 0, morphOut.read(), channel, 0, numSamples);
    }

    computeDuckGains (numSamples);
    masterChain (buffer, numSamples);
    updateOutputLevel (buffer, numSamples);
}

bool TovalinderAudioProcessor::mixMorphBuses (int numSamples)
{
    const auto enabled = isOn (globalValue (GlobalSetting::morphEnable));

    if (enabled && ! morphWasEnabled)
        morphEngine.reset();

    morphWasEnabled = enabled;

    if (enabled)
    {
        morphEngine.processBlock (morphBusA.read(), morphBusB.read(), morphOut.write(), numSamples, globalValue (GlobalSetting::morphBalance),
                                  globalValue (GlobalSetting::morphBlur), globalValue (GlobalSetting::morphContrast));
        return true;
    }

    // No track on either bus, or only silent ones: a look at the buses is cheaper than adding
    // their silence.
    if (morphBusA.isSilent (numSamples) && morphBusB.isSilent (numSamples))
        return false;

    for (int channel = 0; channel < 2; ++channel)
    {
        morphOut.write().addFrom (channel, 0, morphBusA.read(), channel, 0, numSamples);
        morphOut.write().addFrom (channel, 0, morphBusB.read(), channel, 0, numSamples);
    }

    return true;
}

void TovalinderAudioProcessor::setUpLfos (const HostTime& host)
{
    for (int lfo = 0; lfo < LfoBank::kNumLfos; ++lfo)
    {
        const auto& values = lfoParameterValues[(size_t) lfo];
        const auto value = [&values] (size_t j) { return values[j]->load (std::memory_order_relaxed); };
        const auto sync = isOn (value (1));

        lfoBank[lfo].setBlockParameters (value (0), sync, (int) value (2), (int) value (3), isOn (value (5)), host.bpm);

        if (sync && host.knowsPosition)
            lfoBank[lfo].lockToHostPosition (host.position.ppq);
    }
}

void TovalinderAudioProcessor::takeRecordSource (juce::AudioBuffer<float>& buffer, int numSamples, bool resampleMode)
{
    const auto channels = buffer.getNumChannels();

    if (! resampleMode && channels > 0 && ! buffer.hasBeenCleared())
    {
        for (int channel = 0; channel < 2; ++channel)
            recordSource.copyFrom (channel, 0, buffer, channel % channels, 0, numSamples);

        return;
    }

    recordSource.clear (0, numSamples);

    if (resampleMode)
    {
        // The tracks record the master signal of the previous block; the dry input is silent.
        const auto historyLength = masterHistory.getNumSamples();

        for (int channel = 0; channel < 2 && historyLength > 0; ++channel)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto index = ((masterHistoryWriteIndex - numSamples + i) % historyLength + historyLength) % historyLength;
                recordSource.setSample (channel, i, masterHistory.getSample (channel, index) * kResampleGain);
            }
        }

        for (int channel = 0; channel < std::min (2, channels); ++channel)
            buffer.clear (channel, 0, numSamples);
    }
}

void TovalinderAudioProcessor::applyDryGain (juce::AudioBuffer<float>& buffer, int numSamples, const float* lfoValues)
{
    dryGainSmoother.setTarget (juce::jlimit (0.0f, 1.0f, modulatedMasterValue (GlobalSetting::dryVol, ModulationTable::dryVol, lfoValues)));

    const auto channels = std::min (2, buffer.getNumChannels());

    // A gain of 1 leaves the input as it is: it holds only finite values by now, and a denormal
    // that the multiplication would have flushed is read as zero by every stage after it.
    if (dryGainSmoother.isSettled())
    {
        if (dryGainSmoother.getCurrent() != 1.0f)
            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), dryGainSmoother.getCurrent(), numSamples);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = dryGainSmoother.step();

        for (int channel = 0; channel < channels; ++channel)
            buffer.getWritePointer (channel)[i] *= gain;
    }
}

float TovalinderAudioProcessor::computeMasterSpeed (const float* lfoValues, int midiMode, bool& instantStop)
{
    // A modulated pitch that is not finite keeps the last one: in the smoother it would stay for
    // good, and every track's play position with it.
    if (const auto modulated = modulatedMasterValue (GlobalSetting::masterPitch, ModulationTable::masterPitch, lfoValues); std::isfinite (modulated))
        masterPitch = juce::jlimit (0.25f, 4.0f, modulated);

    auto pitch = masterPitch;
    const auto quantise = isOn (globalValue (GlobalSetting::masterPitchQuant));
    const auto stop = isOn (globalValue (GlobalSetting::masterStop));
    const auto stopTime = globalValue (GlobalSetting::masterStopTime);

    if (quantise)
        pitch = std::pow (2.0f, (float) roundHalfAway (12.0 * std::log2 ((double) pitch)) / 12.0f);

    pitch *= midiNotes.transposeRatio (midiMode);

    instantStop = stop && stopTime <= TrackParameterContext::kInstantStopSeconds;
    masterSpeedSmoother.setCoefficient (OnePoleSmoother::coefficientFor (preparedSampleRate, std::max (0.01f, stopTime)));

    const auto target = stop ? 0.0f : pitch;

    if (quantise && ! stop)
        masterSpeedSmoother.setCurrentAndTarget (target);
    else
        masterSpeedSmoother.setTarget (target);

    return masterSpeedSmoother.step();
}

void TovalinderAudioProcessor::snapSmoothers()
{
    masterFilterSmoother.setCurrentAndTarget (globalValue (GlobalSetting::masterFilt));
    masterResonanceSmoother.setCurrentAndTarget (globalValue (GlobalSetting::masterRes));
    flutterSmoother.setCurrentAndTarget (globalValue (GlobalSetting::masterFlutter));
    tubeSmoother.setCurrentAndTarget (globalValue (GlobalSetting::masterTube));
    reverbSmoother.setCurrentAndTarget (globalValue (GlobalSetting::reverb));
    dryGainSmoother.setCurrentAndTarget (globalValue (GlobalSetting::dryVol));
    masterSpeedSmoother.setCurrentAndTarget (globalValue (GlobalSetting::masterPitch));
}

void TovalinderAudioProcessor::pressRecordIfToggled (int index, float trig, float recordThreshold)
{
    auto& last = lastTrigValues[(size_t) index];

    if (std::abs (trig - last) > kRecordPressChange)
        tracks[(size_t) index].pressRecord (recordThreshold);

    last = trig;
}

void TovalinderAudioProcessor::processTrack (int index, juce::AudioBuffer<float>& buffer, const BlockValues& block, bool midiGateOpen)
{
    auto& track = tracks[(size_t) index];

    // Each parameter's value sits in its own object, on a cache line of its own: read in one pass,
    // the loads overlap, and the block works from the copy, which several stages read.
    const auto values = loadTrackValues (trackValues[(size_t) index], std::make_index_sequence<kParametersPerTrack>());

    track.bpm = block.bpm;
    track.syncOn = block.sync;
    track.transportRunning = block.host.playing;

    if (! block.host.playing && track.transportWasRunning)
    {
        track.syncAnchorPpq = 0.0;
        track.loopBeats = -1.0;
    }

    track.transportWasRunning = block.host.playing;
    track.recFadeSeconds = globalValue (GlobalSetting::recFade);
    track.retroGrabRoom = index == selectedTrack.load (std::memory_order_relaxed) ? retroGrabRoom() : 0;

    track.setParameters (makeTrackParameters (index, values, block, midiGateOpen));

    const auto* lfo = block.lfoValues;
    track.fluxAmount = juce::jlimit (0.0f, 1.0f, modulatedTrackValue (index, values, TrackParameter::flux, ModulationTable::flux, lfo));
    track.auraAmount = juce::jlimit (0.0f, 1.0f, modulatedTrackValue (index, values, TrackParameter::aura, ModulationTable::aura, lfo));
    track.sliceDiv.store ((int) valueOf (values, TrackParameter::sliceDiv), std::memory_order_relaxed);
    track.sliceDecay.store (juce::jlimit (0.0f, 1.0f, modulatedTrackValue (index, values, TrackParameter::sliceDecay, ModulationTable::sliceDecay, lfo)),
                            std::memory_order_relaxed);
    track.sliceShift.store (juce::jlimit (-0.5f, 0.5f, modulatedTrackValue (index, values, TrackParameter::sliceShift, ModulationTable::sliceShift, lfo)),
                            std::memory_order_relaxed);
    track.playFadeSeconds = globalValue (GlobalSetting::playFade);

    TrackBlockContext context;
    context.recordThreshold = block.recordThreshold;
    context.syncMode = block.syncMode;
    context.hostPlaying = block.host.playing;
    context.hostPositionBeats = block.host.ppq;
    context.lfoBuffer = &lfoBuffer;

    // A link made since the LFOs were rendered waits for the next block, whose channel will hold it.
    if (const auto filterRow = modulation.trackModRows[(size_t) index][ModulationTable::filt]; filterRow >= 0)
        for (int k = 0; k < kNumLfos; ++k)
            if ((lfosInBuffer & (1u << k)) != 0)
                context.filterModulationDepths[(size_t) k] = modulation.getDepth (filterRow, k);

    // What a silent track left needs no clearing: it is read only to find it silent again.
    if (! trackOutSilent)
        trackOut.clear (0, block.numSamples);

    context.outputSilent = true;
    const auto rendered = track.process (recordSource, trackOut, block.numSamples, context);

    // A silent track adds nothing anywhere; its gains still move on, so that it comes back from
    // where they are.
    const auto sounding = rendered
                       && ! bothChannelsSilent (trackOut, block.numSamples);
    trackOutSilent = ! sounding;

    if (sounding && isOn (valueOf (values, TrackParameter::scFeed)))
        for (int channel = 0; channel < 2; ++channel)
            sidechainBus.addFrom (channel, 0, trackOut, channel, 0, block.numSamples);

    applyWidth (index, values, block.numSamples, lfo, sounding);
    mixTrack (index, values, buffer, block, sounding);
}

// A track's live values for its parameter record: the parameters as this block reads them,
// modulated by the LFOs as they stood at its start.
struct TovalinderAudioProcessor::LiveTrackValues
{
    const TovalinderAudioProcessor& processor;
    int index;
    const TrackValues& values;
    const float* lfoValues;

    float track (TrackParameter parameter) const noexcept { return valueOf (values, parameter); }
    float global (GlobalSetting setting) const noexcept { return processor.globalValue (setting); }

    float modulated (ModulationTable::TrackModulated row, float base) const noexcept
    {
        return processor.modulation.getModulatedValue (processor.modulation.trackModRows[(size_t) index][(size_t) row], base, lfoValues);
    }

    float modulationSum (ModulationTable::TrackModulated row) const noexcept { return modulated (row, 0.0f); }
};

TrackParameters TovalinderAudioProcessor::makeTrackParameters (int index, const TrackValues& values, const BlockValues& block, bool midiGateOpen) const
{
    TrackParameterContext context;
    context.masterSpeed = block.masterSpeed;
    context.masterInstantStop = block.masterInstantStop;
    context.midiGateOpen = midiGateOpen;
    context.grid = block.grid;
    context.snap = block.snap;
    return buildTrackParameters (LiveTrackValues { *this, index, values, block.lfoValues }, context);
}

void TovalinderAudioProcessor::applyWidth (int index, const TrackValues& values, int numSamples, const float* lfoValues, bool sounding)
{
    auto& previous = previousTrackGains[widthRow][(size_t) index];
    const auto stepWidth = tracks[(size_t) index].stepWidth.load (std::memory_order_relaxed);
    const auto width = 2.0f * juce::jlimit (0.0f, 1.0f, modulatedTrackValue (index, values, TrackParameter::width, ModulationTable::width, lfoValues)) * 2.0f * stepWidth;

    if (sounding && (std::abs (width - 1.0f) > 0.001f || std::abs (previous - 1.0f) > 0.001f))
        applyWidthRamp (trackOut, numSamples, previous, width);

    previous = width;
}

void TovalinderAudioProcessor::mixTrack (int index, const TrackValues& values, juce::AudioBuffer<float>& buffer, const BlockValues& block, bool sounding)
{
    const auto* lfo = block.lfoValues;
    const auto audible = isOn (valueOf (values, TrackParameter::solo))
                      || (! isOn (valueOf (values, TrackParameter::mute)) && ! block.anySolo);
    const auto volume = valueOf (values, TrackParameter::vol);
    const auto amp = volume * volume * (audible ? 1.0f : 0.0f);

    const auto pan = juce::jlimit (-1.0f, 1.0f, juce::jlimit (-1.0f, 1.0f, modulatedTrackValue (index, values, TrackParameter::pan, ModulationTable::pan, lfo))
                                                    + tracks[(size_t) index].stepPan.load (std::memory_order_relaxed));
    const auto [left, right] = panGains[(size_t) index].get ([] (float position)
    {
        const auto angle = (double) (position + 1.0f) * kQuarterPi;
        return std::pair { (float) std::cos (angle), (float) std::sin (angle) };
    }, pan);

    std::array<float, kTrackGainRows> gains { amp * left, amp * right };
    const auto reverbSend = valueOf (values, TrackParameter::send);
    const auto delaySend = juce::jlimit (0.0f, 1.0f, modulatedTrackValue (index, values, TrackParameter::delaySend, ModulationTable::delaySend, lfo));
    const auto assignment = (int) valueOf (values, TrackParameter::morphAssign);
    const auto toMorphBus = assignment == 1 || assignment == 2;

    if (! toMorphBus)
    {
        gains[reverbLeft] = amp * reverbSend * left;
        gains[reverbRight] = amp * reverbSend * right;
        gains[delayLeft] = amp * delaySend * left;
        gains[delayRight] = amp * delaySend * right;
    }

    if (sounding)
        addTrackOut (index, values, buffer, block, gains);

    for (int row = 0; row < widthRow; ++row)
        previousTrackGains[(size_t) row][(size_t) index] = gains[(size_t) row];
}

void TovalinderAudioProcessor::addTrackOut (int index, const TrackValues& values, juce::AudioBuffer<float>& buffer, const BlockValues& block,
                                            const std::array<float, kTrackGainRows>& gains)
{
    const auto n = block.numSamples;
    const auto assignment = (int) valueOf (values, TrackParameter::morphAssign);
    const auto previous = [this, index] (int row) { return previousTrackGains[(size_t) row][(size_t) index]; };

    auto& destination = assignment == 1 ? morphBusA.write()
                      : assignment == 2 ? morphBusB.write()
                      : isOn (valueOf (values, TrackParameter::scFeed)) ? feedBus.write()
                                                                          : buffer;

    addWithRamp (destination, 0, trackOut, 0, n, previous (mainLeft), gains[mainLeft]);
    if (destination.getNumChannels() > 1)
        addWithRamp (destination, 1, trackOut, 1, n, previous (mainRight), gains[mainRight]);

    if (const auto& place = outputPlaces[(size_t) index + 1]; place.fits (buffer.getNumChannels()) && place.count >= 2)
    {
        buffer.addFrom (place.first, 0, trackOut, 0, 0, n, gains[mainLeft]);
        buffer.addFrom (place.first + 1, 0, trackOut, 1, 0, n, gains[mainRight]);
    }

    addWithRamp (reverbBus.write(), 0, trackOut, 0, n, previous (reverbLeft), gains[reverbLeft]);
    addWithRamp (reverbBus.write(), 1, trackOut, 1, n, previous (reverbRight), gains[reverbRight]);
    addWithRamp (delayBus.write(), 0, trackOut, 0, n, previous (delayLeft), gains[delayLeft]);
    addWithRamp (delayBus.write(), 1, trackOut, 1, n, previous (delayRight), gains[delayRight]);
}
