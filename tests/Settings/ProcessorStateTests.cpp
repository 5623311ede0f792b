/*
 * Exercises how the processor saves and restores its state: parameters, view settings, the two A/B
 * slots and the impulse response. Most tests save one processor into a block, or build a block by
 * hand from XML text, then restore it and compare values or whole saved blocks byte for byte. The
 * fixture supplies a temporary home and two processors, and tests make further ones where earlier
 * state must not leak in. Restoring puts slot A on show, so the order of slot switches, saves and
 * restores decides which values are expected where.
 */
#include <gtest/gtest.h>

#include "AudioFileBytes.h"
#include "ProcessorFixture.h"
#include "Settings/StateBlock.h"
#include "TemporaryHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

namespace
{
// A silent buffer with a decaying click every 97 samples, the same in each channel. With 480
// samples the clicks fall at 0, 97, 194, 291 and 388, fading from 0.5 to about 0.41. The same
// arguments give the same audio, so tests can call it again to learn the expected size.
juce::MemoryBlock wavBytes (int numSamples, double sampleRate = 48000.0, int channels = 2)
{
    juce::AudioBuffer<float> ir (channels, numSamples);
    ir.clear();
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; i += 97)
            ir.setSample (c, i, 0.5f * std::exp (-(float) i / 2000.0f));
    return encodeAudioFile (ir, sampleRate);
}

juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // The folder has to exist before the data can be written, and callers pass nested paths such
    // as sub/Plate.aif.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// Reads the plain value, not the normalised one. The id must exist, since JUCE returns a null
// pointer for an unknown one and it is dereferenced here.
float value (VantiroAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

juce::MemoryBlock save (VantiroAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return StateBlock::parse (block.getData(), (int) block.getSize());
}

// Wraps any text, well formed or not, in the framing a saved block has: a four-byte magic number,
// a four-byte count of UTF-8 bytes, the text, and a zero byte that the count leaves out. That is 9
// bytes on top of the text, so the 7 bytes of "<PARAMS" make a block of 16.
juce::MemoryBlock blockFromText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return block;
}

struct StateFixture : ::testing::Test
{
    // Declared first so that it is constructed before the processors and destroyed after them.
    TemporaryHome home;
    ProcessorFixture a { 48000.0 }, b { 48000.0 };
    juce::File irFolder() const { return PresetStore::getImpulseResponseFolder(); }
};
}

TEST_F (StateFixture, RoundTripRestoresEverything)
{
    a.set ("revSize", 80.0f);
    a.set ("dlyDivision", 7.0f);
    a.set ("eqOn", 0.0f);
    a.processor->uiEasyMode = false;
    a.processor->uiScale = 150;
    a.processor->updateCheckEnabled = false;
    a.processor->setAbSlot (1);
    // Set after the switch, so this value belongs to slot B, while the settings made before it are
    // found in both slots.
    a.set ("mix", 20.0f);
    ASSERT_TRUE (a.processor->loadIrFromMemory (wavBytes (4800), "Room.wav"));

    const auto block = save (*a.processor);
    // Nine bytes are the framing alone, so a larger block has some text in it. The next checks
    // read the count at offset 4 and the closing zero byte.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4)), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);

    b.processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (value (*b.processor, "revSize"), 80.0f);
    EXPECT_EQ (value (*b.processor, "dlyDivision"), 7.0f);
    EXPECT_EQ (value (*b.processor, "eqOn"), 0.0f);
    EXPECT_NEAR (value (*b.processor, "mix"), 20.0f, 1.0e-4f);
    EXPECT_FALSE (b.processor->uiEasyMode.load());
    EXPECT_EQ (b.processor->uiScale.load(), 150);
    EXPECT_FALSE (b.processor->updateCheckEnabled.load());
    EXPECT_EQ (b.processor->getAbSlot(), 0);
    EXPECT_EQ (b.processor->getConvolution().getIrName(), "Room.wav");

    // Saved with B on show: A now holds what was on show, B the former A (mix at its default).
    b.processor->setAbSlot (1);
    EXPECT_NEAR (value (*b.processor, "mix"), 50.0f, 1.0e-4f);
    EXPECT_EQ (value (*b.processor, "revSize"), 80.0f);
    b.processor->setAbSlot (0);
    EXPECT_NEAR (value (*b.processor, "mix"), 20.0f, 1.0e-4f);
}

