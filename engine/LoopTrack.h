#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/AmbienceProcessor.h"
#include "engine/CachedResult.h"
#include "engine/DcBlocker.h"
#include "engine/GrainPool.h"
#include "engine/HistoryGrab.h"
#include "engine/JumpCrossfade.h"
#include "engine/LoopClosing.h"
#include "engine/LoopReader.h"
#include "engine/LoopWindow.h"
#include "engine/OnePoleSmoother.h"
#include "engine/ReferenceCountedBuffer.h"
#include "engine/TrackParameters.h"
#include "engine/TrackRecord.h"
#include "engine/SliceStep.h"
#include "engine/TrackSliceData.h"
#include "engine/TrackVoiceChain.h"
#include "engine/UndoCapture.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// What the processor hands a track for one block, besides the audio.
struct TrackBlockContext
{
    float recordThreshold = 0.0f; // REC_THRESH
    int syncMode = 1;             // SYNC_MODE, truncated
    bool hostPlaying = false;
    double hostPositionBeats = 0.0;

    // Per-sample LFO outputs (one channel per LFO) and the depths of the track's FILT_ row, for
    // the filter's modulation at audio rate. No buffer: no modulation.
    const juce::AudioBuffer<float>* lfoBuffer = nullptr;
    std::array<float, 8> filterModulationDepths {};

    // The caller hands over an output that is all zeros, which spares the track clearing it.
    bool outputSilent = false;
};

// One loop track: its loop audio with the lock-free hand-over between the message thread and the
// audio thread, the record/play state machine, and playback of a window of the loop.
class LoopTrack : public TrackSliceData
{
public:
    enum State
    {
        empty = 0,
        armed = 1,
        recording = 2,
        playing = 3,
        overdubbing = 4
    };

    enum PlayMode
    {
        normal = 0,
        pingPong = 1,
        alternateDrop = 2,
        alternateFull = 3
    };

    static constexpr int kOverviewPoints = 400;
    static constexpr double kCapacitySeconds = 60.0;
    // How far ahead of the audio thread's writes the pages of a loop are committed. The committer
    // looks every few milliseconds, so a take never catches up with it; the work that runs faster
    // than the loop plays (a closing rounded up to whole beats, the undo copy, a retro grab)
    // waits for it where it would.
    static constexpr double kCommitAheadSeconds = 1.0;
    static constexpr int kMinimumCapacity = 1024;
    static constexpr int kFallbackCapacity = 441000;
    static constexpr int kSeamFadeSamples = LoopReader::kSeamFadeSamples;
    static constexpr int kMaxOverdubWritesPerSample = 8;
    static constexpr double kSyncJumpSamples = 40.0;
    static constexpr double kSyncCorrectionPerBlock = 0.05;
    static constexpr int kStutterVoices = 32;
    static constexpr int kStretchVoices = 16;
    static constexpr double kStretchGrainSeconds = 0.08;
    // What a press leaves for the following blocks runs this many times faster than the loop
    // plays: the rest of a loop's closing, and the undo copy, which hurries while an undo waits
    // for it. A minute of loop is kept for undo within 4 s of the press, and within a quarter of a
    // second of an undo being asked for.
    static constexpr int kClosingSpeed = 64;
    static constexpr int kUndoCopySpeed = 16;
    static constexpr int kUndoCopySpeedWhileAsked = 256;
    // A retro grab copies or layers the history this many times faster than the loop plays: a
    // minute of loop within a quarter of a second, one bar at 120 bpm within 8 ms.
    static constexpr int kGrabSpeed = 256;
    static constexpr float kStutterSumGain = 0.7f;
    static constexpr float kStretchSumGain = 0.5f;

    LoopTrack();
    ~LoopTrack();

    LoopTrack (const LoopTrack&) = delete;
    LoopTrack& operator= (const LoopTrack&) = delete;

    static int capacityFor (double sampleRate);

    // Message thread, while no block of this track runs. A loop kept from another rate, its undo
    // copy and a take in progress are resampled to this one.
    void prepare (double sampleRate, int maxBlockSize, int trackIndex);

