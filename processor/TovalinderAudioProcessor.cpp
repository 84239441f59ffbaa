#include "processor/TovalinderAudioProcessor.h"

#include "editor/TovalinderAudioProcessorEditor.h"
#include "processor/ReadOnlyPages.h"
#include "engine/CommittedBuffer.h"

namespace
{
constexpr const char* kParameterTreeType = "Parameters";
constexpr const char* kProgramName = "Quillmere";

constexpr int kWidthGainRow = 6;
constexpr double kRetroRingSeconds = 30.0;
constexpr int kRetroRingPadding = 100;
constexpr double kMasterHistorySeconds = 0.2;
constexpr float kDjFilterSmoothingSeconds = 0.05f;
// The longest a sound stays inside the reverb and its shimmer before it is heard: the longest
// comb and the all-passes (about 75 ms) and the shimmer's octave window (136 ms), with a margin.
constexpr double kReverbHoldSeconds = 0.25;
constexpr int kInitialRetroRingSamples = 4096;
constexpr int kInitialTrackOutSamples = 512;
constexpr int kInitialMasterHistorySamples = 1024;
constexpr int kSettingsSaveDelayMs = 3000;
constexpr double kDefaultGuiScale = 1.25;

juce::PropertiesFile::Options userSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillmere";
    options.filenameSuffix = ".settings";
    options.folderName = "Wrenfold/Quillmere";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = kSettingsSaveDelayMs;
    return options;
}

juce::File defaultPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Wrenfold")
        .getChildFile ("Quillmere")
        .getChildFile ("Presets");
}
} // namespace

juce::AudioProcessor::BusesProperties TovalinderAudioProcessor::createBuses()
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    for (int track = 1; track <= kNumTracks; ++track)
        buses = buses.withOutput ("Track " + juce::String (track) + " Out", juce::AudioChannelSet::stereo(), false);

    return buses;
}

TovalinderAudioProcessor::TovalinderAudioProcessor()
    : juce::AudioProcessor (createBuses()),
      apvts (*this, nullptr, kParameterTreeType, createParameterLayout())
{
    formatManager.registerBasicFormats();
    cacheParameterPointers();

    for (const auto& id : listenedParameterIds())
        apvts.addParameterListener (id, this);

    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        lfoDrawParameters[(size_t) lfo] = apvts.getParameter (lfoParameterId (lfo + 1, "_DRAW"));

    setSizeCommitted (trackOut, 2, kInitialTrackOutSamples);
    reverbBus.prepare (2, kInitialTrackOutSamples);
    setSizeCommitted (masterHistory, 2, kInitialMasterHistorySamples);
    retroHistory.prepare (kInitialRetroRingSamples);

    setUpUserSettings();

    for (auto& row : previousTrackGains)
        row.fill (0.0f);
    previousTrackGains[(size_t) kWidthGainRow].fill (1.0f);

    startTimerHz (kTimerHz);
}

TovalinderAudioProcessor::~TovalinderAudioProcessor()
{
    stopTimer();

    for (const auto& id : listenedParameterIds())
        apvts.removeParameterListener (id, this);
}

juce::StringArray TovalinderAudioProcessor::listenedParameterIds()
{
    juce::StringArray ids;

    for (int slot = 1; slot <= 8; ++slot)
        ids.add ("SNAP_TRIG_" + juce::String (slot));

    ids.addArray ({ "RETRO_4BAR", "RETRO_2BAR", "RETRO_1BAR", "RETRO_HALF", "RETRO_QUARTER",
                    "SNAPSHOT_MORPH", "MORPH_X", "MORPH_Y", "MORPH_ENABLE", "NAV_PREV", "NAV_NEXT",
                    "RND_ALL", "RND_LFO", "MASTER_HARM_TRIG", "MASTER_UNDO" });

    for (int lfo = 1; lfo <= kNumLfos; ++lfo)
        ids.add (lfoParameterId (lfo, "_SHAPE"));

    for (int track = 1; track <= kNumTracks; ++track)
    {
        ids.add (trackParameterId ("RND_TRK_", track));
        ids.add (trackParameterId ("CLEAR_", track));
    }

    return ids;
}

