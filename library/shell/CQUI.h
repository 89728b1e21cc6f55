#pragma once
// The scripted user interface: one Lua thread of the main state, the scripts
// of one folder (listed in its "index.txt"), the tree of elements they
// declare under the root window DESKTOP, a virtual coordinate space of at
// least 1280 by 960 scaled down to the screen (never up), the routing of
// keyboard and mouse events, the frame's update and drawing, and events
// posted by name. The element classes are the scripting toolkit's, which
// builds on the shell: the interface reaches them through the element
// operations (CQUIElements.h) and the script library through the script
// services, both of which the toolkit installs at start-up.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "library/foundation/CQEvent.h"
#include "library/foundation/CQFontService.h"
#include "library/foundation/CQObject.h"
#include "platform/os/OSCritSection.h"

struct lua_State;
struct TScriptState;
class CQFont;
class CQSID;
class CQString;
class CQWinWnd;
class uipanel;
class uiwnd;

class CQUI : public CQObject
{
    QCLASS_DECLARE(CQUI)

public:
    enum : int32_t
    {
        MIN_VIRTUAL_WIDTH = 1280,
        MIN_VIRTUAL_HEIGHT = 960,
        INPUT_PRIORITY = 1001,
    };

    // The drawing interface the interface draws through (CQUIDraw.h).
    class Draw;
    // The operations on the elements (CQUIElements.h).
    class Elements;

    // What the interface needs of the script library, installed by it at
    // start-up. Without them no script runs and no handler is called.
    struct TScriptServices
    {
        int (*m_pfnCall)(lua_State* pState, int nArgs, int nResults, const char* pszEnvironment);
        int (*m_pfnRunFile)(const char* pszPath, lua_State* pState, const char* pszEnvironment);
        void (*m_pfnReportError)(lua_State* pState);
        void (*m_pfnCreateEnvironment)(lua_State* pState, const char* pszModule);
        void (*m_pfnCopyGlobalFields)(const char* pszList, lua_State* pState, const char* pszSource,
                                      const char* pszTarget);
        int (*m_pfnText)(lua_State* pState);   // ui.TEXT
    };
    static void SetScriptServices(const TScriptServices* pServices) { s_pServices = pServices; }
    static const TScriptServices* GetScriptServices() { return s_pServices; }
    static void SetElements(Elements* pElements) { s_pElements = pElements; }

    CQUI();
    ~CQUI() override;
    CQUI(const CQUI&) = delete;
    CQUI& operator=(const CQUI&) = delete;

    // Routes one keyboard or mouse event; true when not consumed.
    virtual bool OnInput(CQEvent* pEvent);
    virtual void Update(float fNow);
    virtual void PostEvent(const char* pszName);
    // Empty here; the game's interface plays the file.
    virtual void PlaySound(const char* pszFile);
    virtual void OnLoad();
    // Ignored when either is 0.
    virtual void Resize(int32_t iWidth, int32_t iHeight);

    void SetHostWindow(CQWinWnd* pWindow) { m_pHostWindow = pWindow; }
    CQWinWnd* GetHostWindow() const { return m_pHostWindow; }
    int32_t GetRealWidth() const { return m_iRealWidth; }
    int32_t GetRealHeight() const { return m_iRealHeight; }
    int32_t GetVirtualWidth() const { return m_iVirtualWidth; }
    int32_t GetVirtualHeight() const { return m_iVirtualHeight; }

    // Owned from here on (the previous one is deleted); its owner is set.
    void SetDraw(Draw* pDraw);
    Draw* GetDraw() const { return m_pDraw; }

    // A new thread of the host's main state becomes the interface's state
    // ("_UITHREAD"); the environment "ui" is built and given the libraries
    // and base functions.
    void InitScriptThread(TScriptState& host);
    lua_State* GetLuaState() const { return m_pLua; }
    // Runs the scripts listed in folder + "index.txt" in the environment
    // "ui" and builds the element tree. Nothing without the index.
    void Load(const char* pszFolder);
    // Deletes the tree and forgets hover, capture and focus.
    void Reset();
    // Reset, then lets go of the thread (before the main state closes).
    void ReleaseScriptThread();
    void Render(float fValue);

