#include "Src/Game/UI/CGameDesktop.h"

#include <lua.hpp>

#include "library/script/TScriptReg.h"
#include "library/shell/draw/CQWndUI.h"

namespace
{
CGameDesktop* s_pGameDesktop = nullptr;

// The desktop's top window loaded from the layout of that name, or null.
CQWndUI* FindLayoutWindow(CGameDesktop& kDesktop, const char* pszLayout)
{
    for (CQWndUI* pWindow : kDesktop.GetTopWindows()) {
        CQString strLayout;
        if (pWindow && pWindow->GetStr(strLayout, CQSID("$layout")) && strLayout.Equals(pszLayout))
            return pWindow;
    }
    return nullptr;
}

// ui.OpenLayout(layout name): the window of that old-style layout shown and
// brought to the front, loaded first when the desktop has none; true when it
// shows, else nothing.
int ScriptOpenLayout(lua_State* L)
{
    CGameDesktop* pDesktop = CGameDesktop::GetGameDesktop();
    if (!pDesktop || lua_type(L, 1) != LUA_TSTRING)
        return 0;
    const char* pszLayout = lua_tostring(L, 1);
    CQWndUI* pWindow = FindLayoutWindow(*pDesktop, pszLayout);
    if (!pWindow)
        pWindow = OpenLayoutWindow(true, pszLayout);
    if (!pWindow)
        return 0;
    pWindow->SetShown(true);
    pWindow->BringToFront();
    lua_pushboolean(L, 1);
    return 1;
}

const TScriptRegistrar s_OpenLayout({"ui", "OpenLayout", nullptr, &ScriptOpenLayout, nullptr});
}  // namespace

CGameDesktop::CGameDesktop()
{
    s_pGameDesktop = this;
}

CGameDesktop::~CGameDesktop()
{
    if (s_pGameDesktop == this)
        s_pGameDesktop = nullptr;
}

CGameDesktop* CGameDesktop::GetGameDesktop()
{
    return s_pGameDesktop;
}

void CGameDesktop::DestroyAll()
{
    if (!m_pKeptWidget) {
        CBaseDesktop::DestroyAll();
        return;
    }
    // Each deleted widget leaves the list; the kept one stays where it is.
    for (size_t uAt = 0; uAt < GetTopWindows().size();) {
        CQWndUI* pWidget = GetTopWindows()[uAt];
        if (pWidget == m_pKeptWidget) {
            ++uAt;
            continue;
        }
        delete pWidget;
        // One that lost its desktop and stayed in the list must not stop the walk.
        RemoveTopWindow(pWidget);
    }
}

CQWndUI* FindWidget(const CQSID& sidName)
{
    CGameDesktop* pDesktop = CGameDesktop::GetGameDesktop();
    return pDesktop ? pDesktop->FindWindowByName(sidName, true) : nullptr;
}

CQWndUI* FindVisibleWidget(const CQSID& sidName)
{
    CQWndUI* pWidget = FindWidget(sidName);
    return pWidget && pWidget->IsShown() ? pWidget : nullptr;
}

QCLASS_REGISTER(CGameDesktop, CBaseDesktop)
