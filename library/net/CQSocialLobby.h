#pragma once
// CQSocialLobby: what players do around games, between the UDP lobby and
// the LAN and online lobbies: chat channels and private messages, parties
// that follow their leader, party and game invitations, per-player state
// messages, global player keys, version queries and the search for a given
// game. It has no transport of its own: the concrete lobby carries chat,
// and everything this layer tells other players is a social message
// (CQSocialMessage.h) inside chat or lobby user messages. Many operations
// exist only to be overridden; the base does nothing or reports failure.
// It keeps CQUDPLobby's class record.
//
// Notifications read here (words 4 and up): 5 user message; 14 channel
// chat (text, sender, channel, flag); 15 private chat (text, sender); 16 a
// player entered a channel (player, passed on, -, channel); 17 a player
// left (player, channel, reason, byte 1 flag); 19 the own player entered a
// channel (channel, passed on).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "library/net/CQSocialMessage.h"
#include "library/net/CQUDPLobby.h"

class CQSocialLobby : public CQUDPLobby
{
public:
    // Result codes of this layer.
    enum : int32_t
    {
        SL_FINDGAME_CANCELED = 10,
        SL_PLAYERGLOBALKEYS_FAILED = 11,
        SL_INVITATION_CANCELED = 12,
        SL_INVITATION_TIMEDOUT = 13,
        SL_INVITATION_NOTFOUND = 14,
        SL_INVITATION_REJECTED = 15,
        SL_INVALID_CHANNEL_NAME = 16,
        SL_AUTOMATCH_NO_PLAYERS = 17,
        SL_CANNOT_ESTABLISH_CONNECTION = 18,
        SL_NO_ANSWER = 19,
    };
    // Notification codes read and sent here.
    enum : uint32_t
    {
        NOTIFY_CHANNEL_MESSAGE = 14,
        NOTIFY_PRIVATE_MESSAGE = 15,
        NOTIFY_PLAYER_ENTERED = 16,
        NOTIFY_PLAYER_LEFT = 17,
        NOTIFY_OWN_ENTERED = 19,
        NOTIFY_PARTY_ENTERED = 21,
        NOTIFY_PARTY_LEFT = 22,
        NOTIFY_PARTY_CHAT = 23,
        NOTIFY_PARTY_PLAYER_ENTERED = 24,
        NOTIFY_PARTY_MEMBER_LEFT = 25,
        NOTIFY_PARTY_JOINED = 26,
        NOTIFY_PARTY_INVITATION = 27,
        NOTIFY_PARTY_ANSWER = 28,
        NOTIFY_PARTY_PLAYER_STATE = 29,
        NOTIFY_SEARCH_STOPPED = 30,
        NOTIFY_PLAYER_KEYS = 35,
        NOTIFY_GAME_INVITATION = 41,
        NOTIFY_INVITATION_ANSWERED = 42,
        NOTIFY_ERROR = 49,
        NOTIFY_PLAYER_VERSION = 50,
        NOTIFY_PLAYER_VALID = 51,
        NOTIFY_INTERNAL_COMMAND = 52,
    };
    enum : uint32_t
    {
        SEARCH_NONE = 0,
        SEARCH_AUTOMATCH = 1,
        SEARCH_FIND_GAME = 2,
        MEMBER_INVITED = 1,
        MEMBER_ACCEPTED = 2,
        MEMBER_IN_PARTY = 3,
        MEMBER_LEADER = 1,
        INVITATION_RECEIVED = 1,
        INVITATION_ACCEPTED = 2,
        INVITATION_LIFE_MS = 120000,
        ACCEPTED_MEMBER_LIFE_MS = 240000,
    };

    struct TPartyMember
    {
        CQString m_strName;
        uint32_t m_uFlags = 0;
        uint32_t m_uState = 0;
        uint32_t m_uInvitationId = 0;
        uint32_t m_uTime = 0;
        uint32_t m_uReserved = 0;
    };
    struct TPartyInvitation
    {
        CQString m_strInviter;
        uint32_t m_uState = 0;
        uint32_t m_uId = 0;
        uint32_t m_uTime = 0;
    };
    struct TGameInvitation
    {
        uint32_t m_uTime = 0;
        uint32_t m_uTransportId = 0;
        CQString m_strPlayer;
        int32_t m_iValueA = 0;
        int32_t m_iValueB = 0;
    };

    CQSocialLobby();
    ~CQSocialLobby() override;

    void AddOrUpdateGame(const TGameInfo* pGame) override;
    void LeaveGame() override;
    void Update() override;
    void Notify(const TNotification* pNotification) override;

