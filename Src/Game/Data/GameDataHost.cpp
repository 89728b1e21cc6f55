/*
 * Gives the host empty default actions and forwards the free functions to whichever host is
 * current, so their callers need not look it up themselves.
 */
#include "Src/Game/Data/GameDataHost.h"

void IGameDataHost::AddCursor(const char*, const char*)
{
}

void IGameDataHost::SetMusicIntervals(const float[2], const float[2])
{
}

void IGameDataHost::ForgetInterfaceObject(int32_t)
{
}

void AddAppCursor(const char* pszName, const char* pszFile)
{
    IGameDataHost::Get().AddCursor(pszName, pszFile);
}

void SetAppMusicIntervals(const float afMap[2], const float afMenu[2])
{
    IGameDataHost::Get().SetMusicIntervals(afMap, afMenu);
}

void ForgetInterfaceObject(int32_t iId)
{
    IGameDataHost::Get().ForgetInterfaceObject(iId);
}
