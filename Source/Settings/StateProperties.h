#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Names in the saved state beside the parameters, shared by the state and the A/B slots.
namespace StateProperties
{
inline const juce::Identifier irName ("irName"), irPath ("irPath"), irData ("irData");
inline const juce::Identifier uiMode ("uiMode"), uiScale ("uiScale"), updateCheck ("updateCheck"), abSlot ("abSlot");

inline juce::Identifier slotChildType (int slot) { return "abSlot" + juce::String (slot); }

// What describes the moment of writing, never kept in the live parameter state: the impulse
// response in use and the slot not on show.
inline void removeMomentaryState (juce::ValueTree& tree)
{
    for (const auto& id : { irName, irPath, irData })
        tree.removeProperty (id, nullptr);
    for (int slot = 0; slot < 2; ++slot)
        for (auto child = tree.getChildWithName (slotChildType (slot)); child.isValid(); child = tree.getChildWithName (slotChildType (slot)))
            tree.removeChild (child, nullptr);
}

// The view and the slot on show: written afresh at each save, never part of a slot's snapshot.
inline void removeViewState (juce::ValueTree& tree)
{
    for (const auto& id : { uiMode, uiScale, updateCheck, abSlot })
        tree.removeProperty (id, nullptr);
}
}
