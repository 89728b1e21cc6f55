// The application's side of the player account: its logged-in account, the
// global input's Control key, the interface's sounds and the online lobby.
#include "Src/Game/Profiles/PlayerAccountHost.h"

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Profiles/IOnlineLobby.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/shell/CQInput.h"

namespace
{
class CPlayerAccountAppHost : public IPlayerAccountHost
{
public:
    IPlayerAccount* GetAccount() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        return pApp ? pApp->GetPlayerAccount() : nullptr;
    }

    bool IsControlKeyDown() override
    {
        CQInput* pInput = CQInput::GetGlobal();
        return pInput && pInput->IsControlDown();
    }

    void PlaySound(const char* pszFile) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
            pUI->PlaySound(pszFile);
    }

    IOnlineLobby* GetOnlineLobby() override { return g_pGameLobby ? g_pGameLobby->AsOnlineLobby() : nullptr; }
};

CPlayerAccountAppHost s_PlayerAccountHost;
const bool s_bPlayerAccountHostInstalled = (IPlayerAccountHost::SetCurrent(&s_PlayerAccountHost), true);
}  // namespace
