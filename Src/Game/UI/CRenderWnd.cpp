/*
 * Registers the window class, which adds no behaviour to its base.
 */
#include "Src/Game/UI/CRenderWnd.h"

QCLASS_REGISTER(CRenderWnd, CNiRenderWnd)
