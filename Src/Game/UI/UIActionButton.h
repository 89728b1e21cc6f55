#pragma once
// uiactbtn: the scripted button bound to one command (CAction). It takes a
// slot of one of the interface's two button panels (30 action buttons, 3
// area buttons for the type "area"), draws the cooldown sweep on its child
// "Icon" and runs its "OnUpdate" handler every frame. The script functions
// ui.GetAction, ui.DoAction, ui.IsSelected, ui.IsDisabled and
// ui.GetDistanceAndCount read and press it.
//
// What the buttons need of the game's interface goes through
// IActionButtonHost; the default keeps the two panels itself, sends an
// activated action's event at once and counts no selection.
#include <cstdint>
#include <vector>

#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"
#include "library/ui/UIButton.h"

class CAction;
class CBaseFaction;
class uiactbtn;

class IActionButtonHost
{
public:
    enum : int
    {
        ACTION_SLOTS = 30,
        AREA_SLOTS = 3,
    };
    virtual ~IActionButtonHost() = default;

    // The 1-based slot the button takes; 0 when it takes none. An index
    // of 0 or below takes the first free slot; a positive one that slot,
    // displacing its holder; one beyond the panel is refused.
    virtual int RegisterActionButton(uiactbtn* pButton, int iIndex, bool bArea);
    virtual void UnregisterActionButton(uiactbtn* pButton);
    // The button in a 1-based slot, or null.
    virtual uiactbtn* GetActionButton(int iSlot, bool bArea);
    // The action of the first action button (in panel order) whose action
    // has that id, or null.
    CAction* FindButtonAction(const CQSID& sidAction);
    // The selection activates the action (the default sends its event).
    virtual void ActivateAction(CAction& kAction);
    // How many selected units offer the action, and their distance.
    virtual void CountSelectedWithAction(const CQSID& sidAction, int& iCount, float& fDistance);
    virtual CBaseFaction* GetLocalFaction();

    static IActionButtonHost& Get();
    // Not owned; null restores the default.
    static void SetCurrent(IActionButtonHost* pHost);

protected:
    std::vector<uiactbtn*> m_aActionSlots = std::vector<uiactbtn*>(ACTION_SLOTS, nullptr);
    std::vector<uiactbtn*> m_aAreaSlots = std::vector<uiactbtn*>(AREA_SLOTS, nullptr);
};

class uiactbtn : public uibtn
{
    QCLASS_DECLARE(uiactbtn)

public:
    uiactbtn() = default;
    // Leaves its panel and lets go of its action.
    ~uiactbtn() override;

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    void Update(float fElapsed) override;
    // Binds the action (one reference; null: none).
    void SetAction(CAction* pAction);

    CAction* GetAction() const { return m_pAction; }
    int GetIndex() const { return m_nIndex; }
    const CQSID& GetType() const { return m_kType; }
    bool IsArea() const;
    TFixp GetShownCooldown() const { return m_fShownCooldown; }

    // Pushes the action's eight tooltip values (name, icon rectangle,
    // description, requirements, "area", distance, count, extra text) and
    // answers their count; nothing without an action.
    static int BuildTooltip(lua_State* L, CAction* pAction);
    // The faction-wide action of a name (its database entry's "id"), or null.
    static CAction* FindGlobalActionByName(const CQSID& sidName);
    static const char* const s_pszCooldownTechnique;
    static const char* const s_pszPlainTechnique;

private:
    CAction* m_pAction = nullptr;   // one reference
    int m_nIndex = 0;
    CQSID m_kType;
    uipanel* m_pIcon = nullptr;     // a child of this button
    bool m_bIconLooked = false;
    TFixp m_fShownCooldown{};
};
