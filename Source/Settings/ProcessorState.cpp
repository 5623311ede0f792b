#include "Settings/ProcessorState.h"

#include "DSP/ConvolutionReverb.h"
#include "ImpulseResponses/ImpulseResponseLibrary.h"
#include "Settings/AbSlots.h"
#include "Settings/StateBlock.h"
#include "Settings/StateProperties.h"

ProcessorState::ProcessorState (juce::AudioProcessorValueTreeState& parametersToSave, AbSlots& slots,
                                ImpulseResponseLibrary& library, const ConvolutionReverb& engine, ViewSettings viewToSave)
    : parameters (parametersToSave), abSlots (slots), irLibrary (library), convolution (engine), view (viewToSave)
{
}

void ProcessorState::write (juce::MemoryBlock& destData) const
{
    juce::ValueTree copy;
    {
        // The live settings are copied under the same hold of the lock as the slots, so a save
        // never pairs the settings before a switch with the slots after it.
        const juce::ScopedLock lock (abSlots.getLock());
        copy = parameters.copyState();
        if (! copy.isValid())
            return;

        StateProperties::removeMomentaryState (copy);
        // A restored block may leave text in the tree that its parameter never took (a switch at
        // "100", a value out of range): write what each parameter holds now.
        for (auto child : copy)
            if (auto* param = parameters.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", param->convertFrom0to1 (param->getValue()), nullptr);
        // Always in one order, whatever order a restored block had them in: a project saved
        // again unchanged gives the same bytes.
        StateProperties::removeViewState (copy);
        copy.setProperty (StateProperties::uiMode, view.easyMode.load() ? "easy" : "advanced", nullptr);
        copy.setProperty (StateProperties::uiScale, view.scale.load(), nullptr);
        copy.setProperty (StateProperties::updateCheck, view.updateCheck.load(), nullptr);
        abSlots.writeInto (copy);
    }

    const auto ir = convolution.getStoredIr();
    if (! ir.data.isEmpty())
    {
        copy.setProperty (StateProperties::irName, ir.name, nullptr);
        copy.setProperty (StateProperties::irPath, ir.path, nullptr);
        if (ir.data.getSize() <= StateBlock::maxEmbeddedIrBytes)
            copy.setProperty (StateProperties::irData, StateBlock::encodeIrData (ir.data), nullptr);
    }

    if (auto xml = copy.createXml())
        StateBlock::write (*xml, destData);
}

juce::ValueTree ProcessorState::readable (const juce::ValueTree& block) const
{
    auto kept = StateBlock::keepReadable (block, parameters, { StateProperties::uiMode, StateProperties::uiScale, StateProperties::updateCheck, StateProperties::abSlot, StateProperties::irName, StateProperties::irPath, StateProperties::irData });
    // A slot's snapshot is a parameter tree like the state itself; one of another type would
    // become the state's type at the switch to that slot.
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto child = block.getChildWithName (StateProperties::slotChildType (slot));
        const auto snapshot = child.getChild (0);
        if (! snapshot.isValid() || ! snapshot.getType().toString().equalsIgnoreCase (parameters.state.getType().toString()))
            continue;

        auto keptSnapshot = StateBlock::keepReadable (snapshot, parameters, { "abPresetName" });
        if (keptSnapshot.getNumChildren() == 0)
            continue;
        juce::ValueTree keptChild (StateProperties::slotChildType (slot));
        keptChild.appendChild (keptSnapshot, nullptr);
        kept.appendChild (keptChild, nullptr);
    }
    return kept;
}

void ProcessorState::read (const void* data, int sizeInBytes)
{
    const auto xml = StateBlock::parse (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    const auto block = juce::ValueTree::fromXml (*xml);
    if (! block.isValid())
        return;

    // The live state keeps its own type, whatever case the block spelled it in, and only what
    // this version reads.
    const auto restored = readable (block);
    auto live = restored.createCopy();
    StateProperties::removeMomentaryState (live);
    {
        const juce::ScopedLock lock (abSlots.getLock());
        parameters.replaceState (live);
        if (restored.hasProperty (StateProperties::uiMode))
            view.easyMode = restored.getProperty (StateProperties::uiMode).toString() != "advanced";
        if (restored.hasProperty (StateProperties::uiScale))
            view.scale = juce::jlimit (50, 200, restored.getProperty (StateProperties::uiScale).toString().getIntValue());
        if (restored.hasProperty (StateProperties::updateCheck))
            view.updateCheck = (bool) restored.getProperty (StateProperties::updateCheck);
        abSlots.restoreFrom (restored);
    }

    const auto irName = restored.getProperty (StateProperties::irName).toString();
    const auto irPath = restored.getProperty (StateProperties::irPath).toString();
    const auto irData = restored.getProperty (StateProperties::irData).toString();
    if (irData.isNotEmpty())
    {
        juce::MemoryBlock bytes;
        if (StateBlock::decodeIrData (irData, bytes) && irLibrary.loadFromMemory (bytes, irName) && irPath.isNotEmpty())
            irLibrary.setPath (irPath);
    }
    else if (irPath.isNotEmpty() && juce::File::isAbsolutePath (irPath))
    {
        irLibrary.loadFile (juce::File (irPath));
    }
}
