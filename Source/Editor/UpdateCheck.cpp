/*
 * Fetches the server's version on a background thread and leaves it in the shared state if it is
 * newer than the running one. UpdateCheckJob::start claims the `running` flag, and the thread
 * calls UpdateCheck::run, which fetches, compares, stores under the lock and then releases the
 * flag. During a request a second thread, Deadline, watches the time and the job's stop signal and
 * cancels the stream, which ends a blocked connect or read. Failures at any step come back as an
 * empty string, which counts as not newer.
 */
#include "Editor/UpdateCheck.h"

#include "Editor/UpdateServer.h"

UpdateCheckJob::UpdateCheckJob (UpdateCheckState& stateToFill) : juce::Thread ("Update check"), state (stateToFill) {}

UpdateCheckJob::~UpdateCheckJob()
{
    // Waits without a time limit. The stop signal it sets is the one Deadline polls, so a request
    // in progress is cancelled, not waited out.
    stopThread (-1);
}

void UpdateCheckJob::start()
{
    if (state.running.exchange (true))
        return;

    // The last check has cleared `running`, but its thread may still be on its way out.
    stopThread (-1);
    // If no thread starts, nobody else would clear the flag and every later start would return
    // early.
    if (! startThread())
        state.running = false;
}

void UpdateCheckJob::run()
{
    UpdateCheck::run (state);
}

namespace UpdateCheck
{
namespace
{
// curl limits only the connection and a low transfer speed, so a server trickling its answer
// could hold the job for ever: at the deadline, or as soon as the job's thread is told to stop,
// the stream is cancelled from this thread.
class Deadline final : private juce::Thread
{
public:
    // Must be constructed on the thread that makes the request, as that is the thread it watches.
    // On a thread JUCE didn't start, `job` is null and just the time limit applies.
    Deadline (juce::WebInputStream& streamToCancel, int timeoutMs)
        : juce::Thread ("Update timeout"),
          stream (streamToCancel),
          job (juce::Thread::getCurrentThread()),
          started (juce::Time::getMillisecondCounter()),
          ms ((juce::uint32) timeoutMs)
    {
        startThread();
    }

    ~Deadline() override
    {
        // The flag is set before the wake-up, so the woken thread sees it and leaves without
        // cancelling. The join keeps `stream` valid for as long as the thread can use it.
        signalThreadShouldExit();
        notify();
        stopThread (-1);
    }

    bool hasExpired() const noexcept { return expired.load(); }

private:
    void run() override
    {
        // Looks at the job now and then: nothing wakes this thread when the job is told to stop.
        constexpr juce::uint32 pollMs = 50;
        // Elapsed time as a difference, so the counter's wrap-around every 49 days is harmless.
        for (auto elapsed = 0u; elapsed < ms && (job == nullptr || ! job->threadShouldExit());
             elapsed = juce::Time::getMillisecondCounter() - started)
        {
            // The last wait is cut to what remains: at 29980 of 30000 ms it lasts 20 ms, not 50.
            if (wait ((int) juce::jmin (pollMs, ms - elapsed)) || threadShouldExit())
                return;
        }

        // Set before the cancel, so a read that the cancel ends finds the flag already true.
        expired = true;
        stream.cancel();
    }

