/*
 * Renders the mix-down offline: private LoopTrack copies are rebuilt from the snapshot's stream
 * records, resampled when the render rate is above the live rate, and a private master chain is
 * prepared at the render rate. exportMix checks the target, then MixRender::makeClones prepares
 * the master, the LFOs and the clones, and MixRender::render measures and aligns the loops before
 * running renderBlock in 32-sample blocks. Each block runs the private LFOs first, so every
 * modulated track and master value for that block comes from their latest outputs. Samples past
 * the lead-in collect in a chunk buffer and go to a staged WAV file 4096 at a time, and the
 * progress atomic is updated after every block.
 */
#include "processor/MixExporter.h"

#include "engine/DcBlocker.h"
#include "engine/LoopResampling.h"
#include "engine/LoopTrack.h"
#include "engine/MasterDelay.h"
#include "engine/PitchShifters.h"
#include "engine/Rounding.h"
#include "engine/Saturation.h"
#include "engine/SpectralMorphEngine.h"
#include "engine/StereoWidth.h"
#include "processor/FileCommit.h"
#include "processor/TrackParameterBuilder.h"

#include <cmath>
#include <limits>
#include <memory>

// The mix-down's render: the order of one block follows the live driver and master chain, with
// the differences the mix-down keeps (no input, texture, ducking, MIDI or grid; master values
// that jump per block; the standard tanh; linear flutter reads).

namespace
{
// The record version handed to TrackRecord::read for every clone's stream record.
constexpr int kRecordVersion = 6;
constexpr int kFileBufferBytes = 16384;
// Samples gathered in chunk before each call to the writer.
constexpr int kWriteChunkSamples = 4096;
// Only the first numSamples of the shimmer buffer are used; they carry one block's shimmer output
// into the next block's reverb input.
constexpr int kShimmerSamples = 8192;
// Floor on a track's speed factor when its duration is measured: a stopped track lasts ten times
// its loop, so a 60 s loop gives 600 s, which is inside kMaxSeconds.
constexpr double kSlowestFactor = 0.1;
// Below this factor the alignment moves a track as if it played at unit speed.
constexpr double kSilentFactor = 0.001;
// Pi over four, for the equal-power pan angle.
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTwoPi = 6.283185307179586;
// Flutter delay at rest: 5 ms is 220.5 samples at 44,100 Hz, which rounds to 221.
constexpr double kFlutterBaseSeconds = 0.005;
// Largest swing of the flutter delay around its base, reached with the flutter amount at 1.
constexpr double kFlutterDepthSeconds = 0.002;
constexpr double kFlutterRingSeconds = 0.2;
// Gain of the previous block's shimmer output when it is added back into the reverb input.
constexpr float kShimmerFeedback = 0.12f;
constexpr float kShimmerDcPole = 0.995f;
// The DJ filter's Q runs from kMinimumQ at resonance 0 to kMaximumQ at resonance 1, on a geometric
// scale.
constexpr float kMinimumQ = 0.707f;
constexpr float kMaximumQ = 10.0f;

// Raw toggle values count as on above one half.
bool isOn (float rawValue) { return rawValue > 0.5f; }

// Every failure message starts with the quoted file name, then the reason.
juce::Result failure (const juce::File& file, const juce::String& why)
{
    return juce::Result::fail ("\"" + file.getFileName() + "\" " + why);
}

// The file, written beside its place under a short hidden name as the blocks come, and moved into
// place only once complete: a render or a write that fails leaves no half file, and an old file is
// replaced whole, never appended to. The short name lets a target whose name is as long as the
// file system allows be staged.
class StagedWavFile
{
public:
    // The temporary file takes the staging name that FileCommit gives for the target.
    explicit StagedWavFile (const juce::File& target) : temporary (target, FileCommit::stagingFileFor (target)) {}

    // Returns false when the stream cannot be opened or the WAV writer cannot be made for this
    // rate, channel count and bit depth.
    bool open (double sampleRate)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), kFileBufferBytes);

        if (stream->failedToOpen())
            return false;

        juce::WavAudioFormat format;
        writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) MixExporter::kChannels, MixExporter::kBitsPerSample, {}, 0));

        if (writer == nullptr)
            return false;

        // The writer owns the stream from here on; if the writer could not be made, the unique_ptr
        // still owned the stream and deleted it.
        fileStream = stream.release();
        return true;
    }

    bool write (const juce::AudioBuffer<float>& audio, int numSamples)
    {
        return writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    }

    // Writer and stream are flushed and checked first; the move into place happens only when every
    // check passed, because && stops at the first false.
    bool finish()
    {
        const auto written = writer->flush() && fileStream->getStatus().wasOk();
        fileStream->flush();
        const auto flushed = fileStream->getStatus().wasOk();
        // Deleting the writer deletes the stream it owns, so the temporary file is closed before
        // it replaces the target.
        writer.reset();
        return written && flushed && temporary.overwriteTargetFileWithTemporary();
    }

