#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// The background check for a newer version. The job shares this object with the processor, so a
// processor destroyed while a slow server holds the request leaves the job nothing to outlive.
struct UpdateCheckState
{
    std::atomic<bool> running { false };
    juce::CriticalSection lock;
    juce::String latestVersion; // under `lock`: the newer version found, or empty
};

namespace UpdateCheck
{
    inline constexpr const char* currentVersion = JucePlugin_VersionString;
    inline constexpr const char* productName = "Vantiro";
    inline constexpr int connectionTimeoutMs = 15000;
    inline constexpr int deadlineMs = 30000;
    inline constexpr int maxBodyBytes = 65536;

    // Starts a check on a thread of its own unless one is running (one atomic exchange).
    void start (const std::shared_ptr<UpdateCheckState>& state);
    // The job: asks the server, keeps the answer if it is newer, clears `running`.
    void run (UpdateCheckState& state);

    juce::String getLatestVersion (UpdateCheckState& state);

    // The version the server names, or empty: any failure, a status other than 200, a redirect,
    // a body over maxBodyBytes or a "version" that does not look like one.
    juce::String fetchLatestVersion();
    juce::String fetchLatestVersion (const juce::String& serverBaseUrl, int timeLimitMs = deadlineMs);

    // Requests go out over HTTPS only.
    bool isSecureAddress (const juce::URL& url);

    // Digits and dots, pieces of at most nine digits, an optional "-" suffix of letters, digits
    // and dots, at most 32 characters.
    bool looksLikeVersion (const juce::String& text);
    bool isNewerVersion (const juce::String& candidate, const juce::String& current);
    juce::StringArray versionComponents (const juce::String& version);
}
