/*
 * Runs the script-defined interface: it builds a tree of elements from Lua tables, draws and
 * updates the visible ones, and sends mouse and key input to them. InitScriptThread must come
 * before Load, which runs the listed scripts and creates the desktop and its children from the
 * "ui" table. Render then fills the lists of drawn elements and visible windows, and Update and
 * the mouse hit test work from that last visible list. Element and script work goes through the
 * two static service pointers. Elements being destroyed are taken out of the lists and the hover,
 * capture and focus pointers by ForgetElement.
 */
#include "library/shell/CQUI.h"

#include <algorithm>
#include <string>
#include <thread>

#include <lua.hpp>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/script/TScriptState.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIElements.h"
#include "library/shell/draw/CQFontCache.h"
#include "library/shell/draw/CQUIDraw.h"

int32_t g_iLayoutGeneration = 0;
const CQUI::TScriptServices* CQUI::s_pServices = nullptr;
// Load sets m_pDesktop only after finding this pointer set, so code guarded by a desktop uses it
// without a check. It must therefore stay set for as long as a desktop exists.
CQUI::Elements* CQUI::s_pElements = nullptr;

namespace
{
// Counts the locks this thread holds over all CQUI objects together, whereas m_iLockDepth belongs
// to one object. That lets IsLockedByThisThread answer without looking at an object.
thread_local int t_iUILockDepth = 0;

CQEventManager* InterfaceEvents()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetEventManager() : nullptr;
}

bool IsMouseButtonOrMove(uint32_t uId)
{
    // Wheel events are left out, so they neither move the stored mouse position nor trigger a new
    // hover test.
    return uId == CQInput::MOUSE_MOVE || uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_RBD ||
           uId == CQInput::MOUSE_MBD || uId == CQInput::MOUSE_LBU || uId == CQInput::MOUSE_RBU ||
           uId == CQInput::MOUSE_MBU;
}

bool InsideInclusive(CQUI::Elements& kElements, const uipanel* pElement, float fX, float fY)
{
    const CQUI::Elements::TRect r = kElements.GetRect(pElement);
    // A rectangle may come with its sides swapped, so they are put in order first; points on the
    // edges count as inside.
    const float fL = r.fLeft < r.fRight ? r.fLeft : r.fRight, fR = r.fLeft < r.fRight ? r.fRight : r.fLeft;
    const float fT = r.fTop < r.fBottom ? r.fTop : r.fBottom, fB = r.fTop < r.fBottom ? r.fBottom : r.fTop;
    return fX >= fL && fX <= fR && fY >= fT && fY <= fB;
}

// ui.argName := nil.
void ClearUIField(lua_State* pState, const char* pszField)
{
    lua_getglobal(pState, "ui");
    if (lua_istable(pState, -1))
    {
        lua_pushnil(pState);
        lua_setfield(pState, -2, pszField);
    }
    // lua_setfield has taken the nil, so in both cases just the value from lua_getglobal is left
    // to pop.
    lua_pop(pState, 1);
}
}  // namespace

CQUI::CQUI() : m_kInputSink(this), m_kFonts(this)
{
    RegisterInput();
}

void CQUI::RegisterInput()
{
    // The application may make its event manager, and the input its event
    // categories, after the interface: then the script thread's set-up
    // registers the handler.
    if (m_pEventManager)
        return;
    m_pEventManager = InterfaceEvents();
    if (m_pEventManager)
    {
        // This reference is given back by the destructor, after the handlers are removed.
        m_pEventManager->AddRef();
        // The categories live in members because the handlers are added, and later removed, by the
        // addresses of these fields. A category of 0 gets no handler.
        m_uKeyCategory = CQInput::KEY_DOWN & EVENT_CATEGORY_MASK;
        m_uMouseCategory = CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK;
        if (m_uKeyCategory)
            m_pEventManager->AddHandler(&m_kInputSink, &m_uKeyCategory, INPUT_PRIORITY);
        if (m_uMouseCategory)
            m_pEventManager->AddHandler(&m_kInputSink, &m_uMouseCategory, INPUT_PRIORITY);
    }
}

