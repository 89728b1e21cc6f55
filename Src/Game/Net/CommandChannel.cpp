/*
 * Queues lobby commands until their private channel is joined, and carries them out once they are
 * delivered back. Queue accepts a command only under the current key, set by Reset or Rearm, and
 * holds it until OnChannelEntered marks the channel joined and flushes the list.
 * ExecuteChannelCommand splits a delivered text at its colons and dispatches by key and exact
 * field count to hosting, starting or announcing. Hosting and starting both wait for an idle
 * lobby, make a new staging room and then fill in the game's settings before HostGame is called.
 */
#include "Src/Game/Net/CommandChannel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "Src/Game/Net/GameLobbyPlayers.h"

namespace
{
std::vector<std::string> SplitCommandFields(const char* pszText)
{
    // Starts with one empty field, so an empty text yields one field and a::b yields three, the
    // middle one empty. The field counts tested by ExecuteChannelCommand depend on this.
    std::vector<std::string> vec(1);
    for (const char* p = pszText; *p; ++p) {
        if (*p == ':')
            vec.emplace_back();
        else
            vec.back() += *p;
    }
    return vec;
}

// The map field as the settings' name text: at most 62 characters.
void SetSettingsName(TGameSettings& k, const std::string& strMap)
{
    // The copy includes the terminating zero, 63 bytes at most. A longer name is not shortened;
    // the settings keep the name they had.
    if (strMap.size() <= 62)
        std::memcpy(k.m_szName, strMap.c_str(), strMap.size() + 1);
}

// Reads f[0] to f[7] unchecked; the caller has already made sure of eight fields.
void HostGameCommand(ICommandExecutor& x, const std::vector<std::string>& f)
{
    x.WaitForIdleLobby();
    CGameLobby* pRoom = x.NewStagingRoom();
    TGameSettings k = DefaultGameSettings();
    SetSettingsName(k, f[2]);
    if (std::atol(f[6].c_str()) != 0)
        k.m_uFlags |= TGameSettings::FLAG_INVITE_ONLY;
    // The field says hidden, the flag says visible, hence the test for zero.
    if (std::atol(f[7].c_str()) == 0)
        k.m_uFlags |= TGameSettings::FLAG_VISIBLE;
    ParseGameType(f[0].c_str(), k);
    k.m_uRace = static_cast<uint32_t>(std::atol(f[4].c_str()));
    const long lColour = std::atol(f[5].c_str());
    // The text counts colours from 1 and the settings from 0, so 3 is stored as 2. Anything
    // outside 1 to 255 leaves COLOUR_NONE.
    if (lColour >= 1 && lColour <= 255)
        k.m_ucColour = static_cast<uint8_t>(lColour - 1);
    long lMax = std::atol(f[3].c_str());
    // Needs the type that ParseGameType has stored above. A result of 0 means an unknown map and
    // sets no limit.
    const int32_t iMapMax = x.MapMaxPlayers(static_cast<int32_t>(k.m_uType), f[2].c_str());
    if (iMapMax > 0 && lMax > iMapMax)
        lMax = iMapMax;
    // Limited before the narrowing to 8 bits below, where 300 would turn into 44.
    lMax = lMax < 0 ? 0 : lMax > 16 ? 16 : lMax;
    CQLobby::TGameInfo kGame;
    kGame.m_uVersion = x.GameDataChecksum();
    kGame.m_strName = f[1].c_str();
    kGame.m_ucMaxPlayers = static_cast<uint8_t>(lMax);
    kGame.m_uWord = 0;
    const bool bAutomatch = k.m_uType == TGameSettings::TYPE_PVP || k.m_uType == TGameSettings::TYPE_PVPAT;
    // Has to precede SetSettings, which is given the finished block.
    if (bAutomatch)
        k.m_ucPlayersPerSide = static_cast<uint8_t>(lMax);
    kGame.SetSettings(&k, sizeof k);
    if (pRoom)
        for (int i = 2; i <= int(CGameLobby::MAX_POSITIONS); ++i)
            pRoom->ClearSlotView(i);
    x.HostGame(kGame);
    if (bAutomatch && x.IsOnlineLobby()) {
        x.FindGames();
        x.StartRoomPolling();
        x.PostAutomatchStatistics();
    }
    if (k.m_uType == TGameSettings::TYPE_PVP && pRoom) {
        // The value is set before it is published, because key 5 sends the room's current players
        // per side.
        pRoom->SetPlayersPerSide(1);
        pRoom->PublishGameKey(5);
    }
}

void StartGameCommand(ICommandExecutor& x, const std::vector<std::string>& f)
{
    if (!x.HasLobby())
        return;
    x.WaitForIdleLobby();
    if (CGameLobby* pRoom = x.NewStagingRoom())
        pRoom->SetStartState(2);
    CQLobby::TGameInfo kGame;
    kGame.m_uVersion = x.GameDataChecksum();
    kGame.m_strName = "#noname";
    kGame.m_ucMaxPlayers = 1;
    kGame.m_uWord = 0;
    TGameSettings k = DefaultGameSettings();
    SetSettingsName(k, f[1]);
    ParseGameType(f[0].c_str(), k);
    kGame.SetSettings(&k, sizeof k);
    x.HostGame(kGame);
    x.StartHostedGame();
}
}  // namespace

