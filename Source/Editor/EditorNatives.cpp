/*
 * Connects the editor's web page to the processor. createWebViewOptions builds the browser's
 * configuration: where pages come from, the native functions the page can call, and the relays for
 * its controls. Most natives act on the processor and answer at once with a fresh description of
 * what they changed, so the page can redraw from the reply. Browsing for an impulse response is
 * the exception: its completion is kept in an IrFileChooser until the dialog closes or another one
 * replaces it. The natives hold references to the processor, the editor and the chooser's pointer,
 * so all three must outlive the browser.
 */
#include "Editor/EditorNatives.h"

#include "BuildSettings.h"
#include "Editor/EditorGeometry.h"
#include "Editor/HostWindowFocus.h"
#include "Editor/IrUpload.h"
#include "PluginProcessor.h"
#include "Editor/ResourceProvider.h"
#include "DSP/Params.h"

namespace
{
using Arguments = juce::Array<juce::var>;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

constexpr const char* irPatterns = "*.wav;*.aif;*.aiff;*.flac";

// A number from the page, clamped as a double and only then cut toward zero: a cast of 1e300 or
// NaN to int is undefined. Text reads as a decimal number, and as 0 when it is none.
int clampedInteger (const juce::var& value, int low, int high)
{
    // The conversion to double comes first, so the range check sees the full value: within 50 to
    // 200, 1e300 gives 200 and 149.9 gives 149.
    const auto number = (double) value;
    if (std::isnan (number))
        return low;
    return (int) juce::jlimit ((double) low, (double) high, number);
}

// One object from parameter id to current value, each kind converted to the type the page expects.
// An id the processor does not know is left out rather than sent as null.
juce::var getAllParams (VantiroAudioProcessor& processor)
{
    // The var made from this pointer on return shares ownership by reference count, so nothing
    // here deletes it.
    auto* object = new juce::DynamicObject();
    const auto addAll = [&] (const juce::StringArray& ids, auto&& convert) {
        for (const auto& id : ids)
            if (auto* value = processor.apvts.getRawParameterValue (id))
                object->setProperty (id, convert (value->load()));
    };
    addAll (Params::getSliderParamIds(), [] (float v) { return juce::var ((double) v); });
    // A choice is stored as a float; rounding recovers the index even if the value sits slightly
    // beside it.
    addAll (Params::getChoiceParamIds(), [] (float v) { return juce::var (EditorGeometry::roundHalfEven (v)); });
    addAll (Params::getToggleParamIds(), [] (float v) { return juce::var (v >= 0.5f); });
    return object;
}

// What the page needs to set itself up, apart from the parameters: layout, scale and the
// processor's switches. Each atomic is loaded on its own, so the values are not one joint
// snapshot.
juce::var getViewState (VantiroAudioProcessor& processor)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("easyMode", processor.uiEasyMode.load());
    object->setProperty ("version", UpdateCheck::currentVersion);
    object->setProperty ("scalePercent", processor.uiScale.load());
    object->setProperty ("designWidth", EditorGeometry::designWidth);
    object->setProperty ("designHeight", EditorGeometry::designHeight);
    object->setProperty ("sampleRate", processor.currentSampleRate.load());
    object->setProperty ("abSlot", processor.getAbSlot());
    object->setProperty ("updateCheck", processor.updateCheckEnabled.load());
    object->setProperty ("update", processor.getLatestVersion());
    return object;
}

// The meters now, and in "readings" every reading taken since this page's previous call, oldest
// first, each {trigger, gain}: the page polls at half the rate the trace moves at.
juce::var getMeters (VantiroAudioProcessor& processor, std::uint32_t& cursor)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("trigger", (double) processor.meterTriggerDb.load());
    object->setProperty ("gain", (double) processor.meterGain.load());
    object->setProperty ("wet", (double) processor.meterWetDb.load());

    // Sized to the full capacity of the readings, so a page that polls late still has room for
    // everything kept.
    std::array<MeterReadings::Reading, MeterReadings::capacity> taken;
    // The cursor is the caller's and is passed by reference, so that the next call continues where
    // this one ended.
    const auto count = processor.meterReadings.readSince (cursor, taken);
    juce::Array<juce::var> readings;
    for (int i = 0; i < count; ++i)
    {
        auto* reading = new juce::DynamicObject();
        reading->setProperty ("trigger", (double) taken[(size_t) i].triggerDb);
        reading->setProperty ("gain", (double) taken[(size_t) i].gain);
        readings.add (reading);
    }
    object->setProperty ("readings", readings);
    return object;
}

using Native = std::function<void (const Arguments&, Completion)>;

// A native that answers at once: `work` gets the first argument, or nothing without one.
template <typename Work>
Native answering (Work work)
{
    // The argument pointer refers into the caller's array and is valid only during the call; work
    // must copy what it wants to keep. Null tells a missing argument apart from a value such as 0
    // or an empty string.
    return [work] (const Arguments& args, Completion complete) {
        complete (work (args.isEmpty() ? nullptr : &args.getReference (0)));
    };
}
}

