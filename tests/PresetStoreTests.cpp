/*
 * Drives the preset store through real files on disk and checks both what it returns and what it
 * leaves behind in the folder, the parameters, the state tree and the current preset's name. Most
 * tests share the fixture's processor, store and home: they save through the store or write a file
 * by hand, move parameters away from what is expected, then load and compare. Parameters are set
 * as normalised values but compared as plain ones, so a mix set to 0.8 reads back as 80. The
 * folder tests at the end build their own home and processor, because the work they check is done
 * while the processor is constructed.
 */
#include <gtest/gtest.h>

#include "ParameterState.h"
#include "PresetStoreFixture.h"
#include "TemporaryHome.h"

#include <functional>

namespace
{
// Includes the dot. The store takes and lists names without it, so it is added only where a test
// touches the file itself.
const juce::String extension { ".keltopreset" };

class PresetStoreTest : public PresetStoreFixture
{
protected:
    // Built by hand: getChildFile would read a leading "~" as someone's home folder.
    static juce::File presetFile (const juce::String& fileName)
    {
        return juce::File (presetsFolder().getFullPathName() + "/" + fileName + extension);
    }

    // Goes past the store, so a test can have file names and contents that savePreset would refuse
    // or change. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    static juce::File writePresetFile (const juce::String& fileName, const juce::String& text)
    {
        const auto file = presetFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // The value is in plain units, not normalised: presetWithMix (10.0f) must load as a mix of 10.
    static juce::String presetWithMix (float mix)
    {
        return "<PARAMS><PARAM id=\"mix\" value=\"" + juce::String (mix) + "\"/></PARAMS>";
    }

    // Everything a load may change: the parameters and the rest of the state tree, and the name.
    juce::String snapshot()
    {
        // copyState writes the current parameter values into the tree before copying it, so a
        // changed parameter shows up here even if the tree had not caught up yet.
        return processor.apvts.copyState().toXmlString() + "\ncurrent: " + store.currentPresetName;
    }

    // Folders count as well as files, but nothing below the top level does. Sorting makes two
    // listings comparable whatever order the file system returns them in.
    juce::StringArray presetFileNames()
    {
        juce::StringArray names;
        for (const auto& file : presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }
};

TEST_F (PresetStoreTest, DocumentsFolderIsInsideTheTestsOwnHome)
{
    const auto documents = home.getDocumentsFolder();
    // The other tests write and delete presets freely, which is acceptable only while the
    // documents folder lies under the home set up for the test.
    EXPECT_TRUE (documents.isAChildOf (juce::File ("~")));
    EXPECT_EQ (PresetStore::getDataFolder(), documents.getChildFile ("Quillmere/Vantiro"));
}

TEST_F (PresetStoreTest, SavingUsesTheLegalName)
{
    // 63 + 1 + 36 = 100 characters. The first 64 are the 63 letters and the blank, and trimming
    // the blank leaves 63.
    const juce::String hundred = juce::String::repeatedString ("a", 63) + " " + juce::String::repeatedString ("b", 36);
    // The cut comes before the trim: of these 72 characters the first 64 are two blanks and 62
    // letters, so 62 remain. Trimming first would leave 64.
    const juce::String leadingBlanks = "  " + juce::String::repeatedString ("c", 70);

    struct NameCase
    {
        const char* label;
        juce::String name;
        bool saves;
        juce::String legal;
    };
    // The factory check runs on the cleaned name, so "Init:" becomes "Init" and is refused. It is
    // also case-sensitive, which is why "init" may be saved. A name with nothing left after
    // cleaning is refused too.
    const NameCase cases[] {
        { "removed characters and blanks at the ends", "  Pad: Wide  ", true, "Pad Wide" },
        { "100 characters keep the first 64, trimmed", hundred, true, juce::String::repeatedString ("a", 63) },
        { "leading blanks count toward the 64", leadingBlanks, true, juce::String::repeatedString ("c", 62) },
        { "a name starting with a tilde stays in the folder", "~Tilde", true, "~Tilde" },
        { "only removed characters and blanks", " :/?*\"<> ", false, {} },
        { "empty", "", false, {} },
        { "factory name", "Init", false, {} },
        { "another factory name", "Vocal Duck Plate", false, {} },
        { "legal name is a factory name", "Init:", false, {} },
        { "factory name in other letters", "init", true, "init" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A marker that no case saves under, so a refused save that touched the current name would
        // be noticed.
        store.currentPresetName = "Before";
        // Files of earlier cases stay in the folder, so a refused save is compared with the
        // listing just before it, not with an empty folder.
        const auto filesBefore = presetFileNames();

        EXPECT_EQ (store.savePreset (c.name, {}), c.saves);

        if (c.saves)
        {
            EXPECT_EQ (store.currentPresetName, c.legal);
            EXPECT_TRUE (presetFile (c.legal).existsAsFile());
            EXPECT_TRUE (userPresetNames().contains (c.legal));
            EXPECT_TRUE (load (c.legal));
        }
        else
        {
            EXPECT_EQ (store.currentPresetName, juce::String ("Before"));
            EXPECT_EQ (presetFileNames(), filesBefore);
        }
    }
}

TEST_F (PresetStoreTest, SavedFileIsUtf8XmlWithOneParamPerParameter)
{
    auto& state = processor.apvts.state;
    // Three of these properties must not reach the file, and the fourth, irName, must be replaced
    // there by the name given to savePreset.
    state.setProperty ("uiMode", "advanced", nullptr);
    state.setProperty ("irData", "3.abc", nullptr);
    state.setProperty ("irPath", "/somewhere/Hall.wav", nullptr);
    state.setProperty ("irName", "Old.wav", nullptr);

    // The two escaped bytes are one non-ASCII letter in UTF-8. The wrapper is needed because a
    // juce::String built from a plain char pointer expects ASCII.
    const juce::String irName = juce::CharPointer_UTF8 ("Plate \xc3\x9c.wav");
    ASSERT_TRUE (store.savePreset ("Saved", irName));

    juce::MemoryBlock bytes;
    // Read as raw bytes, since loading the file as text would decode it and hide its real encoding
    // and line ends.
    ASSERT_TRUE (presetsFolder().getChildFile ("Saved" + extension).loadFileAsData (bytes));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));
    // With every CR LF pair removed, a line feed that is still there had no carriage return before
    // it.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("PARAMS"));
    EXPECT_EQ (xml->getStringAttribute ("irName"), irName);
    for (const auto* removed : { "uiMode", "irData", "irPath" })
        EXPECT_FALSE (xml->hasAttribute (removed)) << removed;

    juce::StringArray ids;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), juce::String ("PARAM"));
        ids.add (child->getStringAttribute ("id"));
    }

    juce::StringArray expectedIds;
    for (auto* parameter : processor.getParameters())
        expectedIds.add (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());

    // Sorting both lists leaves the order of the PARAM elements open, while comparing the whole
    // arrays still catches a missing, extra or repeated id.
    ids.sort (false);
    expectedIds.sort (false);
    EXPECT_EQ (ids, expectedIds);
    EXPECT_EQ (state.getProperty ("irData").toString(), juce::String ("3.abc")) << "saving leaves the state alone";
}

