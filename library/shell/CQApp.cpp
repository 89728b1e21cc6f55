/*
 * Provides the application base class: default answers for what a concrete application overrides,
 * and the subsystems it shares. The constructor installs the object as the global application,
 * script host and service provider, and the destructor withdraws it. CreateSubsystems builds
 * random numbers, input, events and clipboard, Step then updates input and dispatches events, and
 * Shutdown releases them. Cursors are kept in a list the application owns, found by name.
 */
#include "library/shell/CQApp.h"

#include "library/foundation/CQEvent.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQString.h"
#include "library/script/IScriptHost.h"
#include "library/shell/AppModule.h"
#include "library/shell/CQClipboard.h"
#include "library/shell/CQCursor.h"
#include "library/shell/CQInput.h"
#include "platform/os/OSCritSection.h"

namespace
{
CQApp* s_pGlobal = nullptr;

// The scripts' console and message boxes are the global application's; it
// is installed while there is one.
class CAppScriptHost final : public IScriptHost
{
public:
    // s_pGlobal is used without a test, which relies on the host being installed only between the
    // constructor and the destructor.
    CQConsole* GetConsole() override { return s_pGlobal->GetConsole(); }
    int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags) override
    {
        return s_pGlobal->MessageBox(pszText, pszCaption, uFlags);
    }
};

CAppScriptHost s_ScriptHost;

const CQSID& DefaultCursorId()
{
    static const CQSID s_sidDefault("default");
    return s_sidDefault;
}
}  // namespace

// The global pointer, script host and services are set before the modules' create calls, so that
// code run from there can already reach the application.
CQApp::CQApp() : m_pEventLock(new OSCriticalSection)
{
    s_pGlobal = this;
    SetScriptHost(&s_ScriptHost);
    CQAppServices::SetCurrent(this);
    AppModule::CallCreate();
}

// Exit objects and modules go first, while GetGlobal still answers.
CQApp::~CQApp()
{
    DestroyExitObjects();
    AppModule::CallDestroy();
    // A later application may have taken these places; only this object's own entries are cleared.
    if (s_pGlobal == this)
    {
        s_pGlobal = nullptr;
        if (GetScriptHost() == &s_ScriptHost)
            SetScriptHost(nullptr);
    }
    if (CQAppServices::GetCurrent() == this)
        CQAppServices::SetCurrent(nullptr);
    // Swapping with an empty list frees its storage. The cursors themselves are deleted in
    // Shutdown.
    TCursorList().swap(m_Cursors);
    delete m_pEventLock;
}

CQApp* CQApp::GetGlobal()
{
    return s_pGlobal;
}

bool CQApp::OnEvent(CQEvent*)
{
    return true;
}

void* CQApp::GetInstanceHandle()
{
    return nullptr;
}

const char* CQApp::GetTitle()
{
    return "CQL Application";
}

CQUI* CQApp::GetUI()
{
    return nullptr;
}

bool CQApp::SetVideoMode(int)
{
    return false;
}

bool CQApp::IsFullscreen()
{
    return false;
}

bool CQApp::CreateInput()
{
    return false;
}

void CQApp::UpdateInput()
{
    if (m_pInput)
        m_pInput->Update();
}

// Converts both strings and passes them to the narrow MessageBox; the local copies keep the text
// alive during the call.
int CQApp::MessageBoxW(const char16_t* pszText, const char16_t* pszCaption, uint32_t uFlags)
{
    CQString strText = CQString::FromWide(pszText);
    CQString strCaption = CQString::FromWide(pszCaption);
    return MessageBox(strText.GetText(), strCaption.GetText(), uFlags);
}

int CQApp::MessageBox(const char*, const char*, uint32_t)
{
    return 0;
}

// Takes the reference that Shutdown later releases, and returns the count after it.
uint32_t CQApp::CreateEventManager()
{
    m_pEventManager = new CQEventManager;
    return m_pEventManager ? m_pEventManager->AddRef() : 0;
}

void CQApp::DispatchEvents()
{
    if (m_pEventManager)
        m_pEventManager->Dispatch(GetTime());
}

