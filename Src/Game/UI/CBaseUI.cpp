/*
 * Passes input to the current selection while it holds something and returns its answer; otherwise
 * the event goes on unused.
 */
#include "Src/Game/UI/CBaseUI.h"

#include "Src/Game/Selection/GameSelection.h"

bool CBaseUI::OnEvent(CQEvent* pEvent)
{
    CGameSelection* pSelection = CGameSelection::GetCurrent();
    if (pSelection && pSelection->GetCount() > 0)
        return pSelection->OnInput(pEvent);
    return true;
}

CQWndUI* CBaseUI::WidgetAt(int32_t iX, int32_t iY)
{
    if (!IsShown() || !IsEnabled())
        return nullptr;
    // Children are asked from last to first, so the later one wins where two overlap.
    for (auto it = m_kChildren.rbegin(); it != m_kChildren.rend(); ++it)
        if (CQWndUI* pFound = (*it)->WidgetAt(iX, iY))
            return pFound;
    return nullptr;
}

QCLASS_REGISTER(CBaseUI, CQWndUI)
