/*
 * Feeds impulse responses to the convolution engine from disk, from presets, from saved bytes and
 * from uploads sent in chunks. Names are resolved to files that end in loadFile, while a finished
 * upload ends in loadFromMemory. Both restart the settling on success, so the timer's calls to
 * reshapeWhenSettled give the new response the current shape once the parameters have rested.
 */
#include "ImpulseResponses/ImpulseResponseLibrary.h"

#include "DSP/ConvolutionReverb.h"
#include "ImpulseResponses/ImpulseResponseFiles.h"
#include "PresetStore.h"
#include "RegularFile.h"

ImpulseResponseLibrary::ImpulseResponseLibrary (ConvolutionReverb& engineToLoad) : engine (engineToLoad)
{
}

ImpulseResponseFiles::Listing ImpulseResponseLibrary::listFiles()
{
    PresetStore::ensureFolders();
    return ImpulseResponseFiles::list (PresetStore::getImpulseResponseFolder(), {});
}

void ImpulseResponseLibrary::revealFolder()
{
    PresetStore::ensureFolders();
    PresetStore::getImpulseResponseFolder().revealToUser();
}

bool ImpulseResponseLibrary::loadFile (const juce::File& file)
{
    // Read as the regular file it was checked to be, so it cannot turn into a pipe meanwhile.
    juce::MemoryBlock bytes;
    // Tested left to right: a wrong extension costs no disk access, and the engine sees only bytes
    // that were read in full within the limit.
    if (! ImpulseResponseFiles::hasAudioExtension (file)
        || ! RegularFile::read (file, ImpulseResponseFiles::maxFileBytes, bytes) || ! engine.loadFromMemory (bytes.getData(), bytes.getSize(), file.getFileName()))
        return false;

    engine.setIrPath (file.getFullPathName());
    restartSettling();
    return true;
}

bool ImpulseResponseLibrary::loadByName (const juce::String& relativePath)
{
    // The listing gives exactly the names that resolve here, "~Room.wav" included.
    const auto file = ImpulseResponseFiles::resolve (PresetStore::getImpulseResponseFolder(), relativePath);
    return file != juce::File() && loadFile (file);
}

void ImpulseResponseLibrary::loadForPreset (const juce::String& irName)
{
    // A preset that names no response, or one that does not resolve, leaves the loaded response
    // playing.
    if (irName.isEmpty())
        return;

    const auto file = ImpulseResponseFiles::resolve (PresetStore::getImpulseResponseFolder(), irName);
    if (file != juce::File())
        loadFile (file);
}

bool ImpulseResponseLibrary::loadFromMemory (const juce::MemoryBlock& bytes, const juce::String& name)
{
    if (! engine.loadFromMemory (bytes.getData(), bytes.getSize(), name))
        return false;
    restartSettling();
    return true;
}

void ImpulseResponseLibrary::clear()
{
    engine.clear();
}

void ImpulseResponseLibrary::setPath (const juce::String& path)
{
    engine.setIrPath (path);
}

void ImpulseResponseLibrary::beginTransfer()
{
    transferBuffer.reset();
    transferOverflowed = false;
}

void ImpulseResponseLibrary::appendChunk (const juce::MemoryBlock& bytes)
{
    if (transferOverflowed)
        return;

    // Tested before appending, so the buffer never outgrows the limit; a total of exactly
    // 104857600 bytes still fits. The flag then drops later chunks, which would otherwise collect
    // as a headless upload.
    if ((juce::int64) (transferBuffer.getSize() + bytes.getSize()) > ImpulseResponseFiles::maxFileBytes)
    {
        transferBuffer.reset();
        transferOverflowed = true;
        return;
    }
    transferBuffer.append (bytes.getData(), bytes.getSize());
}

bool ImpulseResponseLibrary::commitTransfer (const juce::String& name)
{
    const auto loaded = ! transferOverflowed && ! transferBuffer.isEmpty() && loadFromMemory (transferBuffer, name);
    // Cleared on failure too, so an upload's bytes can be committed only once.
    transferBuffer.reset();
    transferOverflowed = false;
    return loaded;
}

void ImpulseResponseLibrary::reshapeWhenSettled (float size, float length, bool reverse)
{
    if (! engine.isReady())
        return;

    if (juce::approximatelyEqual (size, lastSize) && juce::approximatelyEqual (length, lastLength) && reverse == lastReverse)
    {
        // The tick that sees a change sets the count to 0. The next four equal ticks find 0, 1, 2
        // and 3, and the fourth reshapes. The count moves on to 4, so later ticks do not repeat
        // it.
        if (stableTicks >= 0 && stableTicks++ == 3)
            engine.setShape (size, length, reverse);
    }
    else
    {
        lastSize = size;
        lastLength = length;
        lastReverse = reverse;
        stableTicks = 0;
    }
}
