#include "Src/Game/CGameDesktop.h"

#include "library/shell/draw/CQWndUI.h"

namespace
{
CGameDesktop* s_pGameDesktop = nullptr;
}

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
