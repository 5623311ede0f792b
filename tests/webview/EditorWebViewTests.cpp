// The editor in the real web view, under a virtual X display and a small window manager: the page
// loads through the provider under its content security policy, natives and relays reach both
// sides, real X input (clicks and typing through xdotool) reaches the page's fields, the page draws
// its own dropdowns and plays its video, the window keeps its proportions, other pages are refused,
// and opening and closing leaves no web-view child behind.
// A program of its own, because the web view's child process is this program started again.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PresetStore.h"
#include "PlainApplication.h"
#include "TemporaryHome.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <deque>
#include <iostream>
#include <vector>

namespace
{
// Writes what the virtual display shows: the web view is another process's window, which only
// the X server's picture holds.
void writeScreenshot (const juce::File& file, juce::Rectangle<int> area)
{
    // A connection of its own to the display named by DISPLAY. Without one no file is written, and
    // the step that asked still passes.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // The area must lie wholly on the screen: X answers a request that reaches beyond the root
    // window with an error, not with a cropped image.
    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                 (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        // The loop below takes each pixel as 0xRRGGBB, which needs a 24-bit display, and sets the
        // top byte to make it opaque.
        juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000 | XGetPixel (image, x, y))));
        XDestroyImage (image);

        // FileOutputStream appends to a file that exists, so a picture from an earlier run has to
        // go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    XCloseDisplay (display);
}

// Web-view children of this process still running (the window manager and finished input
// commands are not counted).
// The live web-view children of this program (the window manager and finished xdotool runs are
// children too, and zombies are never reaped here).
std::vector<int> webViewChildren()
{
    std::vector<int> children;
    const auto self = juce::String (getpid());
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // The stat line reads like "1234 (some name) S 1000 ...". The name may itself hold spaces
        // and brackets, so the split starts after the last ")": fields[0] is then the state and
        // fields[1] the parent's process id.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        // A process can end between the listing and the read, which leaves an empty text and too
        // few fields.
        if (fields.size() < 2 || fields[1] != self || fields[0] == "Z")
            continue;
        juce::MemoryBlock arguments;
        entry.getChildFile ("cmdline").loadFileAsData (arguments);
        auto* bytes = static_cast<char*> (arguments.getData());
        // The kernel separates the arguments with zero bytes. A string conversion would stop at
        // the first one and see only the program's name, so they become spaces.
        std::replace (bytes, bytes + arguments.getSize(), '\0', ' ');
        if (arguments.toString().contains ("--juce-gtkwebkitfork-child"))
            children.push_back (entry.getFileName().getIntValue());
    }
    return children;
}

// True once a window manager has announced itself on the display's root window.
bool windowManagerRunning()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    // A missing property also returns Success, with a count of 0, so both are tested. The window
    // it names is not looked at.
    const auto found = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, AnyPropertyType,
                                           &type, &format, &count, &remaining, &data)
                           == Success
                       && count > 0;
    // Xlib allocates the returned data, and the caller has to free it.
    if (data != nullptr)
        XFree (data);
    XCloseDisplay (display);
    return found;
}

// Real X input, through xdotool's XTEST events: one command at a time, never waited for on the
// message thread, whose X events the web view's focus hand-over needs.
class XInput
{
public:
    // Returns whether xdotool could be launched, not whether its input has arrived. The arguments
    // stay separate, so "Typed Name" is typed with its space. Starting again replaces the previous
    // process object, so wait for finished() first.
    bool start (const juce::StringArray& arguments)
    {
        process = std::make_unique<juce::ChildProcess>();
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        return process->start (command, 0);
    }

    // True also before the first start, so a pause without any earlier input does not hang.
    bool finished() const { return process == nullptr || ! process->isRunning(); }

    ~XInput()
    {
        if (process != nullptr && process->isRunning())
            process->kill();
    }

private:
    std::unique_ptr<juce::ChildProcess> process;
};

// Opens a script that the caller must close with "});" after using m, the framework's module. The
// import completes later, so scripts leave their answers on window.__e2e for a probe to read. An
// existing object is kept, with whatever earlier steps stored in it.
const juce::String importFramework = "import('./juce/index.js').then((m) => { window.__e2e = window.__e2e || {}; ";

