#include "bench/BenchScenarios.h"
#include "editor/TovalinderAudioProcessorEditor.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/support/TemporaryHome.h"

#include <memory>

// What the open window costs the host's message thread: one full repaint of the 1380 x 1000
// window (children included) with eight playing loops and modulated knobs, the same when every
// waveform must be drawn again, the window's own drawing alone, and one tick of the 60 Hz timer.

namespace
{
struct PlayingWindow
{
    PlayingWindow()
    {
        processor.activeTrackCount = kNumTracks;
        processor.prepareToPlay (48000.0, 512);

        for (int track = 0; track < kNumTracks; ++track)
            processor.tracks[(size_t) track].installBuffer (toneLoop (48000 + 5000 * track, 0.01f + 0.003f * (float) track));

        for (const auto* id : { "FILT_1", "PAN_2", "PITCH_3", "LOOP_START_4" })
            processor.setModulationLink (id, 1, 0.4f);

        processSilence (processor, 20, 512);
        editor = std::make_unique<TovalinderAudioProcessorEditor> (processor);
    }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
    std::unique_ptr<TovalinderAudioProcessorEditor> editor;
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
} // namespace

void registerEditorBenchmarks()
{
    benchmark::RegisterBenchmark ("Editor/FullRepaint", fullRepaint, false)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/FullRepaintRedrawingWaveforms", fullRepaint, true)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/WindowPaintOnly", windowPaint)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Editor/TimerTick", timerTick)->Unit (benchmark::kMicrosecond);
}
