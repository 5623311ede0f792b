#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TemporaryHome.h"

// Every test program runs with the documents folder inside a fresh temporary home, so nothing a
// test saves or moves touches the real user's files.
int main (int argc, char** argv)
{
    TemporaryHome home;
    unsetenv ("XDG_CONFIG_HOME");

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
