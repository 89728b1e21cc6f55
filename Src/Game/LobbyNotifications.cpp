/*
 * Turns lobby notifications into interface events and front-end calls. OnLobbyNotification sorts
 * them by code; game-list changes do not send GAMEADDED or GAMEUPDATED themselves but queue a
 * browse, and OnBrowseReturned sends the event when it comes back. Between the two a game is known
 * by a handle, which is checked against the lobby's list before its record is read. The
 * GAME_ANNOUNCED bit in the record's owner flags remembers which games the interface has been told
 * of or soon will be.
 */
#include "Src/Game/LobbyNotifications.h"

#include <cstdio>
#include <cstring>

#include "library/net/CQSocialLobby.h"
#include "library/net/CQSocialMessage.h"
#include "library/net/TGameSettings.h"

namespace
{
TLobbyUIValue NoteText(const CQLobby::TNotification& k, int iWord)
{
    // A missing text becomes an unset value, which AddNoteArg then leaves out of the event.
    const char* psz = k.Pointer<const char>(iWord);
    return psz ? TLobbyUIValue::Text(psz) : TLobbyUIValue();
}

// Arguments whose text is absent stay unset.
void AddNoteArg(TLobbyUIArgs& args, const char* pszName, const TLobbyUIValue& kValue)
{
    if (kValue.m_eKind != TLobbyUIValue::NIL)
        args.emplace_back(pszName, kValue);
}
}  // namespace

const TGameSettings* CLobbyNotifications::SettingsOf(const CQLobby::TGameInfo& kGame)
{
    // A record shorter than TGameSettings counts as none, so that reading its fields cannot run
    // past the end of the buffer. Callers must handle null.
    if (!kGame.m_pSettings || kGame.m_uSettingsLength < sizeof(TGameSettings))
        return nullptr;
    return reinterpret_cast<const TGameSettings*>(kGame.m_pSettings);
}

const char* CLobbyNotifications::GameTypeName(uint32_t uType)
{
    static const char* const s_apszNames[] = {"practice", "pvp", "pvpat", "speciallocation",
                                              "mission", "invitation", "none"};
    // The bound matches the seven names above; a type from 7 up gives "unknown" instead of reading
    // past the table.
    return uType < 7 ? s_apszNames[uType] : "unknown";
}

uint64_t CLobbyNotifications::HandleOf(const CQLobby::TGameInfo* pGame)
{
    if (!pGame)
        return 0;
    // The record's address is the key, so the same record gets the same handle until ForgetGame
    // drops it.
    for (const auto& k : m_vecHandles)
        if (k.first == pGame)
            return k.second;
    // The counter only goes up: the first game gets 1, the next 2, and a forgotten handle is not
    // given out again. That leaves 0 free to mean no game.
    m_vecHandles.emplace_back(pGame, m_uNextHandle);
    return m_uNextHandle++;
}

void CLobbyNotifications::ForgetGame(const CQLobby::TGameInfo* pGame)
{
    for (auto it = m_vecHandles.begin(); it != m_vecHandles.end(); ++it)
        if (it->first == pGame) {
            // The erase invalidates the iterator, so the loop must end here. HandleOf adds a
            // record once, so there is no second entry to look for.
            m_vecHandles.erase(it);
            return;
        }
}

const CQLobby::TGameInfo* CLobbyNotifications::GameOfHandle(uint64_t uHandle)
{
    // The stored pointer may outlive its record. It is therefore compared with the listed pointers
    // and not dereferenced; a handle whose record has left the list gives null.
    for (const auto& k : m_vecHandles) {
        if (k.second != uHandle)
            continue;
        // Only while the record is still in the lobby's list.
        for (uint32_t i = 0; i < m_kFrontEnd.GetGameCount(); ++i)
            if (m_kFrontEnd.GetListedGame(i) == k.first)
                return k.first;
        return nullptr;
    }
    return nullptr;
}