TEST_F (StateFixture, RefusedBlocksChangeNothing)
{
    // Moves this processor off its defaults, while the damaged copies below come from the other
    // one, still at its defaults. A block read in spite of its damage would therefore show up as a
    // change from 33.
    a.set ("revSize", 33.0f);
    const auto before = save (*a.processor);
    const auto good = save (*b.processor);

    // Magic number and count are whole here, but no text or closing zero follows.
    juce::MemoryBlock tiny (good.getData(), 8);
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    // In this and the next copy only the second word, the count, is altered; the text behind it
    // stays readable, so the count must be the reason for refusing.
    auto zeroCount = good;
    static_cast<juce::uint32*> (zeroCount.getData())[1] = 0;
    auto negativeCount = good;
    static_cast<juce::int32*> (negativeCount.getData())[1] = -5;

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        { "8 bytes", tiny },
        { "wrong magic number", wrongMagic },
        { "count of 0", zeroCount },
        { "negative count", negativeCount },
        { "not XML", blockFromText ("this is not xml") },
        { "another root", blockFromText ("<OTHER><PARAM id=\"revSize\" value=\"90\"/></OTHER>") },
        // Found by the state fuzzer: the second save differed from the first.
        { "an attribute given twice", blockFromText ("<PARAMS ><P id=\"eqHighQ\"value=\"\"value=\"\"></") },
        { "document type declaration", blockFromText ("<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY x \"90\">]>"
                                                      "<PARAMS><PARAM id=\"revSize\" value=\"&x;\"/></PARAMS>") },
    };
    // The reference save is taken once, before the loop, so a change let through by one row also
    // fails the rows after it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        a.processor->setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (save (*a.processor), before);
    }

    // Comes last because it is accepted and changes the state. It also shows that hand-built
    // blocks can get through, so the refusals above are not due to the way they are built.
    const auto lower = blockFromText ("<params uiScale=\"120\"><PARAM id=\"revSize\" value=\"90\"/></params>");
    a.processor->setStateInformation (lower.getData(), (int) lower.getSize());
    EXPECT_EQ (value (*a.processor, "revSize"), 90.0f) << "a lower-case root is accepted";
    EXPECT_EQ (a.processor->uiScale.load(), 120);
}

TEST_F (StateFixture, ViewAttributes)
{
    // The mode is matched by exact case, so "Advanced" does not leave the easy view. A scale is
    // held to 50 to 200: 30 becomes 50, 500 becomes 200, and "abc" ends at 50 like a number that
    // is too small. A missing scale keeps the 100 set before the restore, and the stored slot
    // number has no effect on which slot is shown.
    const struct
    {
        const char* attributes;
        bool easy;
        int scale;
        int slotAfterSwitch;
    } cases[] = {
        { "uiMode=\"Advanced\" uiScale=\"30\"", true, 50, 1 },
        { "uiMode=\"advanced\" uiScale=\"500\"", false, 200, 1 },
        { "uiScale=\"abc\" abSlot=\"7\"", true, 50, 1 },
        { "abSlot=\"-3\"", true, 100, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        ProcessorFixture p;
        p.processor->uiScale = 100;
        const auto block = blockFromText (juce::String ("<PARAMS ") + c.attributes + "/>");
        p.processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.processor->uiEasyMode.load(), c.easy);
        EXPECT_EQ (p.processor->uiScale.load(), c.scale);
        EXPECT_EQ (p.processor->getAbSlot(), 0) << "A is on show after every restore";

        // The first save may differ from the hand-written text; what is required is that restoring
        // it and saving again gives the same bytes.
        const auto saved = save (*p.processor);
        p.processor->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (save (*p.processor), saved) << "saved again unchanged, the same bytes";
    }

    // Restored twice, as hosts do: the first restore's snapshot of A becomes B's at the second.
    for (const auto* text : { "<PARAMS uiMode=\"advanced\" uiScale=\"120\"/>", "<PARAMS abSlot=\"1\"/>" })
    {
        const auto block = blockFromText (text);
        b.processor->setStateInformation (block.getData(), (int) block.getSize());
    }
    const auto saved = save (*b.processor);
    b.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (save (*b.processor), saved) << "a slot's snapshot saved again unchanged, the same bytes";

    // A new processor starts in the easy view, so the flag is turned off first; otherwise a
    // restore that reset it to advanced could not be told from one that left it alone, nor a reset
    // to easy be noticed.
    a.processor->uiEasyMode = false;
    const auto noMode = blockFromText ("<PARAMS/>");
    a.processor->setStateInformation (noMode.getData(), (int) noMode.getSize());
    EXPECT_FALSE (a.processor->uiEasyMode.load()) << "an absent uiMode leaves the view";
}

