#pragma once

#include <juce_core/juce_core.h>

// Points HOME at a fresh empty folder for the lifetime of the object, so the documents folder the
// framework reports (HOME/Documents without an XDG user-dirs file) starts empty in every test.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File getDocumentsFolder() const;

private:
    juce::String previousHome;
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