CQUI::~CQUI()
{
    // Comes first because it still needs m_pLua to clear _UIFUNCS. Once _UITHREAD is nil, nothing
    // here keeps the Lua thread from being collected, so the pointer is dropped with it.
    Reset();
    delete m_pDraw;
    m_pDraw = nullptr;
    if (m_pLua)
    {
        lua_pushnil(m_pLua);
        lua_setglobal(m_pLua, "_UITHREAD");
        m_pLua = nullptr;
    }
    // Another object may have installed its own font service since, and that one must stay.
    if (g_pFontService == &m_kFonts)
        g_pFontService = nullptr;
    m_lstMouseWatchers.clear();
    if (m_pEventManager)
    {
        if (m_uKeyCategory)
            m_pEventManager->RemoveHandler(&m_kInputSink, &m_uKeyCategory);
        if (m_uMouseCategory)
            m_pEventManager->RemoveHandler(&m_kInputSink, &m_uMouseCategory);
        m_pEventManager->Release();
        m_pEventManager = nullptr;
    }
}

// Takes ownership of pDraw: the object is deleted here when replaced, or by the destructor.
// Passing the current one again does nothing, since otherwise it would be deleted while still in
// use. A screen size that is already known is passed on, so it does not matter whether Resize or
// SetDraw comes first.
void CQUI::SetDraw(Draw* pDraw)
{
    if (pDraw == m_pDraw)
        return;
    delete m_pDraw;
    m_pDraw = pDraw;
    if (m_pDraw)
    {
        m_pDraw->SetOwner(this);
        if (m_iRealWidth > 0 && m_iRealHeight > 0)
            m_pDraw->OnScreenResize(m_iRealWidth, m_iRealHeight);
    }
}

void CQUI::Lock()
{
    // The relaxed load below is enough: no other thread stores this thread's id, so a match means
    // that this thread holds the lock. m_iLockDepth is touched only by the holder and needs no
    // atomic of its own.
    ++t_iUILockDepth;
    // Held by this thread already: only counted (the handler calls of one
    // update nest inside its lock).
    if (m_kOwner.load(std::memory_order_relaxed) == std::this_thread::get_id())
    {
        ++m_iLockDepth;
        return;
    }
    m_kLock.Enter();
    m_kOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_iLockDepth = 1;
}

// Must be called by the thread that holds the lock, once for each Lock. The owner is cleared
// before Leave; after it, the store could wipe out the id of the next holder.
void CQUI::Unlock()
{
    --t_iUILockDepth;
    if (--m_iLockDepth > 0)
        return;
    m_kOwner.store(std::thread::id(), std::memory_order_relaxed);
    m_kLock.Leave();
}

bool CQUI::IsLockedByThisThread()
{
    return t_iUILockDepth > 0;
}

