#include "AudioFileBytes.h"
#include "FuzzEnvironment.h"
#include "PluginProcessor.h"
#include "Settings/StateBlock.h"

// Writes the fuzz targets' seed corpora, made by the plug-in itself, into the folder given:
// state/ (real blocks, whole and as their XML text, with and without "irData" and a slot child,
// and with the VST3 wrapper's trailer), preset/ (a saved user preset), both with hostile shapes
// (deep nesting, many attributes, a cut start tag), irfile/ (small WAV, AIFF and FLAC files), irdata/ ("irData" texts).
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

void writeText (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    write (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String repeated (const char* piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toString();
}

// Shapes a damaged project or a hand-made file can take: nesting around the parser's depth limit,
// a root with many attributes, a start tag cut short.
void writeShapes (const juce::File& folder, const juce::String& extension)
{
    const auto nested = [] (int levels) { return "<PARAMS>" + repeated ("<A>", levels) + repeated ("</A>", levels) + "</PARAMS>"; };
    writeText (folder, "nested-63" + extension, nested (63));
    writeText (folder, "nested-100" + extension, nested (100));
    juce::MemoryOutputStream attributes;
    attributes << "<PARAMS";
    for (int i = 0; i < 2000; ++i)
        attributes << " a" << i << "=\"" << i << "\"";
    attributes << "><PARAM id=\"mix\" value=\"20\"/></PARAMS>";
    writeText (folder, "attributes-2000" + extension, attributes.toString());
    writeText (folder, "cut-start-tag" + extension, "<PARAMS uiMode=\"easy\"");
}

// The framework's VST3 wrapper appends a trailer to our block: a 64-bit zero, its private data,
// that data's size as 64 bits, then "JUCEPrivateData". Its size field, whole and damaged.
void writeTrailers (const juce::File& folder, const juce::MemoryBlock& block)
{
    const auto withTrailer = [&block] (juce::uint64 claimedSize) {
        juce::MemoryOutputStream out;
        out.write (block.getData(), block.getSize());
        out.writeInt64 (0);
        out.writeInt64 ((juce::int64) claimedSize);
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    };
    write (folder, "trailer.block", withTrailer (0));
    write (folder, "trailer-size-too-big.block", withTrailer (block.getSize()));
    write (folder, "trailer-size-near-2-to-64.block", withTrailer (0xfffffffffc000000ull));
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
    writeShapes (state, ".xml");
    juce::MemoryBlock slots;
    processor.getStateInformation (slots);
    writeTrailers (state, slots);

    juce::MemoryBlock preset;
    if (! processor.presetStore.savePreset ("Seed", "mono.wav") || ! PresetStore::getPresetFile ("Seed").loadFileAsData (preset))
        return 1;
    write (out.getChildFile ("preset"), "saved.keltopreset", preset);
    writeShapes (out.getChildFile ("preset"), ".keltopreset");
    return 0;
}
