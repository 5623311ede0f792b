/*
 * Takes the server address from the build settings and leaves the address rule to UpdateCheck.
 */
#include "Editor/UpdateServer.h"

#include "BuildSettings.h"
#include "Editor/UpdateCheck.h"

namespace UpdateServer
{
juce::String baseUrl()
{
    return BuildSettings::updateServerBaseUrl;
}

bool mayConnectTo (const juce::URL& url)
{
    return UpdateCheck::isSecureAddress (url);
}
}