    // Message thread, while no block of this track runs: prepares a track that only plays the
    // loop it was given (the mix-down's copies of the tracks), so that it costs no more memory
    // than its loop: its buffer keeps the size it came with and it keeps no undo copy. It neither
    // records, overdubs nor takes a retro grab.
    void prepareForPlayback (double sampleRate, int maxBlockSize, int trackIndex);

    // Audio thread. Writes the track's signal into the first numSamples of output (2 channels);
    // records and overdubs from recordSource. Returns false when it put no sound there: the output
    // then holds zeros, or what it held if the track has no loop buffer yet.
    bool process (const juce::AudioBuffer<float>& recordSource, juce::AudioBuffer<float>& output,
                  int numSamples, const TrackBlockContext& context);

    // Audio thread, once per block before process(): the track's parameter values. Window, pitch
    // and stretch changes wait for a step of the sync grid when the grid asks for it. A value that
    // is not finite is refused: the one taken before it stays.
    void setParameters (const TrackParameters& parameters);

    // Audio thread: every smoother jumps to its target, after a load or a snapshot recall.
    void snapToTargets();

    // Audio thread, before the track's block: one press of the record button.
    void pressRecord (float recordThreshold);

    // Audio thread: ends a recording, rounding it to whole beats when sync asks for it.
    void closeLoop (bool sync);

    // Audio thread: keeps the loop as it is now for one step of undo. The copy runs over the
    // following blocks; an undo asked for meanwhile waits for it.
    void copyToUndo();

    // Audio thread, before process(): a retro grab of the last `count` samples of a frozen history
    // ring whose newest sample lies just before writeIndex (RetroHistory). grabFromHistory makes
    // them the loop, which plays from its window's start; mixFromHistory layers them into the
    // loop so that they end at the play position, as one step of undo. The copy runs over the
    // following blocks, while the ring must stay as it is; the grabbed loop stays silent until it
    // is whole, and then plays on from where it would be had it been heard from the grab's block.
    // A clear, a loaded loop or a restored project stops it.
    void grabFromHistory (const juce::AudioBuffer<float>& ring, int writeIndex, int count);
    void mixFromHistory (const juce::AudioBuffer<float>& ring, int writeIndex, int count);
    bool isTakingHistory() const noexcept { return history.isPending(); }

    // Message thread: makes loaded audio the track's loop from its next block. Audio at
    // sourceSampleRate (Hz; 0: at the track's rate) is converted to the track's rate, by linear
    // interpolation as a loaded file is; before the first prepare it is kept at its own rate
    // until prepare converts it.
    void installBuffer (const juce::AudioBuffer<float>& source, double sourceSampleRate = 0.0);

    // Any thread but the audio thread: takes the buffers the audio thread replaced; the caller
    // frees them later.
    void collectRetiredBuffers (std::vector<ReferenceCountedBuffer::Ptr>& out);

    // Any thread but the audio thread: takes the buffers a later post replaced before the audio
    // thread took them, which the audio thread therefore never saw; the caller frees them.
    void collectSupersededBuffers (std::vector<ReferenceCountedBuffer::Ptr>& out);

    // True while a getLoopAudio call may hold a buffer without its reference. A buffer collected
    // from the retired or superseded list may be freed once this has been false after it was
    // collected.
    bool isLoopBeingRead() const noexcept { return loopReaders.load() != 0; }

    // The loop the track plays, or the one posted for its next block, with its length, state and
    // play position as they stood at one moment of the audio thread; no buffer when there is none.
    // A loop whose closing is still being written comes as a copy of what the closing will leave.
    // On the message thread, or on another thread while the caller keeps the timer from freeing
    // retired buffers: the reference keeps the buffer alive, and the audio thread may still be
    // overdubbing into it.
    struct LoopAudio
    {
        ReferenceCountedBuffer::Ptr buffer;
        int length = 0;
        int state = empty;
        double playPosition = 0.0; // samples
        double sampleRate = 0.0;   // Hz, of the audio; 0 when no rate is known (before the first prepare)
    };

