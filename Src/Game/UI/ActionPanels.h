#pragma once
// The interface's two button panels filled from the selection: the 30 action
// buttons get the actions the selected units of the local team offer (one
// button an action, the commander's before an officer's before a unit's,
// submenu actions from button 21), the 3 special buttons the actions that
// area objects offer the selection, else the local race's faction-wide
// actions outside missions; and, per button, the selected unit that would
// carry its action out.
#include <cstdint>
#include <vector>

#include "Src/Game/UI/UIActionButton.h"

class Actor;
class BaseMap;
class CWorldObject;
struct Vec3;

class CGameActionPanels : public IActionButtonHost
{
public:
    // Rebuilds both panels.
    void UpdateActionButtons();
    void UpdateSpecialButtons();
    // For each button (of the id, or all with 0) binds the best executor's
    // action; stops at the first button for which no unit qualifies. The
    // chosen action of that id when some button was rebound, else null.
    CAction* ChooseButtonActions(const CQSID& sidAction);
    // The owner of the first action button's action with that id
    // (FindButtonAction).
    CWorldObject* FindButtonActionOwner(const CQSID& sidAction);
    void CountSelectedWithAction(const CQSID& sidAction, int& iCount, float& fDistance) override;
    // The current game selection activates it (the default host's way
    // without one).
    void ActivateAction(CAction& kAction) override;

    // The selected object ids in selection order (the selection's; the
    // action services' until then).
    virtual std::vector<uint32_t> GetSelectedIds();
    // The selection's pending action, or null.
    virtual CAction* GetPendingAction();
    // The camera controller's target point; false without one.
    virtual bool GetViewTarget(Vec3& out);
    virtual BaseMap* GetCurrentMap();
    // The faction-wide actions in the database's order.
    virtual std::vector<CAction*> GetGlobalActions();

private:
    std::vector<Actor*> SelectedActors();
};
