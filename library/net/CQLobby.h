#pragma once
// CQLobby: the abstract base of every lobby. It keeps the list of games that
// can be joined, the current game (hosted or joined) with its sixteen slots
// and the key values of the game and of each slot, and the lobby messages
// that keep every member's copy of the current game equal. The host (slot 0)
// is the only authority: clients send their own keys and user messages to
// it, and it applies and relays them. Lobby messages travel as reliable
// session messages on channel 0xFFFF, in which session peer n is the member
// in slot n; all traffic to one member within one Update is collected in its
// send buffer.
//
// Lobby messages (little-endian, back to back in one session message):
//   header (5): [0] type [1..4] total length, header included
//   0 slot (39): [5] slot [6] value [7..38] address record, zero-padded
//   1 slot value (7): [5] slot [6] value
//   2 slot freed (7): [5] slot [6] reason (0 freed or lost, 1 kicked)
//   3 key (11 + n): [5] slot (255: game) [6] key [7..10] n [11..] bytes
//   4 user message (10 + n): [5] slot (255: game) [6..9] n [10..] bytes
//   5 game starting (6): [5] flag;  6 start complete (6): [5] 1
//
// One lobby exists at a time; every operation runs under the process's
// lobby lock (GetLock), which the application's poll and deletion take too.
#include <cstdint>
#include <mutex>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

class CQNetAddress;
class CQNetSession;
class CQRandom;

class CQLobby : public CQObject
{
    QCLASS_DECLARE(CQLobby)

public:
    enum : uint32_t
    {
        MAX_GAMES = 65536,
        MAX_SLOTS = 16,
        MAX_KEYS = 256,
        SEND_BUFFER_BYTES = 65536,
        // A key value, and all keys of one slot (or of the game), that
        // another machine may make us hold.
        MAX_KEY_BYTES = 1u << 20,
        MAX_TABLE_BYTES = 2u << 20,
        ADDRESS_BYTES = 32,
    };
    enum : uint8_t { GAME_SLOT = 255, NO_SLOT = 255 };
    enum : uint16_t { CHANNEL = 0xFFFF };

    // Notification codes.
    enum : uint32_t
    {
        NOTIFY_SLOT_TAKEN = 0,
        NOTIFY_SLOT_VALUE = 1,
        NOTIFY_SLOT_FREED = 2,
        NOTIFY_KEY = 3,
        NOTIFY_GAME_STARTED = 4,
        NOTIFY_USER_MESSAGE = 5,
        NOTIFY_START_COMPLETE = 6,
        NOTIFY_GAME_ADDED = 7,
        NOTIFY_GAME_CHANGED = 8,
        NOTIFY_GAME_REMOVED = 9,
        NOTIFY_JOIN_RESULT = 10,
        NOTIFY_LEFT = 11,
        NOTIFY_UPDATE = 12,
    };
    // Result codes.
    enum : int32_t
    {
        LOBBY_NOERROR = 0,
        LOBBY_WRONGPASSWORD = 1,
        LOBBY_GAMEFULL = 2,
        LOBBY_PLAYERKICKED = 3,
        LOBBY_PLAYEREXIT = 4,
        LOBBY_PLAYERTIMEOUT = 5,
        LOBBY_VERSIONCONFLICT = 6,
        LOBBY_GAMEISINPROGRESS = 7,
        LOBBY_INVITEONLYGAME = 8,
    };
    // Lobby message types and their fixed lengths.
    enum : uint8_t
    {
        MSG_SLOT = 0,
        MSG_SLOT_VALUE = 1,
        MSG_SLOT_FREED = 2,
        MSG_KEY = 3,
        MSG_USER = 4,
        MSG_STARTING = 5,
        MSG_START_COMPLETE = 6,
    };
    enum : uint32_t
    {
        MSG_HEADER_BYTES = 5,
        MSG_SLOT_BYTES = 39,
        MSG_SLOT_VALUE_BYTES = 7,
        MSG_SLOT_FREED_BYTES = 7,
        MSG_KEY_HEADER_BYTES = 11,
        MSG_USER_HEADER_BYTES = 10,
        MSG_START_BYTES = 6,
    };

    // The description of one game.
    class TGameInfo : public CQObject
    {
        QCLASS_DECLARE(TGameInfo)

    public:
        TGameInfo() = default;
        TGameInfo(const TGameInfo& kOther);
        // Copies all but the owner flags; the maximum and the player count
        // go into their reported fields too. The address is assigned into
        // the existing one or cloned (a null source keeps ours).
        TGameInfo& operator=(const TGameInfo& kOther);
        ~TGameInfo() override;

        // Replaces the settings data by a copy of the bytes (none for 0).
        void SetSettings(const void* pData, uint32_t uLength);
        void FreeSettings();
        void SetAddress(const CQNetAddress* pAddress);

