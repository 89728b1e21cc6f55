#pragma once
// The event source on SDL2. SDL's event queue and timer always run; video
// starts when a display (or the driver SDL_VIDEODRIVER names) is there.
// Without video there are no windows, message boxes are logged and answer
// IDOK, and the clipboard lives in memory.
#include <deque>

#include "platform/window/OSEventSource.h"

class OSSDLEventSource : public OSEventSource
{
public:
    OSSDLEventSource();
    ~OSSDLEventSource() override;

    bool HasEvents() const { return m_bEvents; }
    bool HasVideo() const { return m_bVideo; }

    // A window with a client area of that size at that screen position; the
    // first one becomes the main window. Null without video. It is made
    // GL-capable (a 3.3 core context with 8-bit alpha, 24-bit depth and
    // 8-bit stencil can be made on it), so that the GL device draws into the
    // window the player sees; where GL is missing it is a plain window.
    OSWindowHandle CreateWindow(const char* pszTitle, int iX, int iY, int iWidth, int iHeight);
    void DestroyWindow(OSWindowHandle hWindow);
    bool SetWindowText(OSWindowHandle hWindow, const char* pszText);
    OSWindowHandle CreateNativeWindow(const char* pszTitle, int iX, int iY, int iWidth, int iHeight) override
    {
        return CreateWindow(pszTitle, iX, iY, iWidth, iHeight);
    }
    void DestroyNativeWindow(OSWindowHandle hWindow) override { DestroyWindow(hWindow); }
    void SetNativeWindowText(OSWindowHandle hWindow, const char* pszText) override { SetWindowText(hWindow, pszText); }
    bool MoveNativeWindow(OSWindowHandle hWindow, int iX, int iY, int iWidth, int iHeight) override;
    void SetNativeWindowFramed(OSWindowHandle hWindow, bool bFramed) override;
    bool RaiseNativeWindow(OSWindowHandle hWindow) override;
    void FlashNativeWindow(OSWindowHandle hWindow) override;
    bool IsNativeWindowMinimized(OSWindowHandle hWindow) override;
    void RestoreNativeWindow(OSWindowHandle hWindow) override;
    // On X11: the window's area of the X screen (OSSDLWindowCapture.cpp).
    bool ReadNativeWindowPixels(OSWindowHandle hWindow, std::vector<uint32_t>& auiPixels, int& iWidth,
                                int& iHeight) override;

    uint32_t GetTickCount() override;
    void Sleep(uint32_t uMilliseconds) override;
    int MessageBox(OSWindowHandle hOwner, const char* pszText, const char* pszCaption, uint32_t uStyle) override;
    bool IsForeground() override;

    bool SetClipboardText(const char* pszText) override;
    bool GetClipboardText(std::string& text) override;
    bool HasClipboardText() override;
    bool ClearClipboard() override;

    void SetCursorPos(int iX, int iY) override;
    void ClientToScreen(OSWindowHandle hWindow, int& iX, int& iY) override;

    int GetScreenBitsPerPixel() override;

protected:
    bool FetchMessage(OSMessage& msg) override;
    void ApplyCursorVisible(bool bVisible) override;
    void ApplySystemCursor(int iCursor) override;
    bool ApplyColorCursor(const uint8_t* pRGBA, int iWidth, int iHeight) override;

private:
    // One SDL event may give several messages (a text gives one per UTF-16 unit).
    std::deque<OSMessage> m_Pending;
    struct SDL_Cursor* m_apCursors[OSCURSOR_COUNT] = {};  // made on first use
    struct SDL_Cursor* m_pColorCursor = nullptr;           // the last colour cursor set
    bool m_bEvents = false;
    bool m_bVideo = false;
    bool m_bRealMessageBoxes = false;
};

// The SDL event source as a program's choice of window layer (the
// application's event source factory).
OSEventSource* OSCreateSDLEventSource();
