#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Hands the keyboard focus from the editor back to the host's window that holds it.
namespace HostWindowFocus
{
// The editor loses the focus inside itself; where the platform lets a plug-in window reach its
// host's parent window, that window gets the keyboard focus. False when there is none.
bool giveBackToHost (juce::Component& editor);
}
