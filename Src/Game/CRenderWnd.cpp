/*
 * Registers the render window class, which adds no behaviour of its own.
 */
#include "Src/Game/CRenderWnd.h"

QCLASS_REGISTER(CRenderWnd, CNiRenderWnd)