private:
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* fileStream = nullptr; // owned by writer
};

// The values of the master section for one block, from the raw values and the private LFOs.
struct MasterValues
{
    float filter = 0.5f, resonance = 0.0f, flutter = 0.0f, tube = 0.0f, reverb = 0.0f;
    // 0 when master stop is on; otherwise the clamped, and maybe quantized, master pitch.
    float speed = 1.0f;
    bool instantStop = false;
};

class MixRender
{
public:
    // Holds the snapshot by reference, so the snapshot must outlive the render; exportMix keeps it
    // alive for the whole call.
    MixRender (const MixSnapshot& source, double renderRate) : snapshot (source), rate (renderRate) {}

    juce::Result makeClones();
    juce::Result render (const juce::File& file, std::atomic<float>& progress);

private:
    // A playing copy of one track; index is that track's place in the snapshot, used for every
    // parameter lookup.
    struct Clone
    {
        std::unique_ptr<LoopTrack> track;
        int index = 0;
        // The width used in the previous block, where the next width ramp starts; 1 means
        // unchanged.
        float previousWidth = 1.0f;
    };

    // The tracks start this many samples before their loop start, so that their fade-in is over
    // when the file begins: as long as the flutter line's base delay.
    int preRollSamples() const noexcept { return flutterBaseSamples; }

    // The render starts this many samples before the first one written: the pre-roll, and the
    // flutter line's base delay, by which every sample comes out late.
    int leadInSamples() const noexcept { return preRollSamples() + flutterBaseSamples; }

    void prepareMaster();
    void prepareLfos();
    juce::Result addClone (int index);
    int lengthAndAlignment();
    void renderBlock (int numSamples);
    void setUpClone (Clone& clone, const MasterValues& master, bool firstPass);
    TrackParameters parametersFor (int index, const MasterValues& master, bool firstPass) const;
    void applyWidth (Clone& clone, int numSamples);
    void mixClone (const Clone& clone, int numSamples);
    MasterValues masterValues() const;
    void runShimmer (int numSamples);
    void runDjFilter (const MasterValues& master, int numSamples);
    void runFlutter (const MasterValues& master, int numSamples);
    void runTube (const MasterValues& master, int numSamples);

    float global (GlobalSetting setting) const noexcept { return snapshot.global[(size_t) setting]; }
    float trackValue (int index, TrackParameter parameter) const noexcept { return snapshot.tracks[(size_t) index][(size_t) parameter]; }
    float modulated (int row, float base) const noexcept;

    // The track's row for this target comes from trackModRows; a row outside the table leaves the
    // value unmodulated.
    float modulatedTrack (int index, TrackParameter parameter, ModulationTable::TrackModulated row) const noexcept
    {
        return modulated (snapshot.trackModRows[(size_t) index][(size_t) row], trackValue (index, parameter));
    }

    float modulatedMaster (GlobalSetting setting, ModulationTable::MasterModulated row) const noexcept
    {
        return modulated (snapshot.masterModRows[(size_t) row], global (setting));
    }

    // Same as modulatedTrack, then clamped to 0..1.
    float unitTrack (int index, TrackParameter parameter, ModulationTable::TrackModulated row) const noexcept
    {
        return juce::jlimit (0.0f, 1.0f, modulatedTrack (index, parameter, row));
    }

    // A track's copied values for its parameter record, modulated by the private LFOs.
    struct CopiedTrackValues
    {
        // Read by buildTrackParameters; it reads the render's current lfoOutputs, so the record
        // follows the LFOs block by block.
        const MixRender& render;
        int index;

        float track (TrackParameter parameter) const noexcept { return render.trackValue (index, parameter); }
        float global (GlobalSetting setting) const noexcept { return render.global (setting); }

        float modulated (ModulationTable::TrackModulated row, float base) const noexcept
        {
            return render.modulated (render.snapshot.trackModRows[(size_t) index][(size_t) row], base);
        }

        // Only the LFO contribution to a row, with a base of 0.
        float modulationSum (ModulationTable::TrackModulated row) const noexcept { return modulated (row, 0.0f); }
    };

