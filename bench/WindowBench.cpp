#include "bench/BenchScenarios.h"
#include "tests/host/PluginHost.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

// What the open window costs the host's message thread, measured through a real window: the
// built bundle hosted as a host hosts it, its editor in a desktop window on the X display, and the
// message thread's loop running at real-time pace. Each sixtieth of a second the host plays a
// frame's audio through the plug-in and then runs its loop until the next frame is due; the
// plug-in's timer, the window's repaints, the peer's painting and the image's trip to the display
// all happen in that loop, as they do in a host. The audio's own time is not counted, and neither
// is the loop's own cost, measured first over the same frames with no window open.

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 400;
constexpr int kBlocksPerFrame = 2; // 800 samples: a sixtieth of a second
constexpr double kFramesPerSecond = 60.0;
constexpr int kWidth = 1380;
constexpr int kHeight = 1000;

struct SessionFile
{
    const char* name;
    float inputLevel; // a tone at the input when busy, so that the input monitor moves
};

juce::File sessionsFolder()
{
    const auto* folder = std::getenv ("QUILLMERE_WINDOW_SESSIONS");
    return juce::File::getCurrentWorkingDirectory().getChildFile (folder != nullptr ? folder : "window-sessions");
}

// A fresh HOME whose user settings ask for the GUI scale, for the life of a case.
class HomeAtScale
{
public:
    explicit HomeAtScale (float scale)
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        folder = juce::File::createTempFile ("quillmere-bench-home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

        juce::PropertiesFile::Options options;
        options.applicationName = "Quillmere";
        options.filenameSuffix = ".settings";
        options.folderName = "Wrenfold/Quillmere";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (options);
        settings.setValue ("guiScale", (double) scale);
        settings.save();
    }

    ~HomeAtScale()
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    HomeAtScale (const HomeAtScale&) = delete;
    HomeAtScale& operator= (const HomeAtScale&) = delete;

private:
    juce::File folder;
    juce::String previousHome;
};

// The host's side of a session: the loaded bundle in the saved session, fed a frame's audio at a
// time at real-time pace, its message loop run in between. Keeps the thread's CPU time apart for
// the audio and for everything else.
class HostedSession
{
public:
    HostedSession (const SessionFile& session, juce::String& error) : inputLevel (session.inputLevel)
    {
        host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlock, error);

        if (host == nullptr)
            return;

        juce::MemoryBlock state;

        if (! sessionsFolder().getChildFile (juce::String (session.name) + ".state").loadFileAsData (state))
        {
            error = "no saved session in " + sessionsFolder().getFullPathName();
            host.reset();
            return;
        }

        host->prepare (kSampleRate, kBlock);
        host->restoreState (PluginHost::hostStateWith (state));
        buffer = host->makeBuffer (kBlock);
    }

    bool isLoaded() const noexcept { return host != nullptr; }
    juce::AudioPluginInstance& plugin() { return host->plugin(); }

    // The message thread's CPU time outside the audio, in percent of one core, over `frames` frames.
    double runFrames (int frames)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = threadCpuSeconds();
        double audioSeconds = 0.0;

        for (int frame = 0; frame < frames; ++frame)
        {
            const auto audioStart = threadCpuSeconds();
            playOneFrame();
            audioSeconds += threadCpuSeconds() - audioStart;
            runLoopUntil (start + 1000.0 * (frame + 1) / kFramesPerSecond);
        }

        const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        return 100.0 * (threadCpuSeconds() - cpuStart - audioSeconds) / wallSeconds;
    }

    static void runLoopUntil (double deadlineMs)
    {
        for (auto now = juce::Time::getMillisecondCounterHiRes(); now < deadlineMs; now = juce::Time::getMillisecondCounterHiRes())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (std::max (1, (int) (deadlineMs - now)));
    }

private:
    void playOneFrame()
    {
        for (int block = 0; block < kBlocksPerFrame; ++block)
        {
            buffer.clear();

            for (int k = 0; k < kBlock; ++k, phase += 0.031)
                for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
                    buffer.setSample (channel, k, inputLevel * (float) std::sin (phase));

            host->process (buffer);
        }
    }

    std::unique_ptr<PluginHost> host;
    juce::AudioBuffer<float> buffer;
    float inputLevel;
    double phase = 0.0;
};

// The message thread's share of a core with the window open on the session, less the loop's own
// share over as many frames with no window. The window settles for half a second before the
// measured frames: opening it paints everything once.
void openWindow (benchmark::State& state, SessionFile file, float scale)
{
    const HomeAtScale home (scale);
    juce::String error;
    HostedSession session (file, error);

    if (! session.isLoaded())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    constexpr int kFrames = 240;
    constexpr int kSettlingFrames = 30;
    const auto loopPercent = session.runFrames (kFrames);

    std::unique_ptr<juce::AudioProcessorEditor> window (session.plugin().createEditorIfNeeded());

    if (window == nullptr)
    {
        state.SkipWithError ("the plug-in made no window");
        return;
    }

    window->addToDesktop (0);
    window->setVisible (true);
    const auto expectedWidth = juce::roundToInt (kWidth * scale);
    const auto expectedHeight = juce::roundToInt (kHeight * scale);

    if (! PluginHost::pumpUntil ([&] { return window->getWidth() == expectedWidth && window->getHeight() == expectedHeight; }))
    {
        state.SkipWithError (("the window is " + juce::String (window->getWidth()) + " x " + juce::String (window->getHeight())).toRawUTF8());
        return;
    }

    session.runFrames (kSettlingFrames);
    double windowPercent = 0.0;

    for (auto _ : state)
        windowPercent = session.runFrames (kFrames);

    state.counters["message_thread_percent"] = windowPercent - loopPercent;
    state.counters["host_loop_percent"] = loopPercent;
    window.reset();
    PluginHost::pumpMessages (20);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& file : { SessionFile { "idle", 0.0f }, SessionFile { "fourLoops", 0.0f }, SessionFile { "busy", 0.3f } })
        for (const auto scale : { 1.0f, 1.5f })
        {
            auto name = juce::String (file.name);
            name = name.substring (0, 1).toUpperCase() + name.substring (1);
            benchmark::RegisterBenchmark (("Editor/OpenWindow" + name + (scale > 1.0f ? "At150" : "At100")).toStdString().c_str(),
                                          openWindow, file, scale)
                ->Unit (benchmark::kMillisecond)
                ->Iterations (1);
        }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
