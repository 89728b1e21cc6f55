#pragma once
// The edit widget of the toolkit: the only kind of widget that takes the
// keyboard focus.
#include "library/shell/draw/CQWndUI.h"

class CQEditUI : public CQWndUI
{
    QCLASS_DECLARE(CQEditUI)
public:
    CQEditUI() = default;
    ~CQEditUI() override = default;

    // Null or an edit widget; any other widget leaves the focus as it is.
    static void SetKeyboardFocus(CQWndUI* pWidget) { CQWndUI::SetKeyboardFocus(pWidget); }
};