//==============================================================================
IrFileChooser::IrFileChooser (VantiroAudioProcessor& processorToUse, Completion completionToCall)
    : juce::FileChooser ("Load impulse response",
                         juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                         irPatterns, true),
      processor (processorToUse),
      completion (std::move (completionToCall))
{
}

// Returns at once. The callback uses this object, so the owner has to keep it alive while the
// dialog is open.
void IrFileChooser::launch()
{
    launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                 [this] (const juce::FileChooser& chooser) {
                     const auto file = chooser.getResult();
                     // A cancelled dialog yields an empty path. Nothing is loaded then, and the
                     // earlier response stays.
                     if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
                         processor.loadIrFile (file);
                     // Answered after a cancel too, otherwise the page's call would stay pending.
                     answer();
                 });
}

void IrFileChooser::answer()
{
    // The exchange empties the member before the call, so a second answer does nothing and the
    // completion runs at most once.
    if (auto complete = std::exchange (completion, nullptr))
        complete (makeIRInfo (processor));
}

//==============================================================================
juce::var makeIRInfo (VantiroAudioProcessor& processor)
{
    // Lists the files anew on each call, so a file added to the folder shows up in the next reply.
    const auto listing = ImpulseResponseLibrary::listFiles();
    juce::Array<juce::var> available;
    for (const auto& name : listing.names)
        available.add (name);

    auto* object = new juce::DynamicObject();
    object->setProperty ("hasIR", processor.getConvolution().isReady());
    object->setProperty ("name", processor.getConvolution().getIrName());
    object->setProperty ("available", available);
    object->setProperty ("folder", PresetStore::getImpulseResponseFolder().getFullPathName());
    // The walk stopped at one of its bounds: the list shows only part of the folder.
    object->setProperty ("partial", ! listing.complete);
    return object;
}

// The page's preset list with the current preset's name. The natives that load, save or delete
// return it after acting, so the reply already includes the change.
juce::var makePresetInfo (VantiroAudioProcessor& processor)
{
    juce::Array<juce::var> presets;
    for (const auto& info : PresetStore::getPresetList())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", info.name);
        entry->setProperty ("factory", info.isFactory);
        entry->setProperty ("category", info.category);
        presets.add (entry);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("current", processor.presetStore.currentPresetName);
    object->setProperty ("presets", presets);
    object->setProperty ("folder", PresetStore::getPresetsFolder().getFullPathName());
    return object;
}

//==============================================================================
juce::WebBrowserComponent::Options createWebViewOptions (juce::Component& editor,
                                                         VantiroAudioProcessor& processor,
                                                         std::unique_ptr<IrFileChooser>& fileChooser,
                                                         SliderRelays& sliderRelays,
                                                         ComboRelays& comboRelays,
                                                         ToggleRelays& toggleRelays)
{
    using Options = juce::WebBrowserComponent::Options;
    auto& p = processor;
    // What natives with nothing to report answer with; the page's call still has to be completed.
    const auto undefined = juce::var::undefined();

    // Each with-function returns a changed copy and leaves the original alone, which is why the
    // results are assigned back to options throughout.
    auto options = Options {}
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([] (const juce::String& path) { return ResourceProvider::provideResource (path); },
                                              juce::URL (allowedOriginAddress).getOrigin());

#if JUCE_WINDOWS
    // WebView2 by default keeps its user data beside the host's executable, where a plugin often
    // may not write, so it gets a folder under the temporary directory.
    options = options.withBackend (Options::Backend::webview2)
                  .withWinWebView2Options (Options::WinWebView2 {}
                                               .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                                        .getChildFile ("Quillmere")
                                                                        .getChildFile ("Vantiro")));