// Gives up the lock however deeply it is nested and returns the depth for RetakeLock. At depth 3
// both counters drop by 3 and 3 is returned. A thread that does not hold the lock gets 0, which
// RetakeLock ignores.
int32_t CQUI::ReleaseLockFully()
{
    if (m_kOwner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return 0;
    const int32_t iDepth = m_iLockDepth;
    t_iUILockDepth -= iDepth;
    m_iLockDepth = 0;
    m_kOwner.store(std::thread::id(), std::memory_order_relaxed);
    m_kLock.Leave();
    return iDepth;
}

void CQUI::RetakeLock(int32_t iDepth)
{
    if (iDepth <= 0)
        return;
    Lock();
    // Lock has counted one level already, so a saved depth of 3 needs 2 more on each counter.
    t_iUILockDepth += iDepth - 1;
    m_iLockDepth += iDepth - 1;
}

void CQUI::Resize(int32_t iWidth, int32_t iHeight)
{
    // Keeps the previous sizes and avoids a division by zero in the scaling below.
    if (iWidth == 0 || iHeight == 0)
        return;
    m_iRealWidth = m_iVirtualWidth = iWidth;
    m_iRealHeight = m_iVirtualHeight = iHeight;
    // 64-bit products: the screen sizes come from the window system.
    if (m_iVirtualHeight < MIN_VIRTUAL_HEIGHT)
    {
        m_iVirtualHeight = MIN_VIRTUAL_HEIGHT;
        // The width grows by the same factor, which keeps the aspect ratio: if the minimum height
        // were 600, a 400x300 screen would get a virtual 800x600. The width is tested only when
        // the height is sufficient, so at most one of the two corrections applies.
        m_iVirtualWidth = static_cast<int32_t>(static_cast<int64_t>(iWidth) * MIN_VIRTUAL_HEIGHT / iHeight);
    }
    else if (iWidth < MIN_VIRTUAL_WIDTH)
    {
        m_iVirtualWidth = MIN_VIRTUAL_WIDTH;
        m_iVirtualHeight = static_cast<int32_t>(static_cast<int64_t>(iHeight) * MIN_VIRTUAL_WIDTH / iWidth);
    }
    // The drawing side works with real pixels, while the desktop's rectangle below is in virtual
    // units.
    if (m_pDraw)
        m_pDraw->OnScreenResize(m_iRealWidth, m_iRealHeight);
    if (m_pDesktop)
    {
        ++g_iLayoutGeneration;
        uipanel* pDesktop = s_pElements->Panel(m_pDesktop);
        s_pElements->SetRect(pDesktop, {0.0f, 0.0f, float(m_iVirtualWidth), float(m_iVirtualHeight)});
        s_pElements->UpdateRect(pDesktop);
    }
}

void CQUI::InitScriptThread(TScriptState& host)
{
    RegisterInput();
    m_pScriptHost = &host;
    lua_State* pMain = host.m_pState;
    if (!pMain)
        return;
    // The new thread shares its globals with the main state, so _UITHREAD set through one can be
    // cleared through the other. lua_setglobal also pops the thread from the main stack.
    m_pLua = lua_newthread(pMain);
    lua_setglobal(pMain, "_UITHREAD");   // keeps the thread alive
    if (s_pServices)
    {
        s_pServices->m_pfnCreateEnvironment(m_pLua, "ui");
        s_pServices->m_pfnCopyGlobalFields("cql,table,math,string", m_pLua, nullptr, "ui");
        s_pServices->m_pfnCopyGlobalFields("assert,ipairs,pairs,unpack,type,tonumber,tostring,print,cbreak", m_pLua,
                                           nullptr, "ui");
    }
    g_pFontService = &m_kFonts;
}

void CQUI::Load(const char* pszFolder)
{
    lua_State* L = m_pLua;
    if (!L || !pszFolder || !g_Files)
        return;
    const std::string folder(pszFolder);
    // Without an index nothing is changed, and a desktop loaded earlier stays in place.
    CQFile* pIndex = g_Files->Open((folder + "index.txt").c_str(), QFILE_READ, 0);
    if (!pIndex)
        return;
    const int iTop = lua_gettop(L);
    lua_newtable(L);
    lua_setglobal(L, "_UIFUNCS");
    // An existing "ui" table is extended, not replaced, so what InitScriptThread put there remains
    // available to the scripts.
    lua_getglobal(L, "ui");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "ui");
    }
    // The scripts run in this table and name its functions as ui.X too.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "ui");
    if (s_pServices && s_pServices->m_pfnText)
    {
        lua_pushcfunction(L, s_pServices->m_pfnText);
        lua_setfield(L, -2, "TEXT");
    }
    lua_newtable(L);
    static const struct
    {
        const char* m_pszName;
        int m_iLayer;
    } s_aLayers[] = {{"BACKGROUND", 20}, {"LOW", 30}, {"WINDOW", 40}, {"DIALOG", 50}, {"HIGH", 60}, {"TOPMOST", 70}};
    for (const auto& layer : s_aLayers)
    {
        lua_pushinteger(L, layer.m_iLayer);
        lua_setfield(L, -2, layer.m_pszName);
    }
    lua_setfield(L, -2, "layers");
    lua_settop(L, iTop);

    CQString text;
    while (pIndex->ReadLine(text))
    {
        std::string line(text.GetText());
        // Strips line ends and trailing blanks, so "menu.lua \r\n" becomes "menu.lua"; a line with
        // nothing left is skipped.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || !s_pServices)
            continue;
        const std::string path = folder + line;
        const int iStatus = s_pServices->m_pfnRunFile(path.c_str(), L, "ui");
        // A listed file that does not exist is passed over silently; other failures are reported
        // and loading goes on with the next line. The lua_settop afterwards drops whatever the run
        // left on the stack.
        if (iStatus != 0 && iStatus != SCRIPT_STATUS_NO_FILE)
            s_pServices->m_pfnReportError(L);
        lua_settop(L, iTop);
    }
    delete pIndex;

    lua_getglobal(L, "ui");
    lua_getfield(L, -1, "DESKTOP");
    if (!lua_istable(L, -1))
    {
        // The scripts must declare the root's table.
        lua_settop(L, iTop);
        return;
    }
    // Sets DESKTOP.size to the virtual width and height before the root is created from that
    // table.
    lua_newtable(L);
    lua_pushinteger(L, m_iVirtualWidth);
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, m_iVirtualHeight);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -2, "size");

    // The old tree is deleted only here, after the new DESKTOP table was found. If making the new
    // root window fails after this, no desktop is left.
    Reset();
    uiwnd* pRoot = s_pElements ? s_pElements->NewWindow() : nullptr;
    if (!pRoot)
    {
        lua_settop(L, iTop);
        return;
    }
    uipanel* pRootPanel = s_pElements->Panel(pRoot);
    // The root must know its interface and m_pDesktop must be set before Create and the calls
    // after it, since element code can ask for its CQUI through GetUI.
    s_pElements->SetInterface(pRootPanel, this);
    m_pDesktop = pRoot;
    s_pElements->Create(pRootPanel, CQSID("DESKTOP"), nullptr, L);
    lua_settop(L, iTop);
    // CreateElements expects the table to walk on top of the stack. The DESKTOP entry is in that
    // same table, but its field 0 was filled when the root was created, so it is not made a second
    // time.
    lua_getglobal(L, "ui");
    CreateElements(pRoot, nullptr);
    lua_settop(L, iTop);
    // Layout, dependents and the load notice wait until the whole tree exists.
    s_pElements->LoadLayout(pRootPanel);
    s_pElements->UpdateDependents(pRootPanel);
    s_pElements->OnLoad(pRootPanel);
}

