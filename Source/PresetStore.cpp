#include "PresetStore.h"

#include "RegularFile.h"
#include "Settings/StateBlock.h"
#include "Settings/UntrustedXml.h"

namespace
{
const juce::String presetExtension { ".keltopreset" };
constexpr int maxNameLength = 64;
// A preset is a few kilobytes; anything much larger is not one of ours.
constexpr juce::int64 maxPresetBytes = 1 << 20;

juce::File getDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

// A file directly inside a folder. Unlike getChildFile, this never reads the name as a path, so a
// name starting with "~" stays a name in the folder rather than someone's home folder.
juce::File fileInFolder (const juce::File& folder, const juce::String& fileName)
{
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + fileName);
}

// The properties a preset never carries: the IR travels by name only, and the page's mode is the
// user's, not the preset's.
void removePropertiesPresetsNeverCarry (juce::ValueTree& tree)
{
    for (const auto* property : { "irData", "irPath", "uiMode" })
        tree.removeProperty (property, nullptr);
}
}

PresetStore::PresetStore (juce::AudioProcessorValueTreeState& stateToUse)
    : state (stateToUse)
{
    ensureFolders();
}

juce::File PresetStore::getDataFolder()
{
    return getDocumentsFolder().getChildFile ("Quillmere").getChildFile ("Vantiro");
}

juce::File PresetStore::getPresetsFolder()
{
    return getDataFolder().getChildFile ("Presets");
}

juce::File PresetStore::getImpulseResponseFolder()
{
    return getDataFolder().getChildFile ("Impulse Responses");
}

void PresetStore::ensureFolders()
{
    const auto dataFolder = getDataFolder();

    if (! dataFolder.isDirectory())
    {
        const auto documents = getDocumentsFolder();

        for (const auto& older : { documents.getChildFile ("Kelto").getChildFile ("Vantiro"),
                                   documents.getChildFile ("Kelto").getChildFile ("Marrowspring") })
        {
            if (older.isDirectory())
            {
                dataFolder.getParentDirectory().createDirectory();
                older.moveFileTo (dataFolder);
                break;
            }
        }
    }

    getPresetsFolder().createDirectory();
    getImpulseResponseFolder().createDirectory();
}

juce::String PresetStore::makeLegalName (const juce::String& name)
{
    return juce::File::createLegalFileName (name).substring (0, maxNameLength).trim();
}

juce::File PresetStore::getPresetFile (const juce::String& name)
{
    return fileInFolder (getPresetsFolder(), makeLegalName (name) + presetExtension);
}

const std::vector<FactoryPreset>& PresetStore::getFactoryPresets()
{
    return ::getFactoryPresets();
}

const FactoryPreset* PresetStore::findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : getFactoryPresets())
        if (name == preset.name)
            return &preset;

    return nullptr;
}

bool PresetStore::isFactoryPreset (const juce::String& name)
{
    return findFactoryPreset (name) != nullptr;
}

juce::Array<PresetInfo> PresetStore::getPresetList()
{
    juce::Array<PresetInfo> list;

    for (const auto& preset : getFactoryPresets())
        list.add ({ preset.name, true, preset.category });

    juce::StringArray userNames;

    // Only what would load is listed: a name that is not valid UTF-8 comes back changed and names
    // no file, and a pipe or device named like a preset is never opened.
    for (const auto& file : getPresetsFolder().findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
        if (isWellFormedUtf8 (file.getFileName().toRawUTF8()) && RegularFile::isWithin (file, maxPresetBytes))
            userNames.add (file.getFileNameWithoutExtension());

    userNames.sort (true);

    for (const auto& name : userNames)
        list.add ({ name, false, {} });

    return list;
}

juce::File PresetStore::findUserPresetFile (const juce::String& name)
{
    // The list shows file names as they are, and some do not survive makeLegalName ("Vocals, Bright",
    // blanks at the ends, more than 64 characters). A file of exactly the listed name wins, as long
    // as the name is a plain file name inside the presets folder.
    const auto folder = getPresetsFolder();
    const auto fileName = name + presetExtension;
    const auto exact = fileInFolder (folder, fileName);

    if (exact.getParentDirectory() == folder && exact.getFileName() == fileName && exact.existsAsFile())
        return exact;

    return getPresetFile (name);
}

void PresetStore::resetToDefaults()
{
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

bool PresetStore::loadPreset (const juce::String& name, juce::String& irName)
{
    irName = {};

    if (const auto* preset = findFactoryPreset (name))
    {
        applyFactoryPreset (*preset);
        currentPresetName = name;
        return true;
    }

    if (! loadUserPreset (findUserPresetFile (name), irName))
        return false;

    currentPresetName = name;
    return true;
}

void PresetStore::applyFactoryPreset (const FactoryPreset& preset)
{
    resetToDefaults();

    for (const auto& setting : preset.settings)
        if (auto* parameter = state.getParameter (setting.parameterId))
            parameter->setValueNotifyingHost (parameter->getNormalisableRange().convertTo0to1 (setting.value));
}

bool PresetStore::loadUserPreset (const juce::File& file, juce::String& irName)
{
    // Preset files get shared: only a regular file of a preset's size is read, never a pipe that
    // blocks or a device without end, and its text is parsed without a document type.
    juce::MemoryBlock bytes;
    if (! RegularFile::read (file, maxPresetBytes, bytes))
        return false;

    const auto xml = parseUntrustedXml (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (state.state.getType().toString()))
        return false;

    // A preset brings its parameters and names its impulse response; nothing else it carries is
    // kept, or it would travel on in every later save.
    auto newState = StateBlock::keepReadable (juce::ValueTree::fromXml (*xml), state, { "irName" });
    irName = newState.getProperty ("irName").toString();

    const auto hadUiMode = state.state.hasProperty ("uiMode");
    const auto uiMode = state.state.getProperty ("uiMode");

    resetToDefaults();
    state.replaceState (newState);

    if (hadUiMode)
        state.state.setProperty ("uiMode", uiMode, nullptr);

    return true;
}

bool PresetStore::savePreset (const juce::String& name, const juce::String& irName)
{
    const auto legal = makeLegalName (name);

    if (legal.isEmpty() || isFactoryPreset (legal))
        return false;

    auto tree = state.copyState();
    removePropertiesPresetsNeverCarry (tree);
    tree.setProperty ("irName", irName, nullptr);

    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    ensureFolders();

    if (! xml->writeTo (getPresetFile (legal)))
        return false;

    currentPresetName = legal;
    return true;
}

bool PresetStore::deletePreset (const juce::String& name)
{
    if (isFactoryPreset (name))
        return false;

    const auto file = findUserPresetFile (name);

    if (! file.existsAsFile() || ! file.deleteFile())
        return false;

    if (name == currentPresetName)
        currentPresetName = "Init";

    return true;
}
