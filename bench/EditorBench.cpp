#include "bench/BenchScenarios.h"
#include "bench/WindowSessions.h"
#include "editor/TovalinderAudioProcessorEditor.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/support/TemporaryHome.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the open window costs the host's message thread: one full repaint of the 1380 x 1000
// window (children included) with eight playing loops and modulated knobs, the same when every
// waveform must be drawn again, the window's own drawing alone, one tick of the 60 Hz timer, and
// a whole frame of a playing session: a sixtieth of a second of audio, the tick, and the repaint
// of the areas the tick asked for, painted as the window's peer paints them; and the message
// thread's share of a core over a session, idle, with four loops playing and busy, at 100 % and
// 150 %.

namespace
{
struct PlayingWindow
{
    explicit PlayingWindow (Session session = Session::busy) : inputLevel (inputLevelOf (session))
    {
        setUpSession (processor, session);
        editor = std::make_unique<TovalinderAudioProcessorEditor> (processor);
    }

    // One frame's audio at 60 frames a second: a tone at the input (when busy), so that the input
    // monitor and an overdubbed loop change from frame to frame as they do in a session.
    void playOneFrame()
    {
        constexpr int kFrameSamples = 800;
        constexpr int kBlock = 400;
        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
        juce::MidiBuffer midi;

        for (int done = 0; done < kFrameSamples; done += kBlock)
        {
            buffer.clear();

            for (int k = 0; k < kBlock; ++k, phase += 0.031)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, k, inputLevel * (float) std::sin (phase));

            processor.processBlock (buffer, midi);
        }
    }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
    std::unique_ptr<TovalinderAudioProcessorEditor> editor;
    float inputLevel;
    double phase = 0.0;
};

// Collects the areas the window and its children ask to repaint, in the window's coordinates, as
// the peer would; the window's own painting does not go through it.
struct RepaintCollector : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::RectangleList<int> areas;
    bool everything = false;
};

enum class FrameKind
{
    playing,    // eight loops play in the input monitor's view
    overdubbing, // the same, one of them overdubbed, so that its waveform changes every frame
    modView     // eight loops play while the LFO panel shows
};

void fullRepaint (benchmark::State& state, bool redrawWaveforms)
{
    PlayingWindow window;
    juce::Image image (juce::Image::RGB, TovalinderAudioProcessorEditor::kWidth, TovalinderAudioProcessorEditor::kHeight, true);

    for (auto _ : state)
    {
        if (redrawWaveforms)
            window.editor->resized(); // the layout empties the waveform caches

        juce::Graphics g (image);
        window.editor->paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
}

// The window's own drawing alone, without its children.
void windowPaint (benchmark::State& state)
{
    PlayingWindow window;
    juce::Image image (juce::Image::RGB, TovalinderAudioProcessorEditor::kWidth, TovalinderAudioProcessorEditor::kHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        window.editor->paint (g);
        benchmark::ClobberMemory();
    }
}

void timerTick (benchmark::State& state)
{
    PlayingWindow window;

    for (auto _ : state)
        window.editor->timerCallback();
}

void playingFrame (benchmark::State& state, FrameKind kind)
{
    PlayingWindow window;
    auto& editor = *window.editor;
    juce::Image image (juce::Image::RGB, TovalinderAudioProcessorEditor::kWidth, TovalinderAudioProcessorEditor::kHeight, true);

    if (kind == FrameKind::overdubbing)
        set (window.processor, "TRIG_3", 1.0f);

    if (kind == FrameKind::modView)
        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getName() == "MON_MOD")
                button->setToggleState (true, juce::sendNotificationSync);

    editor.setVisible (true); // an invisible window asks for no repaints
    auto* collector = new RepaintCollector();
    editor.setCachedComponentImage (collector);

    // The first frame paints everything, as a window that has just opened does.
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    }

    double pixels = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        window.playOneFrame();
        collector->areas.clear();
        collector->everything = false;
        state.ResumeTiming();

        editor.timerCallback();
        auto areas = collector->everything ? juce::RectangleList<int> (editor.getLocalBounds()) : collector->areas;
        areas.clipTo (editor.getLocalBounds());

        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        editor.paintEntireComponent (g, false);
        benchmark::ClobberMemory();

        for (const auto& area : areas)
            pixels += (double) area.getWidth() * area.getHeight();
    }

    state.counters["repainted_share"] = pixels / ((double) state.iterations() * editor.getWidth() * editor.getHeight());
    editor.setCachedComponentImage (nullptr);
}
// Paints the areas asked for as the window's peer at a GUI scale does: the areas, grown to whole
// device pixels, clip the device image, and the window draws through the scale.
void paintAsPeer (TovalinderAudioProcessorEditor& editor, juce::Image& deviceImage, const juce::RectangleList<int>& areas, float scale)
{
    const auto transform = juce::AffineTransform::scale (scale);
    juce::RectangleList<int> deviceAreas;

    for (const auto& area : areas)
        deviceAreas.add (area.toFloat().transformedBy (transform).getSmallestIntegerContainer());

    juce::Graphics g (deviceImage);
    g.reduceClipRegion (deviceAreas);
    g.addTransform (transform);
    editor.paintEntireComponent (g, false);
}

