/*
 * Hands out one process-wide set of switches, built on first use.
 */
#include "Src/Common/PresentationSwitches.h"

TPresentationSwitches& GetPresentationSwitches()
{
    static TPresentationSwitches s_Switches;
    return s_Switches;
}
