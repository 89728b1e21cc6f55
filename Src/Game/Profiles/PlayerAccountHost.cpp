/*
 * Free functions forward each call to whichever host Get returns at that moment, so callers hold
 * no host pointer; the base class bodies are the fallback for any method that a derived host does
 * not override.
 */
#include "Src/Game/Profiles/PlayerAccountHost.h"

#include "Src/Game/Profiles/IOnlineLobby.h"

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
