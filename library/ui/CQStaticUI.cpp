/*
 * Registers the class; its behaviour is all in the header.
 */
#include "library/ui/CQStaticUI.h"

QCLASS_REGISTER(CQStaticUI, CQWndUI)
