#pragma once
// A plain widget that draws like the base and lets every event pass.
#include "library/shell/draw/CQWndUI.h"

class CQStaticUI : public CQWndUI
{
    QCLASS_DECLARE(CQStaticUI)
public:
    CQStaticUI() = default;
    ~CQStaticUI() override = default;

    bool OnEvent(CQEvent*) override { return true; }
};