    const MixSnapshot& snapshot;
    const double rate;
    // Set in prepareMaster; until then the pre-roll and the lead-in are both 0.
    int flutterBaseSamples = 0;
    // True when any track in the snapshot is soloed, including tracks that hold no loop.
    bool anySolo = false;

    std::vector<Clone> clones;
    LfoBank lfos;
    std::array<float, kNumLfos> lfoOutputs {};

    juce::AudioBuffer<float> mainMix, trackOut, reverbBus, delayBus, delayReturn, morphBusA, morphBusB;
    juce::AudioBuffer<float> lfoBuffer, shimmerBuffer, flutterRing, chunk;
    // The flutter ring's write position and the flutter sine's phase carry over from block to
    // block.
    int flutterWriteIndex = 0;
    double flutterPhase = 0.0;

    MasterDelay delay;
    juce::dsp::Reverb reverb;
    juce::dsp::StateVariableTPTFilter<float> djLowPass, djHighPass, shimmerLowPass, shimmerHighPass;
    SpectralMorphEngine morph;
    std::array<SinePitchShifter, 2> shimmerShifters;
    std::array<DcBlocker, 2> shimmerDcBlockers;
    juce::dsp::Limiter<float> limiter;
};

float MixRender::modulated (int row, float base) const noexcept
{
    if (row < 0 || row >= ModulationTable::kNumRows)
        return base;

    auto value = base;

    for (size_t lfo = 0; lfo < (size_t) kNumLfos; ++lfo)
        if (const auto depth = snapshot.depths[(size_t) row][lfo]; std::abs (depth) > ModulationTable::kDepthThreshold)
            value += depth * lfoOutputs[lfo];

    return value;
}

void MixRender::prepareMaster()
{
    // Each processor is prepared for blocks of at most kBlockSize samples, in stereo.
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) MixExporter::kBlockSize, 2 };

    // Every buffer starts as silence: a new buffer's memory is not cleared by itself.
    const auto sizeCleared = [] (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        buffer.setSize (channels, samples, false, true);
    };

    for (auto* buffer : { &mainMix, &trackOut, &reverbBus, &delayBus, &delayReturn, &morphBusA, &morphBusB })
        sizeCleared (*buffer, 2, MixExporter::kBlockSize);

    sizeCleared (lfoBuffer, kNumLfos, MixExporter::kBlockSize);
    sizeCleared (shimmerBuffer, 2, kShimmerSamples);
    sizeCleared (chunk, 2, kWriteChunkSamples);

    // Whole samples, as the live line: at rest the delay is then exact, and the lead-in removes it.
    flutterBaseSamples = (int) roundHalfAway (kFlutterBaseSeconds * rate);
    // The ring holds 0.2 s plus one block: 8,852 samples at 44,100 Hz, well beyond the 7 ms that
    // base delay plus full depth can reach.
    sizeCleared (flutterRing, 2, MixExporter::kBlockSize + (int) (kFlutterRingSeconds * rate));

    // Room for two seconds of delay plus 100 samples.
    delay.prepare (rate, 100 + (int) (2.0 * rate));
    reverb.prepare (spec);
    reverb.setParameters (snapshot.reverbParameters);

    djLowPass.prepare (spec);
    djLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    djHighPass.prepare (spec);
    djHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);

    morph.prepare (spec);

    for (auto& shifter : shimmerShifters)
        shifter.prepare (rate);

    // The shimmer path is held between 150 Hz and 9 kHz.
    shimmerLowPass.prepare (spec);
    shimmerLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    shimmerLowPass.setCutoffFrequency (9000.0f);
    shimmerHighPass.prepare (spec);
    shimmerHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    shimmerHighPass.setCutoffFrequency (150.0f);

    for (auto& blocker : shimmerDcBlockers)
        blocker.setPole (kShimmerDcPole);

    limiter.prepare (spec);
    // The limiter caps the output at 0 dB, with a 200 ms release.
    limiter.setThreshold (0.0f);
    limiter.setRelease (200.0f);
}