        CQString m_strName;
        CQString m_strPassword;
        uint8_t m_ucPasswordFlag = 0;
        uint8_t m_ucMaxPlayers = 0;
        uint8_t m_ucReportedMax = 0;
        uint8_t m_ucPlayers = 0;
        uint8_t m_ucReportedPlayers = 0;
        uint32_t m_uVersion = 0;
        uint32_t m_uTransportId = 0;
        uint32_t m_uPing = 0;
        uint32_t m_uQueryTime = 0;
        uint32_t m_uLastSeen = 0;
        CQNetAddress* m_pAddress = nullptr;
        uint32_t m_uWord = 0;
        uint8_t* m_pSettings = nullptr;
        uint32_t m_uSettingsLength = 0;
        uint32_t m_uServerHandle = 0;
        // The owner's; assignment leaves it.
        uint32_t m_uOwnerFlags = 0;
    };

    struct TKeyValue
    {
        uint8_t* m_pData = nullptr;
        uint32_t m_uLength = 0;
        uint32_t m_uCapacity = 0;
    };
    // Key values indexed by their number.
    struct TKeyTable
    {
        TKeyValue* m_apKeys[MAX_KEYS] = {};
        uint32_t m_uCount = 0;
    };
    struct TSlot
    {
        TKeyTable m_kKeys;
        uint32_t m_uMemberId = 0;
        int32_t m_iValue = 2;
    };
    struct TSendBuffer
    {
        uint8_t m_aucData[SEND_BUFFER_BYTES];
        uint32_t m_uUsed = 0;
        uint32_t m_uSlot = 0;
    };
    struct TCurrentGame
    {
        TGameInfo m_kInfo;
        TKeyTable m_kKeys;
        uint32_t m_auWords[2] = {0, 1};
        TSlot* m_apSlots[MAX_SLOTS] = {};
        TSendBuffer* m_apBuffers[MAX_SLOTS] = {};
        uint8_t m_ucUsedSlots = 0;
    };

    // Twelve words, all zero but those the code uses; word 0 is the code.
    // A word is 64 bits here so that it can carry a pointer; byte 0 and
    // byte 1 of a word are its two lowest bytes.
    struct TNotification
    {
        enum : int { WORDS = 12 };
        uint64_t m_auWords[WORDS] = {};

        uint32_t Code() const { return static_cast<uint32_t>(m_auWords[0]); }
        uint8_t Byte(int iWord, int iByte) const { return static_cast<uint8_t>(m_auWords[iWord] >> (8 * iByte)); }
        uint32_t Word(int iWord) const { return static_cast<uint32_t>(m_auWords[iWord]); }
        template <class T>
        T* Pointer(int iWord) const
        {
            return reinterpret_cast<T*>(static_cast<uintptr_t>(m_auWords[iWord]));
        }
    };

    using TCallback = void (*)(const TNotification* pNotification);
    // A result code, 0 to allow; the password is null when none was given.
    using TJoinFilter = int32_t (*)(const TGameInfo* pGame, const char* pszPassword);
    // False refuses a client's change of its own key.
    using TKeyFilter = bool (*)(int iSlot, int iKey, const TKeyTable* pKeys);

    // Shuts down and deletes the current lobby; this one becomes current.
    CQLobby();
    ~CQLobby() override;
    CQLobby(const CQLobby&) = delete;
    CQLobby& operator=(const CQLobby&) = delete;

    virtual void Shutdown();
    virtual void Close();
    virtual void AddOrUpdateGame(const TGameInfo* pGame);
    virtual void ClearGameList();
    virtual void HostGame(const TGameInfo* pGame);
    virtual void JoinGame(const TGameInfo* pGame, uint8_t ucOwnSlot);
    virtual void SetSession(CQNetSession* pSession);
    virtual void SetSlotPlayer(int iSlot, int32_t iValue);
    virtual bool GetSlotValue(int iSlot, int32_t* piValue);
    virtual void FreeSlot(int iSlot, uint8_t ucReason, uint32_t uArgument);
    virtual void Connect(int iSlot, const void* pRawAddress) = 0;
    virtual void HostSetSlot(int iSlot, int32_t iValue);
    virtual void HostSetSlotValue(int iSlot, int32_t iValue);
    virtual void HostClearSlot(int iSlot, int32_t iExpectedValue);
    virtual uint8_t FindFreeSlot();
    virtual void LeaveGame() = 0;
    virtual void Log(const char* pszFormat, ...);
    virtual void SendMessage(const void* pData, uint32_t uLength, uint8_t ucExcludedSlot);
    virtual void ReleaseSlot(int iSlot);
    virtual bool IsClosed();
    virtual void SetKey(int iSlot, int iKey, uint32_t uSize);
    virtual uint8_t* GetKey(int iSlot, int iKey, uint32_t* puLength, int iCapacityFlag);
    virtual void SendKey(int iSlot, int iKey, uint8_t ucExcludedSlot);
    virtual void SendUserMessage(int iSlot, const void* pData, uint32_t uLength);
    virtual bool IsHost();
    virtual bool IsSlotUsed(int iSlot);
    virtual void ReportStateChanged();
    virtual void Update();
    virtual void SetCallback(TCallback pfnCallback);
    virtual void SetJoinFilter(TJoinFilter pfnFilter);
    virtual void SetKeyFilter(TKeyFilter pfnFilter);
    virtual TCallback GetCallback();
    virtual void Notify(const TNotification* pNotification);
    virtual void StartGame();
    virtual void SetPublicAddress(const CQNetAddress* pAddress);
    virtual void SetPrivateAddress(const CQNetAddress* pAddress);
    virtual CQNetAddress* GetPublicAddress();
    virtual CQNetAddress* GetPrivateAddress();

