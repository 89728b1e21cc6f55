#pragma once
// CLANLobby: the lobby of local-network games. Games are found, joined and
// played as in the UDP lobby; this class adds the LAN chat. Each running
// LAN lobby also runs a connection server on a chat port of its own, finds
// the other LAN lobbies through that server's queries, keeps a connection
// to each, and exchanges social messages with them:
//   "LANChat"/"SendMessage" (text) or (channel, text)
//   "LANChat"/"SendPrivateMessage" (text, recipient, flag)
//   "LANChat"/"EnterChannel" (channel, password: always empty)
//   "LANChat"/"LeaveChannel" (channel, reason)
//   "LANChat"/"RenamePlayer" (old name, new name, server id)
//   "LAN"/"SetPlayerKeys" (key, value, ...)
// Every outgoing chat message is handled locally too (the local echo), so
// the sender's lobby changes its state by the same code as the receivers.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "library/net/CQConnectionServer.h"
#include "library/net/CQSocialLobby.h"

class CLANLobby : public CQSocialLobby
{
    QCLASS_DECLARE(CLANLobby)

public:
    enum : uint32_t
    {
        QUERY_INTERVAL_MS = 1000,
        REJOIN_DELAY_MS = 2000,
        SHUTDOWN_LIMIT_MS = 5000,
        MAX_NAME_NUMBER = 256,
    };

    struct TChatChannel
    {
        uint32_t m_uWord = 0;
        CQString m_strName;
        CQString m_strPassword;
    };
    struct TChatKey
    {
        CQString m_strKey;
        CQString m_strValue;
    };
    struct TChatPlayer
    {
        CQString m_strName;
        CQString m_strChosenName;
        // When that lobby started, on this machine's clock; known once its
        // query answer has told its age.
        uint32_t m_uBorn = 0;
        bool m_bAgeKnown = false;
        uint32_t m_uConnection = CQConnectionServer::NO_HANDLE;
        std::vector<TChatChannel> m_vecChannels;
        std::vector<TChatKey> m_vecKeys;
        // Made from the other lobby's join, before its query answer came.
        bool m_bFromJoin = false;

        bool IsIn(const char* pszChannel) const;
        void SetAge(uint32_t uAge);
        // How long that lobby has run; 0 while unknown.
        uint32_t GetAge() const;
    };

    CLANLobby();
    ~CLANLobby() override;

    void Shutdown() override;
    void Update() override;
    CQString GetPlayerName() override;
    int32_t SendChannelMessage(const char* pszChannel, const char* pszText) override;
    void SendRoomMessage(const char* pszText) override;
    void SendToChannels(const char* pszText) override;
    int32_t EnterChannel(const char* pszChannel, const char* pszPassword) override;
    int32_t LeaveChannel(const char* pszChannel, const char* pszReason) override;
    void SendPrivateMessage(const char* pszText, const char* pszPlayer, int iFlag) override;
    CQString GetPartyChannelName() override;
    void SetPlayerGlobalKeys(uint32_t uCount, const char* const* ppszKeys, const char* const* ppszValues) override;
    void GetPlayerGlobalKeys(const char* pszPlayer, uint32_t uCount, const char* const* ppszKeys) override;
    void IsPlayerValid(const char* pszPlayer) override;
    bool HandleMessage(const TSocialMessage& kMessage, const char* pszSender) override;

    // 0, or the socket layer's code (1 without a socket factory); the lobby
    // then works without chat.
    virtual int32_t StartLANChat(const char* pszPlayerName, uint32_t uFirstPort, uint32_t uPortCount);
    virtual void OnChatStarted() {}
    virtual void BroadcastChatMessage(const TSocialMessage& kMessage);
    virtual void RejoinChannels();
    virtual void ScheduleRejoin();

    const TChatPlayer* GetOwnChatPlayer() const { return m_pOwnPlayer.get(); }
    CQConnectionServer* GetChatServer() const { return m_pChatServer; }
    uint32_t GetChatPort() const { return m_uBoundPort; }
    // The player of a chat connection, or null.
    TChatPlayer* PlayerOfConnection(uint32_t uConnection) const;
    // By name without regard to case: the own player first.
    TChatPlayer* FindChatPlayer(const char* pszName) const;

private:
    static void OnChatEvent(CQConnectionServer::TServerEvent* pEvent);
    void HandleChatEvent(CQConnectionServer::TServerEvent& kEvent);
    void OnServerFound(const CQConnectionServer::TServerEvent& kEvent);
    void OnJoinFinished(const CQConnectionServer::TServerEvent& kEvent);
    void OnJoinRequest(const CQConnectionServer::TServerEvent& kEvent);
    void AttachPlayer(uint32_t uConnection, const char* pszName, uint32_t uAge);
    void OnConnectionEnded(uint32_t uConnection);
    void RenameOwnPlayer();
    void FreePlayer(uint32_t uConnection);
    // The own outgoing message handled here as the receivers handle it.
    void HandleLocalEcho(const TSocialMessage& kMessage);
    void BroadcastChat(const char* pszCommand, const char* pszArgument, const std::vector<CQString>& vecParameters);
    // The player a message comes from: the own one for the local echo, else
    // the player of the connection it arrived on.
    TChatPlayer* SenderPlayer() const;
    void HandleLANChat(const TSocialMessage& kMessage, const char* pszSender);
    void HandleEnterChannel(const TSocialMessage& kMessage, TChatPlayer* pSender);
    void HandleRename(const TSocialMessage& kMessage);
    void NotifyEntered(const char* pszName, uint32_t uServerId, const char* pszChannel, uint8_t ucFlag);
    void DeleteChat();

    std::unique_ptr<TChatPlayer> m_pOwnPlayer;
    CQConnectionServer* m_pChatServer = nullptr;
    CQSocket* m_pChatSocket = nullptr;
    uint32_t m_uFirstPort = 0;
    uint32_t m_uPortCount = 0;
    uint32_t m_uBoundPort = 0;
    uint8_t m_bRejoinPending = 0;
    uint32_t m_uRejoinTime = 0;
    // The players of the connections, by the 32-bit value each connection
    // holds (from 1).
    std::map<uint32_t, std::unique_ptr<TChatPlayer>> m_mapPlayers;
    uint32_t m_uNextPlayerValue = 1;
    // The connection whose message is being handled (none: the local echo).
    uint32_t m_uHandling = CQConnectionServer::NO_HANDLE;
    // Matches the connection server's user data to this lobby.
    uint32_t m_uLobbySerial = 0;
};