// The private LFOs run at the render's rate, so that they keep their time against the loops.
void MixRender::prepareLfos()
{
    // Each private LFO starts from the live LFO's table, parameters, phase and output. Its random
    // step is worked out from the phase: a phase of 0.5 gives half of kRandomStepsPerCycle. The
    // fixed seed k + 1 gives every export the same random sequence.
    for (int k = 0; k < kNumLfos; ++k)
    {
        const auto& settings = snapshot.lfos[(size_t) k];
        auto& lfo = lfos[k];
        lfo.setTable (settings.table);
        lfo.prepareToPlay (rate);
        lfo.setBlockParameters (settings.rateHz, settings.sync, settings.division, settings.shape, settings.drawMode, snapshot.bpm);
        lfo.phase.store (settings.phase);
        lfo.value.store (settings.value);
        lfo.heldRandom = settings.value;
        lfo.lastRandomStep = (int) (settings.phase * (float) Lfo::kRandomStepsPerCycle);
        lfo.random.setSeed (k + 1);
        // Seeded so that masterValues, called by lengthAndAlignment before any block has run, sees
        // the snapshot's LFO outputs.
        lfoOutputs[(size_t) k] = settings.value;
    }
}

juce::Result MixRender::makeClones()
{
    // The master comes first: it sets flutterBaseSamples and the buffers that later steps use.
    prepareMaster();
    prepareLfos();

    const auto inUse = (int) snapshot.trackRecords.size();

    for (int index = 0; index < inUse; ++index)
    {
        // Solo is read before addClone can skip an empty track, so a soloed track without a loop
        // still silences the others.
        anySolo = anySolo || isOn (trackValue (index, TrackParameter::solo));

        // The first record that cannot be read ends the export with its failure.
        if (const auto result = addClone (index); result.failed())
            return result;
    }

    return juce::Result::ok();
}

// A copy of the track from its record, its loop converted to the render's rate when the host
// runs below it, so that the file keeps the loops' pitch and tempo. A track without a loop plays
// no part.
juce::Result MixRender::addClone (int index)
{
    juce::MemoryInputStream stream (snapshot.trackRecords[(size_t) index], false);
    TrackRecord record;

    // The loop's buffer is as long as the loop: a copy only plays it.
    if (! TrackRecord::read (stream, kRecordVersion, LoopTrack::kMinimumCapacity, record))
        return juce::Result::fail ("track " + juce::String (index + 1) + " could not be copied");

    // Empty tracks get no clone, so they add nothing to the mix or to the length.
    if (record.audio == nullptr || record.numSamples < 1 || record.state == LoopTrack::empty)
        return juce::Result::ok();

    // Differs only when the live rate is below kMinimumRate. At 22,050 Hz live the ratio is 2: a
    // 10,000-sample loop becomes 20,000 samples and play position 1,234.5 becomes 2,469.
    if (rate != snapshot.liveSampleRate)
    {
        const auto ratio = rate / snapshot.liveSampleRate;
        // Kept at one sample or more, however short the loop and low the ratio.
        const auto length = std::max (1, (int) std::lround (record.numSamples * ratio));
        ReferenceCountedBuffer::Ptr converted = new ReferenceCountedBuffer (length);
        converted->commitFor (length);
        resampleLoop (record.audio->buffer, record.numSamples, converted->buffer, length, true);
        record.audio = converted;
        record.playPosition = wrapPositive (record.playPosition * ratio, length);
        record.numSamples = length;
    }

    Clone clone;
    clone.track = std::make_unique<LoopTrack>();
    clone.index = index;
    clone.track->restore (std::move (record));
    clone.track->prepareForPlayback (rate, MixExporter::kBlockSize, index);
    clones.push_back (std::move (clone));
    return juce::Result::ok();
}

// The number of samples to write, 0 when no track has a loop; and every clone moved to where it
// stands when the longest loop is at its start, less the lead-in.
int MixRender::lengthAndAlignment()
{
    const auto master = masterValues();
    const auto factorOf = [] (const LoopTrack& track) { return std::abs ((double) track.stretch * track.speed); };
    int length = 0;
    const LoopTrack* longest = nullptr;

    for (auto& clone : clones)
    {
        setUpClone (clone, master, true);
        const auto& track = *clone.track;
        // Samples to play the loop once at the track's factor: an 88,200-sample loop at factor 0.5
        // lasts 176,400 samples. A tie keeps the earlier track as the longest.
        const auto duration = (int) ((double) track.getLoopLength() / std::max (kSlowestFactor, factorOf (track)));

        if (duration > length)
        {
            length = duration;
            longest = &track;
        }
    }

    if (longest == nullptr)
        return 0;

    const auto unitFactor = [&factorOf] (const LoopTrack& track) { return factorOf (track) < kSilentFactor ? 1.0 : factorOf (track); };
    // How far the longest loop has played from its start in its own direction; reversed tracks
    // count back from the loop's end.
    const auto fromStart = longest->reversed ? longest->getLoopLength() - longest->getPlayPosition() : longest->getPlayPosition();
    // Render samples since the longest loop was at its start, plus the pre-roll.
    const auto elapsed = fromStart / unitFactor (*longest) + preRollSamples();

    for (auto& clone : clones)
    {
        auto& track = *clone.track;
        const auto moved = elapsed * unitFactor (track);
        // Each track is moved back by the same render time at its own factor, forward for reversed
        // tracks, then wrapped into its loop. With the longest at 1,000, factor 1 and a pre-roll
        // of 221, elapsed is 1,221, so it starts 221 samples before its loop start and reaches it
        // after the pre-roll.
        track.requestedPlayhead = wrapPositive (track.getPlayPosition() + (track.reversed ? moved : -moved), track.getLoopLength());
    }

    return length;
}