TEST_F (PresetStoreTest, SavingUnderAnExistingNameReplacesTheFile)
{
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.1f);
    ASSERT_TRUE (store.savePreset ("Mine", {}));
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.8f);
    ASSERT_TRUE (store.savePreset ("Mine", {}));

    // A third value, different from both saved ones: only reading the second file gives 80. The
    // first file would give 10, and a load that did nothing would leave 30.
    processor.apvts.getParameter ("mix")->setValueNotifyingHost (0.3f);
    ASSERT_TRUE (load ("Mine"));
    EXPECT_NEAR (plainValue (processor.apvts, "mix"), 80.0f, 1.0e-3f);
}

TEST_F (PresetStoreTest, LoadingAUserPresetKeepsTheViewAndGivesBackTheIrName)
{
    auto& state = processor.apvts.state;
    state.setProperty ("irData", "3.abc", nullptr);
    state.setProperty ("irPath", "/somewhere/Hall.wav", nullptr);
    state.setProperty ("uiMode", "advanced", nullptr);
    processor.apvts.getParameter ("revSize")->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (store.savePreset ("Mine", "Hall.wav"));

    moveEveryParameterAwayFromDefault (processor);
    // Differs from the "advanced" that was set when the preset was saved, so the check below can
    // tell the view being kept from the view being restored.
    processor.apvts.state.setProperty ("uiMode", "easy", nullptr);
    store.currentPresetName = "Other";

    juce::String irName;
    ASSERT_TRUE (store.loadPreset ("Mine", irName));
    EXPECT_EQ (irName, juce::String ("Hall.wav"));
    EXPECT_EQ (store.currentPresetName, juce::String ("Mine"));
    EXPECT_NEAR (plainValue (processor.apvts, "revSize"), 90.0f, 1.0e-3f);
    // mix was at its default when saved and was moved away afterwards, so the load itself must
    // have put it back.
    EXPECT_TRUE (isAtDefault (*processor.apvts.getParameter ("mix")));

    // irData and irPath were in the state up to the load, so their absence shows that loading
    // drops them, whereas uiMode is carried over from the state before it.
    const auto& loaded = processor.apvts.state;
    EXPECT_EQ (loaded.getProperty ("uiMode").toString(), juce::String ("easy"));
    EXPECT_FALSE (loaded.hasProperty ("irData"));
    EXPECT_FALSE (loaded.hasProperty ("irPath"));
    EXPECT_EQ (loaded.getProperty ("irName").toString(), juce::String ("Hall.wav"));
}

