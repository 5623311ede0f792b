// The editor in the real web view, under a virtual X display: the page loads through the provider
// under its content security policy, natives and relays reach both sides, the window keeps its
// proportions, other pages are refused, and opening and closing leaves no web-view child behind.
// A program of its own, because the web view's child process is this program started again.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TemporaryHome.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <deque>
#include <iostream>

namespace
{
// Writes what the virtual display shows: the web view is another process's window, which only
// the X server's picture holds.
void writeScreenshot (const juce::File& file, juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                 (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000 | XGetPixel (image, x, y))));
        XDestroyImage (image);

        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    XCloseDisplay (display);
}

int countChildProcesses()
{
    int count = 0;
    const auto self = juce::String (getpid());
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }
    return count;
}

const juce::String importFramework = "import('./juce/index.js').then((m) => { window.__e2e = window.__e2e || {}; ";

class Scenario final : private juce::Timer
{
public:
    explicit Scenario (juce::File outputFolder) : output (std::move (outputFolder))
    {
        output.createDirectory();
        processor = std::make_unique<VantiroAudioProcessor>();
        processor->updateCheckEnabled = false;
        addSteps();
        startTimer (50);
    }

    ~Scenario() override { closeEditor(); }

    std::function<void (int failures)> onFinished;

private:
    struct Step
    {
        juce::String name;
        std::function<void()> action;      // once, at the start
        juce::String probe;                // evaluated in the page until `check` passes; empty: no page
        std::function<bool (const juce::var&)> check;
        int timeoutMs = 10000;
    };

    void add (Step step) { steps.push_back (std::move (step)); }

    juce::WebBrowserComponent* webView() const
    {
        return editor != nullptr ? dynamic_cast<juce::WebBrowserComponent*> (editor->getChildComponent (0)) : nullptr;
    }

    void openEditor()
    {
        editor.reset (processor->createEditor());
        window = std::make_unique<juce::DocumentWindow> ("Vantiro", juce::Colours::black, 0, false);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
    }

