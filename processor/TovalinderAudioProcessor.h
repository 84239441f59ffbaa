#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/CachedResult.h"
#include "engine/DcBlocker.h"
#include "engine/DjFilter.h"
#include "engine/InputLevelHistory.h"
#include "engine/LatencyLine.h"
#include "engine/Lfo.h"
#include "engine/LoopTrack.h"
#include "engine/MasterLimiter.h"
#include "engine/MasterDelay.h"
#include "engine/MasterOutputStages.h"
#include "engine/SidechainFollower.h"
#include "engine/MidiNotes.h"
#include "engine/PitchShifters.h"
#include "engine/RetroHistory.h"
#include "engine/TextureGenerator.h"
#include "engine/SpectralMorphEngine.h"
#include "engine/SyncGrid.h"
#include "engine/OnePoleSmoother.h"
#include "engine/PageCommitter.h"
#include "engine/StereoFilter.h"
#include "engine/TailGate.h"
#include "engine/WorkBus.h"
#include "processor/AudioFileLoader.h"
#include "processor/LegacyDocument.h"
#include "processor/ModulationTable.h"
#include "processor/ParameterLayout.h"
#include "processor/PostedAction.h"
#include "processor/PostedActions.h"
#include "processor/PresetLoadResult.h"
#include "processor/Randomiser.h"
#include "processor/RandomizeConfig.h"
#include "processor/SettingsWriter.h"
#include "processor/Snapshot.h"
#include "processor/SnapshotGlide.h"
#include "processor/TrackClipboard.h"

#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

struct DawStateChunk;
struct MixSnapshot;
struct PresetFile;