#endif

    // The cursor starts at the present position, so a new page gets no readings from before it
    // opened. It sits behind a shared pointer because the lambda is const and std::function may
    // copy it: all copies then advance the same cursor.
    const std::pair<const char*, Native> natives[] = {
        { "getMeters", answering ([&p, cursor = std::make_shared<std::uint32_t> (p.meterReadings.currentCursor())] (auto*) {
              return getMeters (p, *cursor);
          }) },
        { "getAllParams", answering ([&p] (auto*) { return getAllParams (p); }) },
        { "getIRInfo", answering ([&p] (auto*) { return makeIRInfo (p); }) },
        { "getViewState", answering ([&p] (auto*) { return getViewState (p); }) },
        { "setEditorScale", answering ([&p, &editor, undefined] (const juce::var* arg) {
              if (arg != nullptr)
              {
                  // Limited before use, so the page cannot ask for a window outside the allowed
                  // scales. A value of 75 gives 915 by 756 pixels.
                  const auto percent = clampedInteger (*arg, EditorGeometry::minScalePercent, EditorGeometry::maxScalePercent);
                  p.uiScale = percent;
                  editor.setSize (EditorGeometry::scaledWidth (percent), EditorGeometry::scaledHeight (percent));
              }
              return undefined;
          }) },
        { "releaseKeyboardFocus", answering ([&editor, undefined] (auto*) {
              HostWindowFocus::giveBackToHost (editor);
              return undefined;
          }) },
        { "openAccountPage", answering ([undefined] (auto*) {
              // With an empty address the call does nothing but answer.
              if (const juce::String address (BuildSettings::accountPageUrl); address.isNotEmpty())
                  juce::URL (address).launchInDefaultBrowser();
              return undefined;
          }) },
        { "abSetSlot", answering ([&p] (const juce::var* arg) {
              // Numbers outside the two slots go to the nearer one, so 5 selects slot 1. Without
              // an argument this only reports the slot in use.
              if (arg != nullptr)
                  p.setAbSlot (clampedInteger (*arg, 0, 1));
              return juce::var (p.getAbSlot());
          }) },
        { "setUpdateCheck", answering ([&p] (const juce::var* arg) {
              if (arg != nullptr)
              {
                  // Switching on also starts a check right away; switching off only stores the
                  // setting.
                  p.updateCheckEnabled = (bool) *arg;
                  if (p.updateCheckEnabled.load())
                      p.startUpdateCheck();
              }
              return juce::var (p.updateCheckEnabled.load());
          }) },
        { "setEasyMode", answering ([&p, undefined] (const juce::var* arg) {
              if (arg != nullptr)
                  p.uiEasyMode = (bool) *arg;
              return undefined;
          }) },
        { "browseIR", [&p, &fileChooser] (const Arguments&, Completion complete) {
             // A replaced chooser's dialog never calls back: its call is answered here instead.
             if (fileChooser != nullptr)
                 fileChooser->answer();
             // The assignment destroys the previous chooser, so its call must have been answered
             // by now. The new one is stored before launching because its callback needs it to
             // stay alive after this function returns.
             fileChooser = std::make_unique<IrFileChooser> (p, std::move (complete));
             fileChooser->launch();
         } },
        { "clearIR", answering ([&p] (auto*) {
              p.clearIr();
              return makeIRInfo (p);
          }) },
        { "loadIRByName", answering ([&p] (const juce::var* arg) {
              // Without a name nothing is loaded, and the reply describes the present state.
              if (arg != nullptr)
                  p.loadIrByName (arg->toString());
              return makeIRInfo (p);
          }) },
        { "revealIRFolder", answering ([undefined] (auto*) {
              VantiroAudioProcessor::revealIrFolder();
              return undefined;
          }) },
        { "getPresets", answering ([&p] (auto*) { return makePresetInfo (p); }) },
        { "loadPreset", answering ([&p] (const juce::var* arg) {
              if (arg != nullptr)
                  p.loadPresetWithIr (arg->toString());
              return makePresetInfo (p);
          }) },
        { "savePreset", answering ([&p] (const juce::var* arg) {
              // The preset is saved together with the name of the impulse response in use.
              if (arg != nullptr)
                  p.presetStore.savePreset (arg->toString(), p.getConvolution().getIrName());
              return makePresetInfo (p);
          }) },
        { "deletePreset", answering ([&p] (const juce::var* arg) {
              if (arg != nullptr)
                  p.presetStore.deletePreset (arg->toString());
              return makePresetInfo (p);
          }) },
        { "irBegin", answering ([&p] (auto*) {
              // A file dropped on the page arrives in pieces: irBegin once, irChunk for each piece
              // in order, then irCommit to finish.
              p.beginIrTransfer();
              return juce::var (true);
          }) },
        { "irChunk", answering ([&p] (const juce::var* arg) {
              juce::MemoryBlock bytes;
              // A missing or undecodable piece appends nothing and answers false, which lets the
              // page notice the failure before it commits.
              if (arg == nullptr || ! IrUpload::decodeChunk (arg->toString(), bytes))
                  return juce::var (false);
              p.appendIrChunk (bytes);
              return juce::var (true);
          }) },
        { "irCommit", answering ([&p] (const juce::var* arg) {
              // The page's name goes through cleanName before use; only a call with no argument
              // gets the fixed name.
              p.commitIrTransfer (arg != nullptr ? IrUpload::cleanName (arg->toString()) : juce::String ("Dropped IR"));
              return makeIRInfo (p);
          }) },
    };

    for (const auto& [name, native] : natives)
        options = options.withNativeFunction (name, native);

    // The relays join the options before the browser is built from them, since that is how each
    // one gets its link to the page. They are referred to, not copied, and must outlive the
    // browser.
    for (auto& relay : sliderRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : comboRelays)
        options = options.withOptionsFrom (*relay);
    for (auto& relay : toggleRelays)
        options = options.withOptionsFrom (*relay);

    return options;
}