TEST_F (PresetStoreTest, AHandMadeFileNeverBringsAPathDataOrView)
{
    writePresetFile ("Shared", "<PARAMS irName=\"Room.wav\" irPath=\"/etc/Room.wav\" irData=\"3.abc\" uiMode=\"advanced\">"
                               "<PARAM id=\"mix\" value=\"20\"/></PARAMS>");
    juce::String irName;
    ASSERT_TRUE (store.loadPreset ("Shared", irName));

    const auto& loaded = processor.apvts.state;
    EXPECT_EQ (irName, juce::String ("Room.wav"));
    // uiMode is not set before this load, so there is no current view to keep, and the file's
    // "advanced" must not take its place.
    for (const auto* removed : { "irPath", "irData", "uiMode" })
        EXPECT_FALSE (loaded.hasProperty (removed)) << removed;
}

TEST_F (PresetStoreTest, LoadingAcceptsPartialFilesAndALowerCaseRoot)
{
    struct FileCase
    {
        const char* label;
        juce::String text;
    };
    const FileCase cases[] {
        { "only one PARAM", presetWithMix (10.0f) },
        { "lower-case root", "<params><PARAM id=\"mix\" value=\"10\"/></params>" },
        { "with an XML declaration and CR LF",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS>\r\n  <PARAM id=\"mix\" value=\"10\"/>\r\n</PARAMS>\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writePresetFile ("Partial", c.text);
        // Without this, parameters the file does not mention could pass the default check below
        // merely by never having been touched.
        moveEveryParameterAwayFromDefault (processor);

        ASSERT_TRUE (load ("Partial"));
        EXPECT_NEAR (plainValue (processor.apvts, "mix"), 10.0f, 1.0e-3f);

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged->getParameterID() != "mix")
            {
                EXPECT_TRUE (isAtDefault (*ranged)) << ranged->getParameterID();
            }
        }
    }
}

TEST_F (PresetStoreTest, ValuesAreReadAsTheNumbersTheySpell)
{
    // Found by the preset fuzzer: the framework's own reader overflowed on a long exponent.
    const auto longExponent = juce::String::repeatedString ("6", 300);
    // Values beyond the range end at its limits, so "1e999" gives 24 and "-1e999" gives -24. Text
    // after a number is ignored, as in "3dB", and text that spells no finite number gives 0. A
    // zero mantissa stays 0 however large the exponent, and a hugely negative exponent also comes
    // to 0.
    const struct
    {
        juce::String text;
        float gain;
    } cases[] {
        { "6.5", 6.5f },
        { " +6.5", 6.5f },
        { "-1.2e1", -12.0f },
        { "3dB", 3.0f },
        { "loud", 0.0f },
        { "inf", 0.0f },
        { "nan", 0.0f },
        { "1e999", 24.0f },
        { "-1e999", -24.0f },
        { "1e-999", 0.0f },
        { "0e" + longExponent, 0.0f },
        { "-1e" + longExponent, -24.0f },
        { "1e-" + longExponent, 0.0f },
    };
    for (const auto& c : cases)
    {
        // The longest texts run to over 300 characters, so the trace shows only the first 12.
        SCOPED_TRACE (c.text.substring (0, 12));
        writePresetFile ("Numbers", "<PARAMS><PARAM id=\"eqHighGain\" value=\"" + c.text + "\"/></PARAMS>");
        ASSERT_TRUE (load ("Numbers"));
        EXPECT_NEAR (plainValue (processor.apvts, "eqHighGain"), c.gain, 1.0e-4f);
    }
}