void CQUI::Reset()
{
    uiwnd* pDesktop = m_pDesktop;
    // The member is cleared before the deletion, so that code reached from the elements'
    // destructors finds no desktop, hover or focus. The lists and pointers are cleared once more
    // afterwards, in case something was added while the tree was going down.
    m_pDesktop = nullptr;
    m_lstDraw.clear();
    m_lstVisible.clear();
    m_pHover = m_pCapture = nullptr;
    m_pFocus = nullptr;
    if (pDesktop)
        s_pElements->Delete(s_pElements->Panel(pDesktop));
    m_lstDraw.clear();
    m_lstVisible.clear();
    m_lstMouseWatchers.clear();
    m_pHover = m_pCapture = nullptr;
    m_pFocus = nullptr;
    if (m_pLua)
    {
        lua_pushnil(m_pLua);
        lua_setglobal(m_pLua, "_UIFUNCS");
    }
}

// Cuts the link to the script state but keeps this object, its drawing side and its input
// handlers, so InitScriptThread can be called again. Reset goes first because it uses m_pLua.
void CQUI::ReleaseScriptThread()
{
    Reset();
    if (m_pLua)
    {
        lua_pushnil(m_pLua);
        lua_setglobal(m_pLua, "_UITHREAD");
        m_pLua = nullptr;
    }
    m_pScriptHost = nullptr;
}

void CQUI::ForgetElement(uipanel* pElement)
{
    // Update compares this count to notice that an element went away while it was walking its copy
    // of the visible windows.
    ++m_uForgetCount;
    // Called from the element's destructor: the windows are compared as
    // elements, by pointer only.
    const auto IsElement = [pElement](uiwnd* pWindow) { return s_pElements->Panel(pWindow) == pElement; };
    if (m_pHover && IsElement(m_pHover))
        m_pHover = nullptr;
    if (m_pCapture && IsElement(m_pCapture))
        m_pCapture = nullptr;
    if (m_pFocus == pElement)
        m_pFocus = nullptr;
    std::erase_if(m_lstMouseWatchers, IsElement);
    std::erase(m_lstDraw, pElement);
    std::erase_if(m_lstVisible, IsElement);
}

void CQUI::AddMouseWatcher(uiwnd* pWindow)
{
    // A window entered twice would get its inside and outside handlers called twice.
    for (uiwnd* p : m_lstMouseWatchers)
        if (p == pWindow)
            return;
    m_lstMouseWatchers.push_back(pWindow);
}

void CQUI::RemoveMouseWatcher(uiwnd* pWindow)
{
    std::erase(m_lstMouseWatchers, pWindow);
}

