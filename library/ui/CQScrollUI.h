#pragma once
// The scroll bar of the widget toolkit and its look template: a texture and,
// for each of four parts and three states, a colour and a source rectangle.
#include "engine/scene/NiColor.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CQWndUI.h"

class CQScrollUI : public CQWndUI
{
    QCLASS_DECLARE(CQScrollUI)
public:
    class CScrollLook;

    CQScrollUI() = default;
    ~CQScrollUI() override = default;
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