TLobbyUITable CLobbyNotifications::AutomatchStatistics()
{
    // The indices are players per side less one, kind, and 1 for invite-only games.
    int aiCounts[3][2][2] = {};
    for (uint32_t i = 0; i < m_kFrontEnd.GetGameCount(); ++i) {
        const CQLobby::TGameInfo* pGame = m_kFrontEnd.GetListedGame(i);
        const TGameSettings* pSettings = pGame ? SettingsOf(*pGame) : nullptr;
        if (!pSettings || (pSettings->m_uType != 1 && pSettings->m_uType != 2))
            continue;
        const int iPerSide = pSettings->m_ucPlayersPerSide;
        if (iPerSide < 1 || iPerSide > 3)
            continue;
        // Type 1 is kind 0, and so is type 2 with one player per side; type 2 with two or three
        // per side is kind 1.
        const int iKind = pSettings->m_uType == 1 || iPerSide == 1 ? 0 : 1;
        const bool bInvite = (pSettings->m_uFlags & TGameSettings::FLAG_INVITE_ONLY) != 0;
        // Type 2 and invite-only games add their players, while an open type 1 game adds 1. A type
        // 2 game with 3 per side, 4 players and no invite flag adds 4 to aiCounts[2][1][0].
        const int iAdd = pSettings->m_uType == 2 || bInvite ? pGame->m_ucPlayers : 1;
        aiCounts[iPerSide - 1][iKind][bInvite ? 1 : 0] += iAdd;
    }
    TLobbyUITable kPlayers;
    for (int s = 0; s < 3; ++s) {
        TLobbyUITable kSide;
        for (int k = 0; k < 2; ++k) {
            TLobbyUITable kKind;
            // The table's keys start at 1 where the array starts at 0, so aiCounts[2][1][0] is
            // found under 3, 2, 1.
            for (int v = 0; v < 2; ++v)
                kKind.Set(v + 1, TLobbyUIValue::Number(aiCounts[s][k][v]));
            kSide.Set(k + 1, TLobbyUIValue::Table(kKind));
        }
        kPlayers.Set(s + 1, TLobbyUIValue::Table(kSide));
    }
    return kPlayers;
}

TLobbyUITable CLobbyNotifications::GameTable(const CQLobby::TGameInfo& kGame, uint64_t uHandle)
{
    const TGameSettings* pSettings = SettingsOf(kGame);
    std::string strZone;
    // The length is bounded by the array because a name that fills it has no terminator.
    if (pSettings)
        strZone.assign(pSettings->m_szName, strnlen(pSettings->m_szName, sizeof pSettings->m_szName));
    const int32_t iType = pSettings ? static_cast<int32_t>(pSettings->m_uType) : -1;
    TLobbyUITable k;
    // The handle goes out as decimal text, the same form as argGameID in GAMEREMOVED, so the
    // interface can match the two.
    k.Set("id", TLobbyUIValue::Text(std::to_string(uHandle)));
    k.Set("name", TLobbyUIValue::Text(BuildGameTitle(m_kSources, iType, strZone.c_str(), kGame.m_strName.GetText())));
    k.Set("ping", TLobbyUIValue::Number(kGame.m_uPing));
    k.Set("players", TLobbyUIValue::Number(kGame.m_ucPlayers));
    k.Set("maxPlayers", TLobbyUIValue::Number(kGame.m_ucMaxPlayers));
    k.Set("version", TLobbyUIValue::Text(std::to_string(kGame.m_uVersion)));
    k.Set("zone", TLobbyUIValue::Text(strZone));
    k.Set("type", TLobbyUIValue::Text(pSettings ? GameTypeName(pSettings->m_uType) : "unknown"));
    // Without settings the flags are 0, so the game is shown as neither playing nor private, with
    // an empty zone and the type "unknown".
    const uint32_t uFlags = pSettings ? pSettings->m_uFlags : 0;
    k.Set("playing", TLobbyUIValue::Bool((uFlags & TGameSettings::FLAG_IN_PROGRESS) != 0));
    k.Set("private", TLobbyUIValue::Bool((uFlags & TGameSettings::FLAG_INVITE_ONLY) != 0));
    return k;
}

void CLobbyNotifications::OnGameList(uint32_t uCode, CQLobby::TGameInfo* pGame)
{
    const int32_t iType = m_kFrontEnd.CurrentGameType();
    // While automatch is being set up, any list change just sends fresh counters. The record is
    // not looked at, so pGame may be null here.
    if (iType == 1 || iType == 2) {
        ILobbyUIEvents::Send("AUTOFINDGAME_STATS_CHANGED", {{"argPlayers", TLobbyUIValue::Table(AutomatchStatistics())}});
        return;
    }
    if (!pGame)
        return;
    const TGameSettings* pSettings = SettingsOf(*pGame);
    const bool bVisible = pSettings && (pSettings->m_uFlags & TGameSettings::FLAG_VISIBLE);
    // Taken before the flags change below, so the branches decide by what the interface knew
    // before this notification.
    const bool bAnnounced = (pGame->m_uOwnerFlags & GAME_ANNOUNCED) != 0;
    // HandleOf must still find the old handle here; after ForgetGame it would give out a new one
    // that the interface has not seen.
    auto Removed = [&]() {
        pGame->m_uOwnerFlags &= ~GAME_ANNOUNCED;
        ILobbyUIEvents::Send("GAMEREMOVED", {{"argGameID", TLobbyUIValue::Text(std::to_string(HandleOf(pGame)))}});
    };
    if (uCode == CQLobby::NOTIFY_GAME_ADDED) {
        pGame->m_uOwnerFlags |= GAME_LISTED;
        if (bVisible) {
            pGame->m_uOwnerFlags |= GAME_ANNOUNCED;
            // The last argument travels with the browse and selects GAMEADDED (true) or
            // GAMEUPDATED (false) when it returns.
            m_kFrontEnd.QueueBrowse(HandleOf(pGame), pGame->m_uTransportId, true);
        } else {
            pGame->m_uOwnerFlags &= ~GAME_ANNOUNCED;
        }
    } else if (uCode == CQLobby::NOTIFY_GAME_CHANGED) {
        // A change can move a game either way. Hidden but announced, it is reported as removed;
        // visible and announced, it is updated; visible for the first time, it is added. A hidden
        // game that was not announced causes no event.
        if (!bVisible) {
            if (bAnnounced)
                Removed();
        } else if (bAnnounced) {
            m_kFrontEnd.QueueBrowse(HandleOf(pGame), pGame->m_uTransportId, false);
        } else {
            pGame->m_uOwnerFlags |= GAME_ANNOUNCED;
            m_kFrontEnd.QueueBrowse(HandleOf(pGame), pGame->m_uTransportId, true);
        }
    } else {
        // The removal event comes first because it needs the handle. The handle is then dropped,
        // so a later record at the same address gets a new one.
        if (bAnnounced)
            Removed();
        ForgetGame(pGame);
    }
}