// Expects a table on top of the stack and leaves it there. Each entry that is an instance of a
// registered class becomes an element under pParent, and windows are descended into recursively.
// pList, when given, receives the direct children only.
void CQUI::CreateElements(uiwnd* pParent, std::vector<uipanel*>* pList)
{
    lua_State* L = m_pLua;
    if (!L || !pParent || !lua_istable(L, -1))
        return;
    const int iTable = lua_gettop(L);
    // The keys first: creating elements writes field 0 of their tables, not
    // this one, but the traversal must not see new keys either way.
    std::vector<std::pair<CQSID, int>> entries;
    // Holds the child tables under 1, 2, 3 and so on, so each can be fetched again by the index
    // stored next to its name.
    lua_newtable(L);
    const int iValues = lua_gettop(L);
    int iCount = 0;
    lua_pushnil(L);
    while (lua_next(L, iTable))
    {
        CQSID kName;
        bool bName = false;
        if (lua_type(L, -2) == LUA_TNUMBER || lua_type(L, -2) == LUA_TSTRING)
        {
            // Whole numbers from 1 up name an element by number, and so does numeric text: 3 and
            // "3" give the same name. A numeric key of 0 or 2.5 is skipped. lua_tostring is used
            // on string keys only, because it would convert a number key in place and confuse
            // lua_next.
            const lua_Number dKey = lua_tonumber(L, -2);
            const int32_t iKey = int32_t(dKey);
            if (lua_isnumber(L, -2) && dKey == lua_Number(iKey) && iKey >= 1)
                kName = CQSID::FromNumber(iKey), bName = true;
            else if (lua_type(L, -2) == LUA_TSTRING)
                kName = CQSID(lua_tostring(L, -2)), bName = true;
        }
        if (bName && lua_istable(L, -1))
        {
            lua_pushvalue(L, -1);
            lua_rawseti(L, iValues, ++iCount);
            entries.emplace_back(kName, iCount);
        }
        lua_pop(L, 1);
    }
    for (const auto& [kName, iIndex] : entries)
    {
        lua_rawgeti(L, iValues, iIndex);
        const int iValue = lua_gettop(L);
        bool bCreate = false;
        const char* pszClass = nullptr;
        if (lua_getmetatable(L, iValue))
        {
            lua_getfield(L, -1, "__class");
            if (lua_type(L, -1) == LUA_TSTRING)
                pszClass = lua_tostring(L, -1);
            // A table stored under the name of its own class is not created as an element.
            // pszClass stays valid after the pop, since the metatable still holds the string.
            bCreate = pszClass && !CQString(pszClass).Equals(kName.GetText().GetText());
            lua_pop(L, 2);
        }
        const TClassRecord* pRecord = bCreate ? FindClassByName(pszClass) : nullptr;
        if (pRecord)
        {
            // Field 0 is where ElementFromLua looks for the element pointer, so a table that has
            // it filled already belongs to an element and is left alone.
            lua_pushinteger(L, 0);
            lua_rawget(L, iValue);
            if (!lua_isnil(L, -1))
                pRecord = nullptr;
            lua_pop(L, 1);
        }
        uipanel* pElement = pRecord && s_pElements ? s_pElements->NewElement(pRecord) : nullptr;
        if (pElement)
        {
            lua_settop(L, iValue);
            if (!s_pElements->Create(pElement, kName, pParent, L))
            {
                // The element has not been added to the parent yet, so deleting it is all the
                // clean-up needed here.
                s_pElements->Delete(pElement);
                pElement = nullptr;
            }
        }
        if (pElement)
        {
            // Puts the child's own table back on top, which the recursive call for a window walks
            // next.
            lua_settop(L, iValue);
            if (uiwnd* pWindow = CastToWindow(pElement))
            {
                s_pElements->AddChild(pParent, pWindow);
                CreateElements(pWindow, nullptr);
            }
            else
            {
                s_pElements->AddPanel(pParent, pElement);
            }
            if (pList)
                pList->push_back(pElement);
        }
        lua_settop(L, iValues);
    }
    lua_settop(L, iTable);
}

uipanel* CQUI::ElementFromLua(lua_State* pState, int iIndex)
{
    if (!pState || !lua_istable(pState, iIndex))
        return nullptr;
    lua_pushinteger(pState, 0);
    // The pushed key moves relative indices by one, so -1 has to become -2. Positive indices and
    // pseudo-indices such as the registry stay as they are.
    lua_rawget(pState, iIndex < 0 && iIndex > LUA_REGISTRYINDEX ? iIndex - 1 : iIndex);
    void* p = nullptr;
    if (lua_islightuserdata(pState, -1))
        p = lua_touserdata(pState, -1);
    else if (lua_type(pState, -1) == LUA_TUSERDATA && lua_objlen(pState, -1) >= sizeof(void*))
        p = *static_cast<void**>(lua_touserdata(pState, -1));
    lua_pop(pState, 1);
    return static_cast<uipanel*>(p);
}

uiwnd* CQUI::CastToWindow(uipanel* pElement)
{
    return pElement && s_pElements ? s_pElements->Window(pElement) : nullptr;
}