    LoopAudio getLoopAudio() const;

    // The stream form of the track (TrackRecord.cpp), on the message thread or the host's state
    // thread while the audio thread runs. The writer takes the loop as getLoopAudio gives it.
    void writeToStream (juce::OutputStream& stream, bool includeAudio) const;
    // False, with the track unchanged, when the record is malformed.
    bool readFromStream (juce::InputStream& stream, int version);
    // Makes a record read beforehand the track's content: its slice data at once, its loop, state
    // and play position from the next block.
    void restore (TrackRecord&& record);

    void getOverview (std::vector<float>& out) const;
    // Message thread: channel 0 of the loop as getLoopAudio gives it, at numPoints evenly spaced
    // samples; silence for an empty track.
    std::vector<float> getWaveformPoints (int numPoints) const;

    LoopWindow getLoopWindow() const;

    // The settings in effect and the latest ones waiting for a step of the sync grid, as the
    // editor shows them.
    struct ShownSettings
    {
        LoopWindowSettings window, pendingWindow;
        double speed = 1.0, pendingSpeed = 1.0;
        float stretch = 1.0f, pendingStretch = 1.0f;
        bool reversed = false;
        double bpm = 120.0;
    };

    // Any thread: each value as the audio thread published it at the end of its latest
    // setParameters; a value may be one block newer than another.
    ShownSettings getShownSettings() const noexcept;
    // Any thread: the played window as getLoopWindow gives it, from the shown settings.
    LoopWindow getShownLoopWindow() const;
    // Audio thread: publishes the settings in effect and waiting; setParameters ends with it.
    void publishShownSettings() noexcept;
    float readCubic (int channel, double position, const juce::AudioBuffer<float>& source) const;

    int getState() const noexcept { return state.load (std::memory_order_relaxed); }
    int getLoopLength() const noexcept { return loopLength.load (std::memory_order_relaxed); }
    // Samples; the editor reads it to put the stutter where the mouse points on the circle.
    double getStutterAnchor() const noexcept { return stutterAnchor.load (std::memory_order_relaxed); }
    int getCapacity() const noexcept { return capacity; }
    double getPlayPosition() const noexcept { return playPosition; }
    int getRecordedSamples() const noexcept { return recordedSamples; }

    // The loop the audio thread plays, for readers that run while no block runs (tests, the
    // state writer on the message thread).
    const ReferenceCountedBuffer* getActiveBuffer() const noexcept { return activeBuffer.get(); }

    // Values in effect; setParameters writes them, and the processor writes the tempo, sync and
    // transport fields, every block before process().
    double speed = 1.0;
    bool reversed = false;
    float stretch = 1.0f;
    bool pitchQuantActive = false;
    bool stutterOn = false;
    bool gateOpen = true;
    LoopWindowSettings window;
    int playMode = normal;
    float playFadeSeconds = 0.005f;
    float recFadeSeconds = 0.001f;
    double bpm = 120.0;
    bool syncOn = false;
    bool transportWasRunning = false;
    bool transportRunning = false;
    // Samples a retro grab into the track while it has no loop would fill at once; its buffer
    // keeps them committed, so that such a grab is whole as soon as its copy is done.
    int retroGrabRoom = 0;

    float filterValue = 0.5f;
    float resonanceValue = 0.0f;
    float stutterRate = 10.0f; // grains per second
    float stutterSize = 0.1f;
    float stutterSpread = 0.0f;
    int dividerSetting = 0;
    float dividerSmooth = 0.0f;
    int distType = 0;
    float distAmount = 0.0f;
    float fluxAmount = 0.0f;
    float auraAmount = 0.0f;
    // Written every block, and by a restore; read by the state writer on its own thread.
    std::atomic<float> sliceDecay { 1.0f };
    std::atomic<float> sliceShift { 0.0f };

    // False renders every block's grains sample by sample, as a block that writes its loop does;
    // both ways give the same samples. Only the tests that compare the two ways set it.
    bool grainsByVoiceAllowed = true;

