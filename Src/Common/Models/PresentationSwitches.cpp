/*
 * Holds the single shared set of switches, created with its defaults on first use.
 */
#include "Src/Common/Models/PresentationSwitches.h"

TPresentationSwitches& GetPresentationSwitches()
{
    static TPresentationSwitches s_Switches;
    return s_Switches;
}
