#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

constexpr int kNumTracks = 8;
constexpr int kNumLfos = 8;
constexpr int kNumGlobalParameters = 59;
constexpr int kParametersPerLfo = 6;
constexpr int kParametersPerTrack = 40;
constexpr int kNumParameters = 427;

// The first 40 global parameters: settings rather than triggers, read by the audio thread.
constexpr int kNumGlobalSettings = 40;

// Index into kGlobalSettingIds, in creation order.
enum class GlobalSetting
{
    dryVol, reverb, masterFilt, masterRes, masterTube, delayTime, delayFdbk, delayMix, delayType,
    masterPitch, masterPitchQuant, masterStop, sync, syncPitch, syncLoop, syncRnd, syncSnap,
    recThresh, syncMode, masterStopTime, masterFlutter, masterFlutterRate, scThresh, scDepth,
    scRelease, textureType, textureAmount, texturePitch, recFade, playFade, masterResample,
    morphBalance, morphBlur, morphContrast, morphEnable, morphX, morphY, midiMode, snapshotGlide,
    snapshotMorph
};

// Index into kTrackParameterPrefixes, in creation order.
enum class TrackParameter
{
    trig, rev, stop, stutter, pitchQuant, clear, harm, pan, width, vol, pitch, filt, res, stretch,
    send, delaySend, stopTime, stutterRate, stutterPos, stutterSize, stutterSpread, flux, aura,
    sliceDiv, sliceDecay, sliceShift, divider, dividerSmooth, distType, distAmount, mute, solo,
    scFeed, morphAssign, rndTrk, loopStart, loopLength, playOffset, loopGrid, playMode
};

extern const std::array<const char*, kNumGlobalSettings> kGlobalSettingIds;

// In creation order: prefix j of track n is parameter kNumGlobalParameters
// + kNumLfos * kParametersPerLfo + kParametersPerTrack * (n - 1) + j.
extern const std::array<const char*, kParametersPerTrack> kTrackParameterPrefixes;

// In creation order: suffix j of LFO n is parameter kNumGlobalParameters
// + kParametersPerLfo * (n - 1) + j.
extern const std::array<const char*, kParametersPerLfo> kLfoParameterSuffixes;

// trackNumber counts from 1: ("LOOP_START_", 3) gives "LOOP_START_3".
juce::String trackParameterId (const char* prefix, int trackNumber);

// lfoNumber counts from 1: (2, "_SHAPE") gives "LFO2_SHAPE".
juce::String lfoParameterId (int lfoNumber, const char* suffix);

// The creation order is the order the host lists the parameters in and each
// parameter's row in the modulation table. Hosts identify a parameter by a hash
// of its ID text, so saved projects depend on every ID keeping its spelling.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