    // Latest values waiting for a step of the sync grid.
    LoopWindowSettings pendingWindow;
    double pendingSpeed = 1.0;
    float pendingStretch = 1.0f;

    // Requests carried out by the audio thread at its next block.
    std::atomic<bool> clearRequested { false };
    std::atomic<bool> undoRequested { false };
    std::atomic<double> requestedPlayhead { -1.0 }; // samples; -1 = none
    bool retriggerRequested = false;                // set by the processor inside its block

    // Any thread but the audio thread: forgets the three requests above that the block has not
    // taken yet, when what they were about is being replaced (a restored state, a loaded preset).
    void dropRequests() noexcept
    {
        clearRequested = false;
        undoRequested = false;
        requestedPlayhead = -1.0;
    }

    // Host-sync anchor: the host position in beats at which the loop window began.
    double syncAnchorPpq = 0.0;
    double loopBeats = -1.0;

    // Step now playing (-1 when slices are off), for the editor.
    std::atomic<int> currentStep { -1 };

    // Pan and width of the step now playing, applied by the processor's pan and width stage.
    std::atomic<float> stepPan { 0.0f };
    std::atomic<float> stepWidth { 0.5f };

    // Published for the editor, which shows whatever value it finds: stored relaxed by the audio
    // thread, as an ordered store would be a locked instruction per track and block.
    std::atomic<float> playheadFraction { 0.0f };
    std::atomic<float> outputLevel { 0.0f };

private:
    struct BlockState; // the values one block works with (LoopTrackBlock.h)

    // What mixVoices takes of one sample besides the grain sums.
    struct VoiceMix
    {
        LoopReader::Frame plain {};
        float stepGain = 1.0f;
        float dividerEdgeGain = 1.0f;
        float dividerFadeGain = 1.0f;
        float stretchMix = 0.0f;
        float stutterMix = 0.0f;
    };

    // The samples of a block whose grains render voice by voice (renderGrainsByVoice), each for
    // the largest block, allocated in prepare.
    struct GrainBlockBuffers
    {
        std::vector<VoiceMix> mixes;
        std::vector<std::uint8_t> stutterHeard, stretchHeard, shiftPartner;
        std::vector<float> stutterSums, stretchSums; // left then right per sample
        // From this sample on, every sample's mix is the one at it, and only that one is written.
        int mixesSteadyFrom = 0;
    };

    static constexpr double kHalfPi = 1.5707963267948966;
    static constexpr float kOverviewLimit = 4.0f;
    static constexpr float kSilentGain = 0.00001f;
    static constexpr double kSilentSpeed = 0.001;

    static float clampOverview (float value) noexcept { return juce::jlimit (-kOverviewLimit, kOverviewLimit, value); }
    static double secondsToSamples (double seconds, double rate) noexcept { return seconds * rate; }

    // Whole samples in a time that is stored as a float: 0.01 s at 44.1 kHz is 441 samples, not the
    // 440 that truncating 440.99999 would give.
    static int wholeSamples (float seconds, double rate) noexcept { return (int) std::floor ((double) seconds * rate + 0.001); }

    // The block's order and its per-sample controls (LoopTrack.cpp).
    void renderSample (int i, BlockState& block, const juce::AudioBuffer<float>& recordSource,
                       juce::AudioBuffer<float>& output, const TrackBlockContext& context);
    double stepSlicesAndGrains (BlockState& block, const TrackBlockContext& context);
    bool playsPlainly (const BlockState& block) const;
    bool onlyGrainsMove (const BlockState& block) const;
    void runGrainControls (BlockState& block, int numSamples);
    void runStutterControls (BlockState& block, int numSamples);
    static void closeControlBlock (BlockState& block, double stretchFactor, const LoopReader::Frame& plain) noexcept;
    void renderPlainly (BlockState& block, juce::AudioBuffer<float>& output, int numSamples);
    int renderDirectRun (BlockState& block, float* left, float* right, int i, int numSamples);
    void gatherFilterModulation (BlockState& block, const TrackBlockContext& context, int numSamples) const;
    // Lets the meter fall; false, what process() returns for a block it left silent.
    bool finishSilently (float blockDecay);
    void prepareProcessing (int maxBlockSize, int trackIndex);
    void resampleLoops (double ratio);
    void convertLoadedLoop (double loadedSampleRate);