class TovalinderAudioProcessor : public juce::AudioProcessor,
                                 private juce::Timer,
                                 private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int kMinWorkBufferSamples = 8192;
    static constexpr int kMorphLatencySamples = SpectralMorphEngine::kLatencySamples;
    static constexpr int kTimerHz = 30;
    static constexpr int kDefaultActiveTracks = 4;
    static constexpr int kTrackGainRows = 6; // main, reverb and delay gains, left and right

    TovalinderAudioProcessor();
    ~TovalinderAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    // Bypass.cpp: while the host bypasses the plug-in, the main input comes out as late as the
    // processing would bring it (the latency the host is told), the other outputs silent; the
    // change either way cross-fades over kBypassFadeSeconds. Nothing is recorded meanwhile.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    static constexpr double kBypassFadeSeconds = 0.01;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // HostChunk.cpp. Either may run on the host's thread while the audio thread runs.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // StateTree.cpp: every setting but the recorded audio, as the tree "MarrowindState". The
    // preset folder stored in a tree is applied only when asked for (an older host chunk).
    juce::ValueTree createStateTree();
    void applyStateTree (const juce::ValueTree& tree, bool applyPresetFolder);

    // LegacyDocument.cpp: the settings of the older XML document, from a host chunk in the
    // framework's XML chunk form or from an older preset file. Writes no audio and no track.
    void applyLegacyDocument (const juce::XmlElement& root, LegacyDocumentSource source);

    void saveGuiSettings();

    // The host tempo as the last block saw it; 120 before the first block or without a tempo.
    double getHostBpm() const noexcept { return hostBpm.load (std::memory_order_relaxed); }

    // Asks the audio thread to clear a track (0..7) at its next block.
    void requestClear (int trackIndex);

    // Any thread: the last `bars` bars of the input (four beats each, at the host's tempo) become
    // the selected track's loop, or are layered into it when it plays. The latest request wins.
    void requestRetroGrab (float bars) noexcept { retroGrabBars.exchange (bars); }

    // For the editor's input monitor: the input level history and the seconds it spans.
    const InputLevelHistory& getInputLevelHistory() const noexcept { return inputLevels; }
    double getInputHistorySeconds() const noexcept;

    int getParameterIndex (const juce::String& parameterID) const { return modulation.getParameterIndex (parameterID); }
    float getModulatedValue (int row, float baseValue, const float* lfoValues) const noexcept { return modulation.getModulatedValue (row, baseValue, lfoValues); }
    void setModulationLink (const juce::String& parameterID, int lfoIndex, float depth) { modulation.setModulationLink (parameterID, lfoIndex, depth); }
    void clearModulation (const juce::String& parameterID) { modulation.clearModulation (parameterID); }

    // Snapshot slots, message thread: store the current settings in a slot, bring a used slot back
    // at once or gliding over SNAPSHOT_GLIDE seconds, blend slots morphSlotA and morphSlotB by
    // SNAPSHOT_MORPH, or every used slot by the pad position.
    void storeSnapshot (int slot);
    void recallSnapshot (int slot);
    void morphSnapshots (float amount);
    void morphSnapshotsXY (float x, float y);

    bool isParameterLocked (const juce::String& parameterID) const;
    void setLockForAllTracks (const juce::String& prefix, bool locked);
    void resetTrackParameters (int trackIndex);

    // Randomiser.cpp and Harmoniser.cpp, message thread. Each call without a generator draws from
    // a fresh one with a random seed; given one, the draws repeat with its seed.
    void randomizeTrack (int trackIndex);
    void randomizeTrack (int trackIndex, juce::Random& random);
    void randomizeAll();
    void randomizeLfos();
    void randomizeLfos (juce::Random& random);
    void harmonizeTracks();
    void harmonizeTracks (juce::Random& random);

    // Message thread, for a track 0..7 (others do nothing): a new random order of the slices for
    // the track's SLICE_DIV_, and new random values in all five step rows.
    void randomizePattern (int trackIndex);
    void randomizeRows (int trackIndex);

    // TrackClipboard.cpp, message thread. A track index outside 0..7, or a paste before any copy,
    // does nothing.
    void copyTrackSettings (int trackIndex);
    void pasteTrackSettings (int trackIndex);

    // AudioFileLoader.cpp, message thread: makes a ".wav", ".aif", ".aiff" or ".mp3" file the
    // track's loop from its next block. A failure leaves the track as it was and says why.
    juce::Result loadFileIntoTrack (int trackIndex, const juce::File& file);

    // MixExport.cpp, on the message thread or a background thread, never the audio thread: renders
    // one pass of the longest loop through private copies of the tracks and the master section
    // into a 24-bit stereo WAV file at the live rate, 44,100 Hz at least, while the audio thread
    // plays on untouched. A failure says why and leaves what the file held before.
    juce::Result exportMix (const juce::File& file);

    // PresetFiles.cpp, message thread. A preset is a ".marrowd" file with the loops of its tracks
    // in the "<name>_Samples" folder beside it. A save writes each file beside its target and
    // moves them all into place once all are complete, removing the sample files of tracks that
    // are empty now; a failure says why and leaves the old preset whole. A load reads and checks
    // the whole preset and its sample files first; a failure says why and changes nothing. A
    // damaged sample file does not fail the load: its track keeps what could be read of it (or a
    // silent loop), and the result names the file.
    juce::Result savePresetFile (const juce::File& file);
    PresetLoadResult loadPresetFile (const juce::File& file);

    // The entries of getPresetFiles(). Next and previous wrap around. A step onto an entry that
    // fails to load keeps the loaded entry as currentPresetIndex, and the next step in either
    // direction goes on from the failed entry, so that one damaged file never stops the browsing.
    PresetLoadResult loadPresetByIndex (int index);
    PresetLoadResult loadNextPreset();
    PresetLoadResult loadPreviousPreset();

    // One tick of the 30 Hz housekeeping on the message thread: releases the loop buffers
    // collected on the previous tick, collects the ones the tracks retired since, advances a
    // running snapshot glide, runs the snapshot, randomise and harmonise actions asked for off the
    // message thread, and applies a latency change that was asked for off the message thread.
    // Does nothing while a host call on another thread holds stateLock.
    void runHousekeeping();

    // Frees the loop buffers collected from the tracks' retired lists at the previous call and
    // collects the ones retired since; frees at once those that a restore, a load or a paste
    // posted and a later one replaced before a block took them. What a track's reader may still
    // hold bare waits for a later call. Under stateLock, on any thread but the audio thread: the
    // timer calls it, and so do a restore and prepareToPlay, so that buffers do not pile up in a
    // host that restores again and again between two ticks.
    void releaseReplacedBuffers();

    // The reverb room, 0 "ROOM", 1 "HALL", 2 "CATH", 3 "SHIM"; not a parameter and not saved.
    // Set on the message thread, taken over by the audio thread at its next block.
    void setReverbType (int type);
    int getReverbType() const noexcept;
    void setPresetFolder (const juce::File& folder);

    const juce::File& getPresetFolder() const noexcept { return presetFolder; }
    const std::vector<juce::File>& getPresetFiles() const noexcept { return presetFiles; }
    juce::PropertiesFile* getUserSettings() { return appProperties.getUserSettings(); }

    int themeIndex = 0;
    float guiScale = 1.0f;
    int currentPresetIndex = -1;

    // Commits the loops' and the history's pages as they come into use. Declared before them: it
    // must run before the first is made, and outlive the last.
    juce::SharedResourcePointer<PageCommitter> pageCommitter;

    std::array<LoopTrack, kNumTracks> tracks;

    std::atomic<int> selectedTrack { 0 };
    std::atomic<int> activeTrackCount { kDefaultActiveTracks };

    std::atomic<float> masterOutputLevel { 0.0f };
    std::atomic<float> sidechainLevel { 0.0f };

    juce::AudioProcessorValueTreeState apvts;
    ModulationTable modulation { getParameters() };
    LfoBank lfoBank;

    // Parameter ID to locked flag; message thread only. An ID is locked when present with true.
    std::map<juce::String, bool> lockedParams;

    std::atomic<bool> snapSmoothersPending { false };

    // How far the running exportMix has come, 0 to 1; written by the exporting thread, read by
    // the editor.
    std::atomic<float> exportProgress { 0.0f };

    // Set by the first copy and never cleared; the editor enables its paste item by it.
    std::atomic<bool> clipboardValid { false };

    // Stored by the snapshot buttons on the message thread, saved and restored with the state on
    // the host's thread.
    std::array<Snapshot, Snapshot::kNumSlots> snapshots;

    // The two slots the value morph blends, -1 for none; chosen by the snapshot buttons, not saved.
    // Atomic so that the window may read them while anything else changes them.
    std::atomic<int> morphSlotA { -1 };
    std::atomic<int> morphSlotB { -1 };

    SnapshotGlide snapshotGlide;

    // Every write of stored settings into the parameters goes through it: recalls, glides,
    // morphs, and the loading of a state or a preset.
    SettingsWriter settingsWriter { apvts };

    RandomizeConfig randomizeConfig;

    // Requests that wait for the next step of the sync grid (-1 / false = none), and the length
    // in bars of a retro grab asked for (0 = none). Taken by the audio thread with exchange.
    std::atomic<int> pendingSnapshotIndex { -1 };
    std::atomic<bool> pendingRandomizeAll { false };
    std::atomic<float> retroGrabBars { 0.0f };

    // The keys the MIDI input holds; the editor reads heldNoteCount and lastMidiNote.
    MidiNotes midiNotes;