// Runs a queue of steps from a timer on the message thread. Each tick starts the front step if
// needed, asks the page its probe, and tests the latest answer until the check passes or time runs
// out. Nothing here may block, because the web view, the window and the page's answers all need
// the same thread. Steps build on the state that earlier ones leave, so their order matters.
class Scenario final : private juce::Timer
{
public:
    explicit Scenario (juce::File outputFolder) : output (std::move (outputFolder))
    {
        output.createDirectory();
        processor = std::make_unique<VantiroAudioProcessor>();
        // Switched off before the first editor is created.
        processor->updateCheckEnabled = false;
        addSteps();
        startTimer (50);
    }

    ~Scenario() override { closeEditor(); }

    // Must be set before the message loop delivers the first tick, since it is called without a
    // test for empty. It runs once, after the last step.
    std::function<void (int failures)> onFinished;

private:
    struct Step
    {
        juce::String name;
        std::function<void()> action; // once, at the start
        juce::String probe;           // evaluated in the page until `check` passes; empty: no page
        // Called on every tick until it passes, starting with the tick that ran the action.
        // Without a probe it gets a void value; with one it is first called once an answer has
        // arrived, and may see the same answer again.
        std::function<bool (const juce::var&)> check;
        int timeoutMs = 10000;
    };

    void add (Step step) { steps.push_back (std::move (step)); }

    juce::WebBrowserComponent* webView() const
    {
        // Relies on the web view being the editor's first child. The result is null while no
        // editor is open, which callers have to allow for.
        return editor != nullptr ? dynamic_cast<juce::WebBrowserComponent*> (editor->getChildComponent (0)) : nullptr;
    }

    void openEditor()
    {
        editor.reset (processor->createEditor());
        window = std::make_unique<juce::DocumentWindow> ("Vantiro", juce::Colours::black, 0, false);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        // The window only borrows the editor, which stays owned by the member; true makes the
        // window take the editor's size.
        window->setContentNonOwned (editor.get(), true);
        // With no title bar and the window at the origin, the whole editor lies on the screen for
        // screenshots and clicks.
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
    }

    void closeEditor()
    {
        // The content is detached and the window destroyed before the editor it shows. Calling
        // this with nothing open does nothing, so the destructor can call it after a step already
        // has.
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset();
    }

    void screenshot (const juce::String& name)
    {
        if (editor != nullptr)
            writeScreenshot (output.getChildFile (name + ".png"), editor->getScreenBounds());
    }

    // Where the centre of the page element that `selector` finds lies on the screen: the web view
    // fills the editor, and the stage is at 100 % here.
    static juce::String centreOf (const juce::String& selector)
    {
        // JSON::toString quotes and escapes the selector, so the double quotes inside
        // [data-param="..."] do not end the script's string. A missing element answers 'null',
        // which the click step takes as "not yet".
        return "(() => { const e = document.querySelector(" + juce::JSON::toString (selector) + ");"
                                                                                                " if (!e) return 'null'; const r = e.getBoundingClientRect();"
                                                                                                " return JSON.stringify([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]); })()";
    }

    // A click at the page element whose centre the previous step found.
    Step clickAt (const juce::String& name, const juce::String& selector)
    {
        // The click is sent from the check, because the position is known only once the page has
        // answered. A missing element returns false and is tried again on a later tick; a launched
        // click returns true, which ends the step, so it is not sent twice. Passing means that
        // xdotool started, not that the page reacted.
        return { name, nullptr, centreOf (selector), [this] (const juce::var& r) {
                    const auto v = parsed (r);
                    if (! v.isArray() || v.size() != 2)
                        return false;
                    // Page pixels equal screen pixels at 100 %: with the editor at (0, 0), a
                    // centre of [300, 200] is clicked at (300, 200).
                    const auto at = editor->getScreenPosition() + juce::Point<int> ((int) v[0], (int) v[1]);
                    return input.start ({ "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1" });
                } };
    }