    uiwnd* GetDesktop() const { return m_pDesktop; }
    uiwnd* ElementAt(float fX, float fY) const;
    void SetFocus(uipanel* pElement);
    uipanel* GetFocus() const { return m_pFocus; }
    uiwnd* GetHover() const { return m_pHover; }
    uiwnd* GetCapture() const { return m_pCapture; }
    void PlayNamedSound(const char* pszName);
    void AddMouseWatcher(uiwnd* pWindow);
    void RemoveMouseWatcher(uiwnd* pWindow);
    // An element being deleted: every reference of the interface to it goes.
    void ForgetElement(uipanel* pElement);

    struct TIntRect
    {
        int32_t iLeft, iTop, iRight, iBottom;
    };
    TIntRect VirtualToScreen(float fLeft, float fTop, float fRight, float fBottom) const;
    CQFont* ScaleFont(CQFont* pFont) const;
    float GetMouseVirtualX() const { return m_afMouseVirtual[0]; }
    float GetMouseVirtualY() const { return m_afMouseVirtual[1]; }

    const std::vector<uipanel*>& GetDrawList() const { return m_lstDraw; }
    const std::vector<uiwnd*>& GetVisibleList() const { return m_lstVisible; }

    // The handler name of the element's table, called protected with the n
    // arguments already pushed (and r results left), under the element's
    // interface lock. False when there is no such function or it failed.
    static bool CallElementHandler(lua_State* pState, uipanel* pElement, const char* pszName, int nArgs,
                                   int nResults);
    static uipanel* ElementFromLua(lua_State* pState, int iIndex);
    static uiwnd* CastToWindow(uipanel* pElement);
    // Creates the element tables of the table on top of the stack as
    // children of the parent; the directly created ones are appended to
    // the list when given.
    void CreateElements(uiwnd* pParent, std::vector<uipanel*>* pList);

    // The recursive interface lock.
    void Lock();
    void Unlock();
    // The calling thread holds the lock of some interface.
    static bool IsLockedByThisThread();
    // Gives up every holding of the lock by the calling thread and answers
    // their number (0 when it held none); RetakeLock takes as many again.
    int32_t ReleaseLockFully();
    void RetakeLock(int32_t iDepth);

protected:
    void RegisterInput();
    void UpdateHover();
    void CollectVisible(uiwnd* pWindow);

    class CInputSink : public CQEventHandler
    {
    public:
        explicit CInputSink(CQUI* pUI) : m_pUI(pUI) {}
        bool OnEvent(CQEvent* pEvent) override { return m_pUI->OnInput(pEvent); }

    private:
        CQUI* m_pUI;
    };
    class CFonts : public CQFontService
    {
    public:
        explicit CFonts(CQUI* pUI) : m_pUI(pUI) {}
        CQFont* ScaleFont(CQFont* pFont) override { return m_pUI->ScaleFont(pFont); }
        float GetScale() const override;
        CQVarObject* GetColorTable() override { return nullptr; }

    private:
        CQUI* m_pUI;
    };

    CInputSink m_kInputSink;
    CQEventManager* m_pEventManager = nullptr;
    uint32_t m_uKeyCategory = 0;
    uint32_t m_uMouseCategory = 0;
    uiwnd* m_pDesktop = nullptr;
    CQWinWnd* m_pHostWindow = nullptr;
    int32_t m_iRealWidth = 0;
    int32_t m_iRealHeight = 0;
    int32_t m_iVirtualWidth = MIN_VIRTUAL_WIDTH;
    int32_t m_iVirtualHeight = MIN_VIRTUAL_HEIGHT;
    OSCriticalSection m_kLock;
    std::atomic<std::thread::id> m_kOwner{};
    int32_t m_iLockDepth = 0;
    uint32_t m_uForgetCount = 0;   // elements forgotten so far
    Draw* m_pDraw = nullptr;
    lua_State* m_pLua = nullptr;
    TScriptState* m_pScriptHost = nullptr;
    uiwnd* m_pHover = nullptr;
    uiwnd* m_pCapture = nullptr;
    uipanel* m_pFocus = nullptr;
    std::vector<uiwnd*> m_lstMouseWatchers;
    std::vector<uipanel*> m_lstDraw;
    std::vector<uiwnd*> m_lstVisible;
    float m_fLastUpdate = 0.0f;
    float m_afMouseVirtual[2] = {0.0f, 0.0f};
    int32_t m_aiMousePixel[2] = {0, 0};
    float m_afLastHoverPos[2] = {0.0f, 0.0f};
    CFonts m_kFonts;

    static const TScriptServices* s_pServices;
    static Elements* s_pElements;
};

// Incremented by every Resize: an element laid out under an older value
// lays itself out again before another reads one of its anchor points.
extern int32_t g_iLayoutGeneration;