bool CQApp::CreateClipboard()
{
    m_pClipboard = new CQClipboard;
    return true;
}

void CQApp::ShowSystemCursor()
{
}

void CQApp::HideSystemCursor()
{
}

// The base CreateInput makes no input object, and the methods that use m_pInput test it for null.
bool CQApp::CreateSubsystems()
{
    CreateRandom();
    CreateInput();
    CreateEventManager();
    CreateClipboard();
    return true;
}

bool CQApp::Init()
{
    return true;
}

int CQApp::Run()
{
    return 0;
}

// Every pointer is cleared once released, so a second call finds nothing to free, and UpdateInput
// and DispatchEvents do nothing afterwards.
void CQApp::Shutdown()
{
    for (CQCursor* pCursor : m_Cursors)
        delete pCursor;
    m_Cursors.clear();
    if (m_pInput)
        m_pInput->Release();
    m_pInput = nullptr;
    if (m_pEventManager)
        m_pEventManager->Release();
    m_pEventManager = nullptr;
    delete m_pClipboard;
    m_pClipboard = nullptr;
    delete m_pRandom;
    m_pRandom = nullptr;
}

void CQApp::RequestQuit()
{
}

void CQApp::SetActive(bool bActive)
{
    if (m_pInput)
        m_pInput->SetActive(bActive);
}

bool CQApp::IsActive()
{
    return true;
}

void CQApp::Step()
{
    ++m_uFrameCount;
    UpdateInput();
    DispatchEvents();
}

bool CQApp::CanQuit()
{
    return true;
}

uint32_t CQApp::GetFrameCount()
{
    return m_uFrameCount;
}

// The base clock counts each frame as one millisecond, so GetTime gives 0.25 after 250 steps.
uint32_t CQApp::GetTimeMs()
{
    return m_uFrameCount;
}

float CQApp::GetTime()
{
    return static_cast<float>(GetTimeMs()) / 1000.0f;
}

void CQApp::Sleep(uint32_t)
{
}

// The seed comes from GetTimeMs; with the base clock that is the frame count, so equal counts give
// equal sequences.
bool CQApp::CreateRandom()
{
    CQMTRandom* pRandom = new CQMTRandom;
    if (pRandom)
        pRandom->Seed(GetTimeMs());
    m_pRandom = pRandom;
    return true;
}

CQRandom* CQApp::GetRandom()
{
    return m_pRandom;
}

CQConsole* CQApp::GetConsole()
{
    return nullptr;
}

// On true the application owns the cursor and will delete it; on false, for null, a repeated
// pointer or a name already listed, it stays with the caller.
bool CQApp::AddCursor(CQCursor* pCursor)
{
    if (!pCursor)
        return false;
    for (CQCursor* pListed : m_Cursors)
    {
        if (pListed == pCursor || pListed->GetNameId() == pCursor->GetNameId())
            return false;
    }
    m_Cursors.push_back(pCursor);
    return true;
}

void CQApp::RemoveCursor(const CQSID& sidName)
{
    for (auto it = m_Cursors.begin(); it != m_Cursors.end(); ++it)
    {
        if ((*it)->GetNameId() == sidName)
        {
            CQCursor* pCursor = *it;
            // The pointer is saved before the erase, which invalidates the iterator; the loop must
            // therefore end here.
            m_Cursors.erase(it);
            delete pCursor;
            return;
        }
    }
}

// A null name asks for the default cursor. Asking for the current one returns at once, so Activate
// is not repeated when this is called every frame.
void CQApp::SetCursor(const CQSID& sidName)
{
    CQSID sidWanted = sidName.IsNull() ? DefaultCursorId() : sidName;
    if (sidWanted == m_sidCurrentCursor)
        return;
    for (CQCursor* pCursor : m_Cursors)
    {
        if (pCursor->GetNameId() == sidWanted)
        {
            pCursor->Activate();
            m_sidCurrentCursor = sidWanted;
            return;
        }
    }
    m_sidCurrentCursor = DefaultCursorId();
}

QCLASS_REGISTER_ABSTRACT(CQApp, CQObject)
