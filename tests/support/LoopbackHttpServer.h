#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// A small HTTP server on 127.0.0.1 for the update check's tests. It answers each connection by
// writing `response` (then, when trickling, `trickleBytes` in small pieces), accepts at most
// `maxConnections` and stops with the object.
class LoopbackHttpServer final : private juce::Thread
{
public:
    struct Behaviour
    {
        juce::String response; // status line, headers and body as sent
        int trickleBytes = 0;  // then this many bytes, 200 every 100 ms
        int holdMs = 0;        // wait this long before answering at all
        int maxConnections = 4;
    };

    explicit LoopbackHttpServer (Behaviour behaviour);
    ~LoopbackHttpServer() override;

    juce::String getBaseUrl() const; // "http://127.0.0.1:port/api"
    int getConnectionCount() const noexcept { return connections.load(); }
    juce::String getLastRequestLine() const;

    static juce::String answer (int status, const juce::String& body, const juce::String& extraHeaders = {});

private:
    void run() override;
    void serve (juce::StreamingSocket& client);

    const Behaviour behaviour;
    juce::StreamingSocket listener;
    std::atomic<int> connections { 0 };
    juce::CriticalSection lock;
    juce::String lastRequestLine;
};

// Points the update check at a loopback server for the lifetime of the object; nothing else in
// the test program makes any request.
struct ScopedUpdateServer
{
    explicit ScopedUpdateServer (const juce::String& baseUrl);
    ~ScopedUpdateServer();
};