TEST_F (StateFixture, AbSlots)
{
    auto& p = *a.processor;
    EXPECT_EQ (xmlOf (save (p))->getChildByName ("abSlot0"), nullptr) << "a fresh instance writes no slot child";
    EXPECT_EQ (xmlOf (save (p))->getChildByName ("abSlot1"), nullptr);

    p.presetStore.currentPresetName = "Lush Hall";
    // Slot numbers are clamped to 0 and 1, so 5 selects B and the -3 further down selects A. The
    // preset name is stored and brought back along with the parameters of its slot.
    p.setAbSlot (5);
    EXPECT_EQ (p.getAbSlot(), 1);
    a.set ("revDecay", 9.0f);
    p.presetStore.currentPresetName = "Edited";
    p.setAbSlot (-3);
    EXPECT_EQ (p.getAbSlot(), 0);
    // The value from before the switch returns, because 9.0 was set while B was on show.
    EXPECT_NEAR (value (p, "revDecay"), 2.5f, 1.0e-4f);
    EXPECT_EQ (p.presetStore.currentPresetName, "Lush Hall");
    p.setAbSlot (1);
    EXPECT_NEAR (value (p, "revDecay"), 9.0f, 1.0e-4f);
    EXPECT_EQ (p.presetStore.currentPresetName, "Edited");

    // The same slot again stores nothing: a change made now is not put into B's snapshot.
    a.set ("revDecay", 4.0f);
    // Reloading the snapshot here would bring back 9.0, so the 4.0 shows that nothing was read
    // from it either.
    p.setAbSlot (1);
    EXPECT_NEAR (value (p, "revDecay"), 4.0f, 1.0e-4f);

    // The impulse response and the view do not change with the slot.
    ASSERT_TRUE (p.loadIrFromMemory (wavBytes (2400), "Plate.wav"));
    p.uiScale = 130;
    p.setAbSlot (0);
    EXPECT_EQ (p.getConvolution().getIrName(), "Plate.wav");
    EXPECT_EQ (p.uiScale.load(), 130);
}

TEST_F (StateFixture, RepeatedCyclesKeepSlotBAndTheBlockSize)
{
    // Visiting B first gives it a snapshot of its own, with 10 in B against 90 in A, so mixed-up
    // slots show at once.
    a.processor->setAbSlot (1);
    a.set ("revSize", 10.0f);
    a.processor->setAbSlot (0);
    a.set ("revSize", 90.0f);

    auto block = save (*a.processor);
    const auto firstSize = (int) block.getSize();
    // Holds what B should contain when the next cycle opens it: 10 at first, then the 11 written
    // in cycle 0, and so on up to 14 in cycle 4.
    auto slotB = 10.0f;
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE (cycle);
        // A new processor for each cycle, so the block alone carries the state forward.
        ProcessorFixture next;
        next.processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NEAR (value (*next.processor, "revSize"), 90.0f, 1.0e-4f);
        next.processor->setAbSlot (1);
        EXPECT_NEAR (value (*next.processor, "revSize"), slotB, 1.0e-4f) << "slot B keeps its edits";
        slotB = 11.0f + (float) cycle;
        next.set ("revSize", slotB);
        // Back to A before saving, since a restore shows in A whatever was on show at the save.
        // Saving with B on show would swap the two values and fail the next cycle.
        next.processor->setAbSlot (0);
        block = save (*next.processor);
        // Only the digits of a value may differ; a stale slot child would add kilobytes each cycle.
        EXPECT_NEAR ((int) block.getSize(), firstSize, 40);
    }
}