    virtual CQString GetPlayerName();
    virtual void SetPlayerName(const char* pszName);
    virtual int32_t SendChannelMessage(const char* pszChannel, const char* pszText);
    virtual void SendRoomMessage(const char* /*pszText*/) {}
    virtual void SendToChannels(const char* /*pszText*/) {}
    virtual int32_t EnterChannel(const char* pszChannel, const char* pszPassword);
    virtual int32_t LeaveChannel(const char* pszChannel, const char* pszReason);
    virtual int32_t KickFromChannel(const char* pszChannel, const char* pszPlayer, const char* pszReason);
    virtual void SendPrivateMessage(const char* /*pszText*/, const char* /*pszPlayer*/, int /*iFlag*/) {}
    virtual bool IsOwnName(const char* pszName);
    virtual bool IsValidChannelName(const char* /*pszName*/) { return true; }
    virtual void ListChannels(const char* /*pszPattern*/) {}
    // True when the message is consumed. The sender is null for messages
    // that came as lobby user messages.
    virtual bool HandleMessage(const TSocialMessage& kMessage, const char* pszSender);
    virtual TPartyMember* FindPartyMember(const char* pszName);
    virtual TPartyMember* AddPartyMember(const char* pszName);
    virtual bool RemovePartyMember(const char* pszName);
    virtual TPartyInvitation* FindPartyInvitation(const char* pszInviter);
    virtual TPartyInvitation* AddPartyInvitation(const char* pszInviter);
    virtual bool RemovePartyInvitation(const char* pszInviter);
    virtual bool IsInParty();
    virtual void EnterParty(const char* pszChannel, const char* pszPassword, int32_t iMaxSize);
    virtual void LeaveParty(const char* pszReason, bool bNotify);
    virtual void SendPartyMessage(const char* pszText);
    virtual void InviteToParty(const char* pszPlayer);
    virtual void KickFromParty(const char* pszPlayer, const char* pszReason);
    virtual void AnswerPartyInvitation(const char* pszInviter, bool bAccept);
    virtual void DeclinePartyInvitations();
    virtual bool IsPartyMember(const char* pszName);
    virtual bool IsPartyLeader(const char* pszName);
    virtual uint32_t GetPartySize();
    virtual CQString GetPartyChannelName();
    virtual void SetPartyPlayerState(const char* pszState, const char* const* ppszParameters, uint32_t uCount);
    virtual void ClearPartyPlayerStates();
    virtual void SendPartyPlayerStates(const char* pszPlayer);
    virtual void SendGameInvitation(const char* pszPlayer, int iUnused, int32_t iValueA, int32_t iValueB);
    virtual TGameInvitation* FindGameInvitation(const char* pszPlayer, bool bSent);
    virtual void RemoveGameInvitation(const char* pszPlayer, bool bSent);
    virtual int32_t AnswerGameInvitation(const char* pszPlayer, int32_t iAnswer, uint16_t uPort, const void* pSettings,
                                         uint32_t uLength, int32_t iTimeLimit);
    virtual uint32_t GetGameInvitationCount(bool bSent);
    virtual void FindGameById(uint32_t uTransportId, const char* pszPassword, uint16_t uPort, const void* pSettings,
                              uint32_t uLength, int32_t iTimeLimit);
    virtual void FindGameByName(const char* pszName, const char* pszPassword, uint16_t uPort, const void* pSettings,
                                uint32_t uLength, int32_t iTimeLimit);
    virtual void StartAutoMatch(const TGameInfo* pGame);
    virtual void SendAutoMatchError(int32_t /*iCode*/) {}
    virtual void StopAutoMatch(bool bNotify);
    virtual void StartRoomPolling() {}
    virtual bool IsSearching();
    virtual void ReportError(int32_t iCode, bool bToOthers);
    virtual void SetPlayerGlobalKeys(uint32_t uCount, const char* const* ppszKeys, const char* const* ppszValues);
    virtual void GetPlayerGlobalKeys(const char* /*pszPlayer*/, uint32_t /*uCount*/, const char* const* /*ppszKeys*/) {}
    // The online lobby's buddy, presence, records, competition and
    // message-of-the-day operations; nothing here.
    virtual void SendBuddyRequest(const char* /*pszPlayer*/, const char* /*pszText*/) {}
    virtual void AnswerBuddyRequest(const char* /*pszPlayer*/, bool /*bAccept*/) {}
    virtual void SendBuddyMessage(const char* /*pszPlayer*/, const char* /*pszText*/) {}
    virtual void DeleteBuddy(const char* /*pszPlayer*/) {}
    virtual void RevokeBuddy(const char* /*pszPlayer*/) {}
    virtual void SetOwnStatus(int32_t /*iStatus*/, const char* /*pszStatus*/, const char* /*pszLocation*/) {}
    virtual bool GetBuddyStatus(const char* /*pszPlayer*/, int32_t* /*piStatus*/, CQString* /*pStatus*/, CQString* /*pLocation*/)
    {
        return false;
    }
    virtual bool FindBuddyByUniqueNick(const char* /*pszNick*/, uint32_t* /*puProfile*/) { return false; }
    virtual int32_t SetPlayerData(const void* /*pData*/, uint32_t /*uLength*/) { return 0; }
    virtual int32_t DownloadPlayerData(const char* /*pszPlayer*/, uint32_t /*uKind*/) { return 0; }
    virtual int32_t RequestPlayerData(const char* /*pszPlayer*/) { return 0; }
    virtual int32_t AddEvent(uint32_t uTime, CQString* pEvent, CQString* pData);
    virtual int32_t DownloadEventLog(CQString* pPath, uint32_t uPageSize);
    virtual bool HasCompetition() { return false; }
    virtual void CreateCompetitionSession() {}
    virtual void SetReportIntention(int32_t /*iKind*/, bool /*bAuthoritative*/) {}
    virtual bool GetSessionId(CQString* /*pSession*/, CQString* /*pConnection*/) { return false; }
    virtual void ResetCompetitionSession() {}
    virtual void SubmitGameReport(const void* /*pReport*/) {}
    virtual int32_t RequestGameStatistics() { return 0; }
    virtual int32_t RequestPlayerStatistics(const char* /*pszPlayer*/) { return 0; }
    virtual int32_t RequestStatisticsAround(const char* /*pszPlayer*/, int32_t /*iKey*/, int32_t /*iBefore*/, int32_t /*iAfter*/)
    {
        return 0;
    }
    virtual int32_t RequestTopList(int32_t /*iKey*/, int32_t /*iFirst*/, int32_t /*iCount*/) { return 0; }
    virtual void CheckMessageOfTheDay() {}
    virtual void StartReporting(const TGameInfo* pGame);
    virtual void StopReporting();
    virtual void RequestPlayerVersion(const char* pszPlayer);
    virtual void IsPlayerValid(const char* /*pszPlayer*/) {}
    virtual void SendInternalCommand(const char* pszCommand, const char* pszText, const char* pszChannel);