MasterValues MixRender::masterValues() const
{
    const auto unit = [this] (GlobalSetting setting, ModulationTable::MasterModulated row)
    {
        return juce::jlimit (0.0f, 1.0f, modulatedMaster (setting, row));
    };

    MasterValues master;
    master.filter = unit (GlobalSetting::masterFilt, ModulationTable::masterFilt);
    master.resonance = unit (GlobalSetting::masterRes, ModulationTable::masterRes);
    master.flutter = unit (GlobalSetting::masterFlutter, ModulationTable::masterFlutter);
    master.tube = unit (GlobalSetting::masterTube, ModulationTable::masterTube);
    master.reverb = unit (GlobalSetting::reverb, ModulationTable::reverb);

    // Pitch is a speed factor, clamped to 0.25..4; a non-finite value gives 1.
    auto speed = modulatedMaster (GlobalSetting::masterPitch, ModulationTable::masterPitch);
    speed = std::isfinite (speed) ? juce::jlimit (0.25f, 4.0f, speed) : 1.0f;

    if (isOn (global (GlobalSetting::masterPitchQuant)))
        speed = std::pow (2.0f, (float) roundHalfAway (12.0 * std::log2 ((double) speed)) / 12.0f);

    const auto stop = isOn (global (GlobalSetting::masterStop));
    master.speed = stop ? 0.0f : speed;
    // A stop counts as instant when its stop time is at or below
    // TrackParameterContext::kInstantStopSeconds.
    master.instantStop = stop && global (GlobalSetting::masterStopTime) <= TrackParameterContext::kInstantStopSeconds;
    return master;
}

TrackParameters MixRender::parametersFor (int index, const MasterValues& master, bool firstPass) const
{
    // The first pass measures the whole loop, undivided and not stopped at once; the blocks play
    // the window, which follows the grid whatever SYNC_LOOP says.
    TrackParameterContext context;
    context.masterSpeed = master.speed;
    context.masterInstantStop = master.instantStop;
    context.instantStopCloses = ! firstPass;
    context.syncLoopAlways = true;
    context.wholeLoop = firstPass;
    return buildTrackParameters (CopiedTrackValues { *this, index }, context);
}

// Called once per clone with firstPass true from lengthAndAlignment, then once per clone in every
// block with firstPass false.
void MixRender::setUpClone (Clone& clone, const MasterValues& master, bool firstPass)
{
    auto& track = *clone.track;
    const auto index = clone.index;

    track.bpm = snapshot.bpm;
    track.syncOn = isOn (global (GlobalSetting::sync));
    // The copies always play as if the host transport were running.
    track.transportRunning = track.transportWasRunning = true;
    track.setParameters (parametersFor (index, master, firstPass));

    track.fluxAmount = unitTrack (index, TrackParameter::flux, ModulationTable::flux);
    track.auraAmount = unitTrack (index, TrackParameter::aura, ModulationTable::aura);
    track.sliceDiv.store ((int) trackValue (index, TrackParameter::sliceDiv), std::memory_order_relaxed);
    track.sliceDecay.store (unitTrack (index, TrackParameter::sliceDecay, ModulationTable::sliceDecay), std::memory_order_relaxed);
    track.sliceShift.store (juce::jlimit (-0.5f, 0.5f, modulatedTrack (index, TrackParameter::sliceShift, ModulationTable::sliceShift)), std::memory_order_relaxed);
    track.playFadeSeconds = global (GlobalSetting::playFade);
    track.recFadeSeconds = global (GlobalSetting::recFade);

    // Only the measuring pass calls snapToTargets, before lengthAndAlignment reads stretch and
    // speed.
    if (firstPass)
        track.snapToTargets();
}