void TovalinderAudioProcessor::cacheParameterPointers()
{
    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        for (size_t j = 0; j < kLfoParameterSuffixes.size(); ++j)
            lfoParameterValues[(size_t) lfo][j] = apvts.getRawParameterValue (lfoParameterId (lfo + 1, kLfoParameterSuffixes[j]));

    for (size_t i = 0; i < globalValues.size(); ++i)
        globalValues[i] = apvts.getRawParameterValue (kGlobalSettingIds[i]);

    for (int track = 0; track < kNumTracks; ++track)
        for (size_t j = 0; j < kTrackParameterPrefixes.size(); ++j)
            trackValues[(size_t) track][j] = apvts.getRawParameterValue (trackParameterId (kTrackParameterPrefixes[j], track + 1));

}

void TovalinderAudioProcessor::setUpUserSettings()
{
    appProperties.setStorageParameters (userSettingsOptions());
    auto* settings = appProperties.getUserSettings();

    if (settings == nullptr)
        return;

    const auto storedFolder = settings->getValue ("PresetFolder", {});
    auto folder = juce::File();

    if (storedFolder.isEmpty())
    {
        folder = defaultPresetFolder();

        if (! folder.isDirectory())
            folder.createDirectory();
    }
    else
    {
        // A stored path is taken as it is: if the user's folder has gone, the list is empty
        // rather than a new folder appearing somewhere the user did not choose.
        folder = juce::File::isAbsolutePath (storedFolder) ? juce::File (storedFolder) : defaultPresetFolder();
    }

    setPresetFolder (folder);
    themeIndex = settings->getIntValue ("ThemeIndex", 0);
    guiScale = (float) settings->getDoubleValue ("guiScale", kDefaultGuiScale);
}

void TovalinderAudioProcessor::saveGuiSettings()
{
    if (auto* settings = appProperties.getUserSettings())
    {
        settings->setValue ("ThemeIndex", themeIndex);
        settings->setValue ("guiScale", (double) guiScale);
        settings->save();
    }
}