    uint32_t GetSearchMode() const { return m_uSearchMode; }
    const TGameInfo& GetPendingGame() const { return m_kPendingGame; }
    // The pending game record becomes a copy of the game; without one it
    // only loses its settings.
    void SetPendingGame(const TGameInfo* pGame)
    {
        if (pGame)
            m_kPendingGame = *pGame;
        else
            m_kPendingGame.FreeSettings();
    }
    const CQString& GetPartyChannel() const { return m_strPartyChannel; }
    const CQString& GetPartyPassword() const { return m_strPartyPassword; }
    int32_t GetMaxPartySize() const { return m_iMaxPartySize; }
    const std::vector<std::unique_ptr<TPartyMember>>& GetPartyMembers() const { return m_vecPartyMembers; }
    const std::vector<std::unique_ptr<TPartyInvitation>>& GetPartyInvitations() const { return m_vecPartyInvitations; }

protected:
    // A notification with words 4 and up (word 4 first).
    void NotifyWords(uint32_t uCode, std::initializer_list<uint64_t> lstWords);
    static uint64_t TextWord(const char* psz) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(psz)); }
    // The social message's text, sent privately or to the party.
    void SendPrivateSocial(const char* pszPlayer, const char* pszCommand, const char* pszArgument,
                           const std::vector<CQString>& vecParameters = {});
    static CQString NumberText(long lValue);

    bool HandlePartyMessage(const TSocialMessage& kMessage, const char* pszSender);
    bool HandleInvitationMessage(const TSocialMessage& kMessage, const char* pszSender);
    bool HandleVersionMessage(const TSocialMessage& kMessage, const char* pszSender);
    void ExpireInvitations(uint32_t uNow);
    void BeginFind(const char* pszPassword, const void* pSettings, uint32_t uLength, int32_t iTimeLimit);
    bool MatchesPendingGame(const TGameInfo* pGame) const;
    void AskForListedGames(uint16_t uPort);

    CQString m_strPartyChannel;
    CQString m_strPartyPassword;
    CQString m_strOwnPartyName;
    CQString m_strPlayerName = "unknown";
    std::vector<std::unique_ptr<TPartyMember>> m_vecPartyMembers;
    std::vector<std::unique_ptr<TPartyInvitation>> m_vecPartyInvitations;
    int32_t m_iMaxPartySize = 0;
    std::vector<TSocialMessage> m_vecPartyPlayerStates;
    std::vector<std::unique_ptr<TGameInvitation>> m_vecGameInvitationsReceived;
    std::vector<std::unique_ptr<TGameInvitation>> m_vecGameInvitationsSent;
    uint32_t m_uSearchMode = SEARCH_NONE;
    TGameInfo m_kPendingGame;
    uint8_t m_bFound = 0;
    uint32_t m_uFindStart = 0;
    int32_t m_iFindTimeLimit = 0;
    TGameInfo m_kInGame;
    // Set while the concrete lobby hands its own outgoing chat back to
    // HandleMessage: only then is an "InternalCommand" the own player's.
    uint8_t m_bLocalEcho = 0;
};