// Calls the named function in the element's table with that table as first argument, followed by
// the nArgs values the caller has pushed. A null state means the interface's own thread. False
// covers both a missing handler and a failed call.
bool CQUI::CallElementHandler(lua_State* pState, uipanel* pElement, const char* pszName, int nArgs, int nResults)
{
    CQUI* pUI = pElement && s_pElements ? s_pElements->GetUI(pElement) : nullptr;
    if (!pUI)
        return false;
    if (!pState)
        pState = pUI->m_pLua;
    if (!pState || !s_pServices)
        return false;
    pUI->Lock();
    if (!s_pElements->PushLuaTable(pElement, pState))
    {
        pUI->Unlock();
        return false;
    }
    lua_getfield(pState, -1, pszName);
    if (!lua_isfunction(pState, -1))
    {
        // Removes the table and the non-function value; the caller's arguments stay on the stack
        // and are the caller's to pop.
        lua_pop(pState, 2);
        pUI->Unlock();
        return false;
    }
    // function, table, then the arguments.
    lua_insert(pState, -2 - nArgs);
    lua_insert(pState, -1 - nArgs);
    const bool bCalled = s_pServices->m_pfnCall(pState, nArgs + 1, nResults, nullptr) == 0;
    pUI->Unlock();
    return bCalled;
}

CQUI::TIntRect CQUI::VirtualToScreen(float fLeft, float fTop, float fRight, float fBottom) const
{
    // A virtual size of 0 leaves coordinates unscaled. Results are cut toward zero: with 800
    // virtual units on 400 pixels, 101 becomes 50.
    const float fSX = m_iVirtualWidth ? float(m_iRealWidth) / float(m_iVirtualWidth) : 1.0f;
    const float fSY = m_iVirtualHeight ? float(m_iRealHeight) / float(m_iVirtualHeight) : 1.0f;
    return {int32_t(fLeft * fSX), int32_t(fTop * fSY), int32_t(fRight * fSX), int32_t(fBottom * fSY)};
}

CQFont* CQUI::ScaleFont(CQFont* pFont) const
{
    if (!pFont || m_iRealWidth <= 0 || m_iVirtualWidth <= 0)
        return pFont;
    const int iSize = pFont->GetSize();
    // Scales by width alone and rounds to the nearest size: 13 with 800 virtual units on 400
    // pixels gives 6.5, so 7. If the cache has no such font, the unscaled one is returned.
    const int iScaled = int(float(iSize) / (float(m_iVirtualWidth) / float(m_iRealWidth)) + 0.5f);
    if (iScaled == iSize)
        return pFont;
    CQFont* pScaled = FindCachedFont(pFont->GetFaceName(), iScaled, pFont->GetStyleFlags());
    return pScaled ? pScaled : pFont;
}

float CQUI::CFonts::GetScale() const
{
    // Virtual units per real pixel, the inverse of the horizontal factor in VirtualToScreen.
    return m_pUI->m_iRealWidth > 0 ? float(m_pUI->m_iVirtualWidth) / float(m_pUI->m_iRealWidth) : 1.0f;
}

void CQUI::Render(float fValue)
{
    // When Begin refuses, End is not called and the lists of the last frame stay, so Update and
    // the hit test go on with them.
    if (!m_pDraw || !m_pDraw->Begin())
        return;
    m_lstDraw.clear();
    m_lstVisible.clear();
    if (m_pDesktop)
        CollectVisible(m_pDesktop);
    // Goes by index and reads the size on each pass, because an element deleted during drawing is
    // erased from this list, which would invalidate iterators.
    for (size_t i = 0; i < m_lstDraw.size(); ++i)
        s_pElements->Draw(m_lstDraw[i], fValue);
    m_pDraw->End();
}

void CQUI::CollectVisible(uiwnd* pWindow)
{
    s_pElements->CollectVisible(pWindow, float(m_iVirtualHeight), m_lstDraw, m_lstVisible);
}

void CQUI::Update(float fNow)
{
    float fElapsed = fNow - m_fLastUpdate;
    // After a gap of 3 seconds the handlers still see 0.1. The rest is not made up later, since
    // m_fLastUpdate takes the full time below.
    if (fElapsed > 0.1f)
        fElapsed = 0.1f;
    lua_State* L = m_pLua;
    if (L)
    {
        lua_getglobal(L, "ui");
        if (lua_istable(L, -1))
        {
            lua_pushnumber(L, fElapsed);
            lua_setfield(L, -2, "argElapsed");
        }
        lua_pop(L, 1);
    }
    // A handler may delete windows: walk a copy, and once one was deleted
    // look each window up before it is updated.
    Lock();
    // This list comes from Render, so a window gets no update until a frame has collected it as
    // visible.
    const std::vector<uiwnd*> visible = m_lstVisible;
    const uint32_t uForgotten = m_uForgetCount;
    for (uiwnd* pWindow : visible)
        if (m_uForgetCount == uForgotten ||
            std::find(m_lstVisible.begin(), m_lstVisible.end(), pWindow) != m_lstVisible.end())
            s_pElements->Update(pWindow, fElapsed);
    Unlock();
    // argElapsed has a value only during the update; scripts that read it at other times find nil.
    if (L)
        ClearUIField(L, "argElapsed");
    m_fLastUpdate = fNow;
}

