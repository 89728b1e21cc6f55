// Where game code finds the local player's profile.
#include "Src/Game/CGameApp.h"
#include "Src/Game/IPlayerAccount.h"

namespace
{
// Null means that no account is installed.
IPlayerAccount* s_pInstalledAccount = nullptr;
}  // namespace

// An installed account takes precedence over the application's; null when there is neither.
IPlayerAccount* GetLocalPlayerAccount()
{
    if (s_pInstalledAccount)
        return s_pInstalledAccount;
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetPlayerAccount() : nullptr;
}

// Returns the previous pointer so that the caller can restore it.
IPlayerAccount* SetLocalPlayerAccount(IPlayerAccount* pAccount)
{
    IPlayerAccount* pOld = s_pInstalledAccount;
    s_pInstalledAccount = pAccount;
    return pOld;
}
