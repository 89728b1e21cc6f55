/*
 * Prints console text to standard output, flushed at once; null prints nothing.
 */
#include "Src/Game/CGameConsole.h"

#include <cstdio>

CGameConsole* g_pGameConsole = nullptr;

void CGameConsole::Print(const char* pszText)
{
    fputs(pszText ? pszText : "", stdout);
    fflush(stdout);
}