    Step xInput (const juce::String& name, const juce::StringArray& arguments)
    {
        // Passes when xdotool has ended, whatever its exit code. Whether the input worked is for
        // the next step that reads the page, the parameter or the disk.
        return { name, [this, arguments] { input.start (arguments); }, {}, [this] (const juce::var&) { return input.finished(); } };
    }

    Step pause (const juce::String& name, int ms)
    {
        // Also waits for the click before it to finish, so the next xInput step does not replace a
        // running process.
        return { name, nullptr, {}, [this, ms] (const juce::var&) { return input.finished() && juce::Time::getMillisecondCounter() > stepStarted + (juce::uint32) ms; } };
    }

    void addRealInputSteps()
    {
        // Typing right after one click: the page hands the keyboard back to the host after every
        // pointer release, which must not take it from the field that the click just opened.
        add (clickAt ("click on the High Cut read-out", ".knob[data-param=\"revHighCut\"] .knob-readout"));
        // Keys sent before the field has the focus would go elsewhere.
        add (pause ("the field opens", 400));
        add (xInput ("type 12k and Enter", { "type", "--delay", "40", "12k" }));
        add (xInput ("Enter", { "key", "Return" }));
        add ({ "the typed value reaches the parameter", nullptr,
               "JSON.stringify(document.querySelector('.knob[data-param=\"revHighCut\"] .knob-readout').textContent)",
               [this] (const juce::var& r) {
                   // Both sides must agree: the page shows the value as 12.0 kHz and the processor
                   // holds 12000 Hz, within 1 Hz.
                   return parsed (r).toString() == "12.0 kHz"
                          && std::abs (processor->apvts.getRawParameterValue ("revHighCut")->load() - 12000.0f) < 1.0f;
               } });

        add (clickAt ("click on Save", ".preset-bar .action"));
        add (pause ("the name field opens", 400));
        add (xInput ("type a name", { "type", "--delay", "40", "Typed Name" }));
        add (xInput ("Enter", { "key", "Return" }));
        // No probe: the result is looked for on disk at every tick until the timeout.
        add ({ "the preset file is written", nullptr, {}, [] (const juce::var&) { return PresetStore::getPresetFile ("Typed Name").existsAsFile(); } });

        add ({ "the dropdowns are the page's own, dark, with no native look", nullptr,
               "JSON.stringify([...document.querySelectorAll('select, .settings-check input')].map((e) => {"
               " const s = getComputedStyle(e); return [s.backgroundColor, s.appearance ?? s.webkitAppearance ?? ''];"
               " }))",
               [] (const juce::var& r) {
                   const auto v = parsed (r);
                   // Without a minimum count, a page that had none of these elements would pass
                   // the loop below.
                   if (! v.isArray() || v.size() < 7)
                       return false;
                   for (const auto& e : *v.getArray())
                       if (e[0].toString() != "rgb(46, 48, 36)" || e[1].toString() != "none")
                           return false;
                   return true;
               } });

        // Needs the advanced view that an earlier step switched on. The start position is stored
        // first, and the video has to move more than half a second past it, so a still first frame
        // does not pass. The remaining fields are there for the failure message, which prints the
        // last answer.
        add ({ "the video plays in the advanced view", [this] { evaluate ("window.__videoStart = document.querySelector('video.raster').currentTime;"); },
               "JSON.stringify((() => { const v = document.querySelector('video.raster');"
               " return { playing: !v.paused && v.readyState >= 2 && v.currentTime > window.__videoStart + 0.5,"
               " paused: v.paused, readyState: v.readyState, time: v.currentTime, error: v.error && v.error.code }; })())",
               [] (const juce::var& r) { return (bool) parsed (r)["playing"]; }, 15000 });
    }

    // Sends a script without waiting for it or reading its result. With no web view open it does
    // nothing.
    void evaluate (const juce::String& script)
    {
        if (auto* view = webView())
            view->evaluateJavascript (script);
    }

    // Probes answer with JSON text, because JSON.stringify turns objects and arrays into one
    // string that comes back unchanged.
    static juce::var parsed (const juce::var& result) { return juce::JSON::fromString (result.toString()); }

