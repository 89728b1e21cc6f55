/*
 * Takes each lobby notification by its numeric code, reads its arguments from numbered words and
 * either sends a named interface event or calls the front-end. OnLobbyNotification is the entry
 * and picks the handler; which word holds what depends on the code, so each handler has its own
 * layout. Listed games take a longer way: OnGameList queues a browse command under a handle, and
 * OnBrowseReturned later turns that handle back into a record and sends the event. The handle
 * table and the announced flag in the game record are what the two steps share. Texts that are
 * absent are left out of an event rather than sent empty.
 */
#include "Src/Game/Net/LobbyNotifications.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Src/Game/Net/GameLobbyPlayers.h"
#include "library/foundation/CQVariant.h"
#include "library/net/CQSocialLobby.h"
#include "library/net/CQSocialMessage.h"
#include "library/net/TGameSettings.h"

namespace
{
TLobbyUIValue NoteText(const CQLobby::TNotification& k, int iWord)
{
    // A null pointer gives a default value instead of an empty text, so that AddNoteArg can tell a
    // missing text from an empty one.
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

// The result points into the game's own settings bytes and is not a copy, so it must not be kept
// longer than the record keeps them. A block longer than TGameSettings is accepted and its tail
// ignored.
const TGameSettings* CLobbyNotifications::SettingsOf(const CQLobby::TGameInfo& kGame)
{
    if (!kGame.m_pSettings || kGame.m_uSettingsLength < sizeof(TGameSettings))
        return nullptr;
    return reinterpret_cast<const TGameSettings*>(kGame.m_pSettings);
}

const char* CLobbyNotifications::GameTypeName(uint32_t uType)
{
    // The position in the table is the type number: 1 gives "pvp" and 2 gives "pvpat". The bound
    // of 7 below has to follow the table's length.
    static const char* const s_apszNames[] = {"practice", "pvp", "pvpat", "speciallocation",
                                              "mission", "invitation", "none"};
    return uType < 7 ? s_apszNames[uType] : "unknown";
}

// A game is known by the address of its record. The first request stores a new handle and later
// ones find it again by a linear search, so the handle stays the same until ForgetGame drops the
// entry.
uint64_t CLobbyNotifications::HandleOf(const CQLobby::TGameInfo* pGame)
{
    if (!pGame)
        return 0;
    for (const auto& k : m_vecHandles)
        if (k.first == pGame)
            return k.second;
    // The counter moves on only after its value has been stored: the first game gets 1 and leaves
    // 2 for the next. Starting at 1 keeps 0 free to mean no game, and forgotten handles are not
    // given out again.
    m_vecHandles.emplace_back(pGame, m_uNextHandle);
    return m_uNextHandle++;
}

// Codes without a case, among them 0 and the join filter's 1029, leave the name null and send
// nothing.
void PostJoinRefusalEvent(int32_t iResult)
{
    const char* pszEvent = nullptr;
    switch (iResult) {
    case 1: pszEvent = "GL_WRONGPASSWORD"; break;
    case 2: pszEvent = "GL_GAMEFULL"; break;
    case 6: pszEvent = "GL_INCORRECTVERSION"; break;
    case 7: pszEvent = "GL_GAMEISINPROGRESS"; break;
    case 8: pszEvent = "GL_INVITEONLYGAME"; break;
    case 18: pszEvent = "GL_CANNOTESTABLISHCONNECTION"; break;
    default: break;
    }
    if (pszEvent)
        ILobbyUIEvents::Send(pszEvent);
}

// Once an entry is gone, a new record at the same address gets a fresh handle instead of the old
// game's.
void CLobbyNotifications::ForgetGame(const CQLobby::TGameInfo* pGame)
{
    for (auto it = m_vecHandles.begin(); it != m_vecHandles.end(); ++it)
        if (it->first == pGame) {
            // Erasing invalidates the iterator, so the loop must end here. HandleOf stores one
            // entry for a record, so there is no second one to look for.
            m_vecHandles.erase(it);
            return;
        }
}

// The stored pointer is only compared with the listed ones and not followed, so an entry whose
// record has left the list gives null instead of a dangling pointer.
const CQLobby::TGameInfo* CLobbyNotifications::GameOfHandle(uint64_t uHandle)
{
    for (const auto& k : m_vecHandles) {
        if (k.second != uHandle)
            continue;
        // Only while the record is still in the lobby's list.
        for (uint32_t i = 0; i < m_kFrontEnd.GetGameCount(); ++i)
            if (m_kFrontEnd.GetListedGame(i) == k.first)
                return k.first;
        // Handles are unique, so once the matching entry proves unlisted the rest need no search.
        return nullptr;
    }
    return nullptr;
}

// Counts the listed games of types 1 and 2 into a fixed array, then copies it into nested tables.
// Every counter is present in the result, also those that are zero.
TLobbyUITable CLobbyNotifications::AutomatchStatistics()
{
    int aiCounts[3][2][2] = {};
    for (uint32_t i = 0; i < m_kFrontEnd.GetGameCount(); ++i) {
        const CQLobby::TGameInfo* pGame = m_kFrontEnd.GetListedGame(i);
        // Null settings also cover a null game, which is why pGame can be used further down
        // without a test of its own.
        const TGameSettings* pSettings = pGame ? SettingsOf(*pGame) : nullptr;
        if (!pSettings || (pSettings->m_uType != 1 && pSettings->m_uType != 2))
            continue;
        const int iPerSide = pSettings->m_ucPlayersPerSide;
        // Keeps the first array index within 0 to 2; a game with four players per side is not
        // counted.
        if (iPerSide < 1 || iPerSide > 3)
            continue;
        // A type 2 game with one player per side is counted with kind 0, together with type 1.
        const int iKind = pSettings->m_uType == 1 || iPerSide == 1 ? 0 : 1;
        const bool bInvite = (pSettings->m_uFlags & TGameSettings::FLAG_INVITE_ONLY) != 0;
        // An open type 1 game counts as one; type 2 and invite-only games count their present
        // players. An open type 2 game of three per side holding 4 players adds 4 to
        // aiCounts[2][1][0], which the interface reads at [3][2][1].
        const int iAdd = pSettings->m_uType == 2 || bInvite ? pGame->m_ucPlayers : 1;
        aiCounts[iPerSide - 1][iKind][bInvite ? 1 : 0] += iAdd;
    }
    TLobbyUITable kPlayers;
    // The array counts from 0 and the tables from 1, hence the + 1 at each of the three levels.
    for (int s = 0; s < 3; ++s) {
        TLobbyUITable kSide;
        for (int k = 0; k < 2; ++k) {
            TLobbyUITable kKind;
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
    // The name may fill its array without a terminator, so the length is bounded by the array's
    // size.
    if (pSettings)
        strZone.assign(pSettings->m_szName, strnlen(pSettings->m_szName, sizeof pSettings->m_szName));
    // Without settings the title is built for type -1 and an empty zone, the type text is
    // "unknown" and both flags read as false.
    const int32_t iType = pSettings ? static_cast<int32_t>(pSettings->m_uType) : -1;
    TLobbyUITable k;
    // GAMEREMOVED sends the handle in the same text form, so the interface can match the two
    // events.
    k.Set("id", TLobbyUIValue::Text(std::to_string(uHandle)));
    k.Set("name", TLobbyUIValue::Text(BuildGameTitle(m_kSources, iType, strZone.c_str(), kGame.m_strName.GetText())));
    k.Set("ping", TLobbyUIValue::Number(kGame.m_uPing));
    k.Set("players", TLobbyUIValue::Number(kGame.m_ucPlayers));
    k.Set("maxPlayers", TLobbyUIValue::Number(kGame.m_ucMaxPlayers));
    k.Set("version", TLobbyUIValue::Text(std::to_string(kGame.m_uVersion)));
    k.Set("zone", TLobbyUIValue::Text(strZone));
    k.Set("type", TLobbyUIValue::Text(pSettings ? GameTypeName(pSettings->m_uType) : "unknown"));
    const uint32_t uFlags = pSettings ? pSettings->m_uFlags : 0;
    k.Set("playing", TLobbyUIValue::Bool((uFlags & TGameSettings::FLAG_IN_PROGRESS) != 0));
    k.Set("private", TLobbyUIValue::Bool((uFlags & TGameSettings::FLAG_INVITE_ONLY) != 0));
    return k;
}

// Keeps the interface's list in step with the lobby's. GAME_ANNOUNCED in the record remembers
// whether the game has been queued for announcement, so that a change can be turned into an
// addition, an update or a removal according to what was announced before and what is visible now.
void CLobbyNotifications::OnGameList(uint32_t uCode, CQLobby::TGameInfo* pGame)
{
    const int32_t iType = m_kFrontEnd.CurrentGameType();
    // While an automatch type is being set up, a list change sends only fresh counters. This comes
    // before the null test because the counters are taken from the whole list and not from pGame.
    if (iType == 1 || iType == 2) {
        ILobbyUIEvents::Send("AUTOFINDGAME_STATS_CHANGED", {{"argPlayers", TLobbyUIValue::Table(AutomatchStatistics())}});
        return;
    }
    if (!pGame)
        return;
    const TGameSettings* pSettings = SettingsOf(*pGame);
    const bool bVisible = pSettings && (pSettings->m_uFlags & TGameSettings::FLAG_VISIBLE);
    // Read before any branch alters the flags, so it tells the state before this notification.
    const bool bAnnounced = (pGame->m_uOwnerFlags & GAME_ANNOUNCED) != 0;
    auto Removed = [&]() {
        pGame->m_uOwnerFlags &= ~GAME_ANNOUNCED;
        ILobbyUIEvents::Send("GAMEREMOVED", {{"argGameID", TLobbyUIValue::Text(std::to_string(HandleOf(pGame)))}});
    };
    if (uCode == CQLobby::NOTIFY_GAME_ADDED) {
        pGame->m_uOwnerFlags |= GAME_LISTED;
        if (bVisible) {
            // The flag is set when the command is queued, not when GAMEADDED goes out. A change
            // that arrives in between is therefore queued as an update and not as a second
            // addition.
            pGame->m_uOwnerFlags |= GAME_ANNOUNCED;
            m_kFrontEnd.QueueBrowse(HandleOf(pGame), pGame->m_uTransportId, true);
        } else {
            pGame->m_uOwnerFlags &= ~GAME_ANNOUNCED;
        }
    } else if (uCode == CQLobby::NOTIFY_GAME_CHANGED) {
        // A game that turns invisible is withdrawn if it was announced, and one that turns visible
        // is announced as new. Only a game that was visible and stays so is an update.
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
        // The removal must be sent before ForgetGame: Removed asks HandleOf for the handle, and
        // after the entry is gone it would get a new number the interface has never seen.
        if (bAnnounced)
            Removed();
        ForgetGame(pGame);
    }
}

void CLobbyNotifications::OnBrowseReturned(uint64_t uHandle, uint32_t uTransportId, bool bAdded)
{
    const CQLobby::TGameInfo* pGame = GameOfHandle(uHandle);
    // The game may have left the list or taken another transport id while the command was under
    // way; such a late answer is dropped.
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
    // Success replaces the staging room with an empty one and sends no event from here.
    if (iResult == 0) {
        m_kFrontEnd.NewStagingRoom();
        return;
    }
    if (iResult == CQLobby::LOBBY_PLAYERTIMEOUT) {
        ILobbyUIEvents::Send("GL_GAMEFAILED", {{"argError", TLobbyUIValue::Text("autojoinerr_timedout")}});
    } else {
        PostJoinRefusalEvent(iResult);
    }
    // Every failure gets here, also one whose code has no event. The event is sent first, while
    // the game and the staging room are still in place.
    m_kFrontEnd.LeaveGame();
    m_kFrontEnd.LeaveStagingRoom();
}

// The words are laid out differently for each code: the player is word 5 in a message but word 4
// when joining or leaving, and the channel is word 6, 5 or 7. An index cannot be carried over from
// one case to another.
void CLobbyNotifications::OnChat(const CQLobby::TNotification& k)
{
    TLobbyUIArgs args;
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
        // The byte is inverted: zero sends argNotify as true.
        args.emplace_back("argNotify", TLobbyUIValue::Bool(k.Byte(8, 0) == 0));
        ILobbyUIEvents::Send("CHAT_PLAYERJOINED", args);
        return;
    case 17:
        AddNoteArg(args, "argPlayer", NoteText(k, 4));
        AddNoteArg(args, "argChannel", NoteText(k, 5));
        ILobbyUIEvents::Send("CHAT_PLAYERLEFT", args);
        return;
    case 18:
        // The new nick comes from word 6 and the old one from word 4.
        AddNoteArg(args, "argNewPlayer", NoteText(k, 6));
        AddNoteArg(args, "argOldPlayer", NoteText(k, 4));
        AddNoteArg(args, "argChannel", NoteText(k, 7));
        ILobbyUIEvents::Send("CHAT_PLAYERCHANGEDNICK", args);
        return;
    case 19: {
        const char* pszChannel = k.Pointer<const char>(4);
        const char* pszCommand = m_kFrontEnd.CommandChannelName();
        // Entering the command channel is the front-end's own business, so it is told directly and
        // the chat gets no CHAT_CHANNEL_ENTERED. Without a command channel the name is null and
        // the channel is handled as an ordinary one.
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

// Handles an invitation (41) and the answer to one (42). Word 5 is the error in both, with zero
// for success.
void CLobbyNotifications::OnInvitation(const CQLobby::TNotification& k)
{
    const int32_t iError = static_cast<int32_t>(k.Word(5));
    TLobbyUIArgs args;
    AddNoteArg(args, "argPlayer", NoteText(k, 4));
    if (k.Code() == 42) {
        if (iError)
            args.emplace_back("argErr", TLobbyUIValue::Text(SocialLobbyResultName(iError)));
        ILobbyUIEvents::Send("GAMEINVITATION_ACCEPTED", args);
        return;
    }
    if (iError == 0) {
        // The invitation is shown only to a player with no game, staging room or search running
        // and at most one invitation counted. With a count of 2 it is already refused.
        const bool bIdle = !m_kFrontEnd.IsInGame() && !m_kFrontEnd.HasCurrentGame() && !m_kFrontEnd.HasStagingRoom() &&
                           !m_kFrontEnd.IsSearching() && m_kFrontEnd.GetGameInvitationCount() <= 1;
        if (!bIdle) {
            const char* pszInviter = k.Pointer<const char>(4);
            // A busy player sees nothing; the inviter gets answer 15 at once. A missing name is
            // passed as an empty text because the call takes a plain C string.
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
    // A failed invitation in search mode 2 also ends the lobby's game, after the interface has
    // been told.
    if (m_kFrontEnd.GetSearchMode() == 2)
        m_kFrontEnd.LeaveGame();
}

std::string CLobbyNotifications::Localised(const char* pszKey) const
{
    // Without a text source the result is an empty string, not the key.
    return m_kSources.m_fnText ? m_kSources.m_fnText(pszKey) : std::string();
}

namespace
{
// States without a text, such as 0, 4 or 5, give null, which OnOnline takes as nothing to show.
const char* LoginStateName(uint32_t uState)
{
    switch (uState) {
    case 2: return "ol_isc_availabilitycheck";
    case 3: return "ol_isc_connecting";
    case 6: return "ol_isc_checkingforpatch";
    case 7: return "ol_isc_joingtitleroom";
    case 8: return "ol_isc_gettingplayerinfo";
    case 9: return "ol_isc_elis_presenceconnect";
    case 10: return "ol_isc_loadingprofile";
    case 11: return "ol_isc_competeconnect";
    case 12: return "ol_isc_done";
    default: return nullptr;
    }
}

// Names and values of a record as a table of texts.
TLobbyUITable RecordTable(const char* const* ppszNames, const CQVariant* const* ppValues, uint32_t uCount)
{
    TLobbyUITable k;
    if (!ppszNames || !ppValues)
        return k;
    // A pair lacking its name or its value is skipped, so the table can hold fewer entries than
    // uCount.
    for (uint32_t i = 0; i < uCount; ++i)
        if (ppszNames[i] && ppValues[i])
            k.Set(ppszNames[i], TLobbyUIValue::Text(ppValues[i]->GetString().GetText()));
    return k;
}
}  // namespace

// These notifications carry their arguments from word 10 on. During a game, the disconnect and
// log-in states become lines of the in-game chat instead of interface events.
void CLobbyNotifications::OnOnline(const CQLobby::TNotification& k)
{
    const bool bInGame = m_kFrontEnd.IsInGame();
    switch (k.Code()) {
    case 54: {
        const char* pszReason = k.Pointer<const char>(10);
        if (bInGame) {
            // A missing reason becomes an empty text here, while the event below leaves argReason
            // out.
            m_kFrontEnd.AddInGameChat(DisconnectText(m_kSources, pszReason ? pszReason : ""));
            return;
        }
        TLobbyUIArgs args;
        AddNoteArg(args, "argReason", NoteText(k, 10));
        ILobbyUIEvents::Send("OL_DISCONNECTED", args);
        return;
    }
    case 55:
        ILobbyUIEvents::Send("OL_QRERROR",
                             {{"argError", TLobbyUIValue::Text(OnlineResultName(static_cast<int32_t>(k.Word(10))))}});
        return;
    case 56:
        ILobbyUIEvents::Send("OL_PATCHING_PROGRESS", {{"argBytes", TLobbyUIValue::Number(k.Word(10))},
                                                      {"argTotalBytes", TLobbyUIValue::Number(k.Word(11))}});
        return;
    case 57: {
        // The texts are the lobby's: copied before it goes.
        const int32_t iResult = static_cast<int32_t>(k.Word(10));
        TLobbyUIArgs args;
        // The event carries either the error or the patch file, depending on the result.
        if (iResult != 0)
            args.emplace_back("argError", TLobbyUIValue::Text(OnlineResultName(iResult)));
        else
            AddNoteArg(args, "argPatchFile", NoteText(k, 11));
        m_kFrontEnd.ShutDownLobby();
        ILobbyUIEvents::Send("OL_PATCHING_COMPLETED", args);
        return;
    }
    case 58: {
        const char* pszState = LoginStateName(k.Word(10));
        if (!pszState)
            return;
        if (bInGame)
            m_kFrontEnd.AddInGameChat(Localised(pszState));
        else
            ILobbyUIEvents::Send("OL_LOGIN_STATE_CHANGED", {{"argState", TLobbyUIValue::Text(pszState)}});
        return;
    }
    case 59: OnLoginFinished(static_cast<int32_t>(k.Word(10))); return;
    default: return;
    }
}

// A failed log-in ends the lobby; a successful one is logged and then used to set up the profile
// name, presence and logo. The result is a plain number, so it can still be used after the lobby
// has been shut down.
void CLobbyNotifications::OnLoginFinished(int32_t iResult)
{
    TLobbyUIArgs args;
    if (iResult != 0) {
        args.emplace_back("argErr", TLobbyUIValue::Text(OnlineResultName(iResult)));
        // Only result 1023 adds the patch address to the event.
        if (iResult == 1023)
            args.emplace_back("argURL", TLobbyUIValue::Text(m_kFrontEnd.PatchAddress()));
        m_kFrontEnd.ShutDownLobby();
    } else {
        const std::string strName = m_kFrontEnd.LobbyPlayerName();
        std::string strExternal, strInternal;
        m_kFrontEnd.LocalAddresses(strExternal, strInternal);
        // The record is one line with fields parted by bars: name, external address, internal
        // address, then the version with a "v" before it.
        m_kFrontEnd.LogOnlineEvent("login", strName + "|" + strExternal + "|" + strInternal + "|v" +
                                                m_kFrontEnd.VersionText());
        m_kFrontEnd.SetProfileName(strName);
        m_kFrontEnd.RefreshPresence();
        m_kFrontEnd.PublishPlayerLogo();
    }
    // During a game only a failure is shown, as a chat line; success passes without a message and
    // OL_LOGIN_FINISHED is sent in neither case.
    if (m_kFrontEnd.IsInGame()) {
        if (iResult != 0)
            m_kFrontEnd.AddInGameChat(Localised(OnlineResultName(iResult)));
        return;
    }
    ILobbyUIEvents::Send("OL_LOGIN_FINISHED", args);
}

void CLobbyNotifications::OnAutomatch(const CQLobby::TNotification& k)
{
    switch (k.Code()) {
    case 31: {
        // This goes by the pending game's type, whereas the player list of code 33 goes by the
        // current game's type.
        const int32_t iType = m_kFrontEnd.PendingGameType();
        if (iType == 1 || iType == 2) {
            // Other machines than the host expect two full sides: 3 playing slots make 6 players.
            if (!m_kFrontEnd.IsHost())
                m_kFrontEnd.SetExpectedPlayers(2 * m_kFrontEnd.PlayingSlotCount());
            m_kFrontEnd.MarkPendingAutomatch();
            ILobbyUIEvents::Send("AUTOFINDGAME_INPROGRESS");
            if (iType == 2)
                m_kFrontEnd.PostStagingSides();
            // The counters are sent only if the search really started; GL_HIDEPLAYERSVIEW below is
            // sent for other game types too.
            if (m_kFrontEnd.StartFindingGames())
                ILobbyUIEvents::Send("AUTOFINDGAME_STATS_CHANGED",
                                     {{"argPlayers", TLobbyUIValue::Table(AutomatchStatistics())}});
        }
        ILobbyUIEvents::Send("GL_HIDEPLAYERSVIEW");
        return;
    }
    case 32: {
        // The status is shown even when there are no settings and the rest of the case is skipped.
        ILobbyUIEvents::Send("GL_SHOWSTATUS", {{"argStatus", TLobbyUIValue::Text("StartGame_WaitForJoin")}});
        if (!m_kFrontEnd.HasGameSettings())
            return;
        char acText[64];
        // The call inside the arguments is what starts the wait; its tick is merely printed.
        // Taking out this debug line would also take out the wait.
        std::snprintf(acText, sizeof acText, "AutomatchStartWaitingForPlayers, true (%d)\r\n",
                      static_cast<int>(m_kFrontEnd.StartWaitingForPlayers()));
        m_kFrontEnd.DebugOutput(acText);
        ILobbyUIEvents::Send("AUTOFINDGAME_GAMEFOUND");
        return;
    }
    case 33: {
        if (m_kFrontEnd.CurrentGameType() != 1)
            return;
        // Nicks and sides are parallel arrays of uCount entries. An entry without a nick is
        // skipped in both loops, so the others keep their own side.
        const char* const* ppszNicks = k.Pointer<const char* const>(4);
        const uint8_t* pucSides = k.Pointer<const uint8_t>(5);
        const uint32_t uCount = k.Word(6);
        if (!ppszNicks || !pucSides)
            return;
        TLobbyUITable kPlayers;
        for (uint32_t i = 0; i < uCount; ++i)
            if (ppszNicks[i])
                kPlayers.Set(ppszNicks[i], TLobbyUIValue::Number(pucSides[i]));
        ILobbyUIEvents::Send("AUTOFINDGAME_PLAYERSCHANGED", {{"argPlayers", TLobbyUIValue::Table(kPlayers)}});
        // A second pass, so that the logo notices follow the event that names the players.
        for (uint32_t i = 0; i < uCount; ++i)
            if (ppszNicks[i])
                m_kFrontEnd.NoticeLogo(ppszNicks[i]);
        return;
    }
    case 34: {
        TLobbyUITable kPlayers;
        for (int n = 1; n <= 3; ++n) {
            TLobbyUITable kPair;
            // The six numbers lie in two runs, words 4 to 6 and 7 to 9. For n = 1 the pair is
            // words 4 and 7, for n = 3 words 6 and 9.
            kPair.Set(1, TLobbyUIValue::Number(static_cast<int32_t>(k.Word(3 + n))));
            kPair.Set(2, TLobbyUIValue::Number(static_cast<int32_t>(k.Word(6 + n))));
            kPlayers.Set(n, TLobbyUIValue::Table(kPair));
        }
        ILobbyUIEvents::Send("AUTOFINDGAME_SEARCHINGPLAYERS_CHANGED",
                             {{"argPlayers", TLobbyUIValue::Table(kPlayers)}});
        return;
    }
    default: return;
    }
}

void CLobbyNotifications::OnPlayerKeys(const CQLobby::TNotification& k)
{
    // A nonzero word 4 means the keys were not obtained, and nothing is sent.
    if (k.Word(4) != 0)
        return;
    const char* pszNick = k.Pointer<const char>(5);
    const uint32_t uCount = k.Word(6);
    const char* const* ppszKeys = k.Pointer<const char* const>(7);
    const char* const* ppszValues = k.Pointer<const char* const>(8);
    if (!ppszKeys || !ppszValues)
        return;
    // A logo arriving as the only key goes to the staging room and sends no PLAYER_GLOBALKEYS.
    // Among several keys it is put into the table like the others.
    if (uCount == 1 && ppszKeys[0] && std::strcmp(ppszKeys[0], "player_logo") == 0) {
        if (!m_kFrontEnd.HasStagingRoom() || !pszNick || !ppszValues[0])
            return;
        CQVarObjectPtr spLogo =
            ParsePlayerLogoKey(ppszValues[0], [this](const char* psz) { m_kFrontEnd.DebugOutput(psz); });
        // A value that gives no logo leaves the stored one as it was.
        if (!spLogo)
            return;
        // The logo is stored before the notice, so it is already in place when NoticeLogo is
        // called.
        m_kFrontEnd.StoreLogo(pszNick, spLogo);
        m_kFrontEnd.NoticeLogo(pszNick);
        return;
    }
    TLobbyUITable kTable;
    for (uint32_t i = 0; i < uCount; ++i)
        if (ppszKeys[i] && ppszValues[i])
            kTable.Set(ppszKeys[i], TLobbyUIValue::Text(ppszValues[i]));
    TLobbyUIArgs args;
    AddNoteArg(args, "argPlayer", NoteText(k, 5));
    args.emplace_back("argTable", TLobbyUIValue::Table(kTable));
    ILobbyUIEvents::Send("PLAYER_GLOBALKEYS", args);
}

// Code 36 is a change of a buddy's status, worked out from the location URL; 37 to 40 are sent on
// nearly as they come.
void CLobbyNotifications::OnBuddy(const CQLobby::TNotification& k)
{
    TLobbyUIArgs args;
    args.emplace_back("argID", TLobbyUIValue::Text(std::to_string(k.Word(6))));
    const uint32_t uCode = k.Code();
    if (uCode != 36) {
        AddNoteArg(args, "argPlayer", NoteText(k, 4));
        AddNoteArg(args, "argWSPlayer", NoteText(k, 5));
        // Word 7 is the reason for 37 and the message for 39; for 36 it is the status number, read
        // further down.
        if (uCode == 37)
            AddNoteArg(args, "argReason", NoteText(k, 7));
        if (uCode == 39)
            AddNoteArg(args, "argMsg", NoteText(k, 7));
        static const char* const s_apszEvents[] = {"BUDDYLIST_REQUEST", "BUDDYLIST_AUTH", "BUDDYLIST_MESSAGE",
                                                   "BUDDYLIST_REVOKE"};
        // Code 37 is entry 0 and 40 entry 3. The index stays in range because OnLobbyNotification
        // passes only codes 36 to 40 here.
        ILobbyUIEvents::Send(s_apszEvents[uCode - 37], args);
        return;
    }
    const int32_t iStatus = static_cast<int32_t>(k.Word(7));
    const char* pszLocation = k.Pointer<const char>(8);
    TLobbyURL kURL;
    // The location's details are used only if it parses as a URL and has exactly this scheme; the
    // comparison minds upper and lower case.
    const bool bOwn = pszLocation && ReadLobbyURL(pszLocation, &kURL) && std::strcmp(kURL.m_strScheme.GetText(), "Quandor") == 0;
    std::string strType = "unknown", strZone = "#";
    long lPlayers = 0, lMaxPlayers = 0, lGameId = 0;
    bool bGameId = false;
    if (bOwn)
        for (const auto& kPair : kURL.m_vecPairs) {
            // Pairs may come in any order and a repeated key takes the last value. A key that is
            // absent leaves the defaults above, and a number that cannot be read becomes 0.
            const char* pszKey = kPair.first.GetText();
            const char* pszValue = kPair.second.GetText();
            if (std::strcmp(pszKey, "gametype") == 0)
                strType = pszValue;
            else if (std::strcmp(pszKey, "players") == 0)
                lPlayers = std::atol(pszValue);
            else if (std::strcmp(pszKey, "maxplayers") == 0)
                lMaxPlayers = std::atol(pszValue);
            else if (std::strcmp(pszKey, "zone") == 0)
                strZone = pszValue;
            else if (std::strcmp(pszKey, "gameid") == 0) {
                lGameId = std::atol(pszValue);
                bGameId = true;
            }
        }
    // This plain online or offline text stands unless the location is our own and the status is 2
    // or more.
    const char* pszStatusKey = iStatus != 0 ? "buddylist_status_online" : "buddylist_status_offline";
    std::vector<std::string> vecParams;
    bool bShowGameId = false;
    if (bOwn) {
        const std::string strTypeText = Localised(("buddylist_gt_" + strType).c_str());
        if (iStatus == 2) {
            pszStatusKey = "buddylist_status_playing_full";
            vecParams = {strTypeText, strZone};
        } else if (iStatus == 3) {
            // With 3 of 6 players the text gets the type, "3" and "6", and the game id if the URL
            // had one. With 6 of 6 it is the full text with the type alone and no id. Absent
            // counts, 0 and 0, also read as full.
            if (lPlayers >= lMaxPlayers) {
                pszStatusKey = "buddylist_status_stagingfull";
                vecParams = {strTypeText};
            } else {
                pszStatusKey = "buddylist_status_staging";
                vecParams = {strTypeText, std::to_string(lPlayers), std::to_string(lMaxPlayers)};
                bShowGameId = bGameId;
            }
        } else if (iStatus >= 4) {
            pszStatusKey = "buddylist_status_playing";
        }
    }
    args.emplace_back("argStatus", TLobbyUIValue::Number(iStatus));
    args.emplace_back("argGameType", TLobbyUIValue::Text(strType));
    if (bShowGameId)
        args.emplace_back("argGameID", TLobbyUIValue::Text(std::to_string(lGameId)));
    AddNoteArg(args, "argPlayer", NoteText(k, 4));
    if (bOwn)
        AddNoteArg(args, "argWSPlayer", NoteText(k, 5));
    args.emplace_back("argStatusString", TLobbyUIValue::Text(pszStatusKey));
    if (!vecParams.empty()) {
        TLobbyUITable kParams;
        // The parameters are numbered from 1, in the order the status text expects them to be
        // listed above.
        for (size_t i = 0; i < vecParams.size(); ++i)
            kParams.Set(static_cast<int>(i + 1), TLobbyUIValue::Text(vecParams[i]));
        args.emplace_back("argStatusStringParams", TLobbyUIValue::Table(kParams));
    }
    ILobbyUIEvents::Send("BUDDYLIST_STATUS_CHANGED", args);
}

// Word 4 is the result, zero for success. Codes 43, 46 and 47 drop a failure silently, while 44
// and 45 pass it on to the front-end.
void CLobbyNotifications::OnRecords(const CQLobby::TNotification& k)
{
    const bool bOk = k.Word(4) == 0;
    switch (k.Code()) {
    case 43:
        if (bOk)
            m_kFrontEnd.LoadPlayerProfile(k.Pointer<const void>(5), k.Word(6), k.Pointer<const char>(7));
        return;
    case 44:
        // Only a host with a staging room is told of the session's result.
        if (m_kFrontEnd.IsHost() && m_kFrontEnd.HasStagingRoom())
            m_kFrontEnd.OnCompetitionSession(bOk);
        return;
    case 45: m_kFrontEnd.OnReportIntention(bOk, k.Pointer<const void>(5), k.Word(6)); return;
    case 46:
        if (bOk)
            ILobbyUIEvents::Send("GAME_STATS",
                                 {{"argStats", TLobbyUIValue::Table(RecordTable(
                                                   k.Pointer<const char* const>(5),
                                                   k.Pointer<const CQVariant* const>(6), k.Word(7)))}});
        return;
    case 47: {
        if (!bOk)
            return;
        const uint64_t* puEntries = k.Pointer<const uint64_t>(5);
        const uint32_t uEntries = k.Word(6);
        TLobbyUITable kPlayers;
        // A null array ends the loop at once, and PLAYER_STATS is still sent with an empty table.
        for (uint32_t i = 0; puEntries && i < uEntries; ++i) {
            // Each entry is four 64-bit words: the nick, the array of names, the array of values
            // and their count. Entry 2 thus starts at word 8 of the array.
            const uint64_t* pu = puEntries + 4 * i;
            const char* pszNick = reinterpret_cast<const char*>(static_cast<uintptr_t>(pu[0]));
            if (!pszNick)
                continue;
            kPlayers.Set(pszNick,
                         TLobbyUIValue::Table(RecordTable(
                             reinterpret_cast<const char* const*>(static_cast<uintptr_t>(pu[1])),
                             reinterpret_cast<const CQVariant* const*>(static_cast<uintptr_t>(pu[2])),
                             static_cast<uint32_t>(pu[3]))));
        }
        ILobbyUIEvents::Send("PLAYER_STATS", {{"argPlayers", TLobbyUIValue::Table(kPlayers)}});
        return;
    }
    default: return;
    }
}

void CLobbyNotifications::OnVersion(const CQLobby::TNotification& k)
{
    if (k.Code() == 51) {
        TLobbyUIArgs args;
        AddNoteArg(args, "argPlayer", NoteText(k, 4));
        args.emplace_back("argValid", TLobbyUIValue::Bool(k.Byte(5, 0) != 0));
        ILobbyUIEvents::Send("CHAT_PLAYERVALID", args);
        return;
    }
    // A null player turns code 50 into a question: words 5 and 7 are then pointers to be filled
    // in, each skipped if null, and no event is sent. With a player, word 7 is the checksum
    // itself.
    if (!k.Pointer<const char>(4)) {
        // The lobby asks for our version and game-data checksum.
        if (CQString* pVersion = k.Pointer<CQString>(5))
            *pVersion = m_kFrontEnd.VersionText().c_str();
        if (int32_t* piChecksum = k.Pointer<int32_t>(7))
            *piChecksum = static_cast<int32_t>(m_kFrontEnd.GameDataChecksum());
        return;
    }
    TLobbyUIArgs args;
    AddNoteArg(args, "argPlayer", NoteText(k, 4));
    AddNoteArg(args, "argVersion", NoteText(k, 6));
    args.emplace_back("argChecksum", TLobbyUIValue::Number(static_cast<int32_t>(k.Word(7))));
    ILobbyUIEvents::Send("PLAYERVERSION", args);
}

// Game list codes have their record in word 1 and the join result is in word 3; the codes below
// have theirs from word 4 or 10 on. Codes without a case are ignored.
void CLobbyNotifications::OnLobbyNotification(const CQLobby::TNotification& k)
{
    const uint32_t uCode = k.Code();
    switch (uCode) {
    case CQLobby::NOTIFY_GAME_ADDED:
    case CQLobby::NOTIFY_GAME_CHANGED:
    case CQLobby::NOTIFY_GAME_REMOVED:
        OnGameList(uCode, k.Pointer<CQLobby::TGameInfo>(1));
        return;
    case CQLobby::NOTIFY_JOIN_RESULT: OnJoinResult(static_cast<int32_t>(k.Word(3))); return;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19: OnChat(k); return;
    case 30:
        // Zero is no error and is not reported.
        if (k.Word(4) != 0)
            m_kFrontEnd.ReportError(static_cast<int32_t>(k.Word(4)), false);
        return;
    case 31:
    case 32:
    case 33:
    case 34: OnAutomatch(k); return;
    case 35: OnPlayerKeys(k); return;
    case 36:
    case 37:
    case 38:
    case 39:
    case 40: OnBuddy(k); return;
    case 41:
    case 42: OnInvitation(k); return;
    case 43:
    case 44:
    case 45:
    case 46:
    case 47: OnRecords(k); return;
    case 50:
    case 51: OnVersion(k); return;
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59: OnOnline(k); return;
    case 49: {
        const int32_t iResult = static_cast<int32_t>(k.Word(4));
        // Results 17 and 18 have texts of their own here; others use the social lobby's name for
        // the result. PostJoinRefusalEvent gives 18 a different event, as that one answers a join
        // result.
        const char* pszError = iResult == 17   ? "autojoinerr_noplayers"
                               : iResult == 18 ? "autojoinerr_cannotestablishconnection"
                                               : SocialLobbyResultName(iResult);
        ILobbyUIEvents::Send("GL_GAMEFAILED", {{"argError", TLobbyUIValue::Text(pszError)}});
        return;
    }
    default: return;
    }
}
