/*
 * Runs a line with the selected objects captured beforehand, and takes the selected object from
 * the live selection outside the simulation, or from the captured list inside it or without a map.
 */
#include "Src/Game/Console/CGameConsoleBase.h"

#include "Src/Common/App/CBaseApp.h"

namespace
{
// A map is loaded and the line does not run inside the simulation.
bool SeesLiveSelection()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp && pApp->GetMap() && pApp->GetDeterministicDepth() <= 0;
}
}  // namespace

CGameConsoleBase::~CGameConsoleBase() = default;

void CGameConsoleBase::ExecuteAndReport(const char* pszText)
{
    CaptureSelection();
    if (!Execute(pszText, nullptr))
        Print("Unrecognised command");
    m_kSelection.clear();
}

CWorldObject* CGameConsoleBase::GetSelectedObject()
{
    if (SeesLiveSelection())
    {
        if (!m_pSelection)
            return nullptr;
        std::vector<CWorldObject*> objects;
        m_pSelection->GetSelected(objects);
        return objects.empty() ? nullptr : objects.front();
    }
    return m_kSelection.empty() ? nullptr : m_kSelection.front();
}

void CGameConsoleBase::CaptureSelection()
{
    // Inside the simulation the list stays as it is, so the objects a console event has put there
    // are still present when its line runs.
    if (!SeesLiveSelection() || !m_pSelection)
        return;
    m_pSelection->GetSelected(m_kSelection);
}