    static Step pageReady (const juce::String& name)
    {
        // A complete document is not enough, as the panels must be in the grid too. The answer is
        // compared as JSON text, so true arrives as "true". The timeout is longer than the default
        // because each open starts a new web process.
        return { name, nullptr,
                 "JSON.stringify(document.readyState === 'complete' && !!window.__JUCE__"
                 " && document.querySelectorAll('#grid .panel').length > 0)",
                 [] (const juce::var& r) { return r.toString() == "true"; }, 30000 };
    }

    void addSteps()
    {
        add ({ "open", [this] { openEditor(); }, {}, [this] (const juce::var&) { return webView() != nullptr; } });
        add (pageReady ("page loads through the provider"));
        add ({ "page's files all load", nullptr,
               "JSON.stringify({ images: [...document.images].every((i) => i.complete && i.naturalWidth > 0),"
               " rules: document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0,"
               " font: document.fonts.check('12px Digital7'),"
               " url: location.href })",
               [] (const juce::var& r) {
                   const auto v = parsed (r);
                   return (bool) v["images"] && (bool) v["rules"] && v["url"].toString().startsWith ("juce://juce.backend/");
               } });
        add ({ "screenshot at 100 %", [this] { screenshot ("editor-100"); }, {}, [] (const juce::var&) { return true; } });

        // The version is written out here and again, without the v, in the native round trip step;
        // both have to change with the plug-in's version.
        add ({ "the version line reads v0.4.45", nullptr, "JSON.stringify(document.getElementById('version').textContent)",
               [] (const juce::var& r) { return parsed (r).toString() == "v0.4.45"; } });

        // Dragging the delay amount's knob 50 pixels up moves it by 0.3 of its travel: 35 % becomes 65 %.
        add ({ "a knob drag moves the processor's parameter to the knob's value",
               [this] { evaluate ("const k = document.querySelector('.knob[data-param=\"dlyLevel\"]');"
                                  "const r = k.getBoundingClientRect(); const x = r.left + r.width / 2, y = r.top + r.height / 2;"
                                  "const send = (type, dy) => k.dispatchEvent(new PointerEvent(type,"
                                  " { pointerId: 7, clientX: x, clientY: y + dy, bubbles: true, cancelable: true }));"
                                  "send('pointerdown', 0); send('pointermove', -50); send('pointerup', -50);"); },
               "JSON.stringify(document.querySelector('.knob[data-param=\"dlyLevel\"] .knob-readout').textContent)",
               [this] (const juce::var& r) {
                   // The raw value is in the parameter's own unit, so 65 % is 65, not 0.65.
                   const auto plain = processor->apvts.getRawParameterValue ("dlyLevel")->load();
                   return parsed (r).toString().startsWith ("65") && std::abs (plain - 65.0f) < 0.5f;
               } });

        // Tests the button and the processor's flag together. The view stays advanced for the
        // steps that follow, among them the video.
        add ({ "the advanced view",
               [this] { evaluate ("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Advanced').click();"); },
               "JSON.stringify([...document.querySelectorAll('button')].find((b) => b.textContent === 'Advanced').classList.contains('on'))",
               [this] (const juce::var& r) { return parsed (r) == juce::var (true) && ! processor->uiEasyMode.load(); } });
        add ({ "screenshot of the advanced view", [this] { screenshot ("editor-advanced"); }, {}, [] (const juce::var&) { return true; } });

        // The old path is stored on the page before the click, since the new one can only be
        // judged against it. The expected name is the preset one click on Next away from the state
        // at this point, so an added step that changes the preset before it may change the name.
        add ({ "a preset load redraws the equaliser curve",
               [this] { evaluate ("window.__curveBefore = document.querySelector('.eq-curve').getAttribute('d');"
                                  "document.querySelector('[aria-label=\"Next preset\"]').click();"); },
               "JSON.stringify(document.querySelector('.eq-curve').getAttribute('d') !== window.__curveBefore)",
               [this] (const juce::var& r) { return parsed (r) == juce::var (true) && processor->presetStore.currentPresetName == "Vocal Duck Plate"; } });

        addRealInputSteps();

        // Replaces window.__e2e with a new object, dropping anything stored earlier. An allowed
        // inline script would run as soon as it is appended and leave the inline property. The
        // check wants that property absent and a violation reported, so a script that failed for
        // some other reason does not pass.
        add ({ "the policy refuses an inline script",
               [this] { evaluate ("window.__e2e = { violations: [] };"
                                  "document.addEventListener('securitypolicyviolation', (e) => window.__e2e.violations.push(e.effectiveDirective));"
                                  "const s = document.createElement('script'); s.textContent = 'window.__e2e.inline = true';"
                                  "document.head.appendChild(s);"); },
               "JSON.stringify(window.__e2e)",
               [] (const juce::var& r) {
                   const auto v = parsed (r);
                   return ! v.hasProperty ("inline") && juce::JSON::toString (v["violations"]).contains ("script-src");
               } });

        // The native function answers through a promise, so the first probes may read null. The
        // "|| null" matters: JSON.stringify of an undefined value would give no text at all.
        add ({ "native round trip",
               [this] { evaluate (importFramework + "m.getNativeFunction('getViewState')().then((v) => window.__e2e.view = v); });"); },
               "JSON.stringify(window.__e2e && window.__e2e.view || null)",
               [] (const juce::var& r) { return parsed (r)["version"].toString() == "0.4.45"; } });

        // The page is not asked anything: the parameter's normalised value (0 to 1) is polled in
        // the processor.
        add ({ "a value moved on the page reaches the processor",
               [this] { evaluate (importFramework + "m.getSliderState('revSize').setNormalisedValue(0.25); });"); },
               {},
               [this] (const juce::var&) { return std::abs (processor->apvts.getParameter ("revSize")->getValue() - 0.25f) < 1e-3f; } });

        // The import finishes after the probe has already returned, so each probe reads what an
        // earlier one stored. The first answer is normally null, which converts to 0 and fails the
        // comparison until the real value is there.
        add ({ "a value moved in the processor reaches the page",
               [this] { processor->apvts.getParameter ("revDecay")->setValueNotifyingHost (0.7f); },
               "import('./juce/index.js').then((m) => window.__e2e.decay = m.getSliderState('revDecay').getNormalisedValue());"
               "JSON.stringify(window.__e2e.decay ?? null)",
               [] (const juce::var& r) { return std::abs ((double) parsed (r) - 0.7) < 1e-3; } });

        // 120 % of the base size 1220 x 1008: 1464 exactly, and 1209.6 rounded to 1210.
        add ({ "setEditorScale 120",
               [this] { evaluate (importFramework + "m.getNativeFunction('setEditorScale')(120); });"); },
               {},
               [this] (const juce::var&) { return editor->getWidth() == 1464 && editor->getHeight() == 1210; } });
        add ({ "screenshot at 120 %", [this] { screenshot ("editor-120"); }, {}, [] (const juce::var&) { return true; } });

        // The height given by the host stands and the width follows it at 1220 : 1008. Height 630
        // gives 762.5, expected as 762, and height 378 gives 457.5, expected as 458, so halves go
        // to the even number. A width of 1221 at height 1008 is one pixel off and is left alone,
        // while 1230 is pulled back to 1220.
        add ({ "a host resize keeps the proportions", nullptr, {}, [this] (const juce::var&) {
                  struct Case
                  {
                      int width, height, expectedWidth;
                  };
                  for (const auto& c : { Case { 1230, 1008, 1220 }, Case { 1221, 1008, 1221 }, Case { 2000, 630, 762 },
                                         Case { 100, 378, 458 } })
                  {
                      editor->setSize (c.width, c.height);
                      if (editor->getWidth() != c.expectedWidth || editor->getHeight() != c.height)
                          return false;
                      // The web view has to follow every size, or part of the editor would be left
                      // uncovered.
                      if (webView()->getBounds() != editor->getLocalBounds())
                          return false;
                  }
                  // Goes back to the 100 % size. The stored scale must still be the 120 set
                  // earlier: a resize by the host is not a choice of scale.
                  editor->setSize (1220, 1008);
                  return processor->uiScale.load() == 120;
              } });

        // Nobody answers the first call's dialog, so its promise can only be settled by the second
        // call. That second call is left open for the step that closes the editor.
        add ({ "a second browseIR answers the first",
               [this] { evaluate (importFramework + "const b = m.getNativeFunction('browseIR');"
                                                    "b().then((v) => window.__e2e.firstBrowse = v); b(); });"); },
               "JSON.stringify(window.__e2e.firstBrowse ?? null)",
               [] (const juce::var& r) { return parsed (r).hasProperty ("available"); } });

        // A refusal gives no signal, so this waits 1.5 seconds for a navigation that must not
        // happen, and the next step reads the address. setTimeout lets the script return before
        // the page tries to leave.
        add ({ "navigation elsewhere is refused",
               [this] { evaluate ("setTimeout(() => { location.href = 'data:text/html,<p>elsewhere</p>'; }, 0);"); },
               {},
               [this] (const juce::var&) { return juce::Time::getMillisecondCounter() > stepStarted + 1500; } });
        add ({ "still on the page", nullptr, "JSON.stringify(location.href)",
               [] (const juce::var& r) { return parsed (r).toString().startsWith ("juce://juce.backend/"); } });

        // Depends on the pending browseIR call above; an added step that settles it would take the
        // purpose from this one.
        add ({ "close with a dialog open", [this] { closeEditor(); }, {}, [] (const juce::var&) { return true; } });

        // Each round waits for a loaded page before closing, so that a web process is really
        // running when the editor goes. All rounds share the one processor, as when a host reopens
        // the editor.
        for (int i = 0; i < 20; ++i)
        {
            add ({ "open " + juce::String (i + 1), [this] { openEditor(); }, {}, [this] (const juce::var&) { return webView() != nullptr; } });
            add (pageReady ("loaded " + juce::String (i + 1)));
            add ({ "close " + juce::String (i + 1), [this] { closeEditor(); }, {}, [] (const juce::var&) { return true; } });
        }
        // WebKit crashing takes the child with it: what the editor sends it next, and the "quit" of
        // its closing, must not end this program.
        add ({ "open once more", [this] { openEditor(); }, {}, [this] (const juce::var&) { return webView() != nullptr; } });
        add (pageReady ("loaded once more"));
        // SIGKILL gives the child no chance to say goodbye. Killed children stay as zombies until
        // they are reaped, and webViewChildren skips those, so the list can become empty here.
        add ({ "the web view's child dies",
               [] {
                   for (const auto child : webViewChildren())
                       kill (child, SIGKILL);
               },
               {},
               [] (const juce::var&) { return webViewChildren().empty(); } });
        // The check passes at once; the test is that the program is still running afterwards.
        add ({ "a script is sent to the gone page", [this] { evaluate ("document.title"); }, {}, [] (const juce::var&) { return true; } });
        add ({ "close after the child has gone", [this] { closeEditor(); }, {}, [] (const juce::var&) { return true; } });

        // Children may need a moment to end after the last close, so the list is polled for up to
        // the default 10 seconds.
        add ({ "no web-view child is left", nullptr, {}, [] (const juce::var&) { return webViewChildren().empty(); } });
    }

