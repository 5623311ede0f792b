#include "Editor/HostWindowFocus.h"

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace HostWindowFocus
{
bool giveBackToHost (juce::Component& editor)
{
    editor.giveAwayKeyboardFocus();

#if JUCE_WINDOWS
    if (auto* peer = editor.getPeer())
        if (auto parent = GetParent ((HWND) peer->getNativeHandle()))
            return SetFocus (parent) != nullptr;
#endif

    // The web view here is a separate process embedded over XEmbed, whose focus the host's
    // window manager hands out: giving the focus away inside the editor is all there is to do.
    return false;
}
}