void MixRender::renderBlock (int numSamples)
{
    for (auto* buffer : { &mainMix, &trackOut, &reverbBus, &delayBus, &delayReturn, &morphBusA, &morphBusB })
        buffer->clear();

    lfoBuffer.clear();
    // The LFOs run first, so this block's master and track values all use their latest outputs.
    lfos.renderBlock (lfoBuffer, numSamples);

    for (int k = 0; k < kNumLfos; ++k)
        lfoOutputs[(size_t) k] = lfos[k].value.load (std::memory_order_relaxed);

    // Master values are worked out once per block and stay fixed within it.
    const auto master = masterValues();

    for (auto& clone : clones)
    {
        setUpClone (clone, master, false);

        TrackBlockContext context;
        context.syncMode = 1;
        context.hostPlaying = true;
        context.lfoBuffer = &lfoBuffer;

        // Filter modulation depths are passed only when the track has a filter row.
        if (const auto row = snapshot.trackModRows[(size_t) clone.index][ModulationTable::filt]; row >= 0)
            context.filterModulationDepths = snapshot.depths[(size_t) row];

        // trackOut is cleared for each clone, since mixClone adds it to the buses.
        trackOut.clear();
        clone.track->process (mainMix, trackOut, numSamples, context);
        applyWidth (clone, numSamples);
        mixClone (clone, numSamples);
    }

    // The morph always runs here, whether or not it is switched on live.
    morph.processBlock (morphBusA, morphBusB, mainMix, numSamples,
                        juce::jlimit (0.0f, 1.0f, modulated (snapshot.morphBalanceRow, global (GlobalSetting::morphBalance))),
                        global (GlobalSetting::morphBlur), global (GlobalSetting::morphContrast));

    {
        // A view over numSamples of delayReturn's storage: the delay sees exactly this block, and
        // delayBus is left as it was.
        juce::AudioBuffer<float> returnView (delayReturn.getArrayOfWritePointers(), 2, numSamples);

        for (int channel = 0; channel < 2; ++channel)
            returnView.copyFrom (channel, 0, delayBus, channel, 0, numSamples);

        delay.process (returnView, global (GlobalSetting::delayTime), global (GlobalSetting::delayFdbk),
                       global (GlobalSetting::delayMix), (int) global (GlobalSetting::delayType));
    }

    for (int channel = 0; channel < 2; ++channel)
        mainMix.addFrom (channel, 0, delayReturn, channel, 0, numSamples);

    // The previous block's shimmer output goes back into the reverb input, one block late, at
    // kShimmerFeedback.
    if (snapshot.shimmer)
        for (int channel = 0; channel < 2; ++channel)
            reverbBus.addFrom (channel, 0, shimmerBuffer, channel, 0, numSamples, kShimmerFeedback);

    {
        // The reverb replaces the send bus with its output; runDjFilter mixes that into the master
        // at the reverb amount.
        juce::dsp::AudioBlock<float> block (reverbBus.getArrayOfWritePointers(), 2, (size_t) numSamples);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // Reads this block's reverb output and leaves the result in shimmerBuffer for the next block.
    if (snapshot.shimmer)
        runShimmer (numSamples);

    // The master order is DJ filter, flutter, tube, then the limiter.
    runDjFilter (master, numSamples);
    runFlutter (master, numSamples);
    runTube (master, numSamples);

    juce::dsp::AudioBlock<float> block (mainMix.getArrayOfWritePointers(), 2, (size_t) numSamples);
    limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void MixRender::applyWidth (Clone& clone, int numSamples)
{
    // Width runs from 0 to 2, with 1 leaving the track unchanged.
    const auto width = 2.0f * unitTrack (clone.index, TrackParameter::width, ModulationTable::width);
    const auto previous = clone.previousWidth;
    clone.previousWidth = width;

    // Skipped only when both this block and the previous one sit at 1; otherwise the width ramps
    // from the previous value to this one across the block.
    if (std::abs (width - 1.0f) <= 0.001f && std::abs (previous - 1.0f) <= 0.001f)
        return;

    applyWidthRamp (trackOut, numSamples, previous, width);
}

void MixRender::mixClone (const Clone& clone, int numSamples)
{
    const auto index = clone.index;
    // A soloed track is always heard; any other track is heard only when it is not muted and no
    // track is soloed.
    const auto audible = isOn (trackValue (index, TrackParameter::solo))
                      || (! isOn (trackValue (index, TrackParameter::mute)) && ! anySolo);
    const auto volume = trackValue (index, TrackParameter::vol);
    // Volume is squared: 0.5 gives a gain of 0.25.
    const auto amp = audible ? volume * volume : 0.0f;
    // Equal-power pan: pan -1 gives angle 0, left only; pan 0 gives pi/4, 0.707 on each side; pan
    // 1 gives pi/2, right only.
    const auto angle = (double) (trackValue (index, TrackParameter::pan) + 1.0f) * kQuarterPi;
    const std::array<float, 2> pan { (float) std::cos (angle), (float) std::sin (angle) };
    const auto reverbSend = trackValue (index, TrackParameter::send);
    const auto delaySend = unitTrack (index, TrackParameter::delaySend, ModulationTable::delaySend);
    const auto assignment = (int) trackValue (index, TrackParameter::morphAssign);
    // morphAssign 1 goes to morph bus A, 2 to morph bus B, and any other value to the main mix.
    auto& destination = assignment == 1 ? morphBusA : assignment == 2 ? morphBusB : mainMix;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto gain = amp * pan[(size_t) channel];
        destination.addFrom (channel, 0, trackOut, channel, 0, numSamples, gain);
        // Both sends take the panned, faded signal, even when the track goes to a morph bus.
        reverbBus.addFrom (channel, 0, trackOut, channel, 0, numSamples, gain * reverbSend);
        delayBus.addFrom (channel, 0, trackOut, channel, 0, numSamples, gain * delaySend);
    }
}

void MixRender::runShimmer (int numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* wet = reverbBus.getReadPointer (channel);
        auto* out = shimmerBuffer.getWritePointer (channel);
        auto& blocker = shimmerDcBlockers[(size_t) channel];
        auto& shifter = shimmerShifters[(size_t) channel];

        for (int i = 0; i < numSamples; ++i)
        {
            // Per sample: DC blocker, pitch shifter, low-pass, high-pass, then tanh, which keeps
            // the fed-back signal within ±1.
            auto y = blocker.processSample (wet[i]);
            y = shifter.process (y);
            y = shimmerLowPass.processSample (channel, y);
            y = shimmerHighPass.processSample (channel, y);
            out[i] = std::tanh (y);
        }
    }
}

