#pragma once
// The push button of the widget toolkit and its look template: a texture
// with a text colour and a source rectangle for each of the normal,
// highlighted and pushed states, and optional row offsets.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/scene/NiColor.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CQWndUI.h"

class CQBtnUI : public CQWndUI
{
    QCLASS_DECLARE(CQBtnUI)
public:
    class CBtnLook;

    CQBtnUI() = default;
    ~CQBtnUI() override = default;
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
