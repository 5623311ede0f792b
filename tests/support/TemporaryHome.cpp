#include "TemporaryHome.h"

#include <cstdlib>

TemporaryHome::TemporaryHome()
    : previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
      folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vantiro-home", ""))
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