TEST_F (PresetStoreTest, AFailedLoadChangesNothing)
{
    // Returns a function that writes the file later, when its case runs. The text is captured by
    // value because the argument is gone by then.
    const auto writeText = [] (juce::String text) { return [text] { writePresetFile ("Bad", text); }; };
    // A parser that expands the entity reads value="10", so without the refusal this would load as
    // an ordinary preset.
    const juce::String internalEntity = "<!DOCTYPE PARAMS [<!ENTITY v \"10\">]><PARAMS><PARAM id=\"mix\" value=\"&v;\"/></PARAMS>";
    const juce::String externalEntity = "<!DOCTYPE PARAMS [<!ENTITY v SYSTEM \"Other.keltopreset\">]>"
                                        "<PARAMS><PARAM id=\"mix\" value=\"10\"/>&v;</PARAMS>";

    struct FailCase
    {
        const char* label;
        std::function<void()> arrange;
        juce::String name;
    };
    // Apart from the missing file, each arrange step puts something in place that the store has to
    // turn down. Outside.keltopreset is a valid preset one level above the presets folder, so its
    // load can fail only because of the path in the name.
    const FailCase cases[] {
        { "another root", writeText ("<PRESET><PARAM id=\"mix\" value=\"10\"/></PRESET>"), "Bad" },
        { "not XML", writeText ("mix = 10"), "Bad" },
        { "empty file", writeText (""), "Bad" },
        { "internal entity in a DOCTYPE", writeText (internalEntity), "Bad" },
        { "external entity in a DOCTYPE", writeText (externalEntity), "Bad" },
        { "lower-case doctype", writeText ("<!doctype PARAMS>" + presetWithMix (10.0f)), "Bad" },
        { "a folder of that name", [] { presetsFolder().getChildFile ("Bad" + extension).createDirectory(); }, "Bad" },
        { "missing file", [] {}, "Missing" },
        { "a path out of the presets folder",
          [] { PresetStore::getDataFolder().getChildFile ("Outside" + extension).replaceWithText (presetWithMix (10.0f)); },
          "../Outside" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // One case leaves a folder under this name, which a plain file delete would not remove if
        // it had contents. Clearing it also keeps one case's file from serving the next.
        presetsFolder().getChildFile ("Bad" + extension).deleteRecursively();
        c.arrange();

        moveEveryParameterAwayFromDefault (processor);
        processor.apvts.state.setProperty ("irName", "Kept.wav", nullptr);
        store.currentPresetName = "Kept";
        // Taken only after the parameters, irName and current name are set, so that it describes
        // the state right before the load.
        const auto before = snapshot();

        // Starts non-empty to show that a failed load clears the caller's string instead of
        // leaving an old name in it.
        juce::String irName = "stale";
        EXPECT_FALSE (store.loadPreset (c.name, irName));
        EXPECT_TRUE (irName.isEmpty());
        EXPECT_EQ (snapshot(), before);
    }

    // The refused documents are well-formed: refusing them is the store's choice, not a parse error.
    EXPECT_NE (juce::parseXML (internalEntity), nullptr);
}

TEST_F (PresetStoreTest, ListedUserPresetsOpenAndDeleteWhateverTheirFileName)
{
    const juce::String longName = juce::String::repeatedString ("Long ", 14); // 70 characters
    // None of these is a name savePreset would give a file: they hold a removed character, exceed
    // 64 characters (69 + 1 = 70) or have blanks at the ends. Hence they are written by hand, and
    // must be found by their exact file name.
    const juce::String names[] { "Vocals, Bright", longName.trimEnd() + "x", "  Blanks At Ends  ", "Why?" };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        writePresetFile (name, presetWithMix (10.0f));
        ASSERT_TRUE (userPresetNames().contains (name));

        ASSERT_TRUE (load (name));
        // The current name is the listed one, not its cleaned form, so it still matches the entry
        // in the list.
        EXPECT_EQ (store.currentPresetName, name);
        EXPECT_NEAR (plainValue (processor.apvts, "mix"), 10.0f, 1.0e-3f);

        EXPECT_TRUE (store.deletePreset (name));
        EXPECT_FALSE (userPresetNames().contains (name));
        EXPECT_EQ (store.currentPresetName, juce::String ("Init"));
    }
}

TEST_F (PresetStoreTest, ANameWhoseExactFileIsMissingFallsBackToTheLegalFile)
{
    // "Vocals, Bright" has no file of its own. Cleaning removes the comma and leads to this one,
    // and deletePreset below has to follow the same fallback as the load.
    writePresetFile ("Vocals Bright", presetWithMix (10.0f));
    ASSERT_TRUE (load ("Vocals, Bright"));
    EXPECT_NEAR (plainValue (processor.apvts, "mix"), 10.0f, 1.0e-3f);
    EXPECT_TRUE (store.deletePreset ("Vocals, Bright"));
    EXPECT_FALSE (presetsFolder().getChildFile ("Vocals Bright" + extension).exists());
}

