/*
 * Tests the update check from its text rules up to the whole processor. The first tests cover
 * comparing and accepting version strings; the next run a check against a loopback HTTP server
 * with a prepared answer and look at the version that is kept. The last ones start checks through
 * the processor, whose worker thread reports its end through the running flag, and count
 * connections to show how many requests were really made. ScopedUpdateServer has to be in place
 * before a check starts, since it supplies the address.
 */
#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "ProcessorTestAccess.h"
#include "PluginProcessor.h"
#include "Editor/UpdateCheck.h"

namespace
{
// The condition is tested before the clock, so one that already holds returns at once. A pollMs of
// 0 only yields the thread between tests instead of pausing it.
bool waitFor (const std::function<bool()>& condition, int timeoutMs, int pollMs = 10)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (pollMs);
    }
    return true;
}

// One whole check against a server answering `response`: what the processor would keep.
juce::String checkAgainst (const LoopbackHttpServer::Behaviour& behaviour)
{
    LoopbackHttpServer server (behaviour);
    // Declared after the server and so destroyed before it: the address is not left set once
    // nobody answers there.
    ScopedUpdateServer seam (server.getBaseUrl());
    UpdateCheckState state;
    // Set by hand because run is called directly here, on the test's own thread. The expectation
    // below then shows that run itself clears the flag.
    state.running = true;
    UpdateCheck::run (state);
    EXPECT_FALSE (state.running.load());
    return UpdateCheck::getLatestVersion (state);
}

// Threads of this process by the name the system knows them by.
int threadsNamed (const juce::String& name)
{
    // Linux lists a process's threads under /proc/self/task and cuts their names to 15 characters;
    // "Update check" has 12 and fits. The name file ends in a newline, hence the trim. A thread
    // that ends between the listing and the read gives empty text and isn't counted.
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        count += task.getChildFile ("comm").loadFileAsString().trim() == name ? 1 : 0;
    return count;
}

LoopbackHttpServer::Behaviour answering (int status, const juce::String& body, const juce::String& headers = {})
{
    return { LoopbackHttpServer::answer (status, body, headers) };
}
}

