#pragma once
// CPlayerProfiles: the profiles on this machine as the interface's game
// module asks for them, through the player profile's own file and rules.
#include "Src/Game/UI/IGameModuleServices.h"

class CPlayerProfiles : public IPlayerProfiles
{
public:
    // The current profile is saved, the named one read and made current;
    // false (the current one kept) when it does not load.
    bool Login(const char* pszName, bool bLocal) override;
    void ListAccounts(std::vector<TProfileListing>& out) override;
    bool ValidateName(const char* pszName, bool bLocal) override;
    // A file of that name, local or online, is there.
    bool Exists(const char* pszName) override;
    bool Create(const char* pszName, const char* pszSecond, bool bLocal) override;
};

class CGameApp;
// At start: the profile the settings name ("player", "local") is logged in;
// nothing when none is stored or it does not load.
void LoginStoredProfile(CGameApp& app);