    void closeEditor()
    {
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

    void evaluate (const juce::String& script)
    {
        if (auto* view = webView())
            view->evaluateJavascript (script);
    }

    static juce::var parsed (const juce::var& result) { return juce::JSON::fromString (result.toString()); }

    static Step pageReady (const juce::String& name)
    {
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
               [] (const juce::var& r)
               {
                   const auto v = parsed (r);
                   return (bool) v["images"] && (bool) v["rules"] && v["url"].toString().startsWith ("juce://juce.backend/");
               } });
        add ({ "screenshot at 100 %", [this] { screenshot ("editor-100"); }, {}, [] (const juce::var&) { return true; } });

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
               [this] (const juce::var& r)
               {
                   const auto plain = processor->apvts.getRawParameterValue ("dlyLevel")->load();
                   return parsed (r).toString().startsWith ("65") && std::abs (plain - 65.0f) < 0.5f;
               } });

        add ({ "the advanced view",
               [this] { evaluate ("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Advanced').click();"); },
               "JSON.stringify([...document.querySelectorAll('button')].find((b) => b.textContent === 'Advanced').classList.contains('on'))",
               [this] (const juce::var& r) { return parsed (r) == juce::var (true) && ! processor->uiEasyMode.load(); } });
        add ({ "screenshot of the advanced view", [this] { screenshot ("editor-advanced"); }, {}, [] (const juce::var&) { return true; } });

        add ({ "a preset load redraws the equaliser curve",
               [this] { evaluate ("window.__curveBefore = document.querySelector('.eq-curve').getAttribute('d');"
                                  "document.querySelector('[aria-label=\"Next preset\"]').click();"); },
               "JSON.stringify(document.querySelector('.eq-curve').getAttribute('d') !== window.__curveBefore)",
               [this] (const juce::var& r)
               { return parsed (r) == juce::var (true) && processor->presetStore.currentPresetName == "Vocal Duck Plate"; } });

        add ({ "the policy refuses an inline script",
               [this] { evaluate ("window.__e2e = { violations: [] };"
                                  "document.addEventListener('securitypolicyviolation', (e) => window.__e2e.violations.push(e.effectiveDirective));"
                                  "const s = document.createElement('script'); s.textContent = 'window.__e2e.inline = true';"
                                  "document.head.appendChild(s);"); },
               "JSON.stringify(window.__e2e)",
               [] (const juce::var& r)
               {
                   const auto v = parsed (r);
                   return ! v.hasProperty ("inline") && juce::JSON::toString (v["violations"]).contains ("script-src");
               } });

        add ({ "native round trip",
               [this] { evaluate (importFramework + "m.getNativeFunction('getViewState')().then((v) => window.__e2e.view = v); });"); },
               "JSON.stringify(window.__e2e && window.__e2e.view || null)",
               [] (const juce::var& r) { return parsed (r)["version"].toString() == "0.4.45"; } });

        add ({ "a value moved on the page reaches the processor",
               [this] { evaluate (importFramework + "m.getSliderState('revSize').setNormalisedValue(0.25); });"); },
               {}, [this] (const juce::var&)
               { return std::abs (processor->apvts.getParameter ("revSize")->getValue() - 0.25f) < 1e-3f; } });

        add ({ "a value moved in the processor reaches the page",
               [this] { processor->apvts.getParameter ("revDecay")->setValueNotifyingHost (0.7f); },
               "import('./juce/index.js').then((m) => window.__e2e.decay = m.getSliderState('revDecay').getNormalisedValue());"
               "JSON.stringify(window.__e2e.decay ?? null)",
               [] (const juce::var& r) { return std::abs ((double) parsed (r) - 0.7) < 1e-3; } });

        add ({ "setEditorScale 120",
               [this] { evaluate (importFramework + "m.getNativeFunction('setEditorScale')(120); });"); },
               {}, [this] (const juce::var&) { return editor->getWidth() == 1464 && editor->getHeight() == 1210; } });
        add ({ "screenshot at 120 %", [this] { screenshot ("editor-120"); }, {}, [] (const juce::var&) { return true; } });

        add ({ "a host resize keeps the proportions", nullptr, {}, [this] (const juce::var&)
               {
                   struct Case { int width, height, expectedWidth; };
                   for (const auto& c : { Case { 1230, 1008, 1220 }, Case { 1221, 1008, 1221 }, Case { 2000, 630, 762 },
                                          Case { 100, 378, 458 } })
                   {
                       editor->setSize (c.width, c.height);
                       if (editor->getWidth() != c.expectedWidth || editor->getHeight() != c.height)
                           return false;
                       if (webView()->getBounds() != editor->getLocalBounds())
                           return false;
                   }
                   editor->setSize (1220, 1008);
                   return processor->uiScale.load() == 120;
               } });

        add ({ "a second browseIR answers the first",
               [this] { evaluate (importFramework + "const b = m.getNativeFunction('browseIR');"
                                  "b().then((v) => window.__e2e.firstBrowse = v); b(); });"); },
               "JSON.stringify(window.__e2e.firstBrowse ?? null)",
               [] (const juce::var& r) { return parsed (r).hasProperty ("available"); } });

        add ({ "navigation elsewhere is refused",
               [this] { evaluate ("setTimeout(() => { location.href = 'data:text/html,<p>elsewhere</p>'; }, 0);"); },
               {}, [this] (const juce::var&) { return juce::Time::getMillisecondCounter() > stepStarted + 1500; } });
        add ({ "still on the page", nullptr, "JSON.stringify(location.href)",
               [] (const juce::var& r) { return parsed (r).toString().startsWith ("juce://juce.backend/"); } });

        add ({ "close with a dialog open", [this] { closeEditor(); }, {}, [] (const juce::var&) { return true; } });

        for (int i = 0; i < 20; ++i)
        {
            add ({ "open " + juce::String (i + 1), [this] { openEditor(); }, {}, [this] (const juce::var&) { return webView() != nullptr; } });
            add (pageReady ("loaded " + juce::String (i + 1)));
            add ({ "close " + juce::String (i + 1), [this] { closeEditor(); }, {}, [] (const juce::var&) { return true; } });
        }
        add ({ "no web-view child is left", nullptr, {}, [] (const juce::var&) { return countChildProcesses() == 0; } });
    }

    void timerCallback() override
    {
        if (steps.empty())
        {
            stopTimer();
            std::cout << (failures == 0 ? "all passed" : juce::String (failures) + " failed") << std::endl;
            onFinished (failures);
            return;
        }

        auto& step = steps.front();
        const auto now = juce::Time::getMillisecondCounter();
        if (! started)
        {
            started = true;
            stepStarted = now;
            lastResult = juce::var();
            if (step.action)
                step.action();
        }

        if (step.probe.isNotEmpty() && ! waitingForPage)
        {
            if (auto* view = webView())
            {
                waitingForPage = true;
                view->evaluateJavascript (step.probe, [this] (juce::WebBrowserComponent::EvaluationResult result)
                {
                    waitingForPage = false;
                    if (const auto* value = result.getResult())
                        lastResult = *value;
                });
            }
        }

        const auto passed = (step.probe.isEmpty() || ! lastResult.isVoid()) && step.check (lastResult);
        const auto timedOut = now - stepStarted > (juce::uint32) step.timeoutMs;
        if (passed || timedOut)
        {
            std::cout << (passed ? "PASS " : "FAIL ") << step.name
                      << (passed ? juce::String() : " (last answer: " + lastResult.toString() + ")") << std::endl;
            failures += passed ? 0 : 1;
            steps.pop_front();
            started = false;
        }
    }

    juce::File output;
    std::unique_ptr<VantiroAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::deque<Step> steps;
    bool started = false, waitingForPage = false;
    juce::uint32 stepStarted = 0;
    juce::var lastResult;
    int failures = 0;
};
}

class EditorWebViewTests final : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "EditorWebViewTests"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String& commandLine) override
    {
        home = std::make_unique<TemporaryHome>();
        const auto folder = commandLine.unquoted().isNotEmpty() ? juce::File (commandLine.unquoted())
                                                                : juce::File::getCurrentWorkingDirectory();
        scenario = std::make_unique<Scenario> (folder);
        scenario->onFinished = [this] (int failures)
        {
            setApplicationReturnValue (failures == 0 ? 0 : 1);
            quit();
        };
    }

    void shutdown() override
    {
        scenario.reset();
        home.reset();
    }

private:
    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<Scenario> scenario;
};

// The framework's own application start, written out: its macro is kept from programs that are
// built with a plug-in's settings. The web view's child is this program started again, which the
// framework's main recognises by its arguments.
static juce::JUCEApplicationBase* createApplication() { return new EditorWebViewTests(); }

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
