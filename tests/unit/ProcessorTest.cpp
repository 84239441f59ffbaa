#include "processor/TovalinderAudioProcessor.h"
#include "engine/Saturation.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
void writeSettings (const TemporaryHome& home, const juce::StringPairArray& values)
{
    juce::XmlElement root ("PROPERTIES");

    for (const auto& key : values.getAllKeys())
    {
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", key);
        value->setAttribute ("val", values[key]);
    }

    home.settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (home.settingsFile()));
}

std::unique_ptr<juce::XmlElement> readSettings (const juce::File& file)
{
    return juce::XmlDocument::parse (file);
}

juce::String settingValue (const juce::File& file, const juce::String& key)
{
    if (auto xml = readSettings (file))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");

    return {};
}

void setParameter (TovalinderAudioProcessor& processor, const juce::String& id, float normalised)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

void fillWithRamp (juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, (float) (channel + 1) * 0.001f * (float) (i % 997));
}
} // namespace

TEST (UserSettings, FreshHomeGetsTheDefaultsAndTheDefaultPresetFolder)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;

    EXPECT_EQ (processor.themeIndex, 0);
    EXPECT_FLOAT_EQ (processor.guiScale, 1.25f);
    EXPECT_TRUE (home.defaultPresetFolder().isDirectory());
    EXPECT_EQ (processor.getPresetFolder(), home.defaultPresetFolder());
    EXPECT_TRUE (processor.getPresetFiles().empty());

    // The folder is written back and saved at once, not after the settings' delay.
    ASSERT_TRUE (home.settingsFile().existsAsFile());
    EXPECT_EQ (settingValue (home.settingsFile(), "PresetFolder"), home.defaultPresetFolder().getFullPathName());
}

TEST (UserSettings, StoredValuesAreReadAndAMissingStoredFolderIsNotCreated)
{
    TemporaryHome home;
    const auto missingFolder = home.folder.getChildFile ("gone/Presets");
    juce::StringPairArray stored;
    stored.set ("ThemeIndex", "2");
    stored.set ("guiScale", "0.8");
    stored.set ("PresetFolder", missingFolder.getFullPathName());
    writeSettings (home, stored);

    TovalinderAudioProcessor processor;

    EXPECT_EQ (processor.themeIndex, 2);
    EXPECT_FLOAT_EQ (processor.guiScale, 0.8f);
    EXPECT_EQ (processor.getPresetFolder(), missingFolder);
    EXPECT_FALSE (missingFolder.exists());
    EXPECT_FALSE (home.defaultPresetFolder().exists());
    EXPECT_TRUE (processor.getPresetFiles().empty());
    EXPECT_EQ (settingValue (home.settingsFile(), "PresetFolder"), missingFolder.getFullPathName());
}

TEST (UserSettings, SaveGuiSettingsWritesThemeAndScaleAtOnce)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;

    processor.themeIndex = 1;
    processor.guiScale = 1.5f;
    processor.saveGuiSettings();

    EXPECT_EQ (settingValue (home.settingsFile(), "ThemeIndex"), "1");
    EXPECT_DOUBLE_EQ (settingValue (home.settingsFile(), "guiScale").getDoubleValue(), 1.5);
}

TEST (PresetFolder, ListsOnlyPresetFilesInNaturalOrderIgnoringCase)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    const auto folder = home.folder.getChildFile ("MyPresets");
    folder.createDirectory();

    for (const auto* name : { "Preset 10.marrowd", "preset 2.marrowd", "Preset 1.marrowd", "notes.txt" })
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile ("Sub.marrowd").createDirectory();

    processor.currentPresetIndex = 3;
    processor.setPresetFolder (folder);

    juce::StringArray names;
    for (const auto& file : processor.getPresetFiles())
        names.add (file.getFileName());

    EXPECT_EQ (names, juce::StringArray ({ "Preset 1.marrowd", "preset 2.marrowd", "Preset 10.marrowd" }));
    EXPECT_EQ (processor.currentPresetIndex, -1);
    EXPECT_EQ (settingValue (home.settingsFile(), "PresetFolder"), folder.getFullPathName());
}