TEST (UpdateCheck, NewerVersionComparesDottedPieces)
{
    struct Case
    {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        { "0.4.45", "0.4.45", false },
        { "0.4.46-beta", "0.4.45", true },
        { "0.5", "0.4.45", true },
        { "0.4", "0.4.45", false },
        { "1", "0.4.45", true },
        { "0.4.45.0", "0.4.45", false },
        { "0.4.45.1", "0.4.45", true },
        { "", "0.4.45", false },
        { "0..5", "0.4.45", false },
        { "0.4.44", "0.4.45", false },
        { "0.4.100", "0.4.45", true },
        { "999999999999.0", "0.4.45", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::isNewerVersion (c.candidate, c.current), c.newer) << c.candidate;
}

TEST (UpdateCheck, VersionComponentsKeepEmptyPiecesAndDropTheSuffix)
{
    // The suffix goes before the split at the dots; otherwise the ".2" of beta.2 would become a
    // fourth piece.
    EXPECT_EQ (UpdateCheck::versionComponents ("0.4.46-beta.2"), juce::StringArray ("0", "4", "46"));
    EXPECT_EQ (UpdateCheck::versionComponents ("0..5"), juce::StringArray ("0", "", "5"));
    EXPECT_TRUE (UpdateCheck::versionComponents ("").isEmpty());
}

TEST (UpdateCheck, OnlyVersionLikeTextIsAccepted)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    // A piece may have up to nine digits, counted as written, so twelve zeros are refused too. The
    // two long rows sit on either side of the limit on the whole text: the one ending in 14 has 32
    // characters, the one ending in 145 has 33.
    const Case cases[] = {
        { "0.4.46", true },
        { "0.4.46-beta", true },
        { "1", true },
        { "1.2-rc.1", true },
        { "123456789.0", true },
        { "1234567890.0", false },
        { "0.4.000000000000", false },
        { "<script>", false },
        { "0..5", false },
        { "1.", false },
        { "-beta", false },
        { "1.2-", false },
        { "1.2-be ta", false },
        { "", false },
        { "1.2.3.4.5.6.7.8.9.10.11.12.13.14", true },
        { "1.2.3.4.5.6.7.8.9.10.11.12.13.145", false },
        { "0.4.46-<b>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::looksLikeVersion (c.text), c.accepted) << c.text;
}

TEST (UpdateCheck, ServerAnswersDecideTheLatestVersion)
{
    // Valid JSON with a newer version, so that its size is the one reason to refuse it.
    const auto huge = "{\"version\":\"0.5\",\"pad\":\"" + juce::String::repeatedString ("x", 70000) + "\"}";
    struct Case
    {
        const char* what;
        LoopbackHttpServer::Behaviour behaviour;
        const char* expected;
    };
    // These rows hold for a build whose own version is at least 0.4.45 and below 0.4.46, so
    // raising it means raising them. The 404 and 302 rows carry a newer version in the body to
    // show that the status decides. Spaces around the version are trimmed before it is judged, as
    // looksLikeVersion refuses text with a space in it.
    const Case cases[] = {
        { "same version", answering (200, "{\"version\":\"0.4.45\"}"), "" },
        { "newer beta", answering (200, "{\"version\":\"0.4.46-beta\",\"other\":1}"), "0.4.46-beta" },
        { "spaces", answering (200, "{\"version\":\"  0.4.50 \"}"), "0.4.50" },
        { "array", answering (200, "[\"0.5\"]"), "" },
        { "no version", answering (200, "{\"other\":\"0.5\"}"), "" },
        { "number", answering (200, "{\"version\":0.5}"), "" },
        { "not found", answering (404, "{\"version\":\"0.5\"}"), "" },
        { "redirect", answering (302, "{\"version\":\"0.5\"}", "Location: /api/other\r\n"), "" },
        { "huge body", answering (200, huge), "" },
        { "script", answering (200, "{\"version\":\"<img src=x onerror=alert(1)>\"}"), "" },
        { "twelve digits", answering (200, "{\"version\":\"0.4.100000000000\"}"), "" },
        { "not json", answering (200, "version=0.5"), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (checkAgainst (c.behaviour), juce::String (c.expected)) << c.what;
}

TEST (UpdateCheck, RequestAsksForTheProduct)
{
    LoopbackHttpServer server (answering (200, "{\"version\":\"0.5\"}"));
    EXPECT_EQ (UpdateCheck::fetchLatestVersion (server.getBaseUrl()), "0.5");
    EXPECT_EQ (server.getLastRequestLine(), "GET /api/version.php?product=Vantiro HTTP/1.1");
}

TEST (UpdateCheck, NoRequestWithoutAServerOrOverPlainHttp)
{
    LoopbackHttpServer server (answering (200, "{\"version\":\"0.5\"}"));
    EXPECT_EQ (UpdateCheck::fetchLatestVersion (""), "");
    // Only the test program allows plain HTTP, and only to 127.0.0.1.
    const auto viaName = server.getBaseUrl().replace ("127.0.0.1", "localhost");
    // The name leads to the same machine and port, so a request let through could reach the server
    // and would show in the connection count below.
    EXPECT_EQ (UpdateCheck::fetchLatestVersion (viaName), "");
    EXPECT_EQ (server.getConnectionCount(), 0);

    EXPECT_TRUE (UpdateCheck::isSecureAddress (juce::URL ("https://updates.example.invalid/api")));
    EXPECT_FALSE (UpdateCheck::isSecureAddress (juce::URL ("http://updates.example.invalid/api")));
    EXPECT_FALSE (UpdateCheck::isSecureAddress (juce::URL ("ftp://updates.example.invalid/api")));

    UpdateCheckState state;
    // A leftover from an earlier check, so that the empty result below proves clearing and not
    // just an untouched state.
    state.latestVersion = "0.9";
    UpdateCheck::run (state); // no server set: a failed check clears the notice
    EXPECT_EQ (UpdateCheck::getLatestVersion (state), "");
}

TEST (UpdateCheck, TricklingServerEndsAtTheDeadline)
{
    // The headers promise 1000000 bytes and the JSON is left open after its version, so a partial
    // body must not yield 0.5.
    LoopbackHttpServer server ({ "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n{\"version\":\"0.5\",\"x\":\"",
                                 200000, 0, 1 });
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (UpdateCheck::fetchLatestVersion (server.getBaseUrl(), 1500), "");
    // Far above the 1500 ms allowed, to leave room for a busy machine. The unsigned difference
    // stays right even if the millisecond counter wraps in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 8000u);
}

TEST (UpdateCheck, ProcessorGoesWhileASlowServerHoldsTheRequest)
{
    LoopbackHttpServer server ({ LoopbackHttpServer::answer (200, "{\"version\":\"0.5\"}"), 0, 1500, 2 });
    ScopedUpdateServer seam (server.getBaseUrl());

    // Held by pointer so that the test picks the moment of destruction and can time it.
    auto processor = std::make_unique<VantiroAudioProcessor>();
    processor->startUpdateCheck();
    processor->startUpdateCheck(); // one in flight: no second
    EXPECT_TRUE (ProcessorTestAccess::updateState (*processor).running.load());
    // The request must have reached the server first, or the destruction below would not meet one
    // in flight.
    ASSERT_TRUE (waitFor ([&] { return server.getConnectionCount() == 1; }, 5000));
    EXPECT_GE (threadsNamed ("Update check"), 1); // curl's resolver takes the name of the thread that starts it

    const auto destroying = juce::Time::getMillisecondCounter();
    processor.reset(); // cancels the request rather than wait for the server
    EXPECT_LT (juce::Time::getMillisecondCounter() - destroying, 1000u);
    // Nothing of the check may run on past the plug-in's code being unloaded.
    EXPECT_EQ (threadsNamed ("Update check"), 0);
    // Still one connection: the second start neither sent a request of its own nor queued one for
    // later.
    EXPECT_EQ (server.getConnectionCount(), 1);
}

TEST (UpdateCheck, ChecksRunOneAfterAnother)
{
    LoopbackHttpServer server (answering (200, "{\"version\":\"0.4.46\"}"));
    ScopedUpdateServer seam (server.getBaseUrl());
    VantiroAudioProcessor processor;

    // Each start follows the last check's end at once, while its thread may still be leaving.
    for (int i = 1; i <= 4; ++i)
    {
        processor.startUpdateCheck();
        // Polling without a pause notices the end as early as possible, which keeps the next start
        // close behind the thread that is leaving.
        ASSERT_TRUE (waitFor ([&] { return ! ProcessorTestAccess::updateState (processor).running.load(); }, 10000, 0)) << "check " << i;
        // Exactly one more connection per round: a start that was dropped would leave the count at
        // i - 1.
        EXPECT_EQ (server.getConnectionCount(), i);
    }
    EXPECT_EQ (processor.getLatestVersion(), "0.4.46");
}

TEST (UpdateCheck, ProcessorStartsOnlyWhenAllowed)
{
    LoopbackHttpServer server (answering (200, "{\"version\":\"0.4.46\"}"));
    ScopedUpdateServer seam (server.getBaseUrl());
    VantiroAudioProcessor processor;

    processor.updateCheckEnabled = false;
    processor.startUpdateCheck();
    // Can be read at once, without waiting, because startUpdateCheck sets the flag before it
    // returns when it does start a check.
    EXPECT_FALSE (ProcessorTestAccess::updateState (processor).running.load());

    processor.updateCheckEnabled = true;
    processor.startUpdateCheck();
    ASSERT_TRUE (waitFor ([&] { return ! ProcessorTestAccess::updateState (processor).running.load(); }, 10000));
    EXPECT_EQ (processor.getLatestVersion(), "0.4.46");
    // Covers both starts: the one made while checks were disabled must not have connected either.
    EXPECT_EQ (server.getConnectionCount(), 1);
}