    void timerCallback() override
    {
        if (steps.empty())
        {
            // Stopped before the callback, which therefore cannot be called a second time.
            stopTimer();
            std::cout << (failures == 0 ? "all passed" : juce::String (failures) + " failed") << std::endl;
            onFinished (failures);
            return;
        }

        // A reference into the queue: it must not be used after pop_front below.
        auto& step = steps.front();
        const auto now = juce::Time::getMillisecondCounter();
        if (! started)
        {
            started = true;
            stepStarted = now;
            // Void means "no answer yet", which holds back the check of a step with a probe.
            lastResult = juce::var();
            // An answer counts only for the step that asked: a page that closes drops the answers
            // it still owes, and a late one must not pass the next step.
            ++probeGeneration;
            // Whatever the previous step was still waiting for is given up, or this step could
            // never send its own probe.
            waitingForPage = false;
            if (step.action)
                step.action();
        }

        // One question at a time. Without a web view nothing is sent and the next tick tries
        // again, until the timeout.
        if (step.probe.isNotEmpty() && ! waitingForPage)
        {
            if (auto* view = webView())
            {
                waitingForPage = true;
                // The generation is copied into the callback. An answer from an earlier step
                // returns before it touches waitingForPage, which by then belongs to the current
                // step.
                view->evaluateJavascript (step.probe, [this, generation = probeGeneration] (juce::WebBrowserComponent::EvaluationResult result) {
                    if (generation != probeGeneration)
                        return;
                    waitingForPage = false;
                    // A script error carries no result: the last answer stays as it was and the
                    // next tick asks again.
                    if (const auto* value = result.getResult())
                        lastResult = *value;
                });
            }
        }

        const auto passed = (step.probe.isEmpty() || ! lastResult.isVoid()) && step.check (lastResult);
        // Unsigned subtraction stays right when the millisecond counter wraps round to 0.
        const auto timedOut = now - stepStarted > (juce::uint32) step.timeoutMs;
        if (passed || timedOut)
        {
            std::cout << (passed ? "PASS " : "FAIL ") << step.name
                      << (passed ? juce::String() : " (last answer: " + lastResult.toString() + ")") << std::endl;
            // A failed step is counted and the run goes on, so one failure can make later steps
            // that build on it fail too.
            failures += passed ? 0 : 1;
            steps.pop_front();
            started = false;
        }
    }