void MixRender::runDjFilter (const MasterValues& master, int numSamples)
{
    const auto f = master.filter, r = master.resonance;
    // Below Nyquist at every rate, as in the live filter.
    const auto highestCutoff = std::min (20000.0f, 0.45f * (float) rate);
    // Below f = 0.5 the low-pass closes; above it the high-pass opens. At f = 0.25 the low-pass
    // sits near 632 Hz and the high-pass at 20 Hz.
    const auto lowMix = juce::jlimit (0.0f, 1.0f, 2.0f * f);
    const auto highMix = juce::jlimit (0.0f, 1.0f, 2.0f * (f - 0.5f));
    const auto q = kMinimumQ * std::pow (kMaximumQ / kMinimumQ, r);
    djLowPass.setCutoffFrequency (std::min (highestCutoff, 20.0f * std::pow (1000.0f, lowMix)));
    djHighPass.setCutoffFrequency (std::min (highestCutoff, 20.0f * std::pow (1000.0f, highMix)));
    djLowPass.setResonance (q);
    djHighPass.setResonance (q);
    // Input gain falls as Q rises: about 0.45 at Q 10.
    const auto inputGain = 1.0f / std::pow (q, 0.35f);
    const auto drive = 1.0f + 0.4f * r;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            // The reverb's wet signal joins the mix here, scaled by the master reverb amount,
            // before the filter.
            const auto x = (mainMix.getSample (channel, i) + reverbBus.getSample (channel, i) * master.reverb) * inputGain;
            const auto low = djLowPass.processSample (channel, x);
            const auto high = djHighPass.processSample (channel, x);
            // The output crossfades from low-pass to high-pass by f; the drive of 1 to 1.4 is
            // applied after the tanh.
            const auto y = std::tanh ((1.0f - f) * low + f * high) * drive;

            // A filter that holds a non-finite value would silence the rest of the file.
            if (! std::isfinite (y))
            {
                djLowPass.reset();
                djHighPass.reset();
            }

            mainMix.setSample (channel, i, std::isfinite (y) ? y : 0.0f);
        }
    }
}

