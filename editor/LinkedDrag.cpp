#include "editor/LinkedDrag.h"

#include <cmath>

namespace
{
// Closer than this a track is already where it should be, and the host is not told again.
constexpr float kFollowTolerance = 1.0e-5f;
} // namespace

void LinkedDragState::begin (juce::AudioProcessorValueTreeState& state, juce::Slider& dragged, const juce::String& prefix)
{
    active = true;
    slider = &dragged;
    parameter = state.getParameter (dragged.getName());

    if (parameter != nullptr)
        startValue = parameter->getValue();

    for (size_t k = 0; k < trackParameters.size(); ++k)
    {
        trackParameters[k] = state.getParameter (prefix + juce::String (k + 1));

        if (trackParameters[k] != nullptr)
            trackStartValues[k] = trackParameters[k]->getValue();
    }
}

// Each target comes from the start values and the whole distance, so a track that the range
// held at 0 or 1 keeps its distance to the dragged one once the drag comes back.
void LinkedDragState::follow (const juce::Slider& changed)
{
    if (! active || slider != &changed)
        return;

    const auto delta = (parameter != nullptr ? parameter->getValue() : 0.0f) - startValue;

    for (size_t k = 0; k < trackParameters.size(); ++k)
    {
        auto* track = trackParameters[k];

        if (track == nullptr || track == parameter)
            continue;

        const auto target = juce::jlimit (0.0f, 1.0f, trackStartValues[k] + delta);

        if (std::abs (track->getValue() - target) > kFollowTolerance)
            track->setValueNotifyingHost (target);
    }
}

void LinkedDragState::end() noexcept
{
    if (! active)
        return;

    active = false;
    slider = nullptr;
    parameter = nullptr;
}
