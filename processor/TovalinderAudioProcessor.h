#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/DcBlocker.h"
#include "engine/LoopTrack.h"
#include "engine/OnePoleSmoother.h"
#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <vector>

class TovalinderAudioProcessor : public juce::AudioProcessor,
                                 private juce::Timer,
                                 private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int kMinWorkBufferSamples = 8192;
    static constexpr int kInputHistoryPoints = 1722;
    static constexpr int kMorphLatencySamples = 1024;
    static constexpr int kTimerHz = 30;
    static constexpr int kDefaultActiveTracks = 4;

    TovalinderAudioProcessor();
    ~TovalinderAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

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

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void saveGuiSettings();

    // One tick of the 30 Hz housekeeping on the message thread: releases the loop buffers
    // collected on the previous tick, collects the ones the tracks retired since, and applies a
    // latency change that was asked for off the message thread.
    void runHousekeeping();
    void setPresetFolder (const juce::File& folder);

    const juce::File& getPresetFolder() const noexcept { return presetFolder; }
    const std::vector<juce::File>& getPresetFiles() const noexcept { return presetFiles; }
    juce::PropertiesFile* getUserSettings() { return appProperties.getUserSettings(); }

    int themeIndex = 0;
    float guiScale = 1.0f;
    int currentPresetIndex = -1;

    std::array<LoopTrack, kNumTracks> tracks;

    std::atomic<int> selectedTrack { 0 };
    std::atomic<int> activeTrackCount { kDefaultActiveTracks };

    std::atomic<float> masterOutputLevel { 0.0f };
    std::atomic<float> sidechainLevel { 0.0f };

    juce::AudioProcessorValueTreeState apvts;

private:
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void cacheParameterPointers();
    float globalValue (GlobalSetting setting) const noexcept { return globalValues[(size_t) setting]->load(); }
    void setUpUserSettings();
    static int latencyForMorphEnable (float morphEnable);
    void updateLatencyFromMorphEnable();
    void applyRequestedLatency();
    void silenceTrackOutputs (juce::AudioBuffer<float>& buffer);

    static BusesProperties createBuses();
    static juce::StringArray listenedParameterIds();

    std::atomic<bool> isLoadingState { false };

    juce::File presetFolder;
    std::vector<juce::File> presetFiles;

    std::vector<float> inputHistory = std::vector<float> ((size_t) kInputHistoryPoints, 0.0f);
    int inputHistoryWriteIndex = 0;

    // Raw values read by the audio thread, fetched once at construction so that no block ever
    // looks a parameter up by its ID.
    std::array<std::atomic<float>*, kNumGlobalSettings> globalValues {};
    std::array<std::array<std::atomic<float>*, kParametersPerTrack>, kNumTracks> trackValues {};

    // Latency that MORPH_ENABLE asks for. The listener can run on the audio thread (host
    // automation), where telling the host is not allowed; the timer applies it from there.
    // Written by the listener, prepareToPlay and setStateInformation; applied on the message
    // thread, or by prepareToPlay and setStateInformation on the host's thread.
    std::atomic<int> requestedLatency { 0 };

    juce::AudioBuffer<float> morphBusA, morphBusB;

    float sidechainEnvelope = 0.0f;
    double sidechainSampleRate = 44100.0;
    float sidechainAttack = 0.01f;
    float sidechainRelease = 0.01f;

    juce::AudioBuffer<float> retroRing;
    juce::AudioBuffer<float> feedBus, sidechainBus;
    juce::AudioBuffer<float> recordSource;
    juce::AudioBuffer<float> lfoBuffer;
    int retroWriteIndex = 0;

    bool isPrepared = false;

    juce::AudioFormatManager formatManager;

    juce::dsp::Reverb masterReverb;
    juce::dsp::Reverb::Parameters reverbParameters;
    juce::dsp::StateVariableTPTFilter<float> masterLowPass, masterHighPass;
    OnePoleSmoother masterFilterSmoother, masterResonanceSmoother, masterSpeedSmoother,
                    dryGainSmoother, reverbSmoother, flutterSmoother, tubeSmoother;
    juce::AudioBuffer<float> reverbBus, delayBus, trackOut, morphOut, delayReturn;
    juce::AudioBuffer<float> masterHistory;
    int masterHistoryWriteIndex = 0;
    double flutterPhase = 0.0;
    int reverbType = 1;
    juce::AudioBuffer<float> shimmerBuffer;
    juce::dsp::StateVariableTPTFilter<float> shimmerLowPass, shimmerHighPass;
    std::array<DcBlocker, 4> dcBlockers;
    juce::dsp::Limiter<float> masterLimiter;
    std::vector<float> duckGains;

    std::array<float, kNumTracks> lastTrigValues {};
    std::array<std::array<float, kNumTracks>, 7> previousTrackGains {};

    // Loop buffers the tracks retired, collected on one tick of the timer and released on the
    // next, so that a buffer the audio thread has just let go of is never freed under it.
    std::vector<ReferenceCountedBuffer::Ptr> retiredBuffers;

    juce::ApplicationProperties appProperties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovalinderAudioProcessor)
};