void MixRender::runFlutter (const MasterValues& master, int numSamples)
{
    const auto size = flutterRing.getNumSamples();
    // At full flutter this is 88.2 samples at 44,100 Hz, so the delay stays between about 133 and
    // 309 samples around the base of 221.
    const auto depthSamples = master.flutter * kFlutterDepthSeconds * rate;
    const auto flutterHz = 5.0 + 15.0 * global (GlobalSetting::masterFlutterRate);

    for (int i = 0; i < numSamples; ++i)
    {
        // The flutter sine runs between 5 and 20 Hz.
        flutterPhase += kTwoPi * flutterHz / rate;
        if (flutterPhase > kTwoPi)
            flutterPhase -= kTwoPi;

        const auto delaySamples = std::sin (flutterPhase) * depthSamples + flutterBaseSamples;

        for (int channel = 0; channel < 2; ++channel)
        {
            auto* ring = flutterRing.getWritePointer (channel);
            // The sample is written before the read, and the delay is never below 0, so the read
            // never passes the write.
            ring[flutterWriteIndex] = mainMix.getSample (channel, i);

            auto position = flutterWriteIndex - delaySamples;
            while (position < 0.0)
                position += size;

            const auto j = (int) position;
            const auto t = (float) (position - j);
            // Linear interpolation between neighbours, with indices wrapped; at zero flutter t is
            // 0 and the output is the input delayed by exactly the base.
            mainMix.setSample (channel, i, ring[j % size] + t * (ring[(j + 1) % size] - ring[j % size]));
        }

        flutterWriteIndex = (flutterWriteIndex + 1) % size;
    }
}

void MixRender::runTube (const MasterValues& master, int numSamples)
{
    const auto tube = master.tube;

    // Also skipped when tube is NaN, since the comparison is then false.
    if (! (tube > 0.001f))
        return;

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* data = mainMix.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            data[i] = padeTanh (data[i] * (2.5f * tube + 1.0f)) / (0.4f * tube + 1.0f);
    }
}

juce::Result MixRender::render (const juce::File& file, std::atomic<float>& progress)
{
    const auto length = lengthAndAlignment();

    if (length <= 0)
        return failure (file, "was not written: no track has a loop");

    // The limit is 660 s of render time, 29,106,000 samples at 44,100 Hz, and never above half of
    // int's range.
    if (length > (int) std::min ((double) std::numeric_limits<int>::max() / 2, MixExporter::kMaxSeconds * rate))
        return failure (file, "was not written: the mix would last longer than "
                                  + juce::String ((int) (MixExporter::kMaxSeconds / 60.0)) + " minutes");

    StagedWavFile wav (file);

    if (! wav.open (rate))
        return failure (file, "cannot be written");

    const auto lead = leadInSamples();
    // The lead-in is rendered on top of the length so the file holds exactly length samples.
    const auto total = (juce::int64) length + lead;
    int chunkFill = 0;

    for (juce::int64 start = 0; start < total; start += MixExporter::kBlockSize)
    {
        const auto numSamples = (int) std::min ((juce::int64) MixExporter::kBlockSize, total - start);
        renderBlock (numSamples);

        // The lead-in is played and not written.
        const auto first = (int) std::max ((juce::int64) 0, lead - start);

        for (int i = first; i < numSamples; ++i)
        {
            for (int channel = 0; channel < 2; ++channel)
                chunk.setSample (channel, chunkFill, mainMix.getSample (channel, i));

            if (++chunkFill == kWriteChunkSamples)
            {
                if (! wav.write (chunk, chunkFill))
                    return failure (file, "could not be written in full");

                chunkFill = 0;
            }
        }

        // Progress is the share of rendered samples, lead-in included.
        progress.store ((float) ((double) (start + numSamples) / (double) total), std::memory_order_relaxed);
    }

    // The partly filled last chunk is written before the file is finished.
    if ((chunkFill > 0 && ! wav.write (chunk, chunkFill)) || ! wav.finish())
        return failure (file, "could not be written in full");

    return juce::Result::ok();
}
} // namespace

double MixExporter::renderRateFor (double liveSampleRate)
{
    // A live rate of 22,050 Hz renders at 44,100 Hz; 96,000 Hz stays at 96,000 Hz.
    return std::max (kMinimumRate, liveSampleRate);
}

juce::Result MixExporter::exportMix (const MixSnapshot& snapshot, const juce::File& file, std::atomic<float>& progress)
{
    // Reset first, so a failed export leaves progress where it stopped, and 1 is stored only after
    // success.
    progress.store (0.0f);

    // An empty file name or an existing folder is refused before any rendering.
    if (file.getFileName().isEmpty() || file.isDirectory())
        return failure (file, "is a folder, not a file");

    if (! file.getParentDirectory().isDirectory())
        return failure (file, "cannot be written: its folder does not exist");

    auto render = std::make_unique<MixRender> (snapshot, renderRateFor (snapshot.liveSampleRate));

    if (const auto made = render->makeClones(); made.failed())
        return made;

    const auto result = render->render (file, progress);

    if (result.wasOk())
        progress.store (1.0f);

    return result;
}
