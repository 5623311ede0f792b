// The test program's own update server: in place of the plug-in's build setting, an address a
// test sets, and plain HTTP allowed to 127.0.0.1 alone. Linking this file keeps the plug-in's
// UpdateServer.cpp out of the test program.
#include "LoopbackHttpServer.h"
#include "Editor/UpdateCheck.h"
#include "Editor/UpdateServer.h"

namespace
{
juce::CriticalSection& serverLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String& serverAddress()
{
    static juce::String address;
    return address;
}
}

namespace UpdateServer
{
juce::String baseUrl()
{
    const juce::ScopedLock sl (serverLock());
    return serverAddress();
}

bool mayConnectTo (const juce::URL& url)
{
    return UpdateCheck::isSecureAddress (url) || (url.getScheme() == "http" && url.getDomain() == "127.0.0.1");
}
}

ScopedUpdateServer::ScopedUpdateServer (const juce::String& baseUrl)
{
    const juce::ScopedLock sl (serverLock());
    serverAddress() = baseUrl;
}

ScopedUpdateServer::~ScopedUpdateServer()
{
    const juce::ScopedLock sl (serverLock());
    serverAddress() = {};
}