void TovalinderAudioProcessor::setPresetFolder (const juce::File& folder)
{
    presetFolder = folder;
    presetFiles.clear();

    if (folder.isDirectory())
    {
        // Hidden files are left out: a save stages its files as hidden ones beside their places.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.marrowd", juce::File::findFiles | juce::File::ignoreHiddenFiles))
            presetFiles.push_back (entry.getFile());

        std::sort (presetFiles.begin(), presetFiles.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
    }

    currentPresetIndex = -1;
    failedPresetStep = {};

    if (auto* settings = appProperties.getUserSettings())
    {
        settings->setValue ("PresetFolder", folder.getFullPathName());
        settings->save();
    }
}

const juce::String TovalinderAudioProcessor::getName() const
{
    return "Marrowind V5.0 Bricktally";
}

void TovalinderAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Preparing the tracks may free their buffers, which a state save on another thread could be
    // writing.
    const juce::ScopedLock lock (stateLock);

    // A host that gives no usable rate still gets a working plug-in rather than divisions by 0.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;

    preparedSampleRate = sampleRate;
    touchOwnReadOnlyPages();
    const auto blockSamples = juce::jmax (samplesPerBlock, kMinWorkBufferSamples);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSamples, 2 };

    masterReverb.prepare (spec);
    masterReverb.setParameters (reverbParameters);

    masterLimiter.prepare (sampleRate);

    djFilter.prepare (sampleRate);

    shimmerLowPass.prepare (sampleRate, StereoFilter::Type::lowPass);
    shimmerLowPass.setCutoff (9000.0f);
    shimmerHighPass.prepare (sampleRate, StereoFilter::Type::highPass);
    shimmerHighPass.setCutoff (150.0f);

    // Awake at first, so that the reverb carries its settings over from its defaults before it rests.
    reverbGate.prepare ((int) (kReverbHoldSeconds * sampleRate), false);

    for (auto* buffer : { &trackOut, &sidechainBus, &recordSource, &shimmerBuffer })
        setSizeCommitted (*buffer, 2, blockSamples);

    for (auto* bus : { &reverbBus, &delayBus, &feedBus, &morphBusA, &morphBusB, &morphOut })
        bus->prepare (2, blockSamples);

    setSizeCommitted (lfoBuffer, kNumLfos, blockSamples);
    duckGains.assign ((size_t) blockSamples, 0.0f);
    setSizeCommitted (masterHistory, 2, blockSamples + (int) (kMasterHistorySeconds * sampleRate));
    masterHistoryWriteIndex = 0;
    flutterPhase = 0.0;

    flutterSmoother.prepare (sampleRate, 0.1f, 0.0f);
    // The DJ filter steps its two smoothers every sample: their 50 ms are per sample, or the
    // filter would follow automation within a tenth of a millisecond and zip at high resonance.
    masterFilterSmoother.prepare (sampleRate, kDjFilterSmoothingSeconds, 0.5f);
    masterResonanceSmoother.prepare (sampleRate, kDjFilterSmoothingSeconds, 0.0f);

    for (auto* smoother : { &masterFilterSmoother, &masterResonanceSmoother })
        smoother->setCoefficient (OnePoleSmoother::perSampleCoefficientFor (sampleRate, kDjFilterSmoothingSeconds));

    masterSpeedSmoother.prepare (sampleRate, 0.05f, 1.0f);
    dryGainSmoother.prepare (sampleRate, 0.05f, globalValue (GlobalSetting::dryVol));
    reverbSmoother.prepare (sampleRate, 0.05f, 0.0f);
    tubeSmoother.prepare (sampleRate, 0.05f, 0.0f);

    sidechainSampleRate = sampleRate;
    keyFollower = { 0.0f, 1.0f - (float) std::exp (-1.0 / (0.01 * sampleRate)), 1.0f - (float) std::exp (-1.0 / (0.2 * sampleRate)) };
    keyFollowerRelease = std::numeric_limits<float>::quiet_NaN();
    sidechainLevel = 0.0f;

    texture.setSampleRate (sampleRate);

    masterOutputLevel = 0.0f;

    masterDelay.prepare (sampleRate, 100 + (int) (2.0 * sampleRate));
    shimmerShifterLeft.prepare (sampleRate);
    shimmerShifterRight.prepare (sampleRate);
    morphEngine.prepare (spec);
    morphWasEnabled = false;

    flutterBaseSamples = flutterBaseSamplesFor (sampleRate);
    updateLatencyFromMorphEnable();
    bypassLine.prepare (flutterBaseSamples.load() + kMorphLatencySamples, blockSamples);
    setSizeCommitted (bypassDelayed, 2, blockSamples);
    bypassBlend = 0.0f;
    bypassReturnHold = 0;

    for (auto& blocker : dcBlockers)
        blocker.prepare (sampleRate);

    releaseReplacedBuffers();

    // A grab still copying from the history finishes while the tracks are prepared, before the
    // history is sized anew.
    for (int track = 0; track < kNumTracks; ++track)
        tracks[(size_t) track].prepare (sampleRate, blockSamples, track);

    retroHistory.prepare (kRetroRingPadding + (int) (kRetroRingSeconds * sampleRate), (int) (LoopTrack::kCommitAheadSeconds * sampleRate));
    grabbingTrack = -1;

    lfoBank.prepareToPlay (sampleRate);
    placeBuses();

    for (auto& row : previousTrackGains)
        row.fill (0.0f);
    previousTrackGains[(size_t) kWidthGainRow].fill (1.0f);

    isPrepared = true;
}

void TovalinderAudioProcessor::releaseResources() {}