// The message thread's CPU time for each second of a session with the window open at a GUI scale,
// in percent of one core: sixty frames of audio, each followed by the timer's tick and the repaint
// of what it asked for. The audio's own time is not counted.
void openWindow (benchmark::State& state, Session session, float scale)
{
    PlayingWindow window (session);
    auto& editor = *window.editor;
    editor.setScaleFactor (scale);
    const auto deviceBounds = editor.getLocalBounds().toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
    juce::Image image (juce::Image::RGB, deviceBounds.getWidth(), deviceBounds.getHeight(), true);

    editor.setVisible (true);
    auto* collector = new RepaintCollector();
    editor.setCachedComponentImage (collector);
    paintAsPeer (editor, image, editor.getLocalBounds(), scale);

    double cpuSeconds = 0.0;

    for (auto _ : state)
    {
        window.playOneFrame();
        collector->areas.clear();
        collector->everything = false;

        const auto start = threadCpuSeconds();
        editor.timerCallback();
        auto areas = collector->everything ? juce::RectangleList<int> (editor.getLocalBounds()) : collector->areas;
        areas.clipTo (editor.getLocalBounds());

        if (! areas.isEmpty())
            paintAsPeer (editor, image, areas, scale);

        cpuSeconds += threadCpuSeconds() - start;
        benchmark::ClobberMemory();
    }

    const auto sessionSeconds = (double) state.iterations() / TovalinderAudioProcessorEditor::kTimerHz;
    state.counters["message_thread_percent"] = 100.0 * cpuSeconds / sessionSeconds;
    editor.setCachedComponentImage (nullptr);
}
} // namespace

void registerEditorBenchmarks()
{
    benchmark::RegisterBenchmark ("Editor/FullRepaint", fullRepaint, false)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/FullRepaintRedrawingWaveforms", fullRepaint, true)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/WindowPaintOnly", windowPaint)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/TimerTick", timerTick)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Editor/PlayingFrame", playingFrame, FrameKind::playing)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/PlayingFrameOverdubbing", playingFrame, FrameKind::overdubbing)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/PlayingFrameModView", playingFrame, FrameKind::modView)->Unit (benchmark::kMillisecond);

    for (const auto& [session, name] : { std::pair { Session::idle, "Idle" }, { Session::fourLoops, "FourLoops" }, { Session::busy, "Busy" } })
        for (const auto scale : { 1.0f, 1.5f })
            benchmark::RegisterBenchmark (("Editor/OpenWindowOffscreen" + std::string (name) + (scale > 1.0f ? "At150" : "At100")).c_str(),
                                          openWindow, session, scale)
                ->Unit (benchmark::kMillisecond)
                ->Iterations (240);
}