TEST (BusLayout, DeclaresTheInputsAndOutputsHostsSee)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 9);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_TRUE (processor.getBus (true, 1)->isEnabledByDefault());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    for (int track = 1; track <= 8; ++track)
    {
        const auto* bus = processor.getBus (false, track);
        EXPECT_EQ (bus->getName(), "Track " + juce::String (track) + " Out");
        EXPECT_FALSE (bus->isEnabledByDefault());
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
}

TEST (BusLayout, AcceptsAndRefusesLayouts)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto off = juce::AudioChannelSet::disabled();

    struct Case
    {
        const char* name;
        juce::AudioChannelSet mainIn, sidechain, mainOut, trackOut;
        bool accepted;
    };

    const Case cases[] = {
        { "all stereo", stereo, stereo, stereo, stereo, true },
        { "track outputs off", stereo, stereo, stereo, off, true },
        { "mono sidechain", stereo, mono, stereo, off, true },
        { "sidechain off", stereo, off, stereo, off, true },
        { "mono main input", mono, stereo, stereo, off, false },
        { "mono main output", stereo, stereo, mono, off, false },
        { "main output off", stereo, stereo, off, off, false },
        { "main input off", off, stereo, stereo, off, false },
        { "mono track output", stereo, stereo, stereo, mono, false },
        { "5.1 sidechain", stereo, juce::AudioChannelSet::create5point1(), stereo, off, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.mainIn);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.mainOut);

        for (int track = 1; track <= 8; ++track)
            layout.outputBuses.add (track == 5 ? c.trackOut : off);

        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (Processor, IdentityAndPrograms)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Marrowind V5.0 Bricktally");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Quillmere");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getParameters().size(), kNumParameters);
}

TEST (Processor, BlockBeforePreparationLeavesTheBufferUntouched)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
    fillWithRamp (buffer);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i)) << "channel " << channel;
}

// Work buffers hold at least 8,192 samples whatever block size the host announced, and as many
// as it announced when that is more: blocks up to that size run without allocating.
TEST (Processor, LongAndEmptyBlocksRunWithoutAllocatingAndTrackOutputsStaySilent)
{
    TemporaryHome home;

    struct Case
    {
        int preparedBlock, processedBlock;
    };

    for (const auto& c : { Case { 512, 8192 }, Case { 16384, 16384 }, Case { 64, 1 }, Case { 64, 0 } })
    {
        TovalinderAudioProcessor processor;
        processor.enableAllBuses();
        processor.prepareToPlay (48000.0, c.preparedBlock);

        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), c.processedBlock);
        fillWithRamp (buffer);
        juce::MidiBuffer midi;

        const auto heapCalls = heapCallsDuring ([&] { processor.processBlock (buffer, midi); });

        EXPECT_EQ (heapCalls, 0u) << "prepared " << c.preparedBlock << ", block " << c.processedBlock;

        for (int i = 0; i < c.processedBlock; ++i)
            for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
                ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << "channel " << channel;
    }
}

// With every master control at rest the main output is the input through the DJ filter's input
// gain (1 / 0.707^0.35 at the lowest resonance) and padeTanh, delayed by 5 ms on the flutter line,
// DC-blocked at 35 Hz, and through the framework's limiter, whose first stage adds a fixed
// make-up gain of 7.5/40 decades to signals below its -10 dB knee.
TEST (Processor, MasterChainAtRestDelaysTheInputByFiveMilliseconds)
{
    TemporaryHome home;
    const auto djInputGain = 1.0f / std::pow (0.707f, 0.35f);
    const auto limiterMakeUp = std::pow (10.0f, 7.5f / 40.0f);

    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (rate, 512);

        // 5 ms in whole samples: the latency the host is told.
        const auto delay = processor.getLatencySamples();
        ASSERT_EQ (delay, (int) roundHalfAway (0.005 * rate)) << rate << " Hz";
        const auto input = [rate] (double n) { return 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / rate); };
        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        auto largestError = 0.0f;

        for (int block = 0; block < 40; ++block)
        {
            for (int i = 0; i < 512; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, input (block * 512 + i));

            processor.processBlock (buffer, midi);

            // After the DC blocker has settled, the output follows the delayed input.
            if (block >= 20)
                for (int i = 0; i < 512; ++i)
                    largestError = std::max (largestError, std::abs (buffer.getSample (0, i)
                                                                     - limiterMakeUp * padeTanh (djInputGain * input (block * 512 + i - delay))));
        }

        // The DC blocker and the DJ filter turn the phase a little; one sample of lag would be 0.02.
        EXPECT_LT (largestError, 0.012f) << rate << " Hz";
    }
}

