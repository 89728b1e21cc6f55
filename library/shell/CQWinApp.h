#pragma once
// The application on the window layer: the instance handle and command
// line, the accelerator table, the system cursor and the message loop that
// steps a frame whenever the queue is empty. Messages come from the current
// event source; Create makes one of the program's window layer when there is
// none.
#include "library/foundation/CQString.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQWnd.h"

class CQWinAppWnd;
class OSAcceleratorTable;
class OSEventSource;

class CQWinApp : public CQApp
{
    QCLASS_DECLARE(CQWinApp)

public:
    // Makes an event source of the window layer the program chose (the SDL
    // one, OSCreateSDLEventSource, for the game).
    using EventSourceFactory = OSEventSource* (*)();

    // Registers the window class "CQLAppWndClass".
    CQWinApp();
    ~CQWinApp() override;

    void* GetInstanceHandle() override { return m_hInstance; }
    bool CreateInput() override;
    // Owned by the main window when there is one.
    int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags) override;
    void ShowSystemCursor() override;
    void HideSystemCursor() override;
    // Until the quit message, whose own code is not returned: always 0.
    int Run() override;
    void Shutdown() override;
    // Posts the quit message (code 0) when CanQuit allows.
    void RequestQuit() override;
    // True while a window of this process has the focus.
    bool IsActive() override;
    // The event source's tick count: 32 bits, wrapping.
    uint32_t GetTimeMs() override;
    void Sleep(uint32_t uMilliseconds) override;

    // The window becomes the main window and is created; on failure it is
    // deleted and there is no main window. Its text becomes the title.
    virtual bool CreateMainWindow(CQWinAppWnd* pWindow, const CQWnd::TRect& rect, uint32_t uMenuId);
    // Destroys the current table first; false when no table has that id.
    virtual bool LoadAccelerators(uint32_t uResourceId);
    virtual void DestroyAccelerators();
    virtual OSAcceleratorTable* GetAccelerators() { return m_pAccelerators; }
    // Random generator, input, event manager, clipboard; stores the
    // instance and the command line (none when empty). Without a current
    // event source one is made by the factory, when there is one, and owned.
    virtual bool Create(void* hInstance, const char* pszCommandLine);
    // The program's window layer, given before Create.
    static void SetEventSourceFactory(EventSourceFactory pfnFactory);

    // Null when none was given.
    const char* GetCommandLine() const { return m_strCommandLine.IsEmpty() ? nullptr : m_strCommandLine.GetText(); }
    OSEventSource* GetEventSource() const;
    CQWinAppWnd* GetMainWindow() const { return m_pMainWindow; }

private:
    void* m_hInstance = nullptr;
    OSAcceleratorTable* m_pAccelerators = nullptr;
    CQString m_strCommandLine;
    CQWinAppWnd* m_pMainWindow = nullptr;
    OSEventSource* m_pOwnedSource = nullptr;
};
