#pragma once
// The actions' services in the running game: the selection, the cursor's
// target and the pending action come from the current map's game
// selection; the interface's side from the application. The game
// application installs it.
#include "Src/Game/Actions/Action.h"

class CGameActionServices : public IActionServices
{
public:
    std::vector<uint32_t> GetSelection() override;
    bool IsControlDown() override;
    bool DrivesGameCursor() override;
    void SetGameCursor(const CQSID& sidCursor) override;
    void ShowErrorMessage(const char* pszTextId) override;
    uint32_t GetCursorObject() override;
    Vec3 GetCursorGroundPoint() override;
    CAction* GetSelectionPendingAction() override;
    // Targeting ends and re-arms the action of that name on the rebuilt
    // panels (an actor leaving the selection cancels its actions so).
    void CancelSelectionPendingAction() override;
    void UpdateSelectedFlags() override;
};
