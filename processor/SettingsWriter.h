#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>

// The processor writing stored settings into its own parameters: a snapshot recall, a glide, a
// morph, a loaded state or preset. Two things must never follow from such writes. The parameter
// listener must not act on them: a recall writes SNAPSHOT_MORPH and the pad position, and a morph
// posted in reply would undo the recall. And a record button (TRIG_) they move must not count as
// a press.
//
// Writes go through replaceState and setValue, which mark the calling thread for as long as they
// run; the listener asks isWritingOnThisThread. Writers run on one thread at a time (the message
// thread, or the host's thread during a state restore).
class SettingsWriter
{
public:
    explicit SettingsWriter (juce::AudioProcessorValueTreeState& parameterState);

    // Marks the calling thread as writing stored settings while it lives; scopes nest. For a
    // caller that makes several writes and wants them seen as one.
    class Scope
    {
    public:
        explicit Scope (SettingsWriter& writer) noexcept;
        ~Scope() noexcept;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        SettingsWriter& writer;
        juce::Thread::ThreadID previous;
    };

    // Replaces the parameter state with a copy of `parameters`. Only a tree of the parameter
    // state's own type is taken: any other tree, an invalid one included, changes nothing and
    // gives false, so that a damaged slot or file never resets every parameter.
    //
    // A parameter the tree holds no usable value for (no child, no "value", or not a finite
    // number) keeps its value, and so does every parameter for which `keepsCurrentValue` is true.
    // Every parameter's node in the new state carries its value: JUCE 7 leaves the nodes of
    // missing children without one, and a state saved from them would lose those settings.
    bool replaceState (const juce::ValueTree& parameters,
                       const std::function<bool (const juce::String&)>& keepsCurrentValue = {});

    // Sets a parameter to a normalised value through the host notification path.
    void setValue (juce::AudioProcessorParameter& parameter, float normalised);

    // The real value a parameter node of a stored state carries; nothing when the "value" is
    // missing or not a finite number.
    static std::optional<float> usableValue (const juce::ValueTree& parameterNode);

    // Any thread (the parameter listener): true while this thread writes stored settings.
    bool isWritingOnThisThread() const noexcept;

    // Audio thread, once per block and after it has read the record buttons: true when stored
    // settings moved a record button since the last call, or are moving one now. A button value
    // the block read is therefore never a written one without this answering true. After a true
    // answer the caller reads the buttons again for its memory of them: a write that finished
    // between its first read and this call has then been seen too.
    bool takeRecordButtonsMoved() noexcept;

private:
    class RecordButtonHold;

    juce::ValueTree completedCopy (const juce::ValueTree& parameters,
                                   const std::function<bool (const juce::String&)>& keepsCurrentValue) const;
    void settleNormalisedValues (const juce::ValueTree& parameters);
    bool movesRecordButton (const juce::ValueTree& parameters) const;
    bool isRecordButton (const juce::AudioProcessorParameter& parameter) const noexcept;

    juce::AudioProcessorValueTreeState& state;
    std::array<juce::RangedAudioParameter*, kNumTracks> recordButtons {};

    // The thread inside a Scope, null when none is.
    std::atomic<juce::Thread::ThreadID> writingThread { nullptr };

    // Raised before a record button is written and lowered after recordButtonsMoved is set, so
    // that the audio thread, which reads the buttons first, sees one or the other.
    std::atomic<int> recordButtonHolds { 0 };
    std::atomic<bool> recordButtonsMoved { false };
};
