#pragma once
// The push button of the widget toolkit and its look template: a texture
// with a text colour and a source rectangle for each of the normal,
// highlighted and pushed states, and optional row offsets. A button can
// cycle through states (rows of its look's texture), act as a radio button
// among siblings of the same "btn_group", and tells its parent of a click.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/scene/NiColor.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CQWndUI.h"

class CQBtnUI : public CQWndUI
{
    QCLASS_DECLARE(CQBtnUI)
public:
    class CBtnLook;
    class CClickEvent;

    // The button event category's one id, numbered at start-up.
    static uint32_t BUTTON_CLICKED;

    // Selects the look "btn_def" (none when it does not exist).
    CQBtnUI();
    ~CQBtnUI() override = default;

    bool Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom,
                int32_t iId) override;
    bool OnEvent(CQEvent* pEvent) override;
    ColorA GetTextColor() override;
    TRect GetTextureCoords() override;
    CQString GetTextureName() override;
    // Only a button look.
    CLook* GetLookTemplate() override;

    // Radio step in a group, else the next state; then the click event to
    // the parent. Nothing without a parent.
    virtual void Click(uint32_t uFlags);
    virtual bool IsHovered();
    virtual bool IsPushed() { return m_bPushed; }

    // Refused (nothing changes) unless below the number of states.
    void SetState(int32_t iState);
    int32_t GetState() const { return m_iState; }
    // 1 plus the look's row-offset pairs; 1 without a button look.
    int32_t GetStateCount();

private:
    CBtnLook* GetBtnLook();
    // 0 normal, 1 highlighted, 2 pushed.
    int Appearance();

    bool m_bPushed = false;
    int32_t m_iState = 0;
};

class CQBtnUI::CBtnLook : public CQWndUI::CLook
{
    QCLASS_DECLARE(CQBtnUI::CBtnLook)
public:
    enum : int { STATE_NORMAL, STATE_HIGHLIGHTED, STATE_PUSHED, STATE_COUNT };

    struct TState
    {
        ColorA m_kTextColor{1.0f, 1.0f, 1.0f, 1.0f};
        CQWnd::TRect m_rcTexture{0, 0, -1, -1};
    };

    CBtnLook() = default;
    ~CBtnLook() override = default;

    // One row of the button look table; empty or missing cells keep the
    // defaults.
    bool Load(CQVarObject& row) override;

    CQString m_strTexture;
    TState m_aStates[STATE_COUNT];
    std::vector<std::pair<int32_t, int32_t>> m_kRowOffsets;
};

// A click, handed straight to the button's parent.
class CQBtnUI::CClickEvent : public CQEvent
{
    QCLASS_DECLARE(CQBtnUI::CClickEvent)
public:
    CClickEvent(int32_t iId = 0, const CQSID& sidName = CQSID(), uint32_t uFlags = 0)
        : CQEvent(&BUTTON_CLICKED), m_iButtonId(iId), m_sidButtonName(sidName), m_uFlags(uFlags)
    {
    }

    int32_t m_iButtonId;
    CQSID m_sidButtonName;
    uint32_t m_uFlags;  // the held flags of the mouse event (CQInput::FLAG_*)
};
