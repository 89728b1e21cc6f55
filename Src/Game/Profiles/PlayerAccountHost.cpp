#include "Src/Game/Profiles/PlayerAccountHost.h"

#include "Src/Game/Profiles/IOnlineLobby.h"

namespace
{
IPlayerAccountHost* g_pPlayerAccountHost = nullptr;
}  // namespace

IPlayerAccountHost& IPlayerAccountHost::Get()
{
    static IPlayerAccountHost s_Neutral;
    return g_pPlayerAccountHost ? *g_pPlayerAccountHost : s_Neutral;
}

void IPlayerAccountHost::SetCurrent(IPlayerAccountHost* pHost)
{
    g_pPlayerAccountHost = pHost;
}

IPlayerAccount* IPlayerAccountHost::GetAccount()
{
    return nullptr;
}

bool IPlayerAccountHost::IsControlKeyDown()
{
    return false;
}

void IPlayerAccountHost::PlaySound(const char*)
{
}

IOnlineLobby* IPlayerAccountHost::GetOnlineLobby()
{
    return nullptr;
}

IPlayerAccount* GetAppPlayerAccount()
{
    return IPlayerAccountHost::Get().GetAccount();
}

bool IsControlKeyDown()
{
    return IPlayerAccountHost::Get().IsControlKeyDown();
}

void PlayAccountSound(const char* pszFile)
{
    IPlayerAccountHost::Get().PlaySound(pszFile);
}

IOnlineLobby* GetOnlineLobby()
{
    return IPlayerAccountHost::Get().GetOnlineLobby();
}
