/*
 * Draws random values for track parameters, LFO settings, LFO shape tables and modulation links,
 * and writes each one through its parameter so the host sees the change. randomizeAll runs the
 * track randomiser on every track, reshuffles slice patterns when that category is on, and then
 * sets snapSmoothersPending. randomizeLfos sets each LFO's parameters and table, then clears every
 * modulation link and relinks eligible parameters. The overloads that take a juce::Random let one
 * generator drive a whole run.
 */
#include "processor/Randomiser.h"

#include "processor/TovalinderAudioProcessor.h"

// The three randomisers, run on the message thread. Every value is drawn whether or not its
// parameter is locked, so that a lock changes nothing else of what one generator gives; only the
// write is skipped. A category switched off draws nothing.

namespace
{
// Toggles such as reverse and stutter switch on for a draw above 0.8, about one time in five.
constexpr float kToggleOnAbove = 0.8f;
// Play mode: a draw above 0.9 gives normalised 1.0, one in (0.8, 0.9] gives kAltDropNormalised,
// and anything lower gives 0, so roughly 10%, 10% and 80%.
constexpr float kAltFullAbove = 0.9f;
constexpr float kAltDropAbove = 0.8f;
constexpr float kAltDropNormalised = 0.5f;
constexpr int kBitcrushType = 3;
constexpr int kNumDistortionTypes = 4;
constexpr int kNumLfoDivisions = Lfo::kMaxDivision + 1;

// A parameter gets no random link when its id starts with one of these prefixes, contains one of
// these parts (LOOP_GRID_3 and DIST_TYPE_2 both match), or equals one of these ids.
constexpr const char* kUnlinkedPrefixes[] = { "SNAP", "LFO", "VOL_", "MORPH_", "SC_" };
constexpr const char* kUnlinkedParts[] = { "TYPE", "MODE", "DIV", "GRID" };
constexpr const char* kUnlinkedIds[] = { "DRY_VOL", "PLAY_FADE", "REC_FADE", "REC_THRESH", "MASTER_TUBE" };

float onOff (bool on) { return on ? 1.0f : 0.0f; }

// Does nothing when the id names no parameter or the parameter is locked; otherwise writes the
// 0..1 value and notifies the host.
void setNormalised (TovalinderAudioProcessor& processor, const juce::String& id, float normalised)
{
    if (auto* parameter = processor.apvts.getParameter (id); parameter != nullptr && ! processor.isParameterLocked (id))
        parameter->setValueNotifyingHost (normalised);
}

void setReal (TovalinderAudioProcessor& processor, const juce::String& id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id); parameter != nullptr && ! processor.isParameterLocked (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

// Picks count control points in -1..1, repeats the first one after them so the shape wraps without
// a jump, then fills the table by linear interpolation between neighbouring points.
Lfo::Table Randomiser::drawLfoTable (juce::Random& random)
{
    const auto count = kMinTablePoints + random.nextInt (kTablePointChoices);
    std::array<float, kMinTablePoints + kTablePointChoices> points {};

    for (int i = 0; i < count; ++i)
        points[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;

    // points is one longer than the largest possible count, so index count is always in range.
    points[(size_t) count] = points[0];

    Lfo::Table table {};

    for (size_t i = 0; i < table.size(); ++i)
    {
        // With count 4, the entry halfway through the table lies at position 2.0 and takes point 2
        // unchanged; j + 1 reaches at most count while i stays below Lfo::kTablePoints.
        const auto position = (float) i / (float) Lfo::kTablePoints * (float) count;
        const auto j = (size_t) position;
        const auto fraction = position - (float) j;
        table[i] = (1.0f - fraction) * points[j] + fraction * points[j + 1];
    }

    return table;
}

bool Randomiser::mayGetRandomLink (const juce::String& parameterID)
{
    for (const auto* prefix : kUnlinkedPrefixes)
        if (parameterID.startsWith (prefix))
            return false;

    for (const auto* part : kUnlinkedParts)
        if (parameterID.contains (part))
            return false;

    for (const auto* id : kUnlinkedIds)
        if (parameterID == id)
            return false;

    return true;
}

void TovalinderAudioProcessor::randomizeTrack (int trackIndex)
{
    juce::Random random;
    randomizeTrack (trackIndex, random);
}

void TovalinderAudioProcessor::randomizeTrack (int trackIndex, juce::Random& random)
{
    if (trackIndex < 0 || trackIndex >= kNumTracks)
        return;

    const auto number = trackIndex + 1;
    const auto set = [this, number] (const char* prefix, float normalised) { setNormalised (*this, trackParameterId (prefix, number), normalised); };
    const auto setRealValue = [this, number] (const char* prefix, float value) { setReal (*this, trackParameterId (prefix, number), value); };
    const auto& config = randomizeConfig;

    // The divider is reset on every call, whichever categories are enabled.
    set ("DIVIDER_", 0.0f);

    if (config.rndPitch)
    {
        set ("PITCH_", random.nextFloat());
        // STRETCH_ is set in real units, from 0.25 to 2.0.
        setRealValue ("STRETCH_", 0.25f + 1.75f * random.nextFloat());
    }

    if (config.rndFilter)
    {
        set ("FILT_", random.nextFloat());
        set ("RES_", 0.7f * random.nextFloat());
    }

    if (config.rndPan)
    {
        setRealValue ("PAN_", 2.0f * random.nextFloat() - 1.0f);
        set ("WIDTH_", random.nextFloat());
    }

    if (config.rndReverse)
        set ("REV_", onOff (random.nextFloat() > kToggleOnAbove));

    if (config.rndStutter)
    {
        set ("STUTTER_", onOff (random.nextFloat() > kToggleOnAbove));
        set ("STUTTER_RATE_", 0.4f * random.nextFloat());
        set ("STUTTER_POS_", random.nextFloat());
        set ("STUTTER_SIZE_", 0.01f + 0.49f * random.nextFloat());
        set ("STUTTER_SPREAD_", random.nextFloat());
    }

    if (config.rndDistortion)
    {
        const auto type = random.nextInt (kNumDistortionTypes);
        // Type index 0..3 maps to normalised 0, 1/3, 2/3 and 1; the bitcrush type gets at most
        // half the amount.
        set ("DIST_TYPE_", (float) type / (float) (kNumDistortionTypes - 1));

        const auto amount = random.nextFloat();
        set ("DIST_AMOUNT_", type == kBitcrushType ? 0.5f * amount : amount);
    }

    if (config.rndAmbient)
    {
        set ("FLUX_", random.nextFloat());
        set ("AURA_", 0.8f * random.nextFloat());
    }

    if (config.rndLoopWindow)
    {
        set ("LOOP_START_", random.nextFloat());
        set ("LOOP_LENGTH_", random.nextFloat());
        set ("PLAY_OFFSET_", random.nextFloat());
        set ("LOOP_GRID_", random.nextFloat());

        const auto mode = random.nextFloat();
        set ("PLAY_MODE_", mode > kAltFullAbove ? 1.0f : (mode > kAltDropAbove ? kAltDropNormalised : 0.0f));
    }
}

void TovalinderAudioProcessor::randomizeAll()
{
    for (int track = 0; track < kNumTracks; ++track)
    {
        randomizeTrack (track);

        // Each track draws from its own generator; the pattern shuffle then uses the slice
        // division that the track's parameter holds after the write.
        if (randomizeConfig.rndSlice)
            tracks[(size_t) track].shufflePattern ((int) trackValue (track, TrackParameter::sliceDiv));
    }

    snapSmoothersPending = true;
}

void TovalinderAudioProcessor::randomizeLfos()
{
    juce::Random random;
    randomizeLfos (random);
}

void TovalinderAudioProcessor::randomizeLfos (juce::Random& random)
{
    for (int lfo = 0; lfo < kNumLfos; ++lfo)
    {
        const auto number = lfo + 1;
        setNormalised (*this, lfoParameterId (number, "_RATE"), random.nextFloat());
        setNormalised (*this, lfoParameterId (number, "_SYNC"), onOff (random.nextBool()));
        // Division index 0..kMaxDivision is normalised by dividing by kMaxDivision.
        setNormalised (*this, lfoParameterId (number, "_DIV"), (float) random.nextInt (kNumLfoDivisions) / (float) (kNumLfoDivisions - 1));

        const auto drawId = lfoParameterId (number, "_DRAW");
        setNormalised (*this, drawId, 1.0f);

        // The table is drawn from this call's own generator, never the LFO's, which the audio
        // thread advances.
        if (! isParameterLocked (drawId))
            lfoBank[lfo].setTable (Randomiser::drawLfoTable (random));
    }

    // Clearing and relinking happen under one lock, so code taking the same lock never sees the
    // table half rebuilt.
    const juce::ScopedLock lock (modulation.modulationLock);

    // Locked parameters lose their links too: only new links respect the locks.
    for (const auto& entry : modulation.paramIndexMap)
        modulation.clearModulation (entry.first);

    for (const auto& entry : modulation.paramIndexMap)
    {
        const auto& id = entry.first;

        if (isParameterLocked (id) || ! Randomiser::mayGetRandomLink (id))
            continue;

        // Each eligible parameter is linked, with probability kLinkChance, to one randomly chosen
        // LFO at a depth in -1..1.
        if (random.nextFloat() < Randomiser::kLinkChance)
        {
            const auto lfo = random.nextInt (kNumLfos);
            const auto depth = 2.0f * random.nextFloat() - 1.0f;
            modulation.setModulationLink (id, lfo, depth);
        }
    }
}

// An index outside 0..kNumTracks - 1 does nothing, here and in randomizeRows.
void TovalinderAudioProcessor::randomizePattern (int trackIndex)
{
    if (juce::isPositiveAndBelow (trackIndex, kNumTracks))
        tracks[(size_t) trackIndex].shufflePattern ((int) trackValue (trackIndex, TrackParameter::sliceDiv));
}

void TovalinderAudioProcessor::randomizeRows (int trackIndex)
{
    if (juce::isPositiveAndBelow (trackIndex, kNumTracks))
        tracks[(size_t) trackIndex].randomizeAllRows();
}
