#include "processor/SettingsWriter.h"

#include <cmath>
#include <unordered_set>

namespace
{
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };

// The node type the framework gives each parameter of its state.
const juce::Identifier kParameterNodeType { "PARAM" };
} // namespace

class SettingsWriter::RecordButtonHold
{
public:
    RecordButtonHold (SettingsWriter& owner, bool holds) noexcept
        : writer (owner), active (holds)
    {
        if (active)
            ++writer.recordButtonHolds;
    }

    ~RecordButtonHold() noexcept
    {
        if (active)
        {
            writer.recordButtonsMoved = true;
            --writer.recordButtonHolds;
        }
    }

    RecordButtonHold (const RecordButtonHold&) = delete;
    RecordButtonHold& operator= (const RecordButtonHold&) = delete;

private:
    SettingsWriter& writer;
    const bool active;
};

std::optional<float> SettingsWriter::usableValue (const juce::ValueTree& parameterNode)
{
    const auto* value = parameterNode.getPropertyPointer (kValueProperty);

    if (value == nullptr || value->isVoid() || value->isUndefined())
        return std::nullopt;

    const auto real = static_cast<float> (*value);
    return std::isfinite (real) ? std::optional<float> (real) : std::nullopt;
}

SettingsWriter::Scope::Scope (SettingsWriter& owner) noexcept
    : writer (owner), previous (owner.writingThread.exchange (juce::Thread::getCurrentThreadId()))
{
}

SettingsWriter::Scope::~Scope() noexcept
{
    writer.writingThread = previous;
}

SettingsWriter::SettingsWriter (juce::AudioProcessorValueTreeState& parameterState)
    : state (parameterState)
{
    for (int track = 0; track < kNumTracks; ++track)
        recordButtons[(size_t) track] = state.getParameter (trackParameterId ("TRIG_", track + 1));
}

bool SettingsWriter::replaceState (const juce::ValueTree& parameters,
                                   const std::function<bool (const juce::String&)>& keepsCurrentValue)
{
    if (! parameters.hasType (state.state.getType()))
        return false;

    const auto complete = completedCopy (parameters, keepsCurrentValue);
    const Scope writing (*this);
    const RecordButtonHold hold (*this, movesRecordButton (complete));
    state.replaceState (complete);
    settleNormalisedValues (complete);
    return true;
}

// The framework skips a write whose real value the parameter holds already. A bool keeps the
// normalised value the host last gave it, though (0.38 stands for false), so a state saved as
// false would leave a host reading 0.38 after the restore: such a parameter is given the
// normalised value of what it holds.
void SettingsWriter::settleNormalisedValues (const juce::ValueTree& parameters)
{
    for (const auto& child : parameters)
    {
        auto* parameter = state.getParameter (child[kIdProperty].toString());
        const auto value = usableValue (child);

        if (parameter == nullptr || ! value.has_value())
            continue;

        if (const auto normalised = parameter->convertTo0to1 (*value); parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }
}

juce::ValueTree SettingsWriter::completedCopy (const juce::ValueTree& parameters,
                                               const std::function<bool (const juce::String&)>& keepsCurrentValue) const
{
    juce::ValueTree complete (parameters.getType());
    std::unordered_set<juce::String> given;

    for (const auto& child : parameters)
    {
        const auto id = child[kIdProperty].toString();
        const auto known = state.getParameter (id) != nullptr;

        if (known && (! usableValue (child) || (keepsCurrentValue && keepsCurrentValue (id))))
            continue;

        if (known && ! given.insert (id).second)
            continue;

        complete.appendChild (child.createCopy(), nullptr);
    }

    for (auto* parameter : state.processor.getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || given.count (withId->paramID) > 0)
            continue;

        if (const auto* raw = state.getRawParameterValue (withId->paramID))
        {
            juce::ValueTree node (kParameterNodeType);
            node.setProperty (kIdProperty, withId->paramID, nullptr);
            node.setProperty (kValueProperty, raw->load(), nullptr);
            complete.appendChild (node, nullptr);
        }
    }

    return complete;
}

bool SettingsWriter::movesRecordButton (const juce::ValueTree& parameters) const
{
    for (auto* button : recordButtons)
    {
        if (button == nullptr)
            continue;

        const auto written = static_cast<float> (parameters.getChildWithProperty (kIdProperty, button->paramID)[kValueProperty]);

        if (written != button->convertFrom0to1 (button->getValue()))
            return true;
    }

    return false;
}

bool SettingsWriter::isRecordButton (const juce::AudioProcessorParameter& parameter) const noexcept
{
    return std::find (recordButtons.begin(), recordButtons.end(), &parameter) != recordButtons.end();
}

void SettingsWriter::setValue (juce::AudioProcessorParameter& parameter, float normalised)
{
    const Scope writing (*this);
    const RecordButtonHold hold (*this, isRecordButton (parameter) && parameter.getValue() != normalised);
    parameter.setValueNotifyingHost (normalised);
}

bool SettingsWriter::isWritingOnThisThread() const noexcept
{
    return writingThread.load() == juce::Thread::getCurrentThreadId();
}

bool SettingsWriter::takeRecordButtonsMoved() noexcept
{
    // The caller read the buttons with relaxed loads. A writer raises its hold before it stores a
    // button (a release at least): the acquire fence makes a hold raised before a value the
    // caller read visible to the load below. Nothing here is a store that a later load must
    // follow, so the fence need not be a full one.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto held = recordButtonHolds.load() > 0;

    // Only this thread lowers the mark, so that a mark seen raised is still raised at the
    // exchange; a locked exchange in every block would wait for all the block's stores to land.
    return (recordButtonsMoved.load (std::memory_order_relaxed) && recordButtonsMoved.exchange (false)) || held;
}
