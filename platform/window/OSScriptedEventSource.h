#pragma once
// An event source without a window system: the test queues the messages,
// sets the clock and the focus, and reads back the message boxes shown and
// the windows' origins on the screen.
#include <map>
#include <string>
#include <vector>

#include "platform/window/OSEventSource.h"

class OSScriptedEventSource : public OSEventSource
{
public:
    struct TMessageBox
    {
        OSWindowHandle hOwner;
        std::string strText;
        std::string strCaption;
        uint32_t uStyle;
    };

    // The window system's queue, read after the posted messages.
    void Queue(const OSMessage& msg) { m_Script.push_back(msg); }
    int GetQueuedCount() const { return static_cast<int>(m_Script.size() - m_uNext); }
    // Every poll that finds the queue empty.
    int GetEmptyPollCount() const { return m_iEmptyPolls; }

    uint32_t GetTickCount() override { return m_uTicks; }
    // Sleeping advances the clock.
    void Sleep(uint32_t uMilliseconds) override { m_uTicks += uMilliseconds; }
    int MessageBox(OSWindowHandle hOwner, const char* pszText, const char* pszCaption, uint32_t uStyle) override;
    bool IsForeground() override { return m_bForeground; }
    void ClientToScreen(OSWindowHandle hWindow, int& iX, int& iY) override;

    bool IsCursorVisible() const { return m_bCursorVisible; }

    uint32_t m_uTicks = 0;
    bool m_bForeground = true;
    int m_iMessageBoxAnswer = 1;  // IDOK
    std::vector<TMessageBox> m_MessageBoxes;
    // A window's client origin on the screen; (0, 0) when absent.
    std::map<OSWindowHandle, std::pair<int, int>> m_Origins;

protected:
    bool FetchMessage(OSMessage& msg) override;
    void ApplyCursorVisible(bool bVisible) override { m_bCursorVisible = bVisible; }

private:
    std::vector<OSMessage> m_Script;
    size_t m_uNext = 0;
    int m_iEmptyPolls = 0;
    bool m_bCursorVisible = true;
};
