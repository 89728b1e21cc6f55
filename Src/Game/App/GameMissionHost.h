#pragma once
// The game application's answers to what the map script's mission flow
// asks of the running game: the game interface's mission-ended and outcome
// flags, the application's music, lobby, game kind, players and settings.
// And the interface's two text contexts that item texts fall back on.
#include "Src/Game/Data/StatText.h"
#include "Src/Game/Presentation/MapLuaDraw.h"
#include "Src/Game/Script/MapLua.h"

class CGameApp;

// The weather is the presentation host's.
class CGameMissionHost : public CMapScriptHostDraw
{
public:
    explicit CGameMissionHost(CGameApp& kApp) : m_kApp(kApp) {}

    void Pause() override;
    bool HasLobby() override;
    bool IsGameKind12() override;
    // False without the game interface.
    bool IsMissionEnded() override;
    // The interface's outcome and mission-ended flags.
    void EndMission(bool bWin) override;
    void PlayNextMusicTrack(const char* pszFolder) override;
    bool HasCompetitionRecord() override;
    void ReportOutcome(bool bWin) override;
    int GetGameKind() override;
    bool HasOnlineLobby() override;
    int GetPlayerCount() override;
    CPlayerForce* GetPlayerForce(int iSlot) override;
    // The human players' statistics of the running map (OutcomeStats.h).
    void ComputeOutcomeStats(int iKind, int64_t aiOut[6]) override;
    // The running map's queue is networked.
    bool IsMultiplayerQueue() override;
    void FillPVPItemOffer() override;
    void SaveSettings() override;
    const char* GetMapFileName() override;
    void ReplaceInSelectionGroups(uint32_t uOld, uint32_t uNew) override;
    // The templates of the rewards list tagged with the mission's number.
    void RollRewardItems(int iMission, std::vector<CQSID>& out) override;

private:
    CGameApp& m_kApp;
};

// The game interface's contexts (none without the interface).
class CGameStatTextContexts : public IStatTextContexts
{
public:
    explicit CGameStatTextContexts(CGameApp& kApp) : m_kApp(kApp) {}

    CQVarObject* GetFirstContext() override;
    CQVarObject* GetSecondContext() override;

private:
    CGameApp& m_kApp;
};
