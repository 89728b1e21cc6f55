/*
 * Hands out the movie skip percentage kept here, 0 at start.
 */
#include "Src/Game/UIModelWidgets.h"

namespace
{
uint32_t s_uLastMovieSkip = 0;
}

uint32_t GetMovieSkipPercentage()
{
    return s_uLastMovieSkip;
}
