#pragma once

#include "platform/window/OSEventSource.h"

// Dispatches the window's waiting messages, as the game's own loop does
// before a frame, up to a quit.
inline void DispatchWaitingMessages()
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    if (!pSource)
        return;
    OSMessage kMessage;
    while (pSource->PeekMessage(kMessage) && kMessage.uMessage != OSMSG_QUIT) {
        pSource->TranslateMessage(kMessage);
        pSource->DispatchMessage(kMessage);
    }
}