// The flutter line delays the master by 5 ms in whole samples, half a sample rounded up; the morph
// adds its 1,024 while it is on. Unprepared, the plug-in passes its input through untouched.
TEST (Latency, FollowsTheRateAndMorphEnable)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 0);

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 221);

    setParameter (processor, "MORPH_ENABLE", 1.0f);
    EXPECT_EQ (processor.getLatencySamples(), 221 + 1024);

    processor.prepareToPlay (96000.0, 64);
    EXPECT_EQ (processor.getLatencySamples(), 480 + 1024);

    setParameter (processor, "MORPH_ENABLE", 0.0f);
    EXPECT_EQ (processor.getLatencySamples(), 480);

    processor.prepareToPlay (22050.0, 64);
    EXPECT_EQ (processor.getLatencySamples(), 110);
}

namespace
{
// Peak position of |signal| in [from, to).
size_t peakIndex (const std::vector<float>& signal, size_t from, size_t to)
{
    auto best = from;
    for (auto i = from; i < to; ++i)
        if (std::abs (signal[i]) > std::abs (signal[best]))
            best = i;
    return best;
}

// The lag in [0, maxLag) at which `delayed` best matches reference[from, from + count) (the
// largest cross-correlation): a click smeared by filters still has one best alignment.
size_t bestLag (const std::vector<float>& reference, const std::vector<float>& delayed, size_t from, size_t count, size_t maxLag)
{
    auto best = (size_t) 0;
    auto bestSum = -std::numeric_limits<double>::max();

    for (size_t lag = 0; lag < maxLag; ++lag)
    {
        auto sum = 0.0;
        for (auto i = from; i < from + count; ++i)
            sum += (double) reference[i] * (double) delayed[i + lag];

        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }

    return best;
}
} // namespace

// A click goes in and comes out on the main output exactly the reported latency later: from the
// input, and from a playing track (whose own output bus shows when it played the click) routed
// straight to the mix or, with the morph on, through Bus A.
TEST (Latency, AClickComesOutExactlyTheReportedLatencyLater)
{
    TemporaryHome home;

    struct Case
    {
        double rate;
        bool morph;
    };

    for (const auto& c : { Case { 44100.0, false }, Case { 48000.0, false }, Case { 96000.0, false },
                           Case { 44100.0, true }, Case { 48000.0, true }, Case { 96000.0, true } })
    {
        TovalinderAudioProcessor processor;
        processor.enableAllBuses();
        processor.prepareToPlay (c.rate, 512);
        setParameter (processor, "MORPH_ENABLE", c.morph ? 1.0f : 0.0f);
        setParameter (processor, "MORPH_ASSIGN_1", c.morph ? 0.5f : 0.0f); // Bus A or Direct
        const auto latency = (size_t) processor.getLatencySamples();

        constexpr int loopLength = 6000;
        constexpr int clickInLoop = 1500;
        juce::AudioBuffer<float> loop (2, loopLength);
        loop.clear();
        loop.setSample (0, clickInLoop, 0.5f);
        loop.setSample (1, clickInLoop, 0.5f);
        processor.tracks[0].installBuffer (loop);

        constexpr int blocks = 80;
        const size_t inputClick = 20000;
        std::vector<float> main, trackOut;
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();

            if (const auto at = (int) inputClick - block * 512; ! c.morph && at >= 0 && at < 512)
                buffer.setSample (0, at, 0.5f);

            processor.processBlock (buffer, midi);
            main.insert (main.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            trackOut.insert (trackOut.end(), buffer.getReadPointer (2), buffer.getReadPointer (2) + 512);
        }

        const auto name = juce::String (c.rate) + " Hz, morph " + (c.morph ? "on" : "off");

        // The track's click well after its fade-in, and where the main output best matches it.
        const auto played = peakIndex (trackOut, 24000, 24000 + loopLength);
        ASSERT_GT (std::abs (trackOut[played]), 0.1f) << name;
        EXPECT_EQ (bestLag (trackOut, main, played - 100, 200, 3000), latency) << name;

        if (! c.morph)
        {
            EXPECT_EQ (peakIndex (main, inputClick - 100, inputClick + 2000), inputClick + latency) << name << ", input";
        }
    }
}