    // "LOBBY_NOERROR" .. "LOBBY_INVITEONLYGAME"; "LOBBY_LAST" for others.
    static const char* LobbyResultName(int32_t iCode);
    // The current lobby, or null.
    static CQLobby* GetCurrent();
    // The lobby lock: recursive, held by every lobby operation.
    static std::recursive_mutex& GetLock();
    // The application's clock in ms (the system tick count without one).
    static uint32_t TimeMs();
    // A number of the application's random generator (of the lobby layer's
    // own, seeded from the clock, without one).
    static uint32_t RandomNumber();

    bool WantsDelete() const { return m_bDeleteRequest != 0; }
    uint8_t GetOwnSlot() const { return m_ucOwnSlot; }
    CQNetSession* GetSession() const { return m_pSession; }
    uint32_t GetGameCount() const { return m_uGameCount; }
    TGameInfo* GetListedGame(uint32_t uIndex) const { return uIndex < m_uGameCount ? m_apGames[uIndex] : nullptr; }
    TCurrentGame* GetCurrentGame() const { return m_pCurrentGame; }
    TSlot* GetSlot(int iSlot) const;
    bool IsInProgress() const { return m_bInProgress != 0; }
    int32_t GetPendingRefusal() const { return m_iPendingRefusal; }

protected:
    using TGuard = std::lock_guard<std::recursive_mutex>;

    // The key table of a used slot or, for 255, of the current game.
    TKeyTable* FindKeyTable(int iSlot);
    // True when the table can take a value of n bytes for the key within
    // the limits of what another machine may make us hold.
    static bool KeyFits(const TKeyTable& kTable, int iKey, uint32_t uLength);
    // Sets the key to a copy of the n bytes; the stored value, null when it
    // could not be held.
    uint8_t* StoreKey(int iSlot, int iKey, const uint8_t* pValue, uint32_t n);
    static void FreeKeys(TKeyTable& kTable);
    void FreeCurrentGame();
    // Replaces the current game with a copy of the record; false without one.
    bool NewCurrentGame(const TGameInfo* pGame);
    void FreeSlotRecord(int iSlot);
    void NotifyCode(uint32_t uCode, uint64_t uWord1 = 0, uint64_t uWord2 = 0, uint64_t uWord3 = 0);
    // Appends to a member's buffer, flushing first when it would overflow;
    // a message larger than the buffer goes to the session on its own.
    void AppendToBuffer(TSendBuffer& kBuffer, const void* pData, uint32_t uLength);
    void FlushBuffer(TSendBuffer& kBuffer);
    // Towards the host (clients) or to every client but one (host).
    void SendToMembers(const void* pData, uint32_t uLength, uint8_t ucExcludedSlot);
    void SendSlotFreed(int iSlot, uint8_t ucReason);
    // Message builders: the bytes into rBuffer (sized by the caller).
    static uint32_t BuildSlotMessage(uint8_t* p, int iSlot, int32_t iValue, const void* pAddress,
                                     uint32_t uAddressLength);
    // Null when the key has no bytes; otherwise the message, owned by the
    // caller (QFree), and its length.
    uint8_t* BuildKeyMessage(int iSlot, int iKey, uint8_t ucSlotByte, uint32_t* puLength);
    // A slot message's address field that holds a usable IPv4 record: a
    // client connects only to such an address.
    static bool IsIPv4Field(const uint8_t* p);
    // One session message of the host (sender = the slot read) or of a
    // client (from the host): the walk over its lobby messages.
    void WalkMessage(const uint8_t* pData, uint32_t uLength, int iSender);
    void HandleOnHost(uint8_t ucType, const uint8_t* p, uint32_t uLength, int iSender);
    void HandleOnClient(uint8_t ucType, const uint8_t* p, uint32_t uLength);
    void ReceiveFrom(int iSlot);

    CQNetSession* m_pSession = nullptr;
    uint8_t m_bHost = 0;
    uint8_t m_ucOwnSlot = 0;
    TGameInfo** m_apGames = nullptr; // MAX_GAMES entries
    uint32_t m_uGameCount = 0;
    TCurrentGame* m_pCurrentGame = nullptr;
    TCallback m_pfnCallback = nullptr;
    TJoinFilter m_pfnJoinFilter = nullptr;
    TKeyFilter m_pfnKeyFilter = nullptr;
    int32_t m_iPendingRefusal = 0;
    TGameInfo m_kRefusedGame;
    uint8_t m_bDeleteRequest = 0;
    uint8_t m_bInProgress = 0;
    int32_t m_iStarted = 0;
    CQNetAddress* m_pPublicAddress = nullptr;
    CQNetAddress* m_pPrivateAddress = nullptr;
};