private:
    struct BlockValues;
    struct HostTime;
    struct LiveTrackValues;

    // One track's parameter values as a block read them, indexed by TrackParameter.
    using TrackValues = std::array<float, kParametersPerTrack>;

    static float valueOf (const TrackValues& values, TrackParameter parameter) noexcept { return values[(size_t) parameter]; }

    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void cacheParameterPointers();
    float globalValue (GlobalSetting setting) const noexcept { return globalValues[(size_t) setting]->load(); }
    void setUpUserSettings();
    static int flutterBaseSamplesFor (double sampleRate);
    int latencyFor (float morphEnable) const noexcept;
    void updateLatencyFromMorphEnable();
    void applyRequestedLatency();
    HostTime readHostTime() const;
    void runBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool bypassed);
    void processOrPassOn (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int firstMidiSample,
                          int endMidiSample, const HostTime& host, bool bypassed);
    void passOnDelayedInput (juce::AudioBuffer<float>& buffer, int numSamples);
    void blendWithDelayedInput (juce::AudioBuffer<float>& buffer, int numSamples, float target);
    void processPart (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int firstMidiSample,
                      int endMidiSample, const HostTime& host);
    void setUpLfos (const HostTime& host);
    void takeGridRequests (const HostPosition& host, const GridStep& grid, bool sync);
    void takeSnapshotRequest (const HostPosition& host, const GridStep& grid, bool sync);
    void takeRandomizeRequest (const HostPosition& host, const GridStep& grid, bool sync);
    void takeRecordSource (juce::AudioBuffer<float>& buffer, int numSamples, bool resampleMode);
    void keepInputHistory (int numSamples);
    void takeRetroGrab();
    // Samples of a loop that the selected track keeps committed for a grab of up to four bars.
    int retroGrabRoom() const noexcept;
    void applyDryGain (juce::AudioBuffer<float>& buffer, int numSamples, const float* lfoValues);
    float computeMasterSpeed (const float* lfoValues, int midiMode, bool& instantStop);
    void snapSmoothers();
    void processTrack (int index, juce::AudioBuffer<float>& buffer, const BlockValues& block, bool midiGateOpen);
    void pressRecordIfToggled (int index, float trig, float recordThreshold);
    TrackParameters makeTrackParameters (int index, const TrackValues& values, const BlockValues& block, bool midiGateOpen) const;
    void applyWidth (int index, const TrackValues& values, int numSamples, const float* lfoValues, bool sounding);
    void mixTrack (int index, const TrackValues& values, juce::AudioBuffer<float>& buffer, const BlockValues& block, bool sounding);
    void addTrackOut (int index, const TrackValues& values, juce::AudioBuffer<float>& buffer, const BlockValues& block,
                      const std::array<float, kTrackGainRows>& gains);
    // morphOut from the morph buses; false when it stays clear and need not be added anywhere.
    bool mixMorphBuses (int numSamples);
    void takeReverbType();
    void placeBuses();
    void addTexture (juce::AudioBuffer<float>& buffer, int numSamples, const float* lfoValues, bool replace);
    void computeDuckGains (int numSamples);
    void finishFollowingKey (SidechainFollower follower);
    void masterChain (juce::AudioBuffer<float>& buffer, int numSamples);
    bool runDelay (int numSamples);
    void runReverb (int numSamples);
    float runShimmer (int numSamples);
    void runFilterLineAndOutput (juce::AudioBuffer<float>& buffer, int numSamples, bool stereo, float reverbLevel,
                                 double depthSamples, MasterOutputStages& output);
    template <typename Take>
    void filterBlock (DjFilter& filter, const std::array<float*, 2>& data, const std::array<const float*, 2>& reverb,
                      float reverbLevel, int numSamples, Take&& take);
    void runFlutter (const std::array<float*, 2>& data, int numSamples, int channels, double depthSamples, double flutterHz);
    void updateOutputLevel (const juce::AudioBuffer<float>& buffer, int numSamples);

    float trackValue (int index, TrackParameter parameter) const noexcept
    {
        return trackValues[(size_t) index][(size_t) parameter]->load (std::memory_order_relaxed);
    }

    float modulatedTrackValue (int index, const TrackValues& values, TrackParameter parameter, ModulationTable::TrackModulated row,
                               const float* lfoValues) const noexcept
    {
        return modulation.getModulatedValue (modulation.trackModRows[(size_t) index][(size_t) row], valueOf (values, parameter), lfoValues);
    }

    float modulatedMasterValue (GlobalSetting setting, ModulationTable::MasterModulated row, const float* lfoValues) const noexcept
    {
        return modulation.getModulatedValue (modulation.masterModRows[(size_t) row], globalValue (setting), lfoValues);
    }

    void takeMixSnapshot (MixSnapshot& snapshot);
    static juce::dsp::Reverb::Parameters reverbParametersFor (int type);

    void applyDawStateChunk (DawStateChunk&& chunk);
    std::array<int, kNumTracks> trackCapacities() const;

    // A preset's loops from its sample files, decoded for the tracks they go to; none for a track
    // without one.
    using PresetLoops = std::array<std::optional<LoadedLoop>, kNumTracks>;
    std::vector<PresetLoadResult::DamagedSampleFile> readSampleFiles (const juce::File& presetFile, PresetFile& preset, PresetLoops& loops);
    void applyPreset (PresetFile&& preset, PresetLoops& loops);

    // The entry the last step failed to load and currentPresetIndex at the time; the next step
    // starts from the failed entry while currentPresetIndex is still that. Message thread.
    struct FailedPresetStep
    {
        int entry = -1;
        int loadedEntry = -1;
    };

    FailedPresetStep failedPresetStep;
    PresetLoadResult browsePresets (int index);
    int presetStepOrigin() const noexcept;
    juce::Result decodeForTrack (int trackIndex, const juce::File& file, LoadedLoop& loop);
    void applyParameterTree (const juce::ValueTree& parameters);
    void applyLfoTable (const juce::ValueTree& node);
    void applyConfig (const juce::ValueTree& config, bool applyPresetFolder);

    void recallImmediately (const Snapshot& snapshot, PadPosition pad);
    void startGlide (const Snapshot& snapshot, PadPosition pad, double glideSeconds);
    void stepGlide();
    void replaceModulation (const Snapshot::ModulationLinks& links);
    void applySliceData (const Snapshot& snapshot);
    bool isUsedSlot (int slot) const noexcept;
    bool morphLeavesAlone (const juce::String& parameterID) const;

    void postRecall (int slot) noexcept;
    void postRecall (int slot, PostedActions::Generation asOf) noexcept;
    // Any thread but the audio thread, at the start of a restore or a preset load.
    void dropEarlierRequests() noexcept;
    void postMorph (float amount) noexcept;
    void runPostedAction (int action);
    void resetTrigger (const juce::String& parameterID);
    void setToZeroOnMessageThread (juce::AudioProcessorParameter* parameter);
    bool syncWaitsFor (GlobalSetting syncSetting) const noexcept;
    void applyPendingParameterWrites();

    static BusesProperties createBuses();
    static juce::StringArray listenedParameterIds();

    std::atomic<bool> isLoadingState { false };

    // The values of a posted recall and value morph: stored before the posting, read when it runs,
    // so the latest wins.
    std::atomic<int> postedRecallSlot { -1 };
    std::atomic<float> postedMorphAmount { 0.0f };
    PostedActions postedActions { numPostedActions, [this] (int action) { runPostedAction (action); }, &stateLock };

    juce::File presetFolder;
    std::vector<juce::File> presetFiles;

    InputLevelHistory inputLevels;

    // Raw values read by the audio thread, fetched once at construction so that no block ever
    // looks a parameter up by its ID.
    std::array<std::atomic<float>*, kNumGlobalSettings> globalValues {};
    std::array<std::array<std::atomic<float>*, kParametersPerTrack>, kNumTracks> trackValues {};
    std::array<std::array<std::atomic<float>*, kParametersPerLfo>, kNumLfos> lfoParameterValues {};

    // Parameter writes the listener could not make where it ran (the audio thread, when the host
    // automates): set there, carried out by the next housekeeping tick on the message thread.
    std::array<std::atomic<bool>, kNumParameters> parameterResetPending {};

    // Serialises the host's calls that may come on a thread of its own (preparing, saving and
    // restoring the state) with each other and with the message thread's housekeeping, its posted
    // actions and its latency changes; it also keeps the timer from freeing a retired loop buffer
    // while a state save takes its references to the tracks' buffers. The message thread only
    // tries it, so it never waits: what it would have done waits for a later tick. Never taken on
    // the audio thread.
    juce::CriticalSection stateLock;

    std::atomic<double> hostBpm { 120.0 };

    // Audio thread: the host position of the previous block in quarter notes (0 while the host
    // gives none), -1 before the first, so that the first measured block counts as a step.
    double lastPpqPosition = -1.0;
    std::array<juce::RangedAudioParameter*, kNumLfos> lfoDrawParameters {};

    // The latency to report: the flutter line's base delay at the prepared rate, plus the morph's
    // while MORPH_ENABLE is on. The listener can run on the audio thread (host automation), where
    // telling the host is not allowed; the timer applies it from there. Written by the listener,
    // prepareToPlay and setStateInformation; applied on the message thread, or by prepareToPlay
    // and setStateInformation on the host's thread.
    std::atomic<int> requestedLatency { 0 };

    // Whole samples by which the flutter line delays the master at rest; 0 until prepared, when
    // the output is the input untouched. Written by prepareToPlay, read by the listener on any
    // thread and by the audio thread.
    std::atomic<int> flutterBaseSamples { 0 };

    // Audio thread: the main input of the latest blocks for the bypassed ones, a block of it read
    // back, and how far the output has gone over to it: 0 processed, 1 bypassed.
    LatencyLine bypassLine;
    juce::AudioBuffer<float> bypassDelayed;
    float bypassBlend = 0.0f;
    int bypassReturnHold = 0; // samples the output stays bypassed once the processing is back

    SpectralMorphEngine morphEngine;
    bool morphWasEnabled = false; // audio thread: the morph restarts clean each time it is turned on
    WorkBus morphBusA, morphBusB;

    double sidechainSampleRate = 44100.0;
    // Audio thread: the key's follower, and whether it has still to run over this block's key
    // (it does so in the master's output stages' loop while the ducking is at depth 0).
    SidechainFollower keyFollower;
    bool keyFollowerPending = false;
    // The SC_RELEASE the follower's coefficients were worked out for; not a number until the
    // first block after prepare works them out.
    float keyFollowerRelease = std::numeric_limits<float>::quiet_NaN();

    // Audio thread: the last 30 s of recordSource, and the track a retro grab is copying into
    // (-1 for none), which keeps the next grab waiting until it is done.
    RetroHistory retroHistory;
    int grabbingTrack = -1;
    WorkBus feedBus;
    juce::AudioBuffer<float> sidechainBus;
    juce::AudioBuffer<float> recordSource;
    juce::AudioBuffer<float> lfoBuffer;
    // Audio thread: the LFOs whose channels of lfoBuffer hold this block's samples (bit k for
    // LFO k + 1); the others' channels hold whatever an earlier block left.
    unsigned lfosInBuffer = 0;

    // Where a bus lies in the host's buffer: its first channel and how many it has, none while it
    // is off.
    struct BusPlace
    {
        int first = 0;
        int count = 0;

        // Every channel of the bus is in a buffer of numChannels.
        bool fits (int numChannels) const noexcept { return count > 0 && first + count <= numChannels; }
    };

    // The sidechain input and the output buses (0 the main one, track k's at k + 1) as the layout
    // last stood: set by placeBuses in prepareToPlay and on every layout change, which hosts make
    // only while the plug-in does not process, and read by the audio thread.
    BusPlace sidechainPlace;
    std::array<BusPlace, 1 + kNumTracks> outputPlaces {};

    bool isPrepared = false;
    // The rate given to prepareToPlay; hosts that call prepareToPlay without telling the base
    // class their rate leave getSampleRate() at 0.
    double preparedSampleRate = 44100.0;

    juce::AudioFormatManager formatManager;

    juce::dsp::Reverb masterReverb;
    juce::dsp::Reverb::Parameters reverbParameters;
    DjFilter djFilter;
    OnePoleSmoother masterFilterSmoother, masterResonanceSmoother, masterSpeedSmoother,
                    dryGainSmoother, reverbSmoother, flutterSmoother, tubeSmoother;
    float masterPitch = 1.0f; // audio thread: the last finite modulated MASTER_PITCH, clamped
    WorkBus reverbBus, delayBus, morphOut;
    juce::AudioBuffer<float> trackOut;

    // Audio thread: trackOut holds only zeros over the block, as the last track left it, so the
    // next track need not clear it first. False at the start of every block.
    bool trackOutSilent = false;
    juce::AudioBuffer<float> masterHistory;
    int masterHistoryWriteIndex = 0;
    double flutterPhase = 0.0;
    int reverbType = 1;                           // audio thread
    std::atomic<int> requestedReverbType { 1 };   // written by setReverbType
    MasterDelay masterDelay;
    SinePitchShifter shimmerShifterLeft, shimmerShifterRight;
    TextureState texture;
    juce::AudioBuffer<float> shimmerBuffer;
    StereoFilter shimmerLowPass, shimmerHighPass;
    TailGate reverbGate; // the reverb with its shimmer: rests while both are silent
    std::array<DcBlocker, 4> dcBlockers;
    MasterLimiter masterLimiter;
    std::vector<float> duckGains;
    bool duckingActive = false; // duckGains hold this block's gains; else the output is not ducked

    std::array<float, kNumTracks> lastTrigValues {};
    std::array<float, LfoBank::kNumLfos> lfoOutputs {};
    std::array<std::array<float, kNumTracks>, 7> previousTrackGains {};
    // Each track's left and right pan gains (a cosine and a sine) for its pan position.
    std::array<CachedResult<std::pair<float, float>, float>, kNumTracks> panGains;

    // Loop buffers the tracks retired, collected by one call of releaseReplacedBuffers and
    // released by the next, so that a buffer the audio thread has just let go of is never freed
    // under it.
    std::vector<ReferenceCountedBuffer::Ptr> retiredBuffers;

    juce::ApplicationProperties appProperties;
    TrackClipboard trackClipboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovalinderAudioProcessor)
};