namespace
{
struct LatencyChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }

    int latencyChanges = 0;
};
} // namespace

TEST (Latency, SettingTheSameValueDoesNotTellTheHost)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    LatencyChangeCounter counter;
    processor.addListener (&counter);

    setParameter (processor, "MORPH_ENABLE", 1.0f);
    setParameter (processor, "MORPH_ENABLE", 1.0f);
    setParameter (processor, "MORPH_ENABLE", 0.0f);

    processor.removeListener (&counter);
    EXPECT_EQ (counter.latencyChanges, 2);
}

TEST (HostState, RestoresParametersAndTheLatencyTheyImply)
{
    TemporaryHome home;
    juce::MemoryBlock chunk;

    {
        TovalinderAudioProcessor source;
        setParameter (source, "MORPH_ENABLE", 1.0f);
        setParameter (source, "VOL_3", 0.25f);
        setParameter (source, "LFO2_SHAPE", source.apvts.getParameter ("LFO2_SHAPE")->convertTo0to1 (3.0f));
        source.getStateInformation (chunk);
    }

    TovalinderAudioProcessor restored;
    restored.prepareToPlay (48000.0, 256);
    ASSERT_EQ (restored.getLatencySamples(), 240);

    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue ("VOL_3")->load(), 0.25f);
    EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue ("LFO2_SHAPE")->load(), 3.0f);
    EXPECT_EQ (restored.getLatencySamples(), 240 + 1024);
}

TEST (HostState, CorruptChunksChangeNothing)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    setParameter (processor, "VOL_1", 0.5f);

    juce::MemoryBlock valid;
    processor.getStateInformation (valid);

    juce::Random random (7);
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    const juce::MemoryBlock cases[] = {
        {},
        juce::MemoryBlock ("MARROWIND", 9),
        juce::MemoryBlock ("MARROWIND_DAW_V1", 17),
        juce::MemoryBlock (valid.getData(), valid.getSize() / 2),
        noise,
    };

    for (const auto& chunk : cases)
    {
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("VOL_1")->load(), 0.5f) << "chunk of " << chunk.getSize() << " bytes";
    }
}

TEST (AllocationCounter, SeesNewAndMallocOnThisThreadOnly)
{
    if (! ScopedAllocationCount::countsNew())
        GTEST_SKIP() << "the sanitizer owns operator new and malloc, whose calls are not counted";

    std::atomic<bool> go { false };
    std::thread other ([&go]
    {
        while (! go.load())
            std::this_thread::yield();

        delete new std::vector<int> (100);
    });

    std::size_t allocations = 0, deallocations = 0;

    {
        ScopedAllocationCount count;

        auto* volatile created = new std::vector<int> (10);
        delete created;

        if (ScopedAllocationCount::countsMalloc())
        {
            void* volatile block = std::malloc (16);
            std::free (block);
        }

        go = true;
        other.join();

        allocations = count.allocations();
        deallocations = count.deallocations();
    }

    const auto expected = ScopedAllocationCount::countsMalloc() ? 3u : 2u;
    EXPECT_EQ (allocations, expected);
    EXPECT_EQ (deallocations, expected);
}

