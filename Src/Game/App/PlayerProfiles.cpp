/*
 * Connects the interface's profile requests to the account files and to the running application. A
 * login reads the new account completely before it touches the current one, then swaps them and
 * hands the application the game items. The other requests only ask or call the account class and
 * leave the current profile alone. At start the same login is used for the profile named in the
 * configuration.
 */
#include "Src/Game/App/PlayerProfiles.h"

#include <cstdio>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Missions/GameItems.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

bool CPlayerProfiles::Login(const char* pszName, bool bLocal)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp)
        return false;
    // The application deletes its profile itself: no reference is taken.
    CPlayerAccount* pAccount = new CPlayerAccount;
    // The header is read first and the rest only if that worked. On failure the new account is
    // still ours to delete, and the application's current one has not been touched.
    if (!pAccount->ReadHeader(bLocal, pszName) || !pAccount->Load(bLocal, pszName)) {
        delete pAccount;
        return false;
    }
    // The outgoing profile is saved while the application still holds it, since the next call
    // replaces it.
    if (IPlayerAccount* pCurrent = pApp->GetPlayerAccount())
        pCurrent->Save();
    pApp->SetPlayerAccount(pAccount);
    // The profile's items act on the maps it starts.
    pApp->SetGameItems(&GetGameItems());
    return true;
}

void CPlayerProfiles::ListAccounts(std::vector<TProfileListing>& out)
{
    for (const CPlayerAccount::TListing& listing : CPlayerAccount::EnumProfiles()) {
        TProfileListing entry;
        entry.m_strName = listing.m_strName;
        entry.m_strAvatar = listing.m_strSecondName;
        entry.m_bLocal = listing.m_bLocal;
        out.push_back(entry);
    }
}

bool CPlayerProfiles::ValidateName(const char* pszName, bool bLocal)
{
    bool bExists = false;
    return CPlayerAccount::ValidateName(bLocal, bExists, pszName);
}

// Only the existence flags matter here; whether the name is valid is ignored. Both kinds are
// asked, so a name used by either counts as taken.
bool CPlayerProfiles::Exists(const char* pszName)
{
    bool bLocalExists = false;
    bool bOnlineExists = false;
    CPlayerAccount::ValidateName(true, bLocalExists, pszName);
    CPlayerAccount::ValidateName(false, bOnlineExists, pszName);
    return bLocalExists || bOnlineExists;
}

bool CPlayerProfiles::Create(const char* pszName, const char* pszSecond, bool bLocal)
{
    return CPlayerAccount::CreateProfile(pszName, pszSecond, bLocal) == CPlayerAccount::CREATE_OK;
}

void LoginStoredProfile(CGameApp& app)
{
    str player;
    if (!app.GetConfigValue("player", player) || player.GetString().IsEmpty())
        return;
    // The value starts at 1, so a configuration without "local" means a local profile.
    int_ local(1);
    app.GetConfigValue("local", local);
    const CQString strName = player.GetString();
    CPlayerProfiles profiles;
    if (profiles.Login(strName.GetText(), CQVariant::ToInt(local) != 0)) {
        // The slot widgets show the profile's items.
        if (CGameUI* pUI = app.GetGameUI())
            pUI->NotifyItemUpdate();
        printf("Profile \"%s\" logged in\n", strName.GetText());
    } else
        printf("Profile \"%s\" does not load\n", strName.GetText());
}