void CLobbyNotifications::OnBrowseReturned(uint64_t uHandle, uint32_t uTransportId, bool bAdded)
{
    const CQLobby::TGameInfo* pGame = GameOfHandle(uHandle);
    // The answer arrives later than the request. It is dropped if the game has left the list or
    // its transport id has changed meanwhile.
    if (!pGame || pGame->m_uTransportId != uTransportId)
        return;
    ILobbyUIEvents::Send(bAdded ? "GAMEADDED" : "GAMEUPDATED",
                         {{"argGame", TLobbyUIValue::Table(GameTable(*pGame, uHandle))}});
}

void CLobbyNotifications::OnJoinResult(int32_t iResult)
{
    char acText[64];
    std::snprintf(acText, sizeof acText, "Game Joined (err): %d\r\n", static_cast<int>(iResult));
    m_kFrontEnd.DebugOutput(acText);
    // Success returns here; each path below ends by leaving both the game and the staging room.
    if (iResult == 0) {
        m_kFrontEnd.NewStagingRoom();
        return;
    }
    if (iResult == CQLobby::LOBBY_PLAYERTIMEOUT) {
        ILobbyUIEvents::Send("GL_GAMEFAILED", {{"argError", TLobbyUIValue::Text("autojoinerr_timedout")}});
    } else {
        const char* pszEvent = nullptr;
        switch (iResult) {
        case 1: pszEvent = "GL_WRONGPASSWORD"; break;
        case 2: pszEvent = "GL_GAMEFULL"; break;
        case 6: pszEvent = "GL_INCORRECTVERSION"; break;
        case 7: pszEvent = "GL_GAMEISINPROGRESS"; break;
        case 8: pszEvent = "GL_INVITEONLYGAME"; break;
        case 18: pszEvent = "GL_CANNOTESTABLISHCONNECTION"; break;
        // Other codes send no event, but the game and the room are still left.
        default: break;
        }
        if (pszEvent)
            ILobbyUIEvents::Send(pszEvent);
    }
    m_kFrontEnd.LeaveGame();
    m_kFrontEnd.LeaveStagingRoom();
}

