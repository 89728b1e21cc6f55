/*
 * Passes the mission flow's questions and orders on to the application, its interface, the lobby
 * and the current map. The application is held by reference and must outlive these objects. The
 * interface, lobby, settings and map are fetched anew at each call, and their absence gives false
 * or null, or makes an order do nothing. The mission's end is kept in the interface's flags:
 * EndMission sets them and IsMissionEnded reads them back.
 */
#include "Src/Game/App/GameMissionHost.h"

#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Settings/GameSettings.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/Items.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Missions/OutcomeStats.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Profiles/IOnlineLobby.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/UI/CGameUI.h"

void CGameMissionHost::Pause()
{
    m_kApp.SetPaused(true, false);
}

bool CGameMissionHost::HasLobby()
{
    return g_pGameLobby != nullptr;
}

bool CGameMissionHost::IsGameKind12()
{
    const int iKind = m_kApp.GetGameKind();
    return iKind == 1 || iKind == 2;
}

bool CGameMissionHost::IsMissionEnded()
{
    CGameUI* pUI = m_kApp.GetGameUI();
    return pUI && pUI->IsMissionEnded();
}

// The outcome is set before the ended flag, so code that sees the mission as ended finds the right
// winner. Without an interface the outcome is not recorded.
void CGameMissionHost::EndMission(bool bWin)
{
    if (CGameUI* pUI = m_kApp.GetGameUI()) {
        pUI->SetPlayerWon(bWin);
        pUI->SetMissionEnded(true);
    }
}

void CGameMissionHost::PlayNextMusicTrack(const char* pszFolder)
{
    m_kApp.PlayNextMusicTrack(pszFolder);
}

bool CGameMissionHost::HasCompetitionRecord()
{
    return g_pGameLobby && g_pGameLobby->HasCompetitionRecord();
}

void CGameMissionHost::ReportOutcome(bool bWin)
{
    if (g_pGameLobby)
        g_pGameLobby->ReportOutcome(bWin);
}

int CGameMissionHost::GetGameKind()
{
    return m_kApp.GetGameKind();
}

bool CGameMissionHost::HasOnlineLobby()
{
    return GetOnlineLobby() != nullptr;
}

int CGameMissionHost::GetPlayerCount()
{
    return m_kApp.GetPlayerCount();
}

// A slot outside 0 to 5 gives null before the application is asked.
CPlayerForce* CGameMissionHost::GetPlayerForce(int iSlot)
{
    // The six slots of a game's players.
    if (iSlot < 0 || iSlot >= 6)
        return nullptr;
    return CPlayerForce::DynamicCast(m_kApp.GetPlayerObject(iSlot));
}

// The result depends on the slots' forces and on the script's current map. Slots without a force
// are passed on as null. The leading colons in the call choose the free function; without them the
// name would mean this method.
void CGameMissionHost::ComputeOutcomeStats(int iKind, int64_t aiOut[6])
{
    CPlayerForce* apForces[OUTCOME_SLOTS];
    for (int i = 0; i < OUTCOME_SLOTS; ++i)
        apForces[i] = GetPlayerForce(i);
    ::ComputeOutcomeStats(iKind, apForces, MapLua::CurrentMap(), aiOut, nullptr);
}

bool CGameMissionHost::IsMultiplayerQueue()
{
    IGameMap* pMap = m_kApp.GetFrameMap();
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    return pQueue && pQueue->IsNetworked();
}

void CGameMissionHost::FillPVPItemOffer()
{
    if (CGameData* pData = CGameData::Get())
        pData->FillPVPItemOffer();
}

void CGameMissionHost::SaveSettings()
{
    if (IGameSettings* pSettings = m_kApp.GetSettings())
        pSettings->Save();
}

const char* CGameMissionHost::GetMapFileName()
{
    return m_kApp.GetStartMapName().GetText();
}

// In each group only the first match is replaced: 7 to 12 turns 5, 7, 9 into 5, 12, 9. The list is
// a copy, so the change counts only once it is written back, and groups without the old id are not
// written.
void CGameMissionHost::ReplaceInSelectionGroups(uint32_t uOld, uint32_t uNew)
{
    CGameUI* pUI = m_kApp.GetGameUI();
    if (!pUI)
        return;
    for (int iGroup = 0; iGroup < CGameUI::SELECTION_GROUPS; ++iGroup) {
        CGameUI::TIdList ids = pUI->GetSelectionGroup(iGroup);
        for (uint32_t& uId : ids)
            if (uId == uOld) {
                uId = uNew;
                pUI->SetSelectionGroup(iGroup, ids);
                break;
            }
    }
}

// Ids are appended to what the caller's list already holds, in the order the templates were
// collected. Without the game data nothing is added.
void CGameMissionHost::RollRewardItems(int iMission, std::vector<CQSID>& out)
{
    std::vector<CItemTemplate*, CQSTLAllocator<CItemTemplate*>> templates;
    if (g_Data)
        g_Data->CollectRepoItems(iMission, templates);
    for (const CItemTemplate* pTemplate : templates)
        out.push_back(pTemplate->GetId());
}

CQVarObject* CGameStatTextContexts::GetFirstContext()
{
    CGameUI* pUI = m_kApp.GetGameUI();
    return pUI ? pUI->GetFirstTextContext() : nullptr;
}

CQVarObject* CGameStatTextContexts::GetSecondContext()
{
    CGameUI* pUI = m_kApp.GetGameUI();
    return pUI ? pUI->GetSecondTextContext() : nullptr;
}
