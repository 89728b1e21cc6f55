/*
 * Runs the application on the current event source, which supplies messages, time, sleep, cursor
 * and message boxes. Create installs a source from the factory if there is none, before it creates
 * the input and the event manager; Run then handles messages and steps the application in between.
 * Without a source, time, sleep and message boxes fall back to the operating system functions,
 * whereas Run returns at once and the application counts as inactive.
 */
#include "library/shell/CQWinApp.h"

#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CQWinInput.h"
#include "platform/os/OSDebug.h"
#include "platform/os/OSTime.h"
#include "platform/window/OSAcceleratorTable.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSWindowSystem.h"

namespace
{
CQWinApp::EventSourceFactory s_pfnEventSourceFactory = nullptr;
}  // namespace

CQWinApp::CQWinApp()
{
    // The window class outlives this object, so a later application object may find it registered
    // already.
    if (!OSWindowSystem::IsClassRegistered(CQWinAppWnd::CLASS_NAME))
        OSWindowSystem::RegisterClass(CQWinAppWnd::CLASS_NAME, CQWinWnd::SharedWindowProc, OSCURSOR_ARROW);
}

CQWinApp::~CQWinApp()
{
    delete m_pMainWindow;
    delete m_pAccelerators;
    delete m_pOwnedSource;
}

OSEventSource* CQWinApp::GetEventSource() const
{
    return OSEventSource::GetCurrent();
}

void CQWinApp::SetEventSourceFactory(EventSourceFactory pfnFactory)
{
    s_pfnEventSourceFactory = pfnFactory;
}

bool CQWinApp::Create(void* hInstance, const char* pszCommandLine)
{
    // A source that is already current is used as it is and not owned; one made here is deleted by
    // the destructor.
    if (!OSEventSource::GetCurrent() && s_pfnEventSourceFactory)
    {
        m_pOwnedSource = s_pfnEventSourceFactory();
        OSEventSource::SetCurrent(m_pOwnedSource);
    }
    CreateRandom();
    CreateInput();
    CreateEventManager();
    CreateClipboard();
    m_hInstance = hInstance;
    // A null and an empty command line are stored alike.
    m_strCommandLine = pszCommandLine && pszCommandLine[0] ? pszCommandLine : nullptr;
    return true;
}

bool CQWinApp::CreateInput()
{
    CQWinInput* pInput = new CQWinInput;
    m_pInput = pInput;
    if (!pInput)
        return false;
    pInput->AddRef();
    return true;
}

int CQWinApp::MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags)
{
    OSEventSource* pSource = GetEventSource();
    if (!pSource)
        return OSMessageBox(pszText, pszCaption, uFlags);
    return pSource->MessageBox(pSource->GetMainWindow(), pszText, pszCaption, uFlags);
}

void CQWinApp::ShowSystemCursor()
{
    if (OSEventSource* pSource = GetEventSource())
        pSource->ShowCursor(true);
}

void CQWinApp::HideSystemCursor()
{
    if (OSEventSource* pSource = GetEventSource())
        pSource->ShowCursor(false);
}

int CQWinApp::Run()
{
    OSEventSource* pSource = GetEventSource();
    if (!pSource)
        return 0;
    OSMessage msg;
    for (;;)
    {
        // An idle process steps continuously; nothing waits for messages.
        if (!pSource->PeekMessage(msg))
        {
            Step();
            continue;
        }
        // RequestQuit ends the loop through this message, after the messages queued ahead of it.
        if (msg.uMessage == OSMSG_QUIT)
            return 0;
        // A message taken as an accelerator is finished and must not reach the window as a key
        // press too.
        if (pSource->TranslateAccelerator(pSource->GetMainWindow(), m_pAccelerators, msg))
            continue;
        pSource->TranslateMessage(msg);
        pSource->DispatchMessage(msg);
    }
}

void CQWinApp::Shutdown()
{
    DestroyAccelerators();
    // The window goes before the base class shuts down, and the pointer is cleared so that the
    // destructor does not delete it again.
    delete m_pMainWindow;
    m_pMainWindow = nullptr;
    CQApp::Shutdown();
}

void CQWinApp::RequestQuit()
{
    OSEventSource* pSource = GetEventSource();
    // CanQuit can refuse; otherwise the request is just posted, and the caller continues until Run
    // reads it.
    if (pSource && CanQuit())
        pSource->PostQuit(0);
}

bool CQWinApp::IsActive()
{
    OSEventSource* pSource = GetEventSource();
    return pSource && pSource->IsForeground();
}

uint32_t CQWinApp::GetTimeMs()
{
    OSEventSource* pSource = GetEventSource();
    return pSource ? pSource->GetTickCount() : OSTickCount();
}

void CQWinApp::Sleep(uint32_t uMilliseconds)
{
    if (OSEventSource* pSource = GetEventSource())
        pSource->Sleep(uMilliseconds);
    else
        OSSleep(uMilliseconds);
}

bool CQWinApp::CreateMainWindow(CQWinAppWnd* pWindow, const CQWnd::TRect& rect, uint32_t uMenuId)
{
    m_pMainWindow = pWindow;
    if (!pWindow)
        return false;
    // The window is owned from the call on, so on failure it is deleted here and the caller's
    // pointer is no longer valid.
    if (!pWindow->Create(rect, uMenuId))
    {
        delete pWindow;
        m_pMainWindow = nullptr;
        return false;
    }
    pWindow->SetText(CQStringW::FromUtf8(GetTitle()));
    return true;
}

bool CQWinApp::LoadAccelerators(uint32_t uResourceId)
{
    // The old table goes first, so a failed load leaves no accelerators at all.
    DestroyAccelerators();
    m_pAccelerators = OSAcceleratorTable::Load(uResourceId);
    return m_pAccelerators != nullptr;
}

void CQWinApp::DestroyAccelerators()
{
    delete m_pAccelerators;
    m_pAccelerators = nullptr;
}

QCLASS_REGISTER_ABSTRACT(CQWinApp, CQApp)
