/*
 * Reopens each library by name just to set its flags: RTLD_NODELETE pins it, and RTLD_NOLOAD makes
 * dlopen load nothing that isn't already there.
 */
#include "Editor/WebKitLibraries.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace WebKitLibraries
{
void keepLoaded()
{
#if JUCE_LINUX
    // The names the framework opens them by.
    for (const auto* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so",
                              "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so",
                              "libgtk-3.so", "libglib-2.0.so" })
        dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
}
