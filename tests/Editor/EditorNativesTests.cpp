/*
 * Calls the editor's native functions by name with the arguments a page would send, then checks
 * both the answer and what changed behind it: the processor's parameters and flags, the window
 * size, the IR folder and the preset store. Answers are juce::var objects, compared by key, type
 * and value. Within a test the calls share one processor, so their order matters: an upload is
 * irBegin, then chunks, then irCommit, and a later call sees the IR, slot or preset an earlier one
 * left.
 */
#include "NativesFixture.h"
#include "ProcessorTestAccess.h"

#include "DSP/Params.h"

namespace
{
// Keeps the order of the object's properties, so comparing with a list checks the order as well as
// the names. A var that is no object gives an empty list, which fails such a comparison instead of
// crashing.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

juce::StringArray textsOf (const juce::var& array)
{
    juce::StringArray texts;
    if (auto* a = array.getArray())
        for (const auto& v : *a)
            texts.add (v.toString());
    return texts;
}

// Collects each value stored under the key, in the order it was added, because one key can occur
// many times: once for each relay.
juce::StringArray initialisationData (const juce::WebBrowserComponent::Options& options, const juce::String& key)
{
    juce::StringArray values;
    for (const auto& [name, value] : options.getInitialisationData())
        if (name == key)
            values.add (value.toString());
    return values;
}

// Creates the parent first, which names with a folder such as "Sub/c.aif" depend on.
void writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

// The value in the parameter's own units, not the 0 to 1 the host sees. The id must exist, as the
// pointer is not checked.
float plain (VantiroAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

void setPlain (VantiroAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    // The host side takes 0 to 1, so the plain value goes through the parameter's range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
}

class EditorNatives : public NativesFixture
{
protected:
    // Sends bytes as the page does: irBegin, chunks of 196608 bytes in base64, irCommit.
    juce::var upload (const juce::MemoryBlock& bytes, const juce::Array<juce::var>& commitArgs)
    {
        EXPECT_EQ (call ("irBegin"), juce::var (true));
        // 196608 is a multiple of three, so each full chunk encodes to 262144 characters without
        // padding and only the last may end in "=". An empty block sends no chunk at all.
        for (size_t offset = 0; offset < bytes.getSize(); offset += 196608)
        {
            const auto size = juce::jmin ((size_t) 196608, bytes.getSize() - offset);
            EXPECT_EQ (call ("irChunk", juce::Base64::toBase64 (static_cast<const char*> (bytes.getData()) + offset, size)),
                       juce::var (true));
        }
        return call ("irCommit", commitArgs);
    }
};

TEST_F (EditorNatives, ExactlyTheTwentyOneNamesAndTheRelaysInListOrder)
{
    juce::StringArray names;
    for (const auto& [name, native] : options.getNativeFunctions())
        names.add (name.toString());
    // The order in which the functions are registered does not matter, so both lists are sorted.
    // The relays below are compared unsorted, because their order has to match the parameter
    // lists.
    names.sort (false);

    juce::StringArray expected { "getMeters", "getAllParams", "getIRInfo", "getViewState", "setEditorScale",
                                 "releaseKeyboardFocus", "openAccountPage", "abSetSlot", "setUpdateCheck",
                                 "setEasyMode", "browseIR", "clearIR", "loadIRByName", "revealIRFolder",
                                 "getPresets", "loadPreset", "savePreset", "deletePreset", "irBegin",
                                 "irChunk", "irCommit" };
    expected.sort (false);
    EXPECT_EQ (names, expected);

    EXPECT_EQ (initialisationData (options, "__juce__sliders"), Params::getSliderParamIds());
    EXPECT_EQ (initialisationData (options, "__juce__comboBoxes"), Params::getChoiceParamIds());
    EXPECT_EQ (initialisationData (options, "__juce__toggles"), Params::getToggleParamIds());
    EXPECT_EQ (Params::getSliderParamIds().size(), 46);
    EXPECT_EQ (Params::getChoiceParamIds().size(), 13);
    EXPECT_EQ (Params::getToggleParamIds().size(), 13);

    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_EQ (options.getAllowedOrigin(), std::optional<juce::String> ("http://vantiro.invalid"));
    EXPECT_TRUE (juce::WebBrowserComponent::areOptionsSupported (options));
}

TEST_F (EditorNatives, WithoutAnArgumentEachGivesItsUsualAnswerAndChangesNothing)
{
    // A size that matches no zoom step, so a resize by setEditorScale without its argument would
    // show at the end.
    window.setSize (300, 200);
    const auto before = processor.presetStore.currentPresetName;

    // "browseIR" opens a dialog and "revealIRFolder" the desktop's file browser: not here.
    for (const auto* name : { "setEditorScale", "releaseKeyboardFocus", "openAccountPage", "setEasyMode" })
        EXPECT_TRUE (call (name).isUndefined()) << name;
    for (const auto* name : { "loadPreset", "savePreset", "deletePreset", "getPresets" })
        EXPECT_EQ (keysOf (call (name)), juce::StringArray ("current", "presets", "folder")) << name;
    // irCommit comes here before any irBegin and must still answer with the usual IR information.
    for (const auto* name : { "getIRInfo", "clearIR", "loadIRByName", "irCommit" })
        EXPECT_EQ (keysOf (call (name)), juce::StringArray ("hasIR", "name", "available", "folder", "partial")) << name;

    EXPECT_EQ (call ("abSetSlot"), juce::var (0));
    EXPECT_EQ (call ("setUpdateCheck"), juce::var (true));
    EXPECT_EQ (call ("irBegin"), juce::var (true));
    EXPECT_EQ (call ("irChunk"), juce::var (false));
    EXPECT_EQ (keysOf (call ("getMeters")), juce::StringArray ("trigger", "gain", "wet", "readings"));
    // 46 sliders, 13 choices and 13 toggles.
    EXPECT_EQ (keysOf (call ("getAllParams")).size(), 72);

    EXPECT_EQ (window.getWidth(), 300);
    EXPECT_EQ (processor.uiScale.load(), 100);
    EXPECT_TRUE (processor.uiEasyMode.load());
    EXPECT_EQ (processor.presetStore.currentPresetName, before);
    // savePreset without a name must not have left a file behind.
    EXPECT_TRUE (PresetStore::getPresetsFolder().findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST_F (EditorNatives, ViewStateAndMetersOfAnUnpreparedProcessor)
{
    const auto view = call ("getViewState");
    EXPECT_EQ (keysOf (view), juce::StringArray ("easyMode", "version", "scalePercent", "designWidth", "designHeight",
                                                 "sampleRate", "abSlot", "updateCheck", "update"));
    EXPECT_EQ (view["easyMode"], juce::var (true));
    // Written out in full, so a new version number has to be changed here as well.
    EXPECT_EQ (view["version"], juce::var ("0.4.45"));
    EXPECT_EQ (view["scalePercent"], juce::var (100));
    EXPECT_EQ (view["designWidth"], juce::var (1220));
    EXPECT_EQ (view["designHeight"], juce::var (1008));
    // Before prepareToPlay the view still reports a usable rate; the check after it shows that the
    // rate is read anew at each call.
    EXPECT_EQ ((double) view["sampleRate"], 44100.0);
    EXPECT_EQ (view["abSlot"], juce::var (0));
    EXPECT_EQ (view["updateCheck"], juce::var (true));
    EXPECT_EQ (view["update"], juce::var (""));

    const auto meters = call ("getMeters");
    EXPECT_EQ ((double) meters["trigger"], -100.0);
    EXPECT_EQ ((double) meters["gain"], 1.0);
    EXPECT_EQ ((double) meters["wet"], -100.0);
    // Without readings the answer is still an empty array and not undefined, so a page can loop
    // over it unchecked.
    ASSERT_TRUE (meters["readings"].isArray());
    EXPECT_EQ (meters["readings"].size(), 0);

    processor.prepareToPlay (96000.0, 256);
    ProcessorTestAccess::updateState (processor).latestVersion = "0.5"; // as a finished check leaves it
    EXPECT_EQ ((double) call ("getViewState")["sampleRate"], 96000.0);
    EXPECT_EQ (call ("getViewState")["update"], juce::var ("0.5"));
}

// The page polls at half the rate the scope moves: each call brings the readings since the last.
TEST_F (EditorNatives, MetersBringEachReadingTakenSinceThePreviousCallOnce)
{
    prepare();
    juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 19; ++i) // 9728 samples: six readings of 1600
    {
        // processBlock works in place, so the block is cleared again each time to keep the input
        // silent.
        block.clear();
        processor.processBlock (block, midi);
    }
    const auto readings = call ("getMeters")["readings"];
    // Six readings take 9600 samples; the 128 left over are too few for a seventh and bring
    // nothing to the second call below.
    ASSERT_EQ (readings.size(), 6);
    EXPECT_EQ (keysOf (readings[0]), juce::StringArray ("trigger", "gain"));
    EXPECT_EQ ((double) readings[5]["trigger"], -100.0);
    EXPECT_EQ ((double) readings[5]["gain"], 1.0);
    EXPECT_EQ (call ("getMeters")["readings"].size(), 0);
}

// Limits the percentage to 50 to 200 first and cuts the fraction off afterwards. The order matters
// for 1e300, which does not fit an int: converting it before limiting would be undefined. The
// window is the design size times the stored percentage, rounded: 87.9 is stored as 87, and 1220 *
// 0.87 = 1061.4 gives 1061, 1008 * 0.87 = 876.96 gives 877.
TEST_F (EditorNatives, EditorScaleIsClampedThenCutAndSizesTheWindow)
{
    struct Case
    {
        juce::var percent;
        int stored, width, height;
    };
    // Text is read as a number, so "110" counts and "abc" is 0, raised to 50. NaN compares false
    // with both limits, so a clamp made of two comparisons would let it through; here it must end
    // at 50. That case has to stay last, or the stored zoom checked after the loop changes.
    const Case cases[] = {
        { 87.9, 87, 1061, 877 },
        { 30, 50, 610, 504 },
        { 500, 200, 2440, 2016 },
        { "abc", 50, 610, 504 },
        { 1e300, 200, 2440, 2016 },
        { -1e300, 50, 610, 504 },
        { 120, 120, 1464, 1210 },
        { "110", 110, 1342, 1109 },
        { std::nan (""), 50, 610, 504 },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (call ("setEditorScale", c.percent).isUndefined());
        EXPECT_EQ (processor.uiScale.load(), c.stored) << c.percent.toString();
        EXPECT_EQ (window.getWidth(), c.width) << c.percent.toString();
        EXPECT_EQ (window.getHeight(), c.height) << c.percent.toString();
    }
    window.setSize (1500, 900); // a host resize keeps the stored zoom
    EXPECT_EQ (call ("getViewState")["scalePercent"], juce::var (50));
}

TEST_F (EditorNatives, AllParamsAreTypedByKind)
{
    setPlain (processor, "revSize", 73.0f);
    // Exactly half way between off and on; the check at the end expects it to count as on.
    processor.apvts.getParameter ("trigOn")->setValueNotifyingHost (0.5f);
    const auto params = call ("getAllParams");

    juce::StringArray expectedKeys;
    expectedKeys.addArray (Params::getSliderParamIds());
    expectedKeys.addArray (Params::getChoiceParamIds());
    expectedKeys.addArray (Params::getToggleParamIds());
    EXPECT_EQ (keysOf (params), expectedKeys);

    // These tests look at the type held by the var and not at its value: a choice sent as 1.0
    // would fail isInt, and a toggle sent as 1 would fail isBool.
    for (const auto& id : Params::getSliderParamIds())
        EXPECT_TRUE (params[juce::Identifier (id)].isDouble()) << id;
    for (const auto& id : Params::getChoiceParamIds())
        EXPECT_TRUE (params[juce::Identifier (id)].isInt()) << id;
    for (const auto& id : Params::getToggleParamIds())
        EXPECT_TRUE (params[juce::Identifier (id)].isBool()) << id;

    EXPECT_NEAR ((double) params["revSize"], 73.0, 1e-4);
    EXPECT_EQ (params["trigOn"], juce::var (true));
}

TEST_F (EditorNatives, IrListingAndLoadingByName)
{
    prepare();
    auto info = call ("getIRInfo");
    EXPECT_EQ (info["hasIR"], juce::var (false));
    EXPECT_EQ (info["name"], juce::var (""));
    EXPECT_TRUE (textsOf (info["available"]).isEmpty());
    EXPECT_TRUE (irFolder().isDirectory());
    EXPECT_EQ (info["folder"], juce::var (irFolder().getFullPathName()));

    const auto wav = makeWavBytes (2000);
    // All five files hold the same WAV bytes. The names try an upper-case extension, a subfolder
    // and a type that must not be listed; "Sub/c.aif" loads further down although its content is
    // not AIFF.
    for (const auto* name : { "b.wav", "A.flac", "Sub/c.aif", "X.WAV", "notes.txt" })
        writeFile (irFolder().getChildFile (name), wav);

    info = call ("getIRInfo");
    // Sorted without regard to case, with paths relative to the IR folder and a forward slash
    // between the parts.
    EXPECT_EQ (textsOf (info["available"]), juce::StringArray ("A.flac", "b.wav", "Sub/c.aif", "X.WAV"));

    info = call ("loadIRByName", "X.WAV");
    EXPECT_EQ (info["hasIR"], juce::var (true));
    EXPECT_EQ (info["name"], juce::var ("X.WAV"));

    // A missing file, a path climbing out of the folder, an absolute path, a folder and an empty
    // name. A refused load answers with the current state, so the IR loaded before is still named.
    for (const auto* missing : { "missing.wav", "../b.wav", "/etc/passwd", "Sub", "" })
        EXPECT_EQ (call ("loadIRByName", missing)["name"], juce::var ("X.WAV")) << missing;

    // Asked for by its relative path, but afterwards known by the file name alone. The preset test
    // below depends on this.
    EXPECT_EQ (call ("loadIRByName", "Sub/c.aif")["name"], juce::var ("c.aif"));

    info = call ("clearIR");
    EXPECT_EQ (info["hasIR"], juce::var (false));
    EXPECT_EQ (info["name"], juce::var (""));
    EXPECT_EQ (textsOf (info["available"]).size(), 4);
}

TEST_F (EditorNatives, UploadLoadsUnderItsNameOrTheFallback)
{
    prepare();
    const auto wav = makeWavBytes (50000); // several chunks
    auto info = upload (wav, {});
    EXPECT_EQ (info["hasIR"], juce::var (true));
    EXPECT_EQ (info["name"], juce::var ("Dropped IR"));
    // An upload lives in memory and is not saved to the IR folder, so it does not join the list.
    EXPECT_FALSE (textsOf (info["available"]).contains ("Dropped IR"));

    info = upload (wav, { juce::String ("Hall\n\x01.wav") + juce::String::repeatedString ("x", 300) });
    // Control characters are dropped before the name is cut to 255 characters: "Hall.wav" takes 8,
    // which leaves room for 247 of the 300 x's.
    EXPECT_EQ (info["name"].toString(), ("Hall.wav" + juce::String::repeatedString ("x", 300)).substring (0, 255));

    // Needed for the check below: a commit that loads nothing keeps the current IR, and hasIR
    // would still be true.
    call ("clearIR");
    EXPECT_EQ (call ("irBegin"), juce::var (true));
    EXPECT_EQ (call ("irCommit", "Nothing")["hasIR"], juce::var (false)); // no chunks: no load
}

// Sends a file in two halves with refused chunks between them. A refusal must add nothing, not
// even the part that was readable, and must not end the transfer, so that the second half still
// follows directly on the first.
TEST_F (EditorNatives, InvalidChunksAnswerFalseAndLeaveTheBuffer)
{
    const auto wav = makeWavBytes (1000);
    const auto half = (size_t) 1500; // a multiple of three: both halves encode on their own
    const auto* data = static_cast<const char*> (wav.getData());

    EXPECT_EQ (call ("irBegin"), juce::var (true));
    EXPECT_EQ (call ("irChunk", juce::Base64::toBase64 (data, half)), juce::var (true));

    // Padding inside the text, a foreign character, incomplete groups, too much padding, a line
    // break, a character of the URL variant, and a chunk too long by one group: 65537 * 4 = 262148
    // characters, where a full chunk has 262144.
    const juce::String invalid[] = { "QQ=A", "AA==AAAA", "*", "QQ", "QQ=", "Q===", "QUFB\nQUFB", "QUF-",
                                     juce::String::repeatedString ("QUFB", 65537) };
    for (const auto& text : invalid)
        EXPECT_EQ (call ("irChunk", text), juce::var (false)) << text.substring (0, 20);

    EXPECT_EQ (call ("irChunk", juce::Base64::toBase64 (data + half, wav.getSize() - half)), juce::var (true));
    EXPECT_EQ (call ("irCommit", "Whole.wav")["name"], juce::var ("Whole.wav"));

    // Ends with one and with two padding characters, then an empty chunk: all valid, even after a
    // commit without a new irBegin.
    EXPECT_EQ (call ("irChunk", "QUE="), juce::var (true));
    EXPECT_EQ (call ("irChunk", "QQ=="), juce::var (true));
    EXPECT_EQ (call ("irChunk", ""), juce::var (true));
}

TEST_F (EditorNatives, TransferLimitIsExactlyOneHundredMebibytes)
{
    // A short WAV padded after its RIFF chunk: the reader ignores the padding.
    const auto sendPadded = [this] (size_t total, const char* name) {
        auto bytes = makeWavBytes (2000);
        // The added bytes are zeros. The size decides the test: 104857600 bytes make 533 full
        // chunks and one of 65536, and one byte more makes that last chunk the one to pass the
        // limit.
        bytes.setSize (total, true);
        return upload (bytes, { name });
    };

    EXPECT_EQ (sendPadded (104857600, "Exact.wav")["name"], juce::var ("Exact.wav"));
    // One byte more: the chunk passing the limit empties the buffer (answering true), and nothing
    // of the transfer loads, its tail included.
    EXPECT_EQ (sendPadded (104857601, "Over.wav")["name"], juce::var ("Exact.wav"));

    // The next transfer starts afresh.
    EXPECT_EQ (upload (makeWavBytes (500), { "Next.wav" })["name"], juce::var ("Next.wav"));
}

TEST_F (EditorNatives, AbSlotIsClampedThenCut)
{
    struct Case
    {
        juce::var slot;
        int expected;
    };
    // Limited to 0 to 1 and then cut, so 0.9 stays in slot 0 while 5 and 1e300 give slot 1. The
    // calls share one processor and so switch back and forth between the slots.
    const Case cases[] = { { 0.9, 0 }, { 5, 1 }, { -3, 0 }, { 1e300, 1 }, { "abc", 0 }, { 1, 1 }, { "0", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (call ("abSetSlot", c.slot), juce::var (c.expected)) << c.slot.toString();
}

TEST_F (EditorNatives, AbSwitchStoresTheSlotLeftAndRecallsTheOther)
{
    setPlain (processor, "revSize", 20.0f);
    EXPECT_EQ (call ("abSetSlot", 1), juce::var (1));
    setPlain (processor, "revSize", 80.0f);
    // Were slot 1 recalled here, the 80 set just before would be overwritten by what the slot held
    // earlier, and the last check would fail.
    EXPECT_EQ (call ("abSetSlot", 1), juce::var (1)); // same slot: nothing stored
    // Leaving slot 1 stores its 80 before slot 0 brings back its 20; the next switch does the
    // reverse.
    EXPECT_EQ (call ("abSetSlot", 0), juce::var (0));
    EXPECT_NEAR (plain (processor, "revSize"), 20.0f, 0.01f);
    EXPECT_EQ (call ("abSetSlot", 1), juce::var (1));
    EXPECT_NEAR (plain (processor, "revSize"), 80.0f, 0.01f);
}

TEST_F (EditorNatives, SettingsNatives)
{
    // The answer is the setting after the call, so a page can show it without asking again.
    EXPECT_EQ (call ("setUpdateCheck", false), juce::var (false));
    EXPECT_FALSE (ProcessorTestAccess::updateState (processor).running.load());
    EXPECT_EQ (call ("getViewState")["updateCheck"], juce::var (false));
    EXPECT_EQ (call ("setUpdateCheck", true), juce::var (true)); // no server in tests: ends at once

    EXPECT_TRUE (call ("setEasyMode", false).isUndefined());
    EXPECT_FALSE (processor.uiEasyMode.load());
    EXPECT_EQ (call ("getViewState")["easyMode"], juce::var (false));
    // A number counts as a truth value here: 1 turns the mode on just as true does.
    EXPECT_TRUE (call ("setEasyMode", 1).isUndefined());
    EXPECT_TRUE (processor.uiEasyMode.load());

    EXPECT_TRUE (call ("openAccountPage", "ignored").isUndefined());
}

TEST_F (EditorNatives, PresetInfoOnAFreshInstallation)
{
    const auto info = call ("getPresets");
    EXPECT_EQ (info["current"], juce::var ("Init"));
    EXPECT_EQ (info["folder"], juce::var (PresetStore::getPresetsFolder().getFullPathName()));

    const auto* presets = info["presets"].getArray();
    // ASSERT here and on the line before, because the loop goes through the pointer and indexes
    // the factory list by the same position.
    ASSERT_NE (presets, nullptr);
    ASSERT_EQ (presets->size(), (int) PresetStore::getFactoryPresets().size());
    for (int i = 0; i < presets->size(); ++i)
    {
        const auto& entry = presets->getReference (i);
        EXPECT_EQ (keysOf (entry), juce::StringArray ("name", "factory", "category"));
        EXPECT_EQ (entry["factory"], juce::var (true));
        EXPECT_EQ (entry["name"], juce::var (PresetStore::getFactoryPresets()[(size_t) i].name));
        EXPECT_NE (entry["category"], juce::var (""));
    }
}

// A preset keeps the name of its IR, not the samples, and looks for that name in the IR folder
// itself when loaded. Four presets are saved with IRs from different places, and only the one
// whose file lies directly in that folder may bring its IR back.
TEST_F (EditorNatives, PresetsFindTheirIrOnlyDirectlyInTheIrFolder)
{
    prepare();
    const auto wav = makeWavBytes (3000);
    writeFile (irFolder().getChildFile ("Plate.wav"), wav);
    writeFile (irFolder().getChildFile ("Halls/Big.wav"), wav);
    // A real file outside the IR folder, sharing its name with the climbing upload below.
    writeFile (PresetStore::getDataFolder().getChildFile ("Outside.wav"), wav);

    // Loads an IR, saves a preset while it is in use, then clears it, so the next preset does not
    // inherit it. Returns the preset's name for the table.
    const auto savedWith = [&] (const juce::String& preset, const std::function<void()>& useIr) {
        useIr();
        const auto info = call ("savePreset", preset);
        EXPECT_EQ (info["current"], juce::var (preset));
        call ("clearIR");
        return preset;
    };
    const auto plate = savedWith ("With Plate", [&] { call ("loadIRByName", "Plate.wav"); });
    // The IR is known as "Big.wav" after loading, and there is no such file directly in the IR
    // folder.
    const auto sub = savedWith ("With Sub", [&] { call ("loadIRByName", "Halls/Big.wav"); });
    const auto dropped = savedWith ("With Drop", [&] { upload (wav, {}); });
    const auto climbing = savedWith ("Climbing", [&] { upload (wav, { "../Outside.wav" }); });

    struct Case
    {
        juce::String preset;
        bool loadsIr;
        juce::String name;
    };
    const Case cases[] = { { plate, true, "Plate.wav" }, { sub, false, "" }, { dropped, false, "" }, { climbing, false, "" } };
    for (const auto& c : cases)
    {
        // Without this the IR of the case before could stay in use and make hasIR true for a
        // preset that found nothing.
        call ("clearIR");
        const auto info = call ("loadPreset", c.preset);
        EXPECT_EQ (info["current"], juce::var (c.preset));
        EXPECT_EQ (call ("getIRInfo")["hasIR"], juce::var (c.loadsIr)) << c.preset;
        EXPECT_EQ (call ("getIRInfo")["name"], juce::var (c.name)) << c.preset;
    }

    // A factory preset names no IR: the one in use stays.
    call ("loadIRByName", "Plate.wav");
    const auto factory = PresetStore::getFactoryPresets()[3].name;
    EXPECT_EQ (call ("loadPreset", factory)["current"], juce::var (factory));
    EXPECT_EQ (call ("getIRInfo")["name"], juce::var ("Plate.wav"));
}

TEST_F (EditorNatives, PresetSaveAndDeleteRules)
{
    const auto factory = PresetStore::getFactoryPresets().front().name;
    const auto countBefore = call ("getPresets")["presets"].getArray()->size();

    // A factory name can be neither saved over nor deleted: the list keeps its length in both
    // cases, while "Mine" adds one entry and takes it away again.
    EXPECT_EQ (call ("savePreset", factory)["presets"].getArray()->size(), countBefore);
    EXPECT_EQ (call ("savePreset", "Mine")["presets"].getArray()->size(), countBefore + 1);
    EXPECT_EQ (call ("deletePreset", factory)["presets"].getArray()->size(), countBefore + 1);

    const auto info = call ("deletePreset", "Mine");
    // Deleting the preset in use falls back to "Init". The unknown name on the last line then
    // leaves that as it is.
    EXPECT_EQ (info["current"], juce::var ("Init"));
    EXPECT_EQ (info["presets"].getArray()->size(), countBefore);
    EXPECT_EQ (call ("loadPreset", "No such preset")["current"], juce::var ("Init"));
}
