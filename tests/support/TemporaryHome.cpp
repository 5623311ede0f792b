#include "TemporaryHome.h"

#include <cstdlib>

TemporaryHome::TemporaryHome()
    : previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
      // A fresh random name: test programs run side by side, and two of them picking the same
      // "next free" name would share, then delete, each other's folder.
      folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vantiro-home-" + juce::Uuid().toString()))
{
    folder.createDirectory();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    setenv ("HOME", previousHome.toRawUTF8(), 1);
    folder.deleteRecursively();
}

juce::File TemporaryHome::getDocumentsFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