TEST_F (PresetStoreTest, ListHasFactoryEntriesFirstThenUserFilesIgnoringCase)
{
    for (const auto* name : { "gamma", "alpha", "Beta" })
        ASSERT_TRUE (store.savePreset (name, {}));

    // A leading dot does not hide a preset from the list. The three entries made after it must
    // stay out: a folder with the preset extension, a file with another extension, and a preset in
    // a subfolder.
    writePresetFile (".hidden", presetWithMix (10.0f));
    presetsFolder().getChildFile ("Folder" + extension).createDirectory();
    presetsFolder().getChildFile ("notes.txt").replaceWithText ("not a preset");
    presetsFolder().getChildFile ("Sub").getChildFile ("Deep" + extension).create();

    const auto list = PresetStore::getPresetList();
    const auto& factory = getFactoryPresets();
    // The 4 are the three saved presets and ".hidden".
    ASSERT_EQ (list.size(), (int) factory.size() + 4);

    for (size_t i = 0; i < factory.size(); ++i)
    {
        const auto& info = list.getReference ((int) i);
        EXPECT_EQ (info.name, juce::String (factory[i].name));
        EXPECT_EQ (info.category, juce::String (factory[i].category));
        EXPECT_TRUE (info.isFactory);
    }

    // A case-sensitive sort would put "Beta" ahead of "alpha". The dot sorts before the letters.
    const juce::StringArray expectedUser { ".hidden", "alpha", "Beta", "gamma" };
    for (int i = 0; i < expectedUser.size(); ++i)
    {
        const auto& info = list.getReference ((int) factory.size() + i);
        EXPECT_EQ (info.name, expectedUser[i]);
        EXPECT_FALSE (info.isFactory);
        EXPECT_TRUE (info.category.isEmpty());
    }
}

