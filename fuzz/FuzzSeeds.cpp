#include "AudioFileBytes.h"
#include "FuzzEnvironment.h"
#include "PluginProcessor.h"
#include "Settings/StateBlock.h"

// Writes the fuzz targets' seed corpora, made by the plug-in itself, into the folder given:
// state/ (real blocks, whole and as their XML text, with and without "irData" and a slot child),
// preset/ (a saved user preset), irfile/ (small WAV, AIFF and FLAC files), irdata/ ("irData" texts).
namespace
{
void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (data, size);
}

void write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    write (folder, name, bytes.getData(), bytes.getSize());
}

void writeState (const juce::File& folder, const juce::String& name, VantiroAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    write (folder, name + ".block", block);
    write (folder, name + ".xml", juce::addBytesToPointer (block.getData(), 8), block.getSize() - 9);
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }

    static FuzzEnvironment environment;
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    const auto wav = encodeAudioFile (decayingClicks (1, 64), 48000.0);
    const auto aiff = encodeAudioFile (decayingClicks (2, 48), 44100.0, AudioFileFormat::aiff, 24);
    const auto flac = encodeAudioFile (decayingClicks (2, 96), 96000.0, AudioFileFormat::flac);
    write (out.getChildFile ("irfile"), "mono.wav", wav);
    write (out.getChildFile ("irfile"), "stereo.aif", aiff);
    write (out.getChildFile ("irfile"), "stereo.flac", flac);

    const auto irData = StateBlock::encodeIrData (wav);
    write (out.getChildFile ("irdata"), "mono.wav.txt", irData.toRawUTF8(), irData.getNumBytesAsUTF8());
    const juce::String tiny ("3.ABCD");
    write (out.getChildFile ("irdata"), "tiny.txt", tiny.toRawUTF8(), tiny.getNumBytesAsUTF8());

    const auto state = out.getChildFile ("state");
    VantiroAudioProcessor processor;
    writeState (state, "fresh", processor);
    processor.setAbSlot (1);
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.9f);
    writeState (state, "slots", processor);
    processor.loadIrFromMemory (wav, "mono.wav");
    writeState (state, "slots-ir", processor);
    processor.setAbSlot (0);
    VantiroAudioProcessor fresh;
    fresh.loadIrFromMemory (aiff, "stereo.aif");
    writeState (state, "ir", fresh);

    juce::MemoryBlock preset;
    if (! processor.presetStore.savePreset ("Seed", "mono.wav") || ! PresetStore::getPresetFile ("Seed").loadFileAsData (preset))
        return 1;
    write (out.getChildFile ("preset"), "saved.keltopreset", preset);
    return 0;
}