    juce::File output;
    // Declared before the editor and the window, so it is destroyed after them: the editor belongs
    // to this processor.
    std::unique_ptr<VantiroAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::deque<Step> steps;
    bool started = false, waitingForPage = false;
    int probeGeneration = 0;
    juce::uint32 stepStarted = 0;
    juce::var lastResult;
    int failures = 0;
    XInput input;
};
}

class EditorWebViewTests final : public PlainApplication
{
public:
    EditorWebViewTests() : PlainApplication ("EditorWebViewTests") {}

    void initialise (const juce::String& commandLine) override
    {
        // HOME has to change before the Scenario creates the processor and before openbox starts,
        // as a child process inherits the environment.
        home = std::make_unique<TemporaryHome>();

        // A small window manager, as a desktop has: it hands out the X focus that clicks ask for.
        windowManager.start ("openbox --sm-disable", 0);
        // Waits at most 5 seconds (100 times 50 ms). After that the scenario starts anyway, and
        // missing focus shows up as failed input steps.
        for (int i = 0; i < 100 && ! windowManagerRunning(); ++i)
            juce::Thread::sleep (50);

        // The argument is the folder for the screenshots; juce::File expects an absolute path.
        const auto folder = commandLine.unquoted().isNotEmpty() ? juce::File (commandLine.unquoted())
                                                                : juce::File::getCurrentWorkingDirectory();
        scenario = std::make_unique<Scenario> (folder);
        scenario->onFinished = [this] (int failures) {
            // The exit code tells the caller only whether anything failed; the number of failures
            // is in the printed output.
            setApplicationReturnValue (failures == 0 ? 0 : 1);
            // Only asks the message loop to end. The scenario is still inside its timer callback
            // here and is destroyed later, in shutdown.
            quit();
        };
    }

    void shutdown() override
    {
        // The scenario goes first, closing its editor while the window manager and the temporary
        // home still exist. The home goes last, once openbox has been given up to 5 seconds to
        // end, because its destructor deletes the folder.
        scenario.reset();
        if (windowManager.isRunning())
            windowManager.kill();
        windowManager.waitForProcessToFinish (5000);
        home.reset();
    }

private:
    juce::ChildProcess windowManager;
    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<Scenario> scenario;
};

// The web view starts this same program again as its child, so this is also where that child
// process enters.
int main (int argc, char* argv[]) { return runPlainApplication<EditorWebViewTests> (argc, argv); }
