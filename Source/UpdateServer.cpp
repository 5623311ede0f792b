/*
 * Supplies the build's server address and lets UpdateCheck decide which URLs are allowed.
 */
#include "UpdateServer.h"

#include "BuildSettings.h"
#include "UpdateCheck.h"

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
