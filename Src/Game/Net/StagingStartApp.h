#pragma once
// The start of a game from the staging room over the running application:
// the game session on the lobby's socket with its lockstep queue, the map
// start with the players' forces, the factions and the switch into the game.
#include "Src/Game/Net/StagingGameSession.h"
#include "Src/Game/Net/StagingRoom.h"

class CGameApp;
class CNetFrontEnd;
class IMapFaction;

// A counted player's faction of the loaded map: a human's name, the race,
// the side, computer ("ai" and the computer flag) for the computer slot
// values 3 and 4, human for value 0, and on a random map the player's colour.
void SetUpStagingFaction(IMapFaction& kFaction, int32_t iSlotValue, const TMPPlayerData& kPlayer, bool bRandomMap);

class CAppStagingStart : public IStagingStartServices
{
public:
    // The application is the process's one (looked up at each call).
    explicit CAppStagingStart(CNetFrontEnd& kFront) : m_kFront(kFront) {}

    bool HasLobby() override;
    void StopAutoMatch() override;
    void SendAutoMatchError(int32_t iCode) override;
    void LeaveGame() override;
    void LeaveStagingRoom() override;
    bool HasStatistics() override { return false; }
    void CreateCompetitionSession() override {}
    void CheckMessageOfTheDay() override {}
    bool IsMultiplayerForced() override;
    void SetNetLogFlags(bool bNetLogs, bool bKilling, bool bBackward) override;
    bool OpenGameSession(uint8_t ucLocalIndex, const CGameLobby::TNetSettings& kNet) override;
    void AddGamePeer(uint8_t ucQueueIndex, uint8_t ucLobbySlot) override;
    void CloseMap() override;
    void AddPlayerForce(TMapStartParams& params, int iNumber, const TMPPlayerData& kPlayer) override;
    bool FileExists(const char* pszPath) override;
    void ClearItemMarks() override {}
    void StartMap(const TMapStartParams& params) override;
    bool IsLoadingMap() override;
    bool IsMapLoaded() override;
    void HoldEventQueue(bool bHold) override;
    void SetUpFaction(int iNumber, int32_t iSlotValue, const TMPPlayerData& kPlayer, bool bRandomMap) override;
    void FinishFactions() override;
    bool IsLobbyPeerClosed(int iSlot) override;
    void DisconnectLobbyPeer(int iSlot) override;
    void AddChatLine(const std::string& strText) override;
    std::string LocalText(const char* pszKey) override;
    void GiveReportIntention(int /*iNumber*/, const std::vector<uint8_t>& /*vecData*/) override {}
    void BeginGame(float fMinEventsOffset, bool bReport) override;
    float MapStep() override;
    uint32_t Now() override;
    void NetLog(const char* pszText) override;

    CStagingGameSession* GameSession() { return m_spSession.get(); }
    // The minimum offset the last switch gave the queue; 0 before one.
    float BegunMinOffset() const { return m_fBegunOffset; }

private:
    CQNetSession* LobbySession();

    CNetFrontEnd& m_kFront;
    std::unique_ptr<CStagingGameSession> m_spSession;
    // The local player's force entry as the start parameters first held it.
    TStartPlayer m_kLocalForce;
    float m_fBegunOffset = 0.0f;
};