    // Parameters (LoopTrackParameters.cpp).
    void applyStutterSettings (const TrackParameters& parameters);

    // Buffer hand-over between the threads (LoopTrackBuffers.cpp).
    bool takePendingBuffer();
    void takePosted (ReferenceCountedBuffer* posted);
    void post (ReferenceCountedBuffer::Ptr buffer);
    void postEmptyLoop();
    void exchangePending (ReferenceCountedBuffer* posted);
    // Stands in pendingBuffer for a restored record without a loop: the track keeps its own buffer
    // and empties its loop, ready to record. Never a buffer, never dereferenced.
    static ReferenceCountedBuffer* emptyLoopMark() noexcept;
    void supersede (ReferenceCountedBuffer* buffer);
    template <typename Change>
    void changeLoop (Change&& change);
    template <typename Change>
    void changeLoopUnlessRead (Change&& change);
    void emptyLoop();
    void resetAfterEmptying (bool restored);
    void retire (ReferenceCountedBuffer* buffer);
    void replaceActiveBuffer (ReferenceCountedBuffer::Ptr replacement);
    void replaceUndoBuffer (ReferenceCountedBuffer::Ptr replacement);
    void takeUndoRoom (ReferenceCountedBuffer& posted);

    // Memory the loop and undo buffers need committed soon (LoopTrackBuffers.cpp).
    int commitAheadSamples() const noexcept { return (int) (kCommitAheadSeconds * sampleRate); }
    int grabbedLength() const noexcept { return makesLoopFromHistory() ? history.replacedLength() : 0; }
    int activeBufferNeed() const noexcept;
    int undoBufferNeed() const noexcept;
    void publishWantedMemory() noexcept;
    TrackRecord makeRecord() const;
    LoopAudio readPlayedLoop() const;

    // Recording, closing and overdub (LoopTrackRecording.cpp).
    void startRecording();
    void afterRecordedSample (BlockState& block, const TrackBlockContext& context);
    void writeRecording (int channel, float input);
    void writeOverdub (int channel, float input, const BlockState& block);
    void startInputFilters (BlockState& block);
    void resetInputFilters();
    float filterInput (int channel, float input);
    void runBackgroundWork (int numSamples);
    void finishBackgroundWork();
    bool backgroundWorkPending() const noexcept { return closing.isPending() || undoCapture.isRunning() || history.isPending(); }

    // Retro grabs (LoopTrackHistory.cpp).
    void advanceGrab (int budget);
    void finishGrab();
    bool makesLoopFromHistory() const noexcept { return history.isPending() && history.replaces(); }
    bool moveHeadWhileGrabbing (BlockState& block, int numSamples);

    // Undo and clear (LoopTrackUndo.cpp).
    void carryOutClear();
    void carryOutUndo();

    // Overview for the editor (LoopTrackOverview.cpp).
    void rebuildOverview();
    template <typename ReadSample>
    void fillOverview (ReadSample&& read);

    // Playback of the window: reads, crossfades, declick and head movement (LoopTrackPlayback.cpp).
    struct BlockWindow
    {
        LoopWindow window;
        double offset = 0.0; // the play offset brought into the window
    };
    void takeBlockWindow (BlockState& block);
    void prepareReads (BlockState& block) const;
    bool shiftsSeamPartner() const noexcept { return playMode == alternateDrop && ! alternatePass; }
    LoopReader::Frame readPlain (double position, const BlockState& block, bool withJumpFade) const;
    void startJumpFade (const BlockState& block, double from, double lengthSamples);
    void takeJumpRequest (BlockState& block, double hostPosition);
    float nextDeclickGain (BlockState& block);
    void moveHead (BlockState& block, double stretchFactor);
    void moveHeadPingPong (BlockState& block, double pos, double step);
    void moveHeadForwards (BlockState& block, double pos, double step);
    void moveHeadBackwards (BlockState& block, double pos, double step);

