#pragma once
// The scroll bar of the widget toolkit and its look template: a texture and,
// for each of four parts and three states, a colour and a source rectangle.
// The bar does not move itself on clicks: it tells its parent EV_LINE,
// EV_PAGE or EV_POS, and the parent sets the position.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CQWndUI.h"

class CQScrollUI : public CQWndUI
{
    QCLASS_DECLARE(CQScrollUI)
public:
    class CScrollLook;
    class CScrollEvent;

    enum : int { PART_NONE = -1, PART_PREV = 0, PART_NEXT = 1, PART_TRACK = 2, PART_THUMB = 3, PART_COUNT = 4 };

    static uint32_t EV_LINE, EV_PAGE, EV_POS;

    // In fractions of the desktop's virtual width and height.
    struct TPartRect
    {
        float fLeft = 0.0f, fTop = 0.0f, fRight = 0.0f, fBottom = 0.0f;
    };

    // Selects the look "scroll_def".
    CQScrollUI();
    ~CQScrollUI() override = default;

    using CQWndUI::Create;
    bool LoadVars(CQVarObject& source) override;
    void SetRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, bool bMoveChildren) override;
    bool OnEvent(CQEvent* pEvent) override;
    // Only a scroll look.
    CLook* GetLookTemplate() override;
    void DrawText(float fTime) override;

    virtual bool Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId,
                        bool bVertical);
    virtual int32_t GetPos() { return m_iPos; }
    // Clamped to 0..range; nothing with range 0. The thumb follows unless
    // the parent sets it while handling EV_POS (the mouse moves it then).
    virtual void SetPos(int32_t iPos);
    virtual int32_t GetRange() { return m_iRange; }
    virtual void SetRange(int32_t iRange) { m_iRange = iRange; }
    virtual bool IsVertical() { return m_bVertical; }
    virtual CQString GetPartsTexture();
    virtual void GetPartAppearance(int iPart, TPartRect& rcOut, ColorA& kColor, TRect& rcSource);

    const TPartRect& GetPartRect(int iPart) const { return m_aParts[iPart]; }
    int GetHoverPart() const { return m_iHoverPart; }
    int GetPressedPart() const { return m_iPressedPart; }

private:
    void Layout();
    // Virtual size (1 each without a desktop) and screen aspect.
    void Metrics(float& fWidth, float& fHeight, float& fAspect);
    int PartAt(float fX, float fY);
    // Along the bar's axis.
    float TrackStart() const;
    float TrackLength() const;
    float ThumbStart() const;
    float ThumbLength() const;
    void MoveThumb(float fStart);
    CScrollLook* GetScrollLook();

    TPartRect m_aParts[PART_COUNT];
    int32_t m_iRange = 0;
    int32_t m_iPos = 0;
    int m_iHoverPart = PART_NONE;
    int m_iPressedPart = PART_NONE;
    bool m_bVertical = true;
    float m_afGrab[2] = {0.0f, 0.0f};
    bool m_bDragging = false;
};

class CQScrollUI::CScrollLook : public CQWndUI::CLook
{
    QCLASS_DECLARE(CQScrollUI::CScrollLook)
public:
    enum : int { PART_PREV, PART_NEXT, PART_THUMB, PART_ACTIVE_THUMB, PART_COUNT };
    enum : int { STATE_NORMAL, STATE_HIGHLIGHTED, STATE_PUSHED, STATE_COUNT };

    struct TState
    {
        ColorA m_kColor{1.0f, 1.0f, 1.0f, 1.0f};
        CQWnd::TRect m_rcTexture{0, 0, -1, -1};
    };

    CScrollLook() = default;
    ~CScrollLook() override = default;

    bool Load(CQVarObject& row) override;

    CQString m_strTexture;
    TState m_aParts[PART_COUNT][STATE_COUNT];
};

// What the user asked of the bar; a value is -1 unless set.
class CQScrollUI::CScrollEvent : public CQEvent
{
    QCLASS_DECLARE(CQScrollUI::CScrollEvent)
public:
    explicit CScrollEvent(const uint32_t* pId = &EV_LINE) : CQEvent(pId) {}

    int32_t m_iHorizontal = -1;
    int32_t m_iVertical = -1;
};
