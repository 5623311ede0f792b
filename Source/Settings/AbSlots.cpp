/*
 * Holds two snapshots of the settings and exchanges them with the live parameter state. The
 * selected slot's current values are in the live state, so its snapshot may be out of date:
 * switching stores it first, and saving leaves it out. Public calls that switch or store take the
 * lock themselves, while writeInto and restoreFrom rely on the caller's hold.
 */
#include "Settings/AbSlots.h"

#include "PresetStore.h"
#include "Settings/StateProperties.h"

AbSlots::AbSlots (juce::AudioProcessorValueTreeState& stateToCompare, PresetStore& presetsToName)
    : state (stateToCompare), presets (presetsToName)
{
}

void AbSlots::store (int slot)
{
    const juce::ScopedLock hold (lock);
    storeLocked (slot);
}

void AbSlots::storeLocked (int slot)
{
    slot = juce::jlimit (0, 1, slot);
    auto snapshot = state.copyState().createCopy();
    StateProperties::removeMomentaryState (snapshot);
    StateProperties::removeViewState (snapshot);
    snapshot.setProperty ("abPresetName", presets.currentPresetName, nullptr);
    slots[slot] = snapshot;
}

void AbSlots::recall (int slot)
{
    const juce::ScopedLock hold (lock);
    slot = juce::jlimit (0, 1, slot);
    // A slot never filled takes on the live settings, so the first switch to B starts as a copy of
    // A.
    if (! slots[slot].isValid() || slots[slot].getNumChildren() == 0)
    {
        storeLocked (slot);
        return;
    }

    // A ValueTree is a shared handle: without the copy, later parameter edits would also change
    // the slot.
    auto copy = slots[slot].createCopy();
    const auto presetName = copy.getProperty ("abPresetName").toString();
    // The name belongs to the slot: the live settings would write it into every save and preset.
    copy.removeProperty ("abPresetName", nullptr);
    state.replaceState (copy);
    if (presetName.isNotEmpty())
        presets.currentPresetName = presetName;
}

void AbSlots::select (int slot)
{
    const juce::ScopedLock hold (lock);
    slot = juce::jlimit (0, 1, slot);
    if (slot == selected)
        return;
    storeLocked (selected);
    selected = slot;
    // Locks again on the same thread, which juce::CriticalSection allows.
    recall (slot);
}

int AbSlots::getSelected() const
{
    const juce::ScopedLock hold (lock);
    return selected;
}

void AbSlots::writeInto (juce::ValueTree& saved) const
{
    saved.setProperty (StateProperties::abSlot, selected, nullptr);
    for (int slot = 0; slot < 2; ++slot)
    {
        if (slot == selected || ! slots[slot].isValid() || slots[slot].getNumChildren() == 0)
            continue;
        juce::ValueTree child (StateProperties::slotChildType (slot));
        child.appendChild (slots[slot].createCopy(), nullptr);
        saved.appendChild (child, nullptr);
    }
}

void AbSlots::restoreFrom (const juce::ValueTree& restored)
{
    const auto savedSlot = juce::jlimit (0, 1, restored.getProperty (StateProperties::abSlot, 0).toString().getIntValue());
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto child = restored.getChildWithName (StateProperties::slotChildType (slot));
        if (child.isValid() && child.getNumChildren() > 0)
            slots[slot] = child.getChild (0).createCopy();
    }
    // Saved with B shown, the tree carries only A's snapshot; the swap moves it to B, since the
    // shown settings become A.
    if (savedSlot == 1)
        std::swap (slots[0], slots[1]);

    // Snapshots the live settings, so the caller must have replaced the state beforehand.
    selected = 0;
    storeLocked (0);
}