    // Lock to the host's musical position (LoopTrackSyncLock.cpp).
    bool runSyncLock (BlockState& block, int numSamples, const TrackBlockContext& context);
    void lockPhase (BlockState& block, int numSamples, double hostPosition);
    void fadeOutForStop (juce::AudioBuffer<float>& output, int numSamples);

    // Stutter and stretch grains (LoopTrackGrains.cpp).
    void startStutterGrain (const LoopWindow& playWindow, double loopAtPosition, double anchor, double increment, float phaseIncrement);
    double stepStutter (BlockState& block);
    void stepStretch (const BlockState& block, double readPosition);
    void runGrains (int i, BlockState& block);
    bool rendersGrainsByVoice (const BlockState& block, int numSamples) const;
    void renderGrainsByVoice (const BlockState& block, juce::AudioBuffer<float>& output, int numSamples);
    void readVoices (double readPosition, BlockState& block) const;
    VoiceMix voiceMix (const BlockState& block) const;
    float mixVoices (int channel, const VoiceMix& mix, float stretchSum, float stutterSum, bool dividerActive) const;

    // Divider (LoopTrackDivider.cpp).
    void applyDivider (int divider);
    void stepDivider (BlockState& block, double readPosition, const TrackBlockContext& context);
    void moveHeadInDivider (BlockState& block);

    LoopWindow windowFor (int length) const;
    int bufferSamples() const noexcept { return activeBuffer != nullptr ? activeBuffer->getNumSamples() : 0; }

    std::atomic<bool> ready { false };
    ReferenceCountedBuffer::Ptr activeBuffer;
    ReferenceCountedBuffer::Ptr undoBuffer;

    // Hand-over slots, each owning one reference to what it holds. pendingBuffer: written by the
    // message thread or the host's state thread (exchange), taken by the audio thread (exchange) at
    // the start of a block. It holds a posted buffer or emptyLoopMark(), so that of a restore
    // without a loop and a load racing it, the later wins whole.
    // retiredHead: pushed by the audio thread (compare-and-swap), drained by collectRetiredBuffers
    // (exchange), so that every buffer the audio thread let go of is freed by another thread.
    std::atomic<ReferenceCountedBuffer*> pendingBuffer { nullptr };
    std::atomic<ReferenceCountedBuffer*> retiredHead { nullptr };

    // Posted buffers that a later post replaced in pendingBuffer: pushed by post (compare-and-swap,
    // a restore on the host's thread may post while the message thread does), drained by
    // collectSupersededBuffers (exchange). The audio thread never touches it.
    std::atomic<ReferenceCountedBuffer*> supersededHead { nullptr };

    // getLoopAudio calls in progress, each of which reads a buffer from pendingBuffer or
    // publishedBuffer before it takes its reference: raised before the read and lowered once the
    // reference is held. The count, the readers' loads of the two slots and every store or
    // exchange that replaces what the slots hold are sequentially consistent: a reader that read a
    // buffer before it was replaced raised the count before that, so a collector, which runs after
    // the replacement, finds it raised and knows the reader may still hold the buffer bare.
    mutable std::atomic<int> loopReaders { 0 };

    // activeBuffer for readers on other threads (the state writer, the clipboard). Stored by the
    // audio thread, and by prepare, before the buffer it replaces is retired; owns no reference.
    std::atomic<ReferenceCountedBuffer*> publishedBuffer { nullptr };

    // The settings the editor shows (getShownSettings), stored relaxed by the audio thread after
    // each setParameters: the editor shows whatever it finds, and a stale or mixed value lasts one
    // frame.
    struct PublishedWindow
    {
        std::atomic<float> startFraction { 0.0f }, lengthFraction { 1.0f }, offsetFraction { 0.0f };
        std::atomic<int> grid { 0 };

        void store (const LoopWindowSettings& settings) noexcept;
        LoopWindowSettings load() const noexcept;
    };