TEST (Processor, RetiredLoopBuffersAreFreedOneTimerTickAfterTheyAreCollected)
{
    if (! ScopedAllocationCount::countsNew())
        GTEST_SKIP() << "the sanitizer owns operator delete, whose calls are not counted";

    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (1000.0, 512);

    // The audio thread takes the loaded loop over and retires the buffer it replaces.
    auto& track = processor.tracks[0];
    juce::AudioBuffer<float> loop (2, 100);
    loop.clear();
    track.installBuffer (loop);
    juce::AudioBuffer<float> input (2, 16), output (2, 16);
    input.clear();
    track.process (input, output, 16, {});

    const auto deallocationsOfNextTick = [&processor]
    {
        ScopedAllocationCount count;
        processor.runHousekeeping();
        return count.deallocations();
    };

    EXPECT_EQ (deallocationsOfNextTick(), 0u) << "collected: still alive";
    // The buffer object; its audio is mapped memory, given back with it.
    EXPECT_GE (deallocationsOfNextTick(), 1u) << "released";
    EXPECT_EQ (deallocationsOfNextTick(), 0u) << "nothing left";
}

namespace
{
// Half a second of a quiet sine at 48 kHz, the same on both channels.
juce::AudioBuffer<float> halfSecondSineLoop()
{
    juce::AudioBuffer<float> loop (2, 24000);
    for (int i = 0; i < loop.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, i, 0.5f * std::sin (0.01f * (float) i));
    return loop;
}
} // namespace

// A host changes the layout while the plug-in stands prepared: the next blocks write each track
// where its output bus lies now. Track 2 plays alone; every output channel but the main pair and
// its bus's stays silent.
TEST (BusLayout, TrackOutputsFollowALayoutChangedAfterPreparation)
{
    TemporaryHome home;

    struct Case
    {
        const char* name;
        bool allOnBeforePreparing;
        std::vector<int> busesOnAfterwards; // output buses, 1 for track 1
    };

    const Case cases[] = {
        { "track 1's output switched off", true, { 2, 3, 4, 5, 6, 7, 8 } },
        { "track outputs switched on", false, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "only track 2's switched on", false, { 2 } },
    };

    for (const auto& c : cases)
    {
        TovalinderAudioProcessor processor;

        if (c.allOnBeforePreparing)
            processor.enableAllBuses();

        processor.prepareToPlay (48000.0, 512);

        for (int bus = 1; bus <= 8; ++bus)
            processor.getBus (false, bus)->enable (std::find (c.busesOnAfterwards.begin(), c.busesOnAfterwards.end(), bus)
                                                   != c.busesOnAfterwards.end());

        processor.activeTrackCount = 2;
        processor.tracks[1].installBuffer (halfSecondSineLoop());

        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        const auto trackTwoFirst = processor.getChannelIndexInProcessBlockBuffer (false, 2, 0);

        for (int channel = 2; channel < processor.getTotalNumOutputChannels(); ++channel)
        {
            const auto heard = buffer.getMagnitude (channel, 0, 512) > 0.01f;
            EXPECT_EQ (heard, channel == trackTwoFirst || channel == trackTwoFirst + 1) << c.name << ", channel " << channel;
        }
    }
}

// Eight tracks looping, each modulated by its own LFO on pitch, filter, pan and window, through
// the whole block driver.
TEST (Processor, EightModulatedLoopingTracksProcessWithoutTouchingTheHeap)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (48000.0, 512);
    processor.activeTrackCount = 8;

    const auto loop = halfSecondSineLoop();

    for (int track = 0; track < 8; ++track)
    {
        const auto n = juce::String (track + 1);
        processor.tracks[(size_t) track].installBuffer (loop);
        setParameter (processor, "LFO" + n + "_RATE", 0.6f);
        setParameter (processor, "LFO" + n + "_SHAPE", processor.apvts.getParameter ("LFO" + n + "_SHAPE")->convertTo0to1 ((float) (track % 7)));

        for (const auto* prefix : { "PITCH_", "FILT_", "PAN_", "LOOP_START_", "STRETCH_" })
            processor.setModulationLink (prefix + n, track, 0.2f);
    }

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    std::size_t heapCalls = 0;

    for (int block = 0; block < 200; ++block)
    {
        fillWithRamp (buffer);

        // Presses of track 1's record button on the way: record, close, overdub, stop overdub.
        if (block % 40 == 10)
            setParameter (processor, "TRIG_1", block % 80 == 10 ? 1.0f : 0.0f);

        heapCalls += heapCallsDuring ([&] { processor.processBlock (buffer, midi); });
    }

    EXPECT_EQ (heapCalls, 0u);

    // Every track plays: the main output carries the mix.
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.01f);
}