TEST_F (StateFixture, ImpulseResponseInTheState)
{
    // At two bytes a sample, 2,100,000 samples in two channels come to 8,400,000 bytes, just above
    // the 8,388,608 of 8 MiB. The check below confirms that the file is over the embedding limit,
    // so the save writes the name and path without the data.
    const auto big = writeFile (irFolder().getChildFile ("Big.wav"), wavBytes (2100000, 48000.0, 2)); // over 8 MiB
    ASSERT_GT (big.getSize(), (juce::int64) StateBlock::maxEmbeddedIrBytes);
    ASSERT_TRUE (a.processor->loadIrFile (big));
    auto xml = xmlOf (save (*a.processor));
    EXPECT_EQ (xml->getStringAttribute ("irName"), "Big.wav");
    EXPECT_EQ (xml->getStringAttribute ("irPath"), big.getFullPathName());
    EXPECT_FALSE (xml->hasAttribute ("irData"));
    auto block = save (*a.processor);
    b.processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (b.processor->getConvolution().getIrName(), "Big.wav") << "comes back from the path";

    // Dropped on the page (no path): the restore keeps the response in use.
    juce::MemoryBlock bigBytes;
    big.loadFileAsData (bigBytes);
    // Too large to embed and loaded without a path, so the saved state has a name but nothing to
    // load from. The second processor has its own small response, which must survive such a
    // restore.
    ProcessorFixture dropped;
    ASSERT_TRUE (dropped.processor->loadIrFromMemory (bigBytes, "Dropped IR"));
    xml = xmlOf (save (*dropped.processor));
    EXPECT_EQ (xml->getStringAttribute ("irName"), "Dropped IR");
    EXPECT_EQ (xml->getStringAttribute ("irPath"), "");
    ProcessorFixture keeper;
    ASSERT_TRUE (keeper.processor->loadIrFromMemory (wavBytes (480), "Kept.wav"));
    block = save (*dropped.processor);
    keeper.processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (keeper.processor->getConvolution().getIrName(), "Kept.wav");

    // A cleared response is not brought back by the next save and restore.
    ASSERT_TRUE (a.processor->loadIrFromMemory (wavBytes (480), "Small.wav"));
    block = save (*a.processor);
    // Restoring its own block first means the response being cleared came from a saved state, not
    // just from a direct load.
    a.processor->setStateInformation (block.getData(), (int) block.getSize());
    a.processor->clearIr();
    block = save (*a.processor);
    EXPECT_FALSE (xmlOf (block)->hasAttribute ("irName"));
    ProcessorFixture fresh;
    fresh.processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE (fresh.processor->getConvolution().isReady());
    EXPECT_EQ (fresh.processor->getConvolution().getIrName(), "");

    // "irData" wins over "irPath", whose file has changed since.
    const auto changing = writeFile (irFolder().getChildFile ("Changing.wav"), wavBytes (960));
    ASSERT_TRUE (a.processor->loadIrFile (changing));
    block = save (*a.processor);
    writeFile (changing, wavBytes (10));
    ProcessorFixture restored;
    restored.processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.processor->getConvolution().getStoredIr().data.getSize(), wavBytes (960).getSize());
    EXPECT_EQ (restored.processor->getConvolution().getIrPath(), changing.getFullPathName());
}