void CQUI::PostEvent(const char* pszName)
{
    if (m_pDesktop && pszName)
        s_pElements->OnEvent(m_pDesktop, CQSID(pszName));
}

void CQUI::PlaySound(const char* pszFile)
{
    (void)pszFile;
}

void CQUI::OnLoad()
{
    if (m_pDesktop)
        s_pElements->OnLoad(s_pElements->Panel(m_pDesktop));
}

void CQUI::PlayNamedSound(const char* pszName)
{
    lua_State* L = m_pLua;
    if (!L || !pszName || !*pszName)
        return;
    const int iTop = lua_gettop(L);
    lua_getglobal(L, "ui");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "sounds");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, pszName);
            // lua_tostring turns a number into text on the stack only, so the entry in ui.sounds
            // keeps its type. A missing table or name ends without a sound.
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
            {
                const CQString file(lua_tostring(L, -1));
                lua_settop(L, iTop);
                PlaySound(file.GetText());
            }
        }
    }
    lua_settop(L, iTop);
}

void CQUI::SetFocus(uipanel* pElement)
{
    // The old window is told while m_pFocus still points to it, the new one after the change. An
    // element that is not a window can hold the focus but gets no notice.
    if (uiwnd* pOld = CastToWindow(m_pFocus))
        s_pElements->FocusChanged(pOld, false);
    m_pFocus = pElement;
    if (uiwnd* pNew = CastToWindow(m_pFocus))
        s_pElements->FocusChanged(pNew, true);
}

uiwnd* CQUI::ElementAt(float fX, float fY) const
{
    uiwnd* pBest = nullptr;
    int32_t iBest = 0;
    for (uiwnd* pWindow : m_lstVisible)
    {
        uipanel* pPanel = s_pElements->Panel(pWindow);
        if (!s_pElements->HitTest(pPanel, fX, fY))
            continue;
        const int32_t iLayer = s_pElements->GetEffectiveLayer(pPanel);
        // The comparison is strict, so among equal layers the first in the visible list wins: with
        // layers 40, 50 and 50 the second window is returned.
        if (!pBest || iLayer > iBest)
        {
            pBest = pWindow;
            iBest = iLayer;
        }
    }
    return pBest;
}

void CQUI::UpdateHover()
{
    uiwnd* pHit = ElementAt(m_afMouseVirtual[0], m_afMouseVirtual[1]);
    // The watchers below are thus looked at only when the hovered window changes, not on each
    // mouse move.
    if (pHit == m_pHover)
        return;
    if (uiwnd* pOld = m_pHover)
    {
        CQInput::CEvent kLeave(&CQInput::MOUSE_LEAVE);
        kLeave.m_iX = 0;
        s_pElements->HandleInput(s_pElements->Panel(pOld), kLeave);
    }
    if (pHit)
    {
        CQInput::CEvent kEnter(&CQInput::MOUSE_ENTER);
        kEnter.m_iX = 0;
        s_pElements->HandleInput(s_pElements->Panel(pHit), kEnter);
    }
    // Set after both notices, so m_pHover still names the old window while the leave and enter
    // handlers run.
    m_pHover = pHit;
    // Handlers may add or remove watchers, so a copy is walked and each window is looked up in the
    // live list before its handler is called.
    const std::vector<uiwnd*> watchers = m_lstMouseWatchers;
    for (uiwnd* pWindow : watchers)
    {
        const uipanel* pPanel = s_pElements->Panel(pWindow);
        if (std::find(m_lstMouseWatchers.begin(), m_lstMouseWatchers.end(), pWindow) == m_lstMouseWatchers.end() ||
            s_pElements->IsHidden(pPanel))
            continue;
        const bool bNow = InsideInclusive(*s_pElements, pPanel, m_afMouseVirtual[0], m_afMouseVirtual[1]);
        const bool bBefore = InsideInclusive(*s_pElements, pPanel, m_afLastHoverPos[0], m_afLastHoverPos[1]);
        if (bNow && !bBefore)
            s_pElements->CallHandler(pWindow, "OnMouseInside");
        else if (!bNow && bBefore)
            s_pElements->CallHandler(pWindow, "OnMouseOutside");
    }
    // Because of the early return above, this is the position at the last change of hover, and the
    // next inside and outside test compares against it.
    m_afLastHoverPos[0] = m_afMouseVirtual[0];
    m_afLastHoverPos[1] = m_afMouseVirtual[1];
}

