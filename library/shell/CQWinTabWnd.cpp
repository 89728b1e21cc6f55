/*
 * Registers the tab control's wrapper class; its behaviour is all inherited from CQWinWnd.
 */
#include "library/shell/CQWinTabWnd.h"

QCLASS_REGISTER(CQWinTabWnd, CQWinWnd)
