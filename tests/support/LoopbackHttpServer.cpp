/*
 * Serves canned HTTP responses from one background thread, one connection at a time. The
 * constructor opens the listener and starts the thread; run() accepts clients and serve() reads a
 * request, records its first line and writes the configured reply. The connection count is atomic
 * and the request line is locked, as tests read both from another thread.
 */
#include "LoopbackHttpServer.h"

LoopbackHttpServer::LoopbackHttpServer (Behaviour b)
    : juce::Thread ("Loopback HTTP server"), behaviour (std::move (b))
{
    // Port 0 lets the system pick a free port. Listening starts before the thread does, so
    // getBaseUrl() can report the bound port once construction is done.
    listener.createListener (0, "127.0.0.1");
    startThread();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    signalThreadShouldExit();
    listener.close();
    stopThread (10000);
}

juce::String LoopbackHttpServer::getBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/api";
}

juce::String LoopbackHttpServer::getLastRequestLine() const
{
    const juce::ScopedLock sl (lock);
    return lastRequestLine;
}

juce::String LoopbackHttpServer::answer (int status, const juce::String& body, const juce::String& extraHeaders)
{
    // The length is in UTF-8 bytes, not characters: "é" counts as 2. Each extra header must bring
    // its own "\r\n", as Content-Length follows directly.
    return "HTTP/1.1 " + juce::String (status) + " X\r\nContent-Type: application/json\r\nConnection: close\r\n"
           + extraHeaders + "Content-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n\r\n" + body;
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit() && connections.load() < behaviour.maxConnections)
    {
        // The 100 ms limit lets the loop notice a stop request while no client comes.
        if (listener.waitUntilReady (true, 100) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr)
            continue;

        ++connections;
        serve (*client);
    }
}

void LoopbackHttpServer::serve (juce::StreamingSocket& client)
{
    juce::MemoryOutputStream request;
    char buffer[1024];
    while (! threadShouldExit() && ! request.toString().contains ("\r\n\r\n")
           && client.waitUntilReady (true, 2000) == 1)
    {
        const auto n = client.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            break;
        request.write (buffer, (size_t) n);
    }
    {
        // Recorded before the reply is sent, so a client that has its answer can already read the
        // line.
        const juce::ScopedLock sl (lock);
        lastRequestLine = request.toString().upToFirstOccurrenceOf ("\r\n", false, false);
    }

    // Waits in steps of 50 ms to stay stoppable, so the hold rounds up: 120 ms becomes 150.
    for (int waited = 0; waited < behaviour.holdMs && ! threadShouldExit(); waited += 50)
        juce::Thread::sleep (50);

    const auto& text = behaviour.response;
    client.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

    const juce::String piece = juce::String::repeatedString ("x", 200);
    // Sends whole pieces only: trickleBytes of 500 sends 600. A short write means the client has
    // gone.
    for (int sent = 0; sent < behaviour.trickleBytes && ! threadShouldExit(); sent += 200)
    {
        if (client.write (piece.toRawUTF8(), 200) != 200)
            break;
        juce::Thread::sleep (100);
    }
}