bool CQUI::OnInput(CQEvent* pEvent)
{
    if (!pEvent || !CQInput::IsKeyOrMouseEvent(pEvent))
        return true;
    CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    if (!pInput)
        return true;
    const uint32_t uId = pInput->GetId();
    if (IsMouseButtonOrMove(uId))
    {
        // Input positions are already relative to the render window's client area.
        m_aiMousePixel[0] = pInput->m_iX;
        m_aiMousePixel[1] = pInput->m_iY;
        if (m_iRealWidth > 0 && m_iRealHeight > 0)
        {
            // Scales pixels to virtual units: pixel 400 on a 1600 wide screen with 800 virtual
            // units gives 200. This must precede UpdateHover, which tests the virtual position.
            m_afMouseVirtual[0] = float(m_iVirtualWidth) * float(m_aiMousePixel[0]) / float(m_iRealWidth);
            m_afMouseVirtual[1] = float(m_iVirtualHeight) * float(m_aiMousePixel[1]) / float(m_iRealHeight);
        }
        UpdateHover();
    }
    // Handlers get a copy with the stored position, so wheel and key events carry the place of the
    // last mouse move or button event.
    CQInput::CEvent kCopy(*pInput);
    kCopy.m_iX = m_aiMousePixel[0];
    kCopy.m_iY = m_aiMousePixel[1];
    kCopy.m_fScreenX = m_afMouseVirtual[0];
    kCopy.m_fScreenY = m_afMouseVirtual[1];

    if (uId == CQInput::MOUSE_MOVE || uId == CQInput::MOUSE_WHEEL_UP || uId == CQInput::MOUSE_WHEEL_DOWN)
    {
        // A window that took a button press keeps getting moves and wheel steps after the mouse
        // has left it, until a button is released.
        uiwnd* pTarget = m_pCapture ? m_pCapture : m_pHover;
        return pTarget ? s_pElements->HandleInput(s_pElements->Panel(pTarget), kCopy) : true;
    }
    if (uId == CQInput::MOUSE_LBD || uId == CQInput::MOUSE_RBD || uId == CQInput::MOUSE_MBD)
    {
        // A press over no window clears the capture, so the matching release goes nowhere.
        m_pCapture = m_pHover;
        return m_pHover ? s_pElements->HandleInput(s_pElements->Panel(m_pHover), kCopy) : true;
    }
    if (uId == CQInput::MOUSE_LBU || uId == CQInput::MOUSE_RBU || uId == CQInput::MOUSE_MBU)
    {
        uiwnd* pTarget = m_pCapture;
        const bool bResult = pTarget ? s_pElements->HandleInput(s_pElements->Panel(pTarget), kCopy) : true;
        // Dropped only after the handler has run, and by the release of any of the three buttons,
        // whichever one was pressed.
        m_pCapture = nullptr;
        return bResult;
    }
    if (uId == CQInput::KEY_DOWN || uId == CQInput::KEY_UP)
    {
        // Without a focused element, keys go to the desktop.
        uipanel* pTarget = m_pFocus ? m_pFocus : m_pDesktop ? s_pElements->Panel(m_pDesktop) : nullptr;
        if (!pTarget)
            return true;
        lua_State* L = m_pLua;
        if (L)
        {
            lua_getglobal(L, "ui");
            if (lua_istable(L, -1))
            {
                // The key's name is offered as ui.argKey for the length of the handler call and is
                // set back to nil afterwards.
                const CQString name = CQInput::KeyName(pInput->m_iKeyCode, pInput->m_uFlags);
                lua_pushstring(L, name.GetText() ? name.GetText() : "");
                lua_setfield(L, -2, "argKey");
            }
            lua_pop(L, 1);
        }
        const bool bResult = s_pElements->HandleInput(pTarget, kCopy);
        if (L)
            ClearUIField(L, "argKey");
        return bResult;
    }
    if (uId == CQInput::KEY_CHAR)
    {
        // A focused element receives the character alone. Otherwise the visible windows get it in
        // list order until one returns false. The event goes out as it came, without the stored
        // mouse position.
        if (m_pFocus)
            return s_pElements->HandleInput(m_pFocus, *pInput);
        const std::vector<uiwnd*> visible = m_lstVisible;
        for (uiwnd* pWindow : visible)
            if (!s_pElements->HandleInput(s_pElements->Panel(pWindow), *pInput))
                return false;
        return true;
    }
    return true;
}

QCLASS_REGISTER(CQUI, CQObject)