// Eight tracks, one playing until it is cleared: from then on every track output carries
// nothing, the cleared track's meter reads 0, and an empty track whose record button is pressed
// records from the next block.
TEST (Processor, EmptyTracksLeaveTheirOutputsClearAndStillRecordFromTheNextBlock)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (48000.0, 512);
    processor.activeTrackCount = 8;

    const auto loop = halfSecondSineLoop();

    processor.tracks[0].installBuffer (loop);

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    const auto runBlock = [&]
    {
        fillWithRamp (buffer);
        processor.processBlock (buffer, midi);
    };

    for (int block = 0; block < 20; ++block)
        runBlock();

    ASSERT_GT (buffer.getMagnitude (2, 0, 512), 0.01f) << "track 1 plays";
    processor.tracks[0].clearRequested = true;

    for (int block = 0; block < 10; ++block)
    {
        runBlock();

        EXPECT_EQ (processor.tracks[0].outputLevel.load(), 0.0f) << "block " << block;

        for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
            ASSERT_EQ (buffer.getMagnitude (channel, 0, 512), 0.0f) << "block " << block << ", channel " << channel;
    }

    setParameter (processor, "TRIG_2", 1.0f);
    runBlock();

    EXPECT_EQ (processor.tracks[1].getState(), LoopTrack::recording);
    EXPECT_EQ (processor.tracks[1].getRecordedSamples(), 512);
}

// LFO 1 at 2 Hz linked to track 1's pan with full depth swings the track from one side to the
// other and back twice a second.
TEST (Processor, AnLfoLinkedToPanMovesItAtTheLfoRate)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (48000.0, 480);

    juce::AudioBuffer<float> loop (2, 48000);
    for (int n = 0; n < 48000; ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) n / 48000.0f));

    processor.tracks[0].installBuffer (loop);
    setParameter (processor, "LFO1_RATE", processor.apvts.getParameter ("LFO1_RATE")->convertTo0to1 (2.0f));
    processor.setModulationLink ("PAN_1", 0, 1.0f);

    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 480);
    juce::MidiBuffer midi;
    std::vector<float> balance; // right minus left level of "Track 1 Out", one value per 10 ms block

    for (int block = 0; block < 300; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        balance.push_back (buffer.getRMSLevel (3, 0, 480) - buffer.getRMSLevel (2, 0, 480));
    }

    // Sign changes of the balance after the fade-in: two per LFO cycle, four a second.
    auto crossings = 0;
    for (size_t k = 51; k < balance.size(); ++k)
        crossings += (balance[k - 1] < 0.0f) != (balance[k] < 0.0f) ? 1 : 0;

    EXPECT_NEAR (crossings, 10, 1) << "2.5 s at 2 Hz";
    EXPECT_GT (*std::max_element (balance.begin() + 50, balance.end()), 0.1f) << "reaches the right";
    EXPECT_LT (*std::min_element (balance.begin() + 50, balance.end()), -0.1f) << "reaches the left";
}

