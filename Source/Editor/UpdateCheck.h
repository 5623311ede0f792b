#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// What the background check for a newer version leaves for the page.
struct UpdateCheckState
{
    std::atomic<bool> running { false };
    juce::CriticalSection lock;
    juce::String latestVersion; // under `lock`: the newer version found, or empty
};

// The thread a check runs on, owned by the processor. A thread left running past its owner would
// run on while the host unloads the plug-in's code, or while the program's statics are destroyed
// at exit: going, the job cancels a request in flight and waits for the thread.
class UpdateCheckJob final : private juce::Thread
{
public:
    explicit UpdateCheckJob (UpdateCheckState& stateToFill);
    ~UpdateCheckJob() override;

    // Starts a check on this thread unless one is running (one atomic exchange).
    void start();

private:
    void run() override;

    UpdateCheckState& state;
};

namespace UpdateCheck
{
inline constexpr const char* currentVersion = JucePlugin_VersionString;
inline constexpr const char* productName = "Vantiro";
inline constexpr int connectionTimeoutMs = 15000;
inline constexpr int deadlineMs = 30000;
inline constexpr int maxBodyBytes = 65536;

// The job: asks the server, keeps the answer if it is newer, clears `running`.
void run (UpdateCheckState& state);

juce::String getLatestVersion (const UpdateCheckState& state);

// The version the server names, or empty: any failure, a status other than 200, a redirect,
// a body over maxBodyBytes or a "version" that does not look like one. Called on an
// UpdateCheckJob's thread, it gives up within a moment of that thread being told to stop.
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
