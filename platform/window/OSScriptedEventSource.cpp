/*
 * Replays a prepared list of messages and records message boxes instead of showing them, so that
 * window code can run without a display.
 */
#include "platform/window/OSScriptedEventSource.h"

bool OSScriptedEventSource::FetchMessage(OSMessage& msg)
{
    // Read messages stay in m_Script and only m_uNext moves, so messages queued after an empty
    // poll are still delivered in order.
    if (m_uNext == m_Script.size())
    {
        ++m_iEmptyPolls;
        return false;
    }
    msg = m_Script[m_uNext++];
    return true;
}

int OSScriptedEventSource::MessageBox(OSWindowHandle hOwner, const char* pszText, const char* pszCaption,
                                      uint32_t uStyle)
{
    m_MessageBoxes.push_back({hOwner, pszText ? pszText : "", pszCaption ? pszCaption : "", uStyle});
    return m_iMessageBoxAnswer;
}

void OSScriptedEventSource::ClientToScreen(OSWindowHandle hWindow, int& iX, int& iY)
{
    auto it = m_Origins.find(hWindow);
    if (it == m_Origins.end())
        return;
    iX += it->second.first;
    iY += it->second.second;
}
