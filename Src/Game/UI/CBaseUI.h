#pragma once
// A transparent full-screen window that hands input to the selection while
// something is selected. Its hit test answers only its children, so it
// never blocks a click.
#include "library/shell/draw/CQWndUI.h"

class CBaseUI : public CQWndUI
{
    QCLASS_DECLARE(CBaseUI)
public:
    bool OnEvent(CQEvent* pEvent) override;
    CQWndUI* WidgetAt(int32_t iX, int32_t iY) override;
};
