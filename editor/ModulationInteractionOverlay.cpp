/*
 * Turns presses and drags on a transparent, always-on-top layer into edits of the modulation links
 * of whichever slider lies under the pointer. mouseDown finds that slider by converting the press
 * to screen coordinates and searching the editor's children. A right-click opens the assign menu,
 * whose choice arrives asynchronously. A left press calls onSliderClicked first and then records
 * the link's depth and the press height, which mouseDrag offsets by the vertical movement. Each
 * edit goes through the processor's setModulationLink or clearModulation and then repaints the
 * whole editor, which draws the links.
 */
#include "editor/ModulationInteractionOverlay.h"

#include "editor/ParameterMenu.h"
#include "editor/TovalinderAudioProcessorEditor.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cmath>

namespace
{
// Each slider is tested in its own coordinates, converted from the screen point, so nesting and
// offsets between components do not matter.
juce::Slider* firstSliderAt (const juce::Component& parent, juce::Point<float> screenPosition)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;

        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            if (slider->getLocalBounds().toFloat().contains (slider->getLocalPoint (nullptr, screenPosition)))
                return slider;

        // A slider that misses the point still has its children searched, as does any other
        // visible component.
        if (auto* inside = firstSliderAt (*child, screenPosition))
            return inside;
    }

    return nullptr;
}
} // namespace

ModulationInteractionOverlay::ModulationInteractionOverlay (TovalinderAudioProcessor& processor) : audioProcessor (processor)
{
    setAlwaysOnTop (true);
}

void ModulationInteractionOverlay::mouseDown (const juce::MouseEvent& event)
{
    isDragging = false;
    // The event position is in the overlay's coordinates; the search compares screen positions,
    // because the sliders belong to other components.
    dragSlider = findSliderAt (localPointToGlobal (event.position));

    if (dragSlider == nullptr)
    {
        if (onDismiss)
            onDismiss();

        return;
    }

    if (event.mods.isRightButtonDown())
    {
        showAssignMenu (dragSlider->getName());
        return;
    }

    if (onSliderClicked)
        onSliderClicked (dragSlider);

    // Read after the click has cycled the link, so that the drag goes on from the new depth.
    dragStartDepth = currentDepthOf (*dragSlider);
    dragStartY = event.position.y;
    // With lfoIndex outside 0..kNumLfos-1 the press only calls onSliderClicked, and mouseDrag then
    // ignores the drag.
    isDragging = juce::isPositiveAndBelow (lfoIndex, kNumLfos);
}

void ModulationInteractionOverlay::mouseDrag (const juce::MouseEvent& event)
{
    if (! isDragging || dragSlider == nullptr)
        return;

    // Upward movement lowers y, so the distance is positive. A start depth of 0.2 moved 30 px up
    // gives 0.2 + 30 × 0.01 = 0.5; moved 150 px down it gives -1.3, which is held at -1.
    const auto depth = juce::jlimit (-1.0f, 1.0f, (dragStartY - event.position.y) * kDepthPerPixel + dragStartDepth);
    audioProcessor.setModulationLink (dragSlider->getName(), lfoIndex, depth);
    repaintEditor();
}

void ModulationInteractionOverlay::mouseUp (const juce::MouseEvent&)
{
    // Clearing both here means a drag that arrives without a new press changes nothing.
    isDragging = false;
    dragSlider = nullptr;
}

juce::PopupMenu ModulationInteractionOverlay::createAssignMenu (const juce::String& parameterID)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Assign LFO to " + parameterID);

    for (int k = 0; k < kMenuLfoCount; ++k)
        menu.addItem (firstLfoItem + k, ParameterMenu::kLfoItemTexts[k]);

    menu.addItem (clearAllItem, "Clear All Modulation");
    return menu;
}

void ModulationInteractionOverlay::handleAssignMenuResult (int itemId, const juce::String& parameterID)
{
    // Item 3 links LFO index 2 at a depth of 0.5. Item 0 (a dismissed menu) and any unknown item
    // return before the repaint.
    if (itemId >= firstLfoItem && itemId < firstLfoItem + kMenuLfoCount)
        audioProcessor.setModulationLink (parameterID, itemId - firstLfoItem, kAssignedDepth);
    else if (itemId == clearAllItem)
        audioProcessor.clearModulation (parameterID);
    else
        return;

    repaintEditor();
}

juce::Slider* ModulationInteractionOverlay::findSliderAt (juce::Point<float> screenPosition) const
{
    if (editor == nullptr)
        return nullptr;

    return firstSliderAt (*editor, screenPosition);
}

// The menu is its own window, which takes the window's look only when given it.
void ModulationInteractionOverlay::showAssignMenu (const juce::String& parameterID)
{
    auto menu = createAssignMenu (parameterID);
    menu.setLookAndFeel (&getLookAndFeel());
    // The callback may run after the overlay is gone; the SafePointer then reads null and the
    // choice is dropped. The parameter ID is captured by value.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [overlay = juce::Component::SafePointer<ModulationInteractionOverlay> (this), parameterID] (int itemId)
                        {
                            if (overlay != nullptr)
                                overlay->handleAssignMenuResult (itemId, parameterID);
                        });
}

// Read without the modulation lock: a stale depth only moves where the drag starts from.
float ModulationInteractionOverlay::currentDepthOf (const juce::Slider& slider) const
{
    const auto row = audioProcessor.getParameterIndex (slider.getName());

    // A slider whose name is not a known parameter, or an out-of-range LFO, starts the drag from
    // 0.
    if (! juce::isPositiveAndBelow (row, ModulationTable::kNumRows) || ! juce::isPositiveAndBelow (lfoIndex, kNumLfos))
        return 0.0f;

    const auto depth = audioProcessor.modulation.getDepth (row, lfoIndex);
    // A depth within the threshold of 0 counts as no link, so the drag starts from exactly 0.
    return std::abs (depth) > ModulationTable::kDepthThreshold ? depth : 0.0f;
}

void ModulationInteractionOverlay::repaintEditor()
{
    if (editor != nullptr)
        editor->repaint();
}
