#pragma once

// The framework unloads WebKit and GTK when it shuts down, while a GLib thread they started may
// still run in them: a crash at exit. Marking the already loaded libraries as never to be
// unloaded keeps them until the process ends. Does nothing where they are not in use.
namespace WebKitLibraries
{
void keepLoaded();
}