    PublishedWindow shownWindow, shownPendingWindow;
    std::atomic<double> shownSpeed { 1.0 }, shownPendingSpeed { 1.0 }, shownBpm { 120.0 };
    std::atomic<float> shownStretch { 1.0f }, shownPendingStretch { 1.0f };
    std::atomic<bool> shownReversed { false };

    // Work on the loop that a press starts and later blocks carry out (audio thread).
    LoopClosing closing;
    // The closing as getLoopAudio copies it, stored inside each change of the loop.
    LoopClosing::Shared sharedClosing;
    UndoCapture undoCapture;
    HistoryGrab history;

    // For getLoopAudio on another thread (the state writer, the clipboard), which must take the
    // loop as one moment of the audio thread, and as closed while a closing still writes it: a
    // count raised before and after each change of the loop played (buffer, length, state, place),
    // of the closing or of what the closing writes into the loop, odd while one runs. The reader
    // copies a loop still being closed as the closing will leave it, and tries again when the
    // count moved meanwhile; the audio thread never waits, but leaves the closing's writes for a
    // later block while a reader copies (changeLoopUnlessRead).
    std::atomic<std::uint32_t> loopChanges { 0 };

    // Audio thread: set when a restored loop is taken, cleared when a press keeps a new step of
    // undo. An undo in between does nothing: the loop before the restore belonged to another
    // project.
    bool restoredSinceUndoStep = false;

    int capacity = 0;
    int recordedSamples = 0;
    // Written by the audio thread once a block or so, read by getLoopAudio on other threads.
    std::atomic<double> playPosition { 0.0 };
    std::atomic<int> loopLength { 0 };
    int undoLoopLength = 0;
    double lastHeadPosition = 0.0;
    std::atomic<int> state { empty };

    bool pingPongBackward = false;
    bool alternatePass = false;
    bool playingLastBlock = false;

    JumpCrossfade jumpFade;
    float declickGain = 0.0f;
    std::vector<float> declickGains;
    float overdubGain = 0.0f;

    double sampleRate = 44100.0;
    OnePoleSmoother speedSmoother, stretchSmoother, stutterPositionSmoother;

    TrackVoiceChain voice;
    AmbienceProcessor ambience;
    GrainPool<kStutterVoices> stutterVoices;
    GrainPool<kStretchVoices> stretchVoices;
    GrainBlockBuffers grainBlock;
    juce::Random grainRandom;
    float stutterMix = 0.0f;
    float stretchMix = 0.0f;
    float stretchSpawnCounter = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dividerGainRamp { 1.0f };
    float dividerFadeGain = 1.0f;
    double stepPhase = 0.0;

    std::atomic<double> stutterAnchor { 0.0 }; // written by the audio thread
    float stutterSpawnCounter = 0.0f;
    double stutterCyclePhase = 0.0;
    double dividerSegmentStart = 0.0;
    double dividerSegmentLength = 0.0;
    bool dividerFadingOut = false;
    int dividerLastLoopLength = 0;
    TrackParameters acceptedParameters; // the last record setParameters took, all values finite
    juce::dsp::StateVariableTPTFilter<float> inputLowPass;
    std::array<float, 2> lastInputSample {};
    std::array<DcBlocker, 2> inputDcBlockers;
    bool inputFiltersRunning = false;

    std::array<float, kOverviewPoints> overview {};
    float meterDecay = 0.0f;

    // Per block, from the block's length and settings that seldom move: the meter's fall over a
    // block, the overdub's fade coefficient and the speed smoother's coefficient for the stop time.
    CachedResult<float, float, int> blockDecayCache;
    CachedResult<float, double, float> overdubCoefficientCache;
    CachedResult<float, double, float> speedCoefficientCache;
    // The block's window, from the loop's length, the window settings, the tempo and the rate.
    CachedResult<BlockWindow, int, std::uint32_t, std::uint32_t, std::uint32_t, int, std::uint64_t, std::uint64_t> blockWindowCache;

};