TGameSettings DefaultGameSettings()
{
    TGameSettings k{};
    k.m_uType = TGameSettings::TYPE_NONE;
    k.m_uFlags = TGameSettings::FLAG_DEFAULT;
    k.m_uRace = 1;
    k.m_ucColour = TGameSettings::COLOUR_NONE;
    return k;
}

void ParseGameType(const char* pszText, TGameSettings& rSettings)
{
    static const char* const s_apszNames[] = {"practice", "pvp", "pvpat", "speciallocation", "mission"};
    // The index in the table is the type value itself, so the order of the names must not change.
    for (uint32_t u = 0; pszText && u < 5; ++u)
        if (std::strcmp(pszText, s_apszNames[u]) == 0) {
            rSettings.m_uType = u;
            return;
        }
}

TCommandChannel::TCommandChannel(const char* pszNick, uint32_t uTick)
{
    char acName[96];
    // The tick part has at least five digits: nick Ann with tick 65543 gives 65543 & 65535 = 7 and
    // the name Ann00007. A long nick is cut to what the buffer holds.
    std::snprintf(acName, sizeof acName, "%s%.5d", pszNick ? pszNick : "", static_cast<int>(uTick & 65535));
    m_strName = acName;
}

// Leaves the joined state alone, so after a Reset on a joined channel new commands still go out at
// once.
void TCommandChannel::Reset(const char* pszKey)
{
    m_vecPending.clear();
    m_strKey = pszKey;
}

void TCommandChannel::Queue(ICommandChannelLobby& kLobby, const char* pszKey, const char* pszText)
{
    if (std::strcmp(pszKey, m_strKey.GetText()) != 0)
        return;
    // Appended even when joined and then flushed, so there is one path for sending and commands
    // keep their order.
    m_vecPending.emplace_back(pszKey, pszText);
    if (m_bJoined)
        Flush(kLobby);
}

void TCommandChannel::Flush(ICommandChannelLobby& kLobby)
{
    // A command may re-arm the channel while it is sent: send a copy.
    std::vector<std::pair<CQString, CQString>> vec;
    vec.swap(m_vecPending);
    for (const auto& k : vec)
        kLobby.SendInternalCommand(k.first.GetText(), k.second.GetText());
}

void TCommandChannel::Close(ICommandChannelLobby& kLobby)
{
    // The leave request goes out only for a channel that was entered; one still being entered is
    // just forgotten here.
    if (m_bJoined)
        kLobby.LeaveChannel(m_strName.GetText());
    m_bJoined = false;
    m_vecPending.clear();
}

// Commands queued after this wait for OnChannelEntered, since the joined mark is cleared first.
// What was pending under the old key is discarded.
void TCommandChannel::Rearm(ICommandChannelLobby& kLobby, const char* pszKey)
{
    m_bJoined = false;
    m_vecPending.clear();
    kLobby.EnterChannel(m_strName.GetText());
    m_strKey = pszKey;
}

bool TCommandChannel::OnChannelEntered(ICommandChannelLobby& kLobby, const char* pszChannel)
{
    if (!pszChannel || strcasecmp(pszChannel, m_strName.GetText()) != 0)
        return false;
    m_bJoined = true;
    Flush(kLobby);
    return true;
}

void ExecuteChannelCommand(ICommandExecutor& kExecutor, const char* pszKey, const char* pszText)
{
    if (!pszKey || !pszText)
        return;
    const std::vector<std::string> vecFields = SplitCommandFields(pszText);
    // The exact field count is what lets the handlers index their fields without further checks.
    if (std::strcmp(pszKey, "BGS") == 0 && vecFields.size() == 3) {
        const uint64_t uHandle = std::strtoull(vecFields[0].c_str(), nullptr, 10);
        const uint32_t uTransport = static_cast<uint32_t>(std::atol(vecFields[1].c_str()));
        kExecutor.AnnounceGame(uHandle, uTransport, std::atol(vecFields[2].c_str()) != 0);
    } else if (std::strcmp(pszKey, "CGES") == 0 && vecFields.size() == 8) {
        HostGameCommand(kExecutor, vecFields);
    } else if (std::strcmp(pszKey, "SGES") == 0 && vecFields.size() == 2) {
        StartGameCommand(kExecutor, vecFields);
    }
}
