#pragma once
// uislot: the scripted interface's item slot. It shows the item of one slot
// of the player account with its icon from the item icon atlas and lets the
// player drag the item to another slot: a press and release without moving,
// or a press and a move of more than 10 pixels, picks the item up (the
// cursor becomes a picture of it); the next release over a slot drops it
// there, swapping the two slots' items or destroying it on a recycler.
#include <cstdint>

#include "library/foundation/CQString.h"
#include "library/ui/UIElements.h"

class CGameUI;
struct TItemSlot;

// The item icon atlas: its texture and its cells' size and gaps (the
// database's "item_icons"; defaults when absent).
struct TItemIconAtlas
{
    CQString m_strPath = "data/textures/ui/item_icons.tga";
    int32_t m_iCellWidth = 64;
    int32_t m_iCellHeight = 64;
    int32_t m_iGapX = 0;
    int32_t m_iGapY = 0;

    static TItemIconAtlas Read();
};

class uislot : public uiwnd
{
    QCLASS_DECLARE(uislot)

public:
    uislot() = default;
    // Leaves the slot widget list it entered.
    ~uislot() override;

    // "repo", "type" and "index" (default 1) of the layout table; enters the
    // game interface's slot widget list.
    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    bool HandleInput(CQInput::CEvent& kEvent) override;
    void Draw(float fTime) override;

    // The slot of that index, kind and type of the account's table.
    void Bind(int iIndex, const CQSID& sidKind, const CQSID& sidType);
    TItemSlot* GetSlot() const { return m_pSlot; }
    // The icon's texture and cell from the slot's item.
    void Refresh();
    const CQString& GetIconTexture() const { return m_strIconTexture; }
    const int32_t* GetIconCell() const { return m_aiIconCell; }
    const float* GetColor() const { return m_afColor; }
    void SetColor(float r, float g, float b)
    {
        m_afColor[0] = r;
        m_afColor[1] = g;
        m_afColor[2] = b;
        m_afColor[3] = 1.0f;
    }
    const CQString& GetColorText() const { return m_strColorText; }
    void SetColorText(const char* pszText) { m_strColorText = pszText ? pszText : ""; }
    bool IsArmed() const { return m_bArmed; }
    // Enters the interface's slot widget list (the widget leaves it when
    // destroyed).
    void Register(CGameUI& kUI);

    // Whether the target slot's widget takes the source slot's item (either
    // slot may be null).
    static bool CanAccept(const TItemSlot* pTarget, const uislot* pTargetWidget, const TItemSlot* pSource);

protected:
    // The topmost element under the point (the interface's).
    virtual uiwnd* ElementAt(float fX, float fY);
    CGameUI* GetGameUI() const;

private:
    TItemSlot* m_pSlot = nullptr;
    // What Bind asked for, until the slot table has it.
    int m_iBindIndex = 0;
    CQSID m_sidBindKind;
    CQSID m_sidBindType;
    CQString m_strIconTexture;
    int32_t m_aiIconCell[4] = {};
    float m_afColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CQString m_strColorText;
    int32_t m_aiPress[2] = {};
    bool m_bArmed = false;
    CGameUI* m_pRegisteredUI = nullptr;
};