void CLobbyNotifications::OnChat(const CQLobby::TNotification& k)
{
    TLobbyUIArgs args;
    // The same argument sits at a different word from code to code: the player is word 5 in a
    // message but word 4 in a join or leave.
    switch (k.Code()) {
    case 14:
        AddNoteArg(args, "argText", NoteText(k, 4));
        AddNoteArg(args, "argPlayer", NoteText(k, 5));
        AddNoteArg(args, "argChannel", NoteText(k, 6));
        ILobbyUIEvents::Send("CHAT_MESSAGE", args);
        return;
    case 15:
        AddNoteArg(args, "argText", NoteText(k, 4));
        AddNoteArg(args, "argPlayer", NoteText(k, 5));
        ILobbyUIEvents::Send("CHAT_PRIVATE_MESSAGE", args);
        return;
    case 16:
        AddNoteArg(args, "argPlayer", NoteText(k, 4));
        AddNoteArg(args, "argChannel", NoteText(k, 7));
        // The flag is inverted: a zero byte gives argNotify true.
        args.emplace_back("argNotify", TLobbyUIValue::Bool(k.Byte(8, 0) == 0));
        ILobbyUIEvents::Send("CHAT_PLAYERJOINED", args);
        return;
    case 17:
        AddNoteArg(args, "argPlayer", NoteText(k, 4));
        AddNoteArg(args, "argChannel", NoteText(k, 5));
        ILobbyUIEvents::Send("CHAT_PLAYERLEFT", args);
        return;
    case 18:
        AddNoteArg(args, "argNewPlayer", NoteText(k, 6));
        AddNoteArg(args, "argOldPlayer", NoteText(k, 4));
        AddNoteArg(args, "argChannel", NoteText(k, 7));
        ILobbyUIEvents::Send("CHAT_PLAYERCHANGEDNICK", args);
        return;
    case 19: {
        const char* pszChannel = k.Pointer<const char>(4);
        const char* pszCommand = m_kFrontEnd.CommandChannelName();
        // The command channel belongs to the front-end, so entering it is reported there and not
        // shown as a chat channel.
        if (pszChannel && pszCommand && std::strcmp(pszChannel, pszCommand) == 0) {
            m_kFrontEnd.OnCommandChannelJoined();
            return;
        }
        AddNoteArg(args, "argChannel", NoteText(k, 4));
        args.emplace_back("argErr", TLobbyUIValue::Number(static_cast<int32_t>(k.Word(5))));
        args.emplace_back("argIndex", TLobbyUIValue::Number(static_cast<int32_t>(k.Word(6))));
        ILobbyUIEvents::Send("CHAT_CHANNEL_ENTERED", args);
        return;
    }
    default: return;
    }
}

void CLobbyNotifications::OnInvitation(const CQLobby::TNotification& k)
{
    const int32_t iError = static_cast<int32_t>(k.Word(5));
    TLobbyUIArgs args;
    AddNoteArg(args, "argPlayer", NoteText(k, 4));
    // Code 42 reports an accepted invitation; argErr is added only when the error is not 0.
    if (k.Code() == 42) {
        if (iError)
            args.emplace_back("argErr", TLobbyUIValue::Text(SocialLobbyResultName(iError)));
        ILobbyUIEvents::Send("GAMEINVITATION_ACCEPTED", args);
        return;
    }
    if (iError == 0) {
        // Up to one pending invitation still counts as idle; a second one makes the player busy.
        const bool bIdle = !m_kFrontEnd.IsInGame() && !m_kFrontEnd.HasCurrentGame() && !m_kFrontEnd.HasStagingRoom() &&
                           !m_kFrontEnd.IsSearching() && m_kFrontEnd.GetGameInvitationCount() <= 1;
        if (!bIdle) {
            const char* pszInviter = k.Pointer<const char>(4);
            // A busy player's invitation is answered at once and the interface gets no event. A
            // missing name is passed as an empty text.
            m_kFrontEnd.AnswerGameInvitation(pszInviter ? pszInviter : "", 15);
            return;
        }
        args.emplace_back("argType", TLobbyUIValue::Number(static_cast<int32_t>(k.Word(6))));
        ILobbyUIEvents::Send("GAMEINVITATION", args);
        return;
    }
    args.emplace_back("argType", TLobbyUIValue::Number(static_cast<int32_t>(k.Word(6))));
    args.emplace_back("argErr", TLobbyUIValue::Text(SocialLobbyResultName(iError)));
    ILobbyUIEvents::Send("GAMEINVITATION", args);
    // A failed invitation also ends the game in search mode 2, after the event has been sent.
    if (m_kFrontEnd.GetSearchMode() == 2)
        m_kFrontEnd.LeaveGame();
}

void CLobbyNotifications::OnLobbyNotification(const CQLobby::TNotification& k)
{
    const uint32_t uCode = k.Code();
    switch (uCode) {
    case CQLobby::NOTIFY_GAME_ADDED:
    case CQLobby::NOTIFY_GAME_CHANGED:
    case CQLobby::NOTIFY_GAME_REMOVED:
        // The record is passed as a pointer that may be null; OnGameList checks it once the
        // automatch case is done.
        OnGameList(uCode, k.Pointer<CQLobby::TGameInfo>(1));
        return;
    case CQLobby::NOTIFY_JOIN_RESULT: OnJoinResult(static_cast<int32_t>(k.Word(3))); return;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19: OnChat(k); return;
    case 41:
    case 42: OnInvitation(k); return;
    case 49: {
        const int32_t iResult = static_cast<int32_t>(k.Word(4));
        // Results 17 and 18 have texts of their own here; the others use the lobby's result name.
        const char* pszError = iResult == 17   ? "autojoinerr_noplayers"
                               : iResult == 18 ? "autojoinerr_cannotestablishconnection"
                                               : SocialLobbyResultName(iResult);
        ILobbyUIEvents::Send("GL_GAMEFAILED", {{"argError", TLobbyUIValue::Text(pszError)}});
        return;
    }
    default: return;
    }
}
