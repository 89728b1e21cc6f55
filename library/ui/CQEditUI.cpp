#include "library/ui/CQEditUI.h"

QCLASS_REGISTER(CQEditUI, CQWndUI)
