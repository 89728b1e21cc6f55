#pragma once
// A tab control: a wrapper without operations of its own.
#include "library/shell/CQWinWnd.h"

class CQWinTabWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinTabWnd)
};
