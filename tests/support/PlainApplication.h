#pragma once

#include <juce_events/juce_events.h>

// An application with nothing but a name, for the programs that open the editor in a window of
// their own. It is started by hand: the framework's start macro is kept from programs that are
// built with a plug-in's settings. The web view's child is the program started again, which the
// framework's main recognises by its arguments.
class PlainApplication : public juce::JUCEApplicationBase
{
public:
    explicit PlainApplication (juce::String nameToUse) : name (std::move (nameToUse)) {}

    const juce::String getApplicationName() override { return name; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

private:
    juce::String name;
};

template <typename Application>
int runPlainApplication (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new Application(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