    juce::WebInputStream& stream;
    const juce::Thread* const job; // the thread the request runs on, if it is one of ours
    const juce::uint32 started, ms;
    std::atomic<bool> expired { false };
};

juce::int64 leadingInteger (const juce::String& piece)
{
    juce::int64 value = 0;
    // Stops at the first character that isn't a digit: "12b" gives 12, and an empty piece gives 0.
    for (auto p = piece.getCharPointer(); p.isDigit(); ++p)
        value = juce::jmin ((juce::int64) 1000000000000000000, value * 10 + (*p - '0'));
    return value;
}

bool isDigits (const juce::String& text, int maxLength)
{
    return text.isNotEmpty() && text.length() <= maxLength && text.containsOnly ("0123456789");
}
}

void run (UpdateCheckState& state)
{
    const auto version = fetchLatestVersion();
    {
        // The request is over before the lock is taken, so getLatestVersion never waits for the
        // network. A failed or not newer answer clears an earlier result.
        const juce::ScopedLock lock (state.lock);
        state.latestVersion = isNewerVersion (version, currentVersion) ? version : juce::String();
    }
    // Cleared last, so whoever sees the check finished also finds its result.
    state.running = false;
}

juce::String getLatestVersion (const UpdateCheckState& state)
{
    const juce::ScopedLock lock (state.lock);
    return state.latestVersion;
}

juce::String fetchLatestVersion()
{
    return fetchLatestVersion (UpdateServer::baseUrl());
}

bool isSecureAddress (const juce::URL& url)
{
    return url.getScheme() == "https";
}

juce::String fetchLatestVersion (const juce::String& serverBaseUrl, int timeLimitMs)
{
    if (serverBaseUrl.isEmpty())
        return {};

    const juce::URL url (serverBaseUrl + "/version.php?product=" + juce::URL::addEscapeChars (productName, false));
    if (! UpdateServer::mayConnectTo (url))
        return {};

    juce::WebInputStream stream (url, false);
    // With no redirects followed, a 3xx status reaches the test for 200 below and is refused.
    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (0);
    // Declared after the stream, so it is destroyed first and its thread has ended before the
    // stream goes.
    const Deadline deadline (stream, timeLimitMs);

    if (! stream.connect (nullptr) || stream.getStatusCode() != 200)
        return {};

    juce::MemoryOutputStream body;
    char buffer[4096];
    for (;;)
    {
        const auto numRead = stream.read (buffer, (int) sizeof (buffer));
        if (numRead <= 0)
            break;
        // Tested before the write: a body of exactly 65536 bytes passes, one byte more drops the
        // whole answer.
        if ((int) body.getDataSize() + numRead > maxBodyBytes)
            return {};
        body.write (buffer, (size_t) numRead);
    }

    // A cancelled or broken transfer can end the loop like a complete one, so a partial body must
    // be turned away before parsing.
    if (deadline.hasExpired() || stream.isError())
        return {};

    const auto parsed = juce::JSON::parse (body.toUTF8());
    if (! parsed.isObject())
        return {};

    const auto version = parsed.getProperty ("version", {});
    const auto text = version.isString() ? version.toString().trim() : juce::String();
    return looksLikeVersion (text) ? text : juce::String();
}

bool looksLikeVersion (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 32)
        return false;

    const auto numbers = text.upToFirstOccurrenceOf ("-", false, false);
    if (numbers.isEmpty())
        return false;

    if (text.containsChar ('-'))
    {
        const auto suffix = text.fromFirstOccurrenceOf ("-", false, false);
        if (suffix.isEmpty() || ! suffix.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789."))
            return false;
    }

    // Two dots in a row, as in "1..2", yield an empty piece, which isDigits refuses.
    for (const auto& piece : juce::StringArray::fromTokens (numbers, ".", ""))
        if (! isDigits (piece, 9))
            return false;

    return true;
}

bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    if (candidate.isEmpty())
        return false;

    const auto a = versionComponents (candidate);
    const auto b = versionComponents (current);
    // An index past the shorter list reads as an empty string, so 0: "1.2" equals "1.2.0". Pieces
    // compare as numbers, so "1.10" is newer than "1.9". The suffix is ignored: "1.3-beta" isn't
    // newer than "1.3".
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = leadingInteger (a[i]);
        const auto y = leadingInteger (b[i]);
        if (x != y)
            return y < x;
    }
    return false;
}

juce::StringArray versionComponents (const juce::String& version)
{
    const auto numbers = version.upToFirstOccurrenceOf ("-", false, false);
    if (numbers.isEmpty())
        return {};

    return juce::StringArray::fromTokens (numbers, ".", "");
}
}