bool TovalinderAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.outputBuses.isEmpty() || layouts.getMainOutputChannelSet() != stereo)
        return false;

    if (layouts.inputBuses.isEmpty() || layouts.getMainInputChannelSet() != stereo)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);

        if (! sidechain.isDisabled() && sidechain != stereo && sidechain != juce::AudioChannelSet::mono())
            return false;
    }

    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& output = layouts.outputBuses.getReference (bus);

        if (! output.isDisabled() && output != stereo)
            return false;
    }

    return true;
}

void TovalinderAudioProcessor::processorLayoutsChanged()
{
    placeBuses();
}

void TovalinderAudioProcessor::placeBuses()
{
    const auto placeOf = [this] (bool isInput, int index)
    {
        const auto* bus = getBus (isInput, index);

        if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() <= 0)
            return BusPlace {};

        return BusPlace { bus->getChannelIndexInProcessBlockBuffer (0), bus->getNumberOfChannels() };
    };

    sidechainPlace = placeOf (true, 1);

    for (int bus = 0; bus < (int) outputPlaces.size(); ++bus)
        outputPlaces[(size_t) bus] = placeOf (false, bus);
}

double TovalinderAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TovalinderAudioProcessor::acceptsMidi() const { return true; }
bool TovalinderAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TovalinderAudioProcessor::createEditor()
{
    return new TovalinderAudioProcessorEditor (*this);
}

bool TovalinderAudioProcessor::hasEditor() const { return true; }

int TovalinderAudioProcessor::getNumPrograms() { return 1; }
int TovalinderAudioProcessor::getCurrentProgram() { return 0; }
void TovalinderAudioProcessor::setCurrentProgram (int) {}

// Hosts and conformance checks reject a program without a name.
const juce::String TovalinderAudioProcessor::getProgramName (int index)
{
    return index == 0 ? kProgramName : juce::String();
}

void TovalinderAudioProcessor::changeProgramName (int, const juce::String&) {}

int TovalinderAudioProcessor::latencyFor (float morphEnable) const noexcept
{
    return flutterBaseSamples.load() + (morphEnable > 0.5f ? kMorphLatencySamples : 0);
}

void TovalinderAudioProcessor::updateLatencyFromMorphEnable()
{
    requestedLatency = latencyFor (globalValue (GlobalSetting::morphEnable));
    applyRequestedLatency();
}

void TovalinderAudioProcessor::applyRequestedLatency()
{
    // A host call on its own thread that holds the lock sets the latency itself; otherwise the
    // next housekeeping tick applies it.
    const juce::ScopedTryLock lock (stateLock);

    if (! lock.isLocked())
        return;

    const auto latency = requestedLatency.load();

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void TovalinderAudioProcessor::timerCallback()
{
    runHousekeeping();
}

void TovalinderAudioProcessor::releaseReplacedBuffers()
{
    std::vector<ReferenceCountedBuffer::Ptr> superseded;

    for (auto& track : tracks)
        track.collectSupersededBuffers (superseded);

    // Asked after the collection: a reader that read one of these buffers before it left its slot
    // shows here until it holds its reference.
    const auto beingRead = std::any_of (tracks.begin(), tracks.end(), [] (const LoopTrack& track) { return track.isLoopBeingRead(); });

    if (beingRead)
    {
        retiredBuffers.insert (retiredBuffers.end(), superseded.begin(), superseded.end());
    }
    else
    {
        superseded.clear();
        retiredBuffers.clear();
    }

    for (auto& track : tracks)
        track.collectRetiredBuffers (retiredBuffers);
}

void TovalinderAudioProcessor::runHousekeeping()
{
    // Without a window open, a host's calls (preparing, saving, restoring) come on its own thread
    // while this runs on the plug-in's message thread: the whole tick waits for a later one while
    // such a call holds the lock, so that the two never write the slice queue, the snapshots or
    // the latency at once.
    const juce::ScopedTryLock lock (stateLock);

    if (! lock.isLocked())
        return;

    applyPendingParameterWrites();
    releaseReplacedBuffers();

    for (auto& track : tracks)
        track.retryDroppedPush();

    stepGlide();
    postedActions.runPending();
    applyRequestedLatency();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TovalinderAudioProcessor();
}