// LOOP_GRID_ and DIVIDER_ move by whole steps under an LFO: raw + steps x the modulation sum,
// rounded with halves away from zero. LFO 1 is a square at +1 for its first half second.
TEST (Processor, ModulatedGridAndDividerRoundHalvesAwayFromZero)
{
    TemporaryHome home;

    struct Case
    {
        const char* id;
        float raw, depth;
        int expected;
    };

    const Case cases[] = {
        { "LOOP_GRID_1", 0.0f, 0.1f, 1 },  // 0.5
        { "LOOP_GRID_1", 1.0f, 0.1f, 2 },  // 1.5
        { "LOOP_GRID_1", 2.0f, 0.1f, 3 },  // 2.5
        { "LOOP_GRID_1", 4.0f, 0.1f, 5 },  // 4.5
        { "LOOP_GRID_1", 5.0f, 0.3f, 5 },  // clamped to 5
        { "LOOP_GRID_1", 1.0f, -0.3f, 0 }, // clamped to 0
        { "DIVIDER_1", 1.0f, 0.25f, 3 },   // 2.5
        { "DIVIDER_1", 3.0f, 0.25f, 5 },   // 4.5
        { "DIVIDER_1", 2.0f, 0.25f, 4 },   // 3.5
        { "DIVIDER_1", 6.0f, -0.25f, 5 },  // 4.5
    };

    for (const auto& c : cases)
    {
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        auto* parameter = processor.apvts.getParameter (c.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.raw));
        setParameter (processor, "LFO1_SHAPE", processor.apvts.getParameter ("LFO1_SHAPE")->convertTo0to1 (3.0f));
        processor.setModulationLink (c.id, 0, c.depth);

        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;

        // The first block takes the LFO's output as it stood before it ran.
        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        const auto& track = processor.tracks[0];
        const auto taken = juce::String (c.id).startsWith ("DIVIDER_") ? track.dividerSetting : track.pendingWindow.grid;
        EXPECT_EQ (taken, c.expected) << c.id << " at " << c.raw << " with depth " << c.depth;
    }
}

// Modulation rows that make MASTER_PITCH and DIVIDER_1 NaN (infinite depths of both signs, as a
// state file might hold) leave the master speed where it was and the divider at its raw value;
// once the rows are cleared a new master pitch is taken as usual.
TEST (Processor, ANonFiniteModulatedValueKeepsTheMasterSpeedAndTheDividerSane)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "MASTER_STOP_TIME", 0.0f); // the master speed follows within a few blocks
    setParameter (processor, "MASTER_PITCH_QUANT", 0.0f); // it glides: a NaN in the glide would stay

    juce::AudioBuffer<float> loop (2, 24000);
    for (int n = 0; n < loop.getNumSamples(); ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, 0.3f * std::sin (0.05f * (float) n));
    processor.tracks[0].installBuffer (loop);

    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int count)
    {
        for (int block = 0; block < count; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    };

    setParameter (processor, "DIVIDER_1", processor.apvts.getParameter ("DIVIDER_1")->convertTo0to1 (2.0f));
    runBlocks (10);

    const auto setDepths = [&processor] (float depth)
    {
        for (const auto* id : { "MASTER_PITCH", "DIVIDER_1" })
        {
            const auto row = processor.getParameterIndex (id);
            processor.modulation.setDepth (row, 0, depth);
            processor.modulation.setDepth (row, 1, -depth);
        }
    };

    setDepths (std::numeric_limits<float>::infinity());
    runBlocks (20);

    const auto& track = processor.tracks[0];
    EXPECT_EQ (track.speed, 1.0);
    EXPECT_EQ (track.dividerSetting, 2);
    EXPECT_TRUE (std::isfinite (track.getPlayPosition()));

    setDepths (0.0f);
    setParameter (processor, "MASTER_PITCH", processor.apvts.getParameter ("MASTER_PITCH")->convertTo0to1 (2.0f));
    runBlocks (40);

    EXPECT_NEAR (track.speed, 2.0, 1.0e-3);
    EXPECT_TRUE (std::isfinite (track.getPlayPosition()));
    EXPECT_GT (buffer.getRMSLevel (0, 0, 512), 0.05f) << "the track is heard";
}

TEST (Processor, ABlockLongerThanAnnouncedRunsInPartsWithoutAllocating)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 20000);
    fillWithRamp (buffer);
    juce::MidiBuffer midi;
    const auto heapCalls = heapCallsDuring ([&] { processor.processBlock (buffer, midi); });

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (buffer.getMagnitude (0, 19000, 1000), 0.0f) << "the last part was processed too";

    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        EXPECT_EQ (buffer.getMagnitude (channel, 0, 20000), 0.0f) << "channel " << channel;
}

TEST (Processor, ARateOfZeroFromTheHostStillGivesAWorkingPlugin)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (0.0, 512);

    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        fillWithRamp (buffer);
        processor.processBlock (buffer, midi);
    }

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
}
