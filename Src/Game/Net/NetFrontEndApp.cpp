// The multiplayer front-end of the running game: its host over the
// application, the profile and the settings, the interface's event sink, and
// the application's lobby slot, whose poll updates the front-end's lobby.
#include "Src/Game/Net/NetFrontEndApp.h"

#include <memory>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Net/LobbyPresence.h"
#include "Src/Game/Net/NetFrontEnd.h"
#include "Src/Game/Net/StagingStartApp.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Ties the multiplayer front-end to the running application. Installing builds one bundle,
// g_pGameNet, and makes its front-end and event sink the current ones; removing takes both back
// and destroys them in a fixed order. The host answers the front-end's questions from the
// application and the player's account, falling back to neutral values while either is absent.
// Once a lobby is adopted, a small object in the application's lobby slot passes the application's
// Think and Close on to whichever front-end is current.
class CGameAppNetHost : public INetFrontEndHost
{
public:
    // Looked up again on each call, so a change of account shows at the next query; callers check
    // for null.
    IPlayerAccount* Account()
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        return pApp ? pApp->GetPlayerAccount() : nullptr;
    }
    CQString ProfileName() override
    {
        IPlayerAccount* p = Account();
        return p ? p->GetName() : CQString();
    }
    void SaveProfile() override
    {
        if (IPlayerAccount* p = Account())
            p->Save();
    }
    bool ConfigInt(const char* pszName, int32_t& rValue) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        int_ value(0);
        // rValue is written only on success, so a default the caller put there survives a missing
        // setting.
        if (!pApp || !pApp->GetConfigValue(pszName, value))
            return false;
        rValue = CQVariant::ToInt(value);
        return true;
    }
    uint32_t GameDataChecksum() override { return g_uDataChecksum; }
    int32_t AccDev() override
    {
        IPlayerAccount* p = Account();
        return p ? p->GetAccDev() : 0;
    }
    CQVarObject* ProfilePreferences() override
    {
        IPlayerAccount* p = Account();
        return p ? p->GetUserPrefs() : nullptr;
    }
    void FillItemsForRace(TMPPlayerData& kPlayer) override
    {
        // The record's race picks the items, so m_iRace must be set before the call. Without an
        // account the existing list stays.
        if (Account())
            kPlayer.m_lstItems = CPlayerAccount::ItemsForRace(kPlayer.m_iRace);
    }
    void FillFromProfile(TMPPlayerData& kPlayer) override { FillItemsForRace(kPlayer); }
    CQString ProfileTreeText(int iField) override
    {
        IPlayerAccount* p = Account();
        // A field other than 4 or 5 gives no tree and so an empty text, just as without an
        // account.
        CQVarObject* pTree = !p ? nullptr : iField == 4 ? p->GetUserData() : iField == 5 ? p->GetUserPrefs() : nullptr;
        return pTree ? VarObjectToText(pTree) : CQString();
    }
    bool ValidateProfileName(const char* pszName, bool& rExists) override
    {
        rExists = false;
        return CPlayerAccount::ValidateName(false, rExists, pszName);
    }
    int32_t GameKind() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        // 6 lies outside the named kinds 0 to 4; NetGLGetGameType answers nothing for it.
        return pApp ? pApp->GetGameKind() : 6;
    }
    TMapInfoSources MapSources() override { return DefaultMapInfoSources(); }
    uint32_t PlayerColorValue(int iNumber) override
    {
        color kColor;
        GetPlayerColor(iNumber, kColor);
        return ColorValueFromFloats(kColor.m_afValues);
    }
    std::string LocalText(const char* pszKey) override
    {
        const std::string s = DefaultMapInfoSources().m_fnText(pszKey);
        // A key without a text comes back as itself, so the interface shows the key instead of a
        // blank.
        return s.empty() && pszKey ? std::string(pszKey) : s;
    }
    void LobbyAdopted() override;
    IStagingStartServices* StartServices() override;
    int MapQueueKind() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        // While the application loads, the map is not asked for and the answer is 0;
        // NetGLIsMultiplayer then decides by the staging room.
        IGameMapStart* pMap = pApp && !pApp->IsLoading() ? pApp->GetGameMap() : nullptr;
        IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
        if (!pQueue)
            return 0;
        return pQueue->GetKind() == IGameEventQueue::QUEUE_MULTIPLAYER ? 1 : 2;
    }
};

// The application's lobby slot: its poll is the front-end's.
class CNetAppLobby : public IGameLobby
{
public:
    // This object owns no lobby; the front-end's Poll deletes those, so the slot itself never asks
    // to go.
    bool WantsDelete() override { return false; }
    void Think() override
    {
        // Asking for the current front-end each time lets the slot outlive RemoveGameNetFrontEnd:
        // it then does nothing.
        if (CNetFrontEnd* p = CNetFrontEnd::GetCurrent())
            p->Poll();
    }
    void Close() override
    {
        if (CNetFrontEnd* p = CNetFrontEnd::GetCurrent())
            p->ForgetLobby();
    }
    bool IsOnline() override { return false; }
};

// The host is declared first, so it is destroyed last and outlives the front-end that holds a
// reference to it.
struct TGameNetFrontEnd
{
    CGameAppNetHost m_kHost;
    std::unique_ptr<CNetFrontEnd> m_spFront;
    std::unique_ptr<CGameUILobbyEvents> m_spEvents;
    std::unique_ptr<CAppStagingStart> m_spStart;
};
TGameNetFrontEnd* g_pGameNet = nullptr;

IStagingStartServices* CGameAppNetHost::StartServices()
{
    // Still null while the front-end is being constructed, because the bundle is published before
    // m_spStart is made.
    return g_pGameNet ? g_pGameNet->m_spStart.get() : nullptr;
}

void CGameAppNetHost::LobbyAdopted()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp)
        return;
    // Test and creation share the lobby lock, so two callers cannot both fill the slot; later
    // lobbies reuse the object.
    const std::lock_guard<std::recursive_mutex> kGuard(CQLobby::GetLock());
    if (!g_pGameLobby)
        g_pGameLobby = new CNetAppLobby;
}
}  // namespace

void InstallGameNetFrontEnd(CGameUI* pUI)
{
    // A repeated install first tears down the earlier bundle, which would otherwise be overwritten
    // and lost.
    RemoveGameNetFrontEnd();
    g_pGameNet = new TGameNetFrontEnd;
    g_pGameNet->m_spFront = std::make_unique<CNetFrontEnd>(g_pGameNet->m_kHost);
    CNetFrontEnd::SetCurrent(g_pGameNet->m_spFront.get());
    g_pGameNet->m_spStart = std::make_unique<CAppStagingStart>(*g_pGameNet->m_spFront);
    if (pUI) {
        g_pGameNet->m_spEvents = std::make_unique<CGameUILobbyEvents>(*pUI);
        ILobbyUIEvents::SetCurrent(g_pGameNet->m_spEvents.get());
    }
}

void RemoveGameNetFrontEnd()
{
    if (!g_pGameNet)
        return;
    // Cleared only if it is still this bundle's sink, so one set by other code since then stays.
    if (ILobbyUIEvents::GetCurrent() == g_pGameNet->m_spEvents.get())
        ILobbyUIEvents::SetCurrent(nullptr);
    // Withdrawn before the front-end is destroyed, so GetCurrent does not hand out a dying object.
    if (CNetFrontEnd::GetCurrent() == g_pGameNet->m_spFront.get())
        CNetFrontEnd::SetCurrent(nullptr);
    // The room goes before the start services it holds.
    g_pGameNet->m_spFront.reset();
    delete g_pGameNet;
    g_pGameNet = nullptr;
}
