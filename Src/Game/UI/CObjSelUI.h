#pragma once
// The object-selection widget: while it exists and is shown, the game's
// frame keeps the main camera updated for it. It registers itself with the
// main window when created.
#include "library/shell/draw/CQWndUI.h"

class CObjSelUI : public CQWndUI
{
    QCLASS_DECLARE(CObjSelUI)
public:
    ~CObjSelUI() override;
    bool Create(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId) override;
};
