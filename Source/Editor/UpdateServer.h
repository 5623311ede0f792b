#pragma once

#include <juce_core/juce_core.h>

// Where the update check may send its request. The plug-in's own definitions are in
// UpdateServer.cpp; the test program links its own in their place, to reach a server it starts.
namespace UpdateServer
{
// The server's base address; empty: the check asks nobody.
juce::String baseUrl();
// Whether a request may go to this address.
bool mayConnectTo (const juce::URL& url);
}