TEST_F (PresetStoreTest, AUserFileNamedLikeAFactoryPresetIsListedTwiceButNeverWins)
{
    // savePreset refuses factory names, so such a file can only be made by hand here. Its mix of
    // 10 differs from the factory preset's 62, which shows which of the two was loaded.
    const auto file = writePresetFile ("Vocal Duck Plate", presetWithMix (10.0f));

    int listed = 0;
    for (const auto& info : PresetStore::getPresetList())
        listed += info.name == "Vocal Duck Plate" ? 1 : 0;
    EXPECT_EQ (listed, 2);

    ASSERT_TRUE (load ("Vocal Duck Plate"));
    EXPECT_NEAR (plainValue (processor.apvts, "mix"), 62.0f, 1.0e-3f) << "the factory preset applies";

    // The name stands for the factory preset, which cannot be deleted, and the user's file of the
    // same name must not be deleted in its place.
    EXPECT_FALSE (store.deletePreset ("Vocal Duck Plate"));
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (PresetStoreTest, DeletingResetsTheCurrentNameOnlyForTheCurrentPreset)
{
    ASSERT_TRUE (store.savePreset ("First", {}));
    ASSERT_TRUE (store.savePreset ("Second", {}));
    ASSERT_EQ (store.currentPresetName, juce::String ("Second"));

    EXPECT_TRUE (store.deletePreset ("First"));
    EXPECT_EQ (store.currentPresetName, juce::String ("Second"));

    EXPECT_TRUE (store.deletePreset ("Second"));
    EXPECT_EQ (store.currentPresetName, juce::String ("Init"));
    EXPECT_TRUE (userPresetNames().isEmpty());

    // Neither failed delete below may reset the current name: "Second" no longer has a file, and
    // "Init" is a factory preset.
    store.currentPresetName = "Kept";
    EXPECT_FALSE (store.deletePreset ("Second")) << "already gone";
    EXPECT_FALSE (store.deletePreset ("Init"));
    EXPECT_EQ (store.currentPresetName, juce::String ("Kept"));
}

TEST_F (PresetStoreTest, ResetToDefaultsPutsEveryParameterBack)
{
    moveEveryParameterAwayFromDefault (processor);
    store.resetToDefaults();
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (isAtDefault (*dynamic_cast<juce::RangedAudioParameter*> (parameter)));
}

// The folder tests arrange the documents folder before the processor, whose store sets it up.
TEST (PresetStoreFolders, ConstructionCreatesThePresetsAndImpulseResponseFolders)
{
    TemporaryHome home;
    // Declared after the home, so it is also destroyed first, while its folders still exist.
    VantiroAudioProcessor processor;
    const auto data = home.getDocumentsFolder().getChildFile ("Quillmere").getChildFile ("Vantiro");
    EXPECT_TRUE (data.getChildFile ("Presets").isDirectory());
    EXPECT_TRUE (data.getChildFile ("Impulse Responses").isDirectory());
    EXPECT_EQ (PresetStore::getImpulseResponseFolder(), data.getChildFile ("Impulse Responses"));
}

TEST (PresetStoreFolders, AnOlderDataFolderIsMovedIntoPlaceOnce)
{
    struct MoveCase
    {
        const char* label;
        bool dataFolderExists, keltoVantiroExists, keltoMarrowspringExists;
        const char* expectedMarker; // which folder's marker file ends up in the data folder
    };
    // The order of preference is the current data folder, then Kelto/Vantiro, then
    // Kelto/Marrowspring. Only one of them supplies the contents.
    const MoveCase cases[] {
        { "only Kelto/Marrowspring", false, false, true, "Marrowspring" },
        { "only Kelto/Vantiro", false, true, false, "Vantiro" },
        { "both older folders: Kelto/Vantiro wins", false, true, true, "Vantiro" },
        { "the data folder already exists", true, true, true, "Quillmere" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new home for each case, since folders left by the previous one would change which
        // source is chosen.
        TemporaryHome home;
        const auto documents = home.getDocumentsFolder();
        const auto kelto = documents.getChildFile ("Kelto");
        const auto data = documents.getChildFile ("Quillmere").getChildFile ("Vantiro");

        // Each existing folder holds a preset and an impulse response that tell where they came from.
        const auto fill = [] (const juce::File& folder, const juce::String& marker) {
            // create also makes the missing parent folders. The files are empty, as only their
            // names are checked.
            folder.getChildFile ("Presets").getChildFile (marker + extension).create();
            folder.getChildFile ("Impulse Responses").getChildFile (marker + ".wav").create();
        };

        if (c.dataFolderExists) fill (data, "Quillmere");
        if (c.keltoVantiroExists) fill (kelto.getChildFile ("Vantiro"), "Vantiro");
        if (c.keltoMarrowspringExists) fill (kelto.getChildFile ("Marrowspring"), "Marrowspring");

        // The move happens during construction, so all folders must be filled before this line.
        VantiroAudioProcessor processor;

        const juce::String marker (c.expectedMarker);
        EXPECT_TRUE (data.getChildFile ("Presets").getChildFile (marker + extension).existsAsFile());
        EXPECT_TRUE (data.getChildFile ("Impulse Responses").getChildFile (marker + ".wav").existsAsFile());
        // Exactly one preset means that the chosen folder was moved as it is and nothing from the
        // others was merged in.
        EXPECT_EQ (data.getChildFile ("Presets").getNumberOfChildFiles (juce::File::findFiles), 1);

        // The folder that was moved must be gone and one that was passed over must remain. With
        // both older folders present the marker is "Vantiro", so Kelto/Vantiro has to be missing
        // and Kelto/Marrowspring still there. When the data folder already exists, both stay.
        EXPECT_EQ (kelto.getChildFile ("Vantiro").exists(), c.keltoVantiroExists && marker != "Vantiro");
        EXPECT_EQ (kelto.getChildFile ("Marrowspring").exists(),
                   c.keltoMarrowspringExists && marker != "Marrowspring");
    }
}

TEST (PresetStoreFolders, TheDocumentsFolderIsTheOneTheUserDirsFileNames)
{
    TemporaryHome home;
    // A folder name with a blank, so the quoted path in the file has to be read as a whole, with
    // $HOME replaced by the home folder.
    const auto documents = juce::File ("~").getChildFile ("My Papers");
    documents.createDirectory();
    // Creates the .config folder along with the file, so that there is a place for the text to be
    // written.
    juce::File ("~/.config/user-dirs.dirs").create();
    juce::File ("~/.config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n");

    VantiroAudioProcessor processor;
    EXPECT_TRUE (documents.getChildFile ("Quillmere/Vantiro/Presets").isDirectory());
    EXPECT_EQ (PresetStore::getDataFolder(), documents.getChildFile ("Quillmere/Vantiro"));
}
}
