/*
 * Registers CBaseDesktop as a run-time class derived from CQUIDesktop.
 */
#include "Src/Common/CBaseDesktop.h"

QCLASS_REGISTER(CBaseDesktop, CQUIDesktop)