TEST_F (StateFixture, ProjectPathsThatMustNotLoad)
{
    // Opening a named pipe for reading normally blocks until something writes to it, so a restore
    // that opened this one could hang the host. The .wav ending means the name alone does not give
    // it away.
    const auto pipe = irFolder().getChildFile ("pipe.wav");
    irFolder().createDirectory();
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = irFolder().getChildFile ("Folder.wav");
    folder.createDirectory();
    // Holds real audio under a .txt name, so the extension has to be the reason for refusing it.
    const auto text = writeFile (irFolder().getChildFile ("notes.txt"), wavBytes (480));

    for (const auto& path : { pipe, folder, text })
    {
        SCOPED_TRACE (path.getFileName().toStdString());
        ProcessorFixture p;
        // There is no embedded data, which leaves the path as the one source the restore could
        // load from.
        const auto block = blockFromText ("<PARAMS irName=\"x\" irPath=\"" + path.getFullPathName() + "\"/>");
        p.processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FALSE (p.processor->getConvolution().isReady());
        EXPECT_FALSE (p.processor->loadIrFile (path));
    }
}

TEST_F (StateFixture, IrDataLimits)
{
    juce::MemoryBlock bytes;
    // The text form is a byte count, a dot and then characters of 6 bits each. A count of 8388609
    // needs exactly 11184812 characters, so that row is complete and fails for its size alone, one
    // byte over 8 MiB. In contrast, "1000.AAAA" promises 1000 bytes but its four characters carry
    // 3.
    const struct
    {
        const char* name;
        juce::String text;
        bool accepted;
    } cases[] = {
        { "the framework's own form", juce::MemoryBlock ("abc", 3).toBase64Encoding(), true },
        { "no count", ".XYZ", false },
        { "count 0", "0.", false },
        { "count above 8 MiB", "8388609." + juce::String::repeatedString ("A", 11184812), false },
        { "count larger than the text carries", "1000.AAAA", false },
        { "not a number", "abc.AAAA", false },
        { "no dot", "AAAA", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (StateBlock::decodeIrData (c.text, bytes), c.accepted);
    }
}

TEST_F (StateFixture, ImpulseResponseFolder)
{
    const auto wav = wavBytes (480);
    writeFile (irFolder().getChildFile ("Hall.WAV"), wav);
    writeFile (irFolder().getChildFile ("sub/Plate.aif"), wav);
    writeFile (irFolder().getChildFile ("notes.txt"), wav);
    // The extension matches in upper case as well, files in subfolders appear by their path
    // relative to the folder, and the .txt file is left out although its bytes are audio.
    EXPECT_EQ (VantiroAudioProcessor::listIrFiles(), juce::StringArray ({ "Hall.WAV", "sub/Plate.aif" }));

    // A link back up the tree is followed once, never round and round.
    ASSERT_EQ (symlink (irFolder().getFullPathName().toRawUTF8(), irFolder().getChildFile ("sub/loop").getFullPathName().toRawUTF8()), 0);
    // The link leads back to the top folder, so following it without a check would list the same
    // two files again under sub/loop.
    EXPECT_EQ (VantiroAudioProcessor::listIrFiles().size(), 2);

    irFolder().deleteRecursively();
    EXPECT_TRUE (VantiroAudioProcessor::listIrFiles().isEmpty());
    EXPECT_TRUE (irFolder().isDirectory()) << "listing creates the folder";

    writeFile (irFolder().getChildFile ("sub/Plate.aif"), wav);
    auto& p = *a.processor;
    ASSERT_TRUE (p.loadIrFromMemory (wav, "Current.wav"));
    // A folder, a path climbing out, an absolute path, a missing file and an empty name. Each must
    // be refused without disturbing the response in use.
    for (const auto* name : { "sub", "../x.wav", "/etc/passwd", "missing.wav", "" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (p.loadIrByName (name));
        EXPECT_EQ (p.getConvolution().getIrName(), "Current.wav");
    }
    EXPECT_TRUE (p.loadIrByName ("sub/Plate.aif"));
    // The response takes the file's own name, without the subfolder it was asked for with.
    EXPECT_EQ (p.getConvolution().getIrName(), "Plate.aif");
}

TEST_F (StateFixture, UploadBuffer)
{
    auto& p = *a.processor;
    const auto wav = wavBytes (480);

    p.beginIrTransfer();
    // 60 MiB and 50 MiB together pass the limit of 104857600 bytes, which is 100 MiB. The chunk
    // after them is valid audio by itself, so a buffer that simply dropped the excess and started
    // afresh would wrongly load it.
    p.appendIrChunk (juce::MemoryBlock (60 * 1024 * 1024, true));
    p.appendIrChunk (juce::MemoryBlock (50 * 1024 * 1024, true));
    p.appendIrChunk (wav);
    EXPECT_FALSE (p.commitIrTransfer ("Upload.wav")) << "an overflowed upload loads nothing";

    p.beginIrTransfer();
    p.appendIrChunk (wav);
    EXPECT_TRUE (p.commitIrTransfer ("Upload.wav"));
    EXPECT_FALSE (p.commitIrTransfer ("Upload.wav")) << "a commit always empties the buffer";

    p.beginIrTransfer();
    // Zeros fill the buffer up to the space the audio needs, so the last chunk ends exactly at the
    // limit. The audio is not at the start, hence the refusal, and the earlier upload stays in
    // use.
    p.appendIrChunk (juce::MemoryBlock (104857600 - wav.getSize(), true));
    p.appendIrChunk (wav);
    EXPECT_FALSE (p.commitIrTransfer ("Exact.wav")) << "exactly the limit fits, but those bytes are no audio file";
    EXPECT_EQ (p.getConvolution().getIrName(), "Upload.wav");
}

TEST_F (StateFixture, WritesWhatEachParameterHoldsNotTheTextItWasGiven)
{
    // Found by the state fuzzer: a switch restored from "100" was written back as "100", and only
    // the next save and restore brought it to what the switch holds.
    const auto block = blockFromText ("<PARAMS><PARAM id=\"outOn\" value=\"100.0\"/><PARAM id=\"mix\" value=\"250\"/></PARAMS>");
    a.processor->setStateInformation (block.getData(), (int) block.getSize());
    // This first save must already hold the corrected values: the switch given 100 is written as
    // 1, and the mix given 250 as its maximum of 100.
    const auto first = save (*a.processor);
    a.processor->setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (save (*a.processor), first);
    const auto xml = xmlOf (first);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        // The two parameters given out-of-range text have fixed expectations; for the others the
        // saved value is taken as it is.
        const auto expected = id == "outOn" ? 1.0 : (id == "mix" ? 100.0 : param->getDoubleAttribute ("value"));
        EXPECT_EQ (param->getDoubleAttribute ("value"), expected) << id;
    }
}

namespace
{
// The reverse of blockFromText: skips the 8 bytes of magic number and count and drops the closing
// zero. The block must be at least 9 bytes long, as a saved one is.
juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

juce::String repeated (const char* piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toString();
}

// The good block's text with `extra` put just inside the root's start tag (before its ">") or
// just after it.
juce::String intoRootTag (const juce::String& text, const juce::String& extra, bool afterTheTag)
{
    // The root is looked up first so that the ">" of an XML declaration in front of it is not
    // taken for the end of its tag. In <PARAMS a="1"> the ">" is at index 13, so the extra text
    // goes in at 13 for an attribute or at 14 for a child. The root must have a separate end tag,
    // as "/>" would be split.
    const auto root = text.indexOf ("<PARAMS");
    const auto end = text.indexOfChar (root, '>');
    const auto at = afterTheTag ? end + 1 : end;
    return text.substring (0, at) + extra + text.substring (at);
}

// Runs the restore on a thread with a host worker's 1 MB stack.
struct SmallStackRestore : juce::Thread
{
    SmallStackRestore (VantiroAudioProcessor& p, const juce::MemoryBlock& b)
        : juce::Thread ("restore", 1 << 20), processor (p), block (b) {}
    void run() override { processor.setStateInformation (block.getData(), (int) block.getSize()); }
    // Both members are references, so the processor and the block must outlive the thread; the
    // test waits for it to finish before either goes away.
    VantiroAudioProcessor& processor;
    const juce::MemoryBlock& block;
};
}

// Blocks a damaged project or a careless host can hand over. Each is read at once, and afterwards
// the state and every later save are those of the last good block: nothing of what this version
// does not read stays, a slot snapshot of another type is not taken, and nothing crashes.
TEST_F (StateFixture, HostileBlocksLeaveTheLastGoodState)
{
    auto& p = *a.processor;
    a.set ("revSize", 70.0f);
    // B gets a different mix from A, so the good block contains a snapshot whose loss or
    // replacement can be seen.
    p.setAbSlot (1);
    a.set ("mix", 30.0f);
    p.setAbSlot (0);
    const auto good = save (p);
    const auto text = textOf (good);
    ASSERT_TRUE (text.contains ("<abSlot1>"));

    auto slotOfAnotherType = text;
    // The 9 is the length of "<abSlot1>", so the cut falls just behind the tag. Renaming is then
    // confined to the slot's content, and the root keeps its name and is still accepted.
    const auto slotStart = text.indexOf ("<abSlot1>") + 9;
    slotOfAnotherType = text.substring (0, slotStart)
                        + text.substring (slotStart, text.indexOf ("</abSlot1>")).replace ("<PARAMS", "<FOO").replace ("</PARAMS>", "</FOO>")
                        + text.substring (text.indexOf ("</abSlot1>"));

    struct Case
    {
        juce::String name;
        juce::MemoryBlock block;
        bool smallStack = false;
    };
    // Rows are either broken text or the good text with additions the processor does not know.
    // Refusing the first kind keeps the good state and reading the second gives it again, so one
    // expectation serves for all of them.
    std::vector<Case> cases {
        { "a start tag cut short: 16 bytes", blockFromText ("<PARAMS") },
        { "30,000 levels of nesting", blockFromText (intoRootTag (text, repeated ("<A>", 30000) + repeated ("</A>", 30000), true)) },
        { "5,000 levels on a 1 MB stack", blockFromText (intoRootTag (text, repeated ("<A>", 5000) + repeated ("</A>", 5000), true)), true },
        { "50,000 unknown attributes on the root", blockFromText (intoRootTag (
                                                       text, [] {
              // The names are numbered to be distinct, because an attribute given twice is a
              // reason for refusal in itself and would hide what this row tests.
              juce::MemoryOutputStream out;
              for (int i = 0; i < 50000; ++i)
                  out << " x" << i << "=\"1\"";
              return out.toString(); }(), false)) },
        { "20,000 unknown children", blockFromText (intoRootTag (text, repeated ("<JUNK a=\"1\"/>", 20000), true)) },
        { "unknown attributes on a parameter", blockFromText (text.replace ("<PARAM id=\"mix\"", "<PARAM extra=\"1\" id=\"mix\"")) },
        { "a slot snapshot that is not a parameter tree", blockFromText (slotOfAnotherType) },
    };
    // A text cut anywhere in the root's start tag was read as a state of defaults.
    const auto rootTagEnd = text.indexOfChar (text.indexOf ("<PARAMS"), '>');
    // Lengths go up one by one until the root's ">" is included, then in steps of 97 to keep the
    // number of restores down. The loop counts bytes while substring counts characters, which
    // agree as long as the text is plain ASCII.
    for (int length = 1; length < (int) text.getNumBytesAsUTF8(); length += length <= rootTagEnd + 1 ? 1 : 97)
        cases.push_back ({ "cut to " + juce::String (length) + " bytes", blockFromText (text.substring (0, length)) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        p.setStateInformation (good.getData(), (int) good.getSize()); // each row on its own
        // Started after the good block is back in place, so the time covers the restore under test
        // and not the one that prepares it.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (c.smallStack)
        {
            SmallStackRestore restore (p, c.block);
            ASSERT_TRUE (restore.startThread());
            ASSERT_TRUE (restore.waitForThreadToExit (60000));
        }
        else
        {
            p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        }
        // Generous for a loaded machine under the sanitizers: the quadratic checks took seconds.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
        EXPECT_EQ (textOf (save (p)), text);

        // Opening B puts its snapshot to use, so one of a foreign type would show here as the type
        // of the live tree. Going back to A must then give the good block again, byte for byte.
        p.setAbSlot (1);
        EXPECT_EQ (p.apvts.state.getType().toString(), "PARAMS");
        p.setAbSlot (0);
        EXPECT_EQ (save (p), good);
    }
}
