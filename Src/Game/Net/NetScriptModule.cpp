// The interface's script table net: lobbies, the game list, hosting and
// joining, the staging room, chat, buddies and records, each a thin call of
// the front-end's lobby, staging room or command channel. Without their
// precondition the functions do nothing (false for the boolean queries).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Game/Net/LANLobby.h"
#include "Src/Game/Net/NetFrontEnd.h"
#include "library/net/CQSocialMessage.h"
#include "library/net/TGameSettings.h"
#include "library/script/TScriptReg.h"

namespace
{
// Gives the interface's Lua scripts their net functions, which a static initialiser at the end
// registers from one table. The functions read their arguments leniently, look up the current
// front-end, lobby or staging room afresh, forward the call and return the number of results
// pushed, where 0 leaves the script with no value. Room edits go through NetRoom, which first
// syncs the room with the lobby's game. Hosting a game and StartGame instead put a colon-separated
// text on the command channel. Calls that would need the online service answer with the name of
// one of these result codes.
enum : int32_t
{
    NET_OL_SERVICE_NOT_AVAILABLE = 1001,
    NET_OL_NO_PASSWORD = 1004,
    NET_OL_BAD_NICK = 1006,
    NET_OL_NO_EMAIL = 1007,
    NET_OL_NICK_EXISTS = 1014,
    NET_OL_DOWNLOAD_FAILED = 1025,
};

CNetFrontEnd* NetFront()
{
    return CNetFrontEnd::GetCurrent();
}

// Do not keep the pointer across WaitIdle, Poll or ForgetLobby: a poll may delete the lobby, so
// callers fetch it again.
CQSocialLobby* NetLobby()
{
    CNetFrontEnd* f = NetFront();
    return f ? f->GetLobby() : nullptr;
}

// The room with its view of the current game brought up to date.
CStagingRoom* NetRoom()
{
    CNetFrontEnd* f = NetFront();
    if (!f || !f->GetRoom())
        return nullptr;
    // Synced at each fetch, so the edit that follows judges by the game's present type and player
    // maximum.
    f->SyncRoomGame();
    return f->GetRoom();
}

// Lua's to-string conversion; false for an absent or unconvertible value.
bool NetArgText(lua_State* L, int i, std::string& rOut)
{
    // Numbers pass this test too, and lua_tolstring turns them into text in place on the stack. On
    // false rOut keeps its old content.
    if (!lua_isstring(L, i))
        return false;
    size_t n = 0;
    const char* p = lua_tolstring(L, i, &n);
    rOut.assign(p, n);
    return true;
}

// An absent argument becomes an empty text, which keeps its place in the joined command texts.
std::string NetArgTextOr(lua_State* L, int i)
{
    std::string s;
    NetArgText(L, i, s);
    return s;
}

// Numeric strings count as numbers and fractions are cut toward zero: "7" gives 7 and 2.9 gives 2.
// Whatever cannot be represented gives 0, so callers cannot tell it from a real 0.
int32_t NetArgInt(lua_State* L, int i)
{
    if (!lua_isnumber(L, i))
        return 0;
    const double d = lua_tonumber(L, i);
    // Written as a negated range test so that NaN fails it too; casting a double outside the range
    // of int32_t would be undefined.
    if (!(d > -2147483648.0 && d < 2147483648.0))
        return 0;
    return static_cast<int32_t>(d);
}

// Lua's own truth rule: nil, false and an absent argument are false, while 0 and an empty string
// are true.
bool NetArgBool(lua_State* L, int i)
{
    return lua_toboolean(L, i) != 0;
}

// Lua copies the text, so a temporary's c_str() may be passed. The returned 1 is the result count
// the caller hands back to Lua.
int NetPushText(lua_State* L, const char* pszText)
{
    lua_pushstring(L, pszText);
    return 1;
}

int NetPushResult(lua_State* L, int32_t iResult)
{
    return NetPushText(L, OnlineResultName(iResult));
}

int NetPushBool(lua_State* L, bool b)
{
    lua_pushboolean(L, b ? 1 : 0);
    return 1;
}

// Tells whether a typed text would parse as one of the lobby's social messages; several chat
// functions drop such a text so that it cannot be taken for one.
bool NetIsSocialText(const std::string& s)
{
    TSocialMessage k;
    const bool b = ParseSocialChannelMessage(s.c_str(), &k);
    // Released whether or not the parse succeeded, as only the answer is wanted.
    FreeSocialChannelMessage(&k);
    return b;
}

// Takes the key of a status text and the name of the button shown with it, for example
// "StartGame_WaitForJoin" with "cancel".
void NetShowStatus(const char* pszStatus, const char* pszButton)
{
    ILobbyUIEvents::Send("GL_SHOWSTATUS",
                         {{"argStatus", TLobbyUIValue::Text(pszStatus)}, {"argButton", TLobbyUIValue::Text(pszButton)}});
}

//----------------------------------------------------------------------------
// Lobby life and online account

// The online service is not there yet: every online lobby is refused.
int NetCreateOLLobby(lua_State* L)
{
    return NetPushResult(L, NET_OL_SERVICE_NOT_AVAILABLE);
}

// Keeps an open LAN lobby or makes a new one, then adopts it, starts the LAN chat under the
// profile's name and makes a command channel. A second call with the lobby open creates no second
// lobby but runs the later steps again.
int NetCreateLANLobby(lua_State*)
{
    CNetFrontEnd* f = NetFront();
    if (!f)
        return 0;
    INetFrontEndHost& h = f->Host();
    const CQString strName = h.ProfileName();
    CLANLobby* pLAN = f->GetLANLobby();
    if (!pLAN) {
        // The new lobby shuts down and deletes the old one.
        f->AdoptLobby(nullptr, 0);
        pLAN = h.NewLANLobby();
        if (!pLAN)
            return 0;
        pLAN->SetPlayerName(strName.GetText());
    }
    // The configured port wins over the default; it is the game port, and the chat port is derived
    // from it.
    const uint16_t uPort = f->ReadPort("net_lan_game_port", CNetFrontEnd::DEFAULT_LAN_GAME_PORT);
    f->AdoptLobby(pLAN, uPort);
    h.LobbyAdopted();
    // The chat listens one port above the game, so the default 26500 gives 26501. The logo goes
    // out only when the chat reports 0, its success.
    if (pLAN->StartLANChat(strName.GetText(), uPort + 1u, 2) == 0)
        f->PublishLogo();
    // Made even when the chat did not start, because hosting refuses to run without a channel.
    f->NewChannel(strName.GetText());
    return 0;
}

// Leaves the game but keeps the lobby, unlike NetDeleteLobby.
int NetExitLobby(lua_State*)
{
    CNetFrontEnd* f = NetFront();
    if (!f || !f->GetLobby())
        return 0;
    // The channel is closed through the front-end, its way to the lobby, before the game is left.
    if (TCommandChannel* pChannel = f->GetChannel())
        pChannel->Close(*f);
    f->GetLobby()->LeaveGame();
    return 0;
}

// Ends the lobby and the channel altogether. The profile is saved first, and this happens even
// when no lobby is open.
int NetDeleteLobby(lua_State*)
{
    CNetFrontEnd* f = NetFront();
    if (!f)
        return 0;
    f->Host().SaveProfile();
    f->ForgetLobby();
    f->DestroyChannel();
    return 0;
}

int NetDeleteOLAccount(lua_State* L)
{
    return NetPushResult(L, NET_OL_SERVICE_NOT_AVAILABLE);
}

// The name, argument 2, is checked although no profile can be made, so the script still learns of
// a bad or taken name. A good name ends in the service-not-available result.
int NetOLCreateProfile(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    std::string strUnique;
    if (!f || !NetArgText(L, 2, strUnique))
        return NetPushResult(L, NET_OL_BAD_NICK);
    bool bExists = false;
    if (!f->Host().ValidateProfileName(strUnique.c_str(), bExists))
        return NetPushResult(L, bExists ? NET_OL_NICK_EXISTS : NET_OL_BAD_NICK);
    return NetPushResult(L, NET_OL_SERVICE_NOT_AVAILABLE);
}

// Only the presence of the e-mail and the password is tested, in that order; their content is not
// used.
int NetOLGetProfiles(lua_State* L)
{
    std::string s;
    if (!NetArgText(L, 1, s))
        return NetPushResult(L, NET_OL_NO_EMAIL);
    if (!NetArgText(L, 2, s))
        return NetPushResult(L, NET_OL_NO_PASSWORD);
    return NetPushResult(L, NET_OL_SERVICE_NOT_AVAILABLE);
}

// Shared by script functions that have nothing to do here. Keeping their names registered spares
// scripts a call to nil.
int NetNothing(lua_State*)
{
    return 0;
}

int NetOLGetPatch(lua_State* L)
{
    return NetPushResult(L, NET_OL_SERVICE_NOT_AVAILABLE);
}

int NetOLCancelPatch(lua_State* L)
{
    // Both answers are failures; having a lobby only decides which one is named.
    return NetPushResult(L, NetLobby() ? NET_OL_SERVICE_NOT_AVAILABLE : NET_OL_DOWNLOAD_FAILED);
}

int NetLobbyGetPlayerName(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    if (!p)
        return 0;
    const CQString s = p->GetPlayerName();
    // An empty name gives the script no value instead of an empty string, so one nil test covers
    // both cases.
    return s.IsEmpty() ? 0 : NetPushText(L, s.GetText());
}

int NetGLIsOnlineLobby(lua_State* L)
{
    return NetPushBool(L, false);
}

int NetGLIsLobbyConnected(lua_State* L)
{
    return NetPushBool(L, NetLobby() != nullptr);
}

//----------------------------------------------------------------------------
// Game list, hosting and joining

int NetCreateGame(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    if (!f || !f->GetLobby() || !f->GetChannel())
        return 0;
    // The race is clamped to 1 to 3: an absent argument reads as 0 and becomes 1, and 7 becomes 3.
    int32_t iRace = NetArgInt(L, 5);
    iRace = iRace < 1 ? 1 : iRace > 3 ? 3 : iRace;
    // Joins eight fields with colons. Argument 2 is not read; the lobby's player name takes its
    // place. With "Duel", anything, "Map", 4, 2, 0, true, 1 and the player Ann the text is
    // "Duel:Ann:Map:4:2:0:1:1".
    const std::string strText = NetArgTextOr(L, 1) + ":" + f->LobbyPlayerName() + ":" + NetArgTextOr(L, 3) + ":" +
                                std::to_string(NetArgInt(L, 4)) + ":" + std::to_string(iRace) + ":" +
                                std::to_string(NetArgInt(L, 6)) + ":" + (NetArgBool(L, 7) ? "1" : "0") + ":" +
                                std::to_string(NetArgInt(L, 8));
    // The command is rearmed before it is queued. The script gets no result from this call.
    f->GetChannel()->Rearm(*f, "CGES");
    f->GetChannel()->Queue(*f, "CGES", strText.c_str());
    return 0;
}

int NetBrowseGames(lua_State*)
{
    CNetFrontEnd* f = NetFront();
    if (!f || !f->GetLobby())
        return 0;
    // Lets a lobby that is still leaving a game finish, and leaves the staging room, before a new
    // search starts.
    f->WaitIdle();
    if (TCommandChannel* pChannel = f->GetChannel())
        pChannel->Rearm(*f, "BGS");
    // Fetched again because the updates inside WaitIdle may have ended the lobby seen above.
    if (CQSocialLobby* p = f->GetLobby()) {
        p->OpenBrowser(0);
        p->FindGames(f->GetGamePort());
    }
    return 0;
}

int NetJoinGame(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    if (!f)
        return 0;
    const std::string strId = NetArgTextOr(L, 1);
    // The handle arrives as text because a double holds whole numbers exactly only up to 2^53.
    // Text that is no number gives 0, which means no game.
    const uint64_t uHandle = std::strtoull(strId.c_str(), nullptr, 10);
    const CQLobby::TGameInfo* pGame = uHandle ? f->Notifications().GameOfHandle(uHandle) : nullptr;
    // Runs the join filter before anything is sent, so a refusal can be reported at once and the
    // staging room left. The game may be null here.
    const int32_t iResult = CNetFrontEnd::JoinFilterCallback(pGame, nullptr);
    if (iResult != 0) {
        PostJoinRefusalEvent(iResult);
        f->LeaveStaging();
        return 0;
    }
    if (CQSocialLobby* p = f->GetLobby()) {
        // Shown before the request, so an event that the request itself raises comes after it.
        NetShowStatus("StartGame_WaitForJoin", "cancel");
        p->RequestJoin(pGame, nullptr);
    }
    return 0;
}

int NetStartGame(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    if (!f || !f->GetLobby() || !f->GetChannel())
        return 0;
    // Two texts joined by a colon; with both arguments absent the command text is just ":".
    const std::string strText = NetArgTextOr(L, 1) + ":" + NetArgTextOr(L, 2);
    f->GetChannel()->Rearm(*f, "SGES");
    f->GetChannel()->Queue(*f, "SGES", strText.c_str());
    return 0;
}

int NetGetMapName(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    const TGameSettings* p = f ? f->CurrentGameSettingsRecord() : nullptr;
    if (!p)
        return 0;
    // The name is a fixed array that may be filled to the end without a terminator, so its length
    // is bounded by the array's size.
    lua_pushstring(L, std::string(p->m_szName, strnlen(p->m_szName, sizeof p->m_szName)).c_str());
    lua_pushstring(L, CLobbyNotifications::GameTypeName(p->m_uType));
    // Two results, the map name and then the type's name; without a whole settings record the
    // script gets neither.
    return 2;
}

// A lobby with neither a current game nor a staging room.
bool NetIsFree(CNetFrontEnd* f)
{
    return f && f->GetLobby() && !f->GetLobby()->GetCurrentGame() && !f->GetRoom();
}

int NetBuddyJoinGame(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    if (!NetIsFree(f))
        return 0;
    // The id is decimal text; text that is no number gives 0.
    const uint32_t uId = static_cast<uint32_t>(std::strtoul(NetArgTextOr(L, 1).c_str(), nullptr, 10));
    f->WaitIdle();
    // The search is given default settings with automatch switched off.
    TGameSettings k = DefaultGameSettings();
    k.m_ucAutomatch = 0;
    // NetIsFree saw no room, but the lobby updates during WaitIdle can have made one.
    if (f->GetRoom())
        f->LeaveStaging();
    if (CQSocialLobby* p = f->GetLobby()) {
        p->OpenBrowser(0);
        p->FindGameById(uId, "", f->GetGamePort(), &k, sizeof k, 90000);
        NetShowStatus("StartGame_WaitForJoin", "cancel");
    }
    return 0;
}

// Accepts or refuses a game invitation; argument 2 decides. Both ways end in the same
// AnswerGameInvitation call, with 0 for yes and 15 for no, but only accepting waits, opens the
// browser and clears the room.
int NetAcceptGameInvitation(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    std::string strNick;
    if (!NetIsFree(f) || !NetArgText(L, 1, strNick))
        return 0;
    const bool bJoin = NetArgBool(L, 2);
    CQSocialLobby* p = f->GetLobby();
    const CQSocialLobby::TGameInvitation* pInvitation = nullptr;
    int32_t iKind = 0, iValue = 0;
    if (bJoin) {
        pInvitation = p->FindGameInvitation(strNick.c_str(), false);
        if (pInvitation) {
            // Copied out before WaitIdle, because its updates may drop the invitation and leave
            // the pointer dangling.
            iKind = pInvitation->m_iValueA;
            iValue = pInvitation->m_iValueB;
            f->WaitIdle();
            // The wait may have ended the lobby, so the earlier pointer is no longer used.
            p = f->GetLobby();
            if (!p)
                return 0;
            p->OpenBrowser(0);
        }
    }
    // The settings sent along mark an invited game. Kinds 1 and 2 ask for a side and kind 3 for a
    // position, matching what NetSendGameInvitation sends; when no invitation was found the kind
    // stays 0 and neither is asked for.
    TGameSettings k = DefaultGameSettings();
    k.m_ucAutomatch = 0;
    k.m_ucInvited = 1;
    k.m_uType = TGameSettings::TYPE_INVITATION;
    if (iKind == 1 || iKind == 2)
        k.m_ucRequestedSide = static_cast<uint8_t>(iValue);
    else if (iKind == 3)
        k.m_ucRequestedPosition = static_cast<uint8_t>(iValue);
    if (bJoin) {
        if (f->GetRoom())
            f->LeaveStaging();
        // Shows positions 2 up to the last as open; position 1 gets no event.
        for (int i = 2; i <= int(CGameLobby::MAX_POSITIONS); ++i)
            ILobbyUIEvents::Send("GL_SLOTCHANGED", {{"argIndex", TLobbyUIValue::Number(i)},
                                                    {"argType", TLobbyUIValue::Text("open")}});
    }
    p->AnswerGameInvitation(strNick.c_str(), bJoin ? 0 : 15, f->GetGamePort(), &k, sizeof k, 20000);
    if (bJoin)
        NetShowStatus("StartGame_WaitForJoin", "cancel");
    return 0;
}

// Invites a player by nick. The kind in argument 2 says where the guest is wanted: 1 the local
// player's side, 2 the other side, 3 the position in argument 3, and 0 no wish. It needs a lobby,
// a room and a current game with whole settings.
int NetSendGameInvitation(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    CStagingRoom* pRoom = NetRoom();
    const TGameSettings* pSettings = f ? f->CurrentGameSettingsRecord() : nullptr;
    std::string strNick;
    if (!f || !f->GetLobby() || !pRoom || !pSettings || !NetArgText(L, 1, strNick))
        return 0;
    int32_t iKind = NetArgInt(L, 2);
    const int32_t iCount = NetArgInt(L, 3);
    const uint32_t uType = pSettings->m_uType;
    // Games of this type take no invitations at all.
    if (uType == TGameSettings::TYPE_PVP)
        return 0;
    // This type has no place for a guest on the other side, so kind 2 and positions above 3 are
    // dropped without a message.
    if (uType == TGameSettings::TYPE_PVPAT && (iKind == 2 || (iKind == 3 && iCount > 3)))
        return 0;
    // The other types allow positions up to 6.
    if (uType != TGameSettings::TYPE_PVPAT && iKind == 3 && iCount > 6)
        return 0;
    const TMPPlayerData* pLocal = pRoom->GetLocalPlayer();
    // 0 stands for no side and also covers a missing own record.
    const int iSide = pLocal ? pLocal->Side() : 0;
    int32_t iValue = 0;
    // The opposite side comes from an exclusive or with 3: side 1 gives 2 and side 2 gives 1.
    if (iKind == 1)
        iValue = iSide;
    else if (iKind == 2)
        iValue = iSide ? iSide ^ 3 : 0;
    else if (iKind == 3)
        iValue = iCount;
    // Without an own side, kinds 1 and 2 fall back to an invitation without a wish; their value is
    // already 0 then. An unknown kind falls back the same way.
    if ((iKind == 1 || iKind == 2) && !iSide)
        iKind = 0;
    else if (iKind < 1 || iKind > 3)
        iKind = 0, iValue = 0;
    f->GetLobby()->SendGameInvitation(strNick.c_str(), 0, iKind, iValue);
    return 0;
}

//----------------------------------------------------------------------------
// Staging room

int NetGLAutoMatchCanceled(lua_State*)
{
    CNetFrontEnd* f = NetFront();
    if (!f || !f->GetLobby())
        return 0;
    // Sent without arguments, in contrast to NetShowStatus, so no status text is given.
    ILobbyUIEvents::Send("GL_SHOWSTATUS");
    f->GetLobby()->LeaveGame();
    const uint32_t uStart = f->Host().Now();
    // Polls until the room is gone, for at most AUTOMATCH_CANCEL_MS, and the script waits
    // meanwhile. The unsigned difference survives a wrap of the clock: from 4294967000 to 704 it
    // is 1000, so the loop goes on.
    while (f->GetRoom() && f->GetLobby() && f->Host().Now() - uStart < CNetFrontEnd::AUTOMATCH_CANCEL_MS)
        f->Poll();
    // The time ran out, or the lobby went first, with the room still there, so it is left
    // directly.
    if (f->GetRoom())
        f->LeaveStaging();
    return 0;
}

int NetGLStatusClicked(lua_State* L)
{
    // Tests the type itself instead of lua_isstring, so a number does not count as a clicked
    // button.
    if (lua_type(L, 1) == LUA_TSTRING)
        return NetGLAutoMatchCanceled(L);
    return 0;
}

int NetGLSetPlayerReady(lua_State* L)
{
    // The room setters share this pattern: without a lobby or a room the edit is dropped silently.
    if (NetLobby())
        if (CStagingRoom* p = NetRoom())
            p->EditReady(NetArgInt(L, 1), NetArgBool(L, 2));
    return 0;
}

int NetGLSetPlayerColor(lua_State* L)
{
    if (NetLobby())
        if (CStagingRoom* p = NetRoom())
            p->EditColor(NetArgInt(L, 1), NetArgInt(L, 2));
    return 0;
}

int NetGLSetPlayerRace(lua_State* L)
{
    if (NetLobby())
        if (CStagingRoom* p = NetRoom())
            p->EditRace(NetArgInt(L, 1), NetArgInt(L, 2));
    return 0;
}

int NetGLIsHost(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    // Without a lobby there is no answer at all, while NetGLIsInGame always answers true or false.
    return p ? NetPushBool(L, p->IsHost()) : 0;
}

int NetGLIsInGame(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    return NetPushBool(L, f && f->GetLobby() && f->GetRoom());
}

int NetGLGetVersion(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    // The version scripts see is the game data checksum as decimal text, "0" without a front-end.
    return NetPushText(L, std::to_string(f ? f->Host().GameDataChecksum() : 0u).c_str());
}

int NetGLIsMultiplayer(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    if (!f)
        return NetPushBool(L, false);
    // Three sources are asked in order. A room that has started loading knows best and answers
    // first.
    CStagingRoom* pRoom = f->GetRoom();
    if (pRoom && pRoom->IsLoadingStarted())
        return NetPushBool(L, pRoom->IsMultiplayer());
    const int iQueue = f->Host().MapQueueKind();
    // Next comes the running map's event queue: kind 2 answers false even if a room with several
    // humans exists. Only with no queue does the room's number of humans decide.
    if (iQueue != 0)
        return NetPushBool(L, iQueue == 1);
    return NetPushBool(L, pRoom && pRoom->HasSeveralHumans());
}

int NetGLSetSlotType(lua_State* L)
{
    std::string strType;
    // Without a type text in argument 3 the slot stays as it is.
    if (NetLobby() && NetArgText(L, 3, strType))
        if (CStagingRoom* p = NetRoom())
            p->SetSlotType(NetArgInt(L, 1), NetArgInt(L, 2), strType.c_str());
    return 0;
}

int NetGLRequestSlotChange(lua_State* L)
{
    if (NetLobby())
        if (CStagingRoom* p = NetRoom())
            p->RequestSlotChange(NetArgInt(L, 1), NetArgInt(L, 2), NetArgBool(L, 3));
    return 0;
}

// The own record when the own slot may be edited.
TMPPlayerData* NetOwnEditable(bool bStrict)
{
    CStagingRoom* p = NetLobby() ? NetRoom() : nullptr;
    if (!p)
        return nullptr;
    TMPPlayerData* pOwn = p->GetLocalPlayer();
    // Only the preferences are checked strictly; user data and items pass false. The record
    // belongs to the room, so the pointer must not outlive it.
    return pOwn && p->CanEditSlot(pOwn->m_ucLobbySlot, bStrict) ? pOwn : nullptr;
}

int NetGLUserDataChanged(lua_State*)
{
    if (TMPPlayerData* pOwn = NetOwnEditable(false)) {
        // 4 names the user data both to the host and to SendPlayerField. The room's own record is
        // changed first, because the field is then sent from it.
        const CQString s = NetFront()->Host().ProfileTreeText(4);
        NetRoom()->SetUserData(*pOwn, s.GetText(), std::strlen(s.GetText()));
        NetRoom()->SendPlayerField(*pOwn, 4);
    }
    return 0;
}

int NetGLUserPrefsChanged(lua_State*)
{
    // The same steps as for the user data, but with field 5 and the strict slot check.
    if (TMPPlayerData* pOwn = NetOwnEditable(true)) {
        const CQString s = NetFront()->Host().ProfileTreeText(5);
        NetRoom()->SetUserPrefs(*pOwn, s.GetText(), std::strlen(s.GetText()));
        NetRoom()->SendPlayerField(*pOwn, 5);
    }
    return 0;
}

int NetGLUserItemsChanged(lua_State*)
{
    if (TMPPlayerData* pOwn = NetOwnEditable(false)) {
        // The items follow the race in the room's record, so this is also the call to make after a
        // race change.
        NetFront()->Host().FillItemsForRace(*pOwn);
        NetRoom()->SendPlayerField(*pOwn, 3);
    }
    return 0;
}

int NetGLUserLogoChanged(lua_State*)
{
    // Needs neither a room nor an editable slot, unlike the other profile changes.
    if (CNetFrontEnd* f = NetFront())
        f->PublishLogo();
    return 0;
}

int NetGLGetGameType(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    if (!f)
        return 0;
    // With a current game the lobby alone answers. If its settings are no whole record, the script
    // gets nothing instead of the application's game kind.
    if (f->GetLobby() && f->GetLobby()->GetCurrentGame()) {
        const TGameSettings* p = f->CurrentGameSettingsRecord();
        return p ? NetPushText(L, CLobbyNotifications::GameTypeName(p->m_uType)) : 0;
    }
    const int32_t iKind = f->Host().GameKind();
    // Kind 6 means no game, so it and other values outside 0 to 5 give no result.
    if (iKind < 0 || iKind >= 6)
        return 0;
    return NetPushText(L, CLobbyNotifications::GameTypeName(static_cast<uint32_t>(iKind)));
}

int NetGLIsStaging(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    CStagingRoom* p = f ? f->GetRoom() : nullptr;
    // The answer is true or no value, never false: searching, loading or a requested map each end
    // the staging phase.
    if (!p || f->IsLobbySearching() || p->IsLoadingStarted() || p->IsMapRequested())
        return 0;
    return NetPushBool(L, true);
}

int NetGLGetMaxPlayers(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    const CQLobby::TCurrentGame* pGame = p ? p->GetCurrentGame() : nullptr;
    if (!pGame)
        return 0;
    lua_pushinteger(L, pGame->m_kInfo.m_ucMaxPlayers);
    return 1;
}

int NetGLIsPlayerReady(lua_State* L)
{
    CStagingRoom* p = NetRoom();
    const TMPPlayerData* pOwn = p ? p->GetLocalPlayer() : nullptr;
    return pOwn ? NetPushBool(L, pOwn->m_bReady != 0) : 0;
}

int NetGLSetGameZoneName(lua_State* L)
{
    std::string s;
    if (NetLobby() && NetArgText(L, 1, s))
        if (CStagingRoom* p = NetRoom())
            p->EditZoneName(s.c_str());
    return 0;
}

int NetGLSetGameMapName(lua_State* L)
{
    std::string s;
    if (NetLobby() && NetArgText(L, 1, s))
        if (CStagingRoom* p = NetRoom())
            p->EditMapName(s.c_str());
    return 0;
}

int NetGLSetGameVisibility(lua_State* L)
{
    // An absent argument reads as false here.
    if (NetLobby())
        if (CStagingRoom* p = NetRoom())
            p->EditVisibility(NetArgBool(L, 1));
    return 0;
}

int NetGLSetGameType(lua_State* L)
{
    std::string s;
    if (NetLobby() && NetArgText(L, 1, s))
        if (CStagingRoom* p = NetRoom())
            p->EditGameType(s.c_str());
    return 0;
}

int NetGLSetPVPPlayers(lua_State* L)
{
    if (NetLobby())
        if (CStagingRoom* p = NetRoom())
            p->EditPlayersPerSide(NetArgInt(L, 1));
    return 0;
}

// The automatch types: the game's computer slots go, and the automatch
// starts with a record made from the current game.
void NetStartAutomatch(CNetFrontEnd& f, CStagingRoom& kRoom, CQSocialLobby& kLobby)
{
    // The callback is taken out while the slots are cleared, so the lobby's notifications do not
    // act on the room meanwhile. It must go back in before the search starts, or later events
    // would be lost.
    const CQLobby::TCallback pfnCallback = kLobby.GetCallback();
    kLobby.SetCallback(nullptr);
    int32_t iCount = 0, iMax = 0;
    // Counted before the slots are cleared, so that the clearing cannot change the number used
    // below.
    kRoom.CountPlaying(iCount, iMax);
    for (int i = 0; i < int(CGameLobby::MAX_SLOTS); ++i) {
        int32_t iValue = 0;
        if (kLobby.GetSlotValue(i, &iValue) && iValue != 0) {
            // With the callback out, the room does not hear of the cleared slot, so its player is
            // deleted by hand.
            kLobby.HostClearSlot(i, iValue);
            kRoom.DeletePlayer(i);
        }
    }
    kLobby.SetCallback(pfnCallback);
    CQLobby::TCurrentGame* pCurrent = kLobby.GetCurrentGame();
    const TGameSettings* pSettings = f.CurrentGameSettingsRecord();
    if (!pCurrent || !pSettings)
        return;
    // Game and settings are copies, so the changes below do not reach the lobby's current game.
    CQLobby::TGameInfo kGame(pCurrent->m_kInfo);
    TGameSettings k = *pSettings;
    k.m_ucAutomatch = 1;
    k.m_ucAutoStart = 1;
    // The field is one byte, so the count is limited to 0 to 255 before the cast.
    k.m_ucPlayersPerSide = static_cast<uint8_t>(iCount < 0 ? 0 : iCount > 255 ? 255 : iCount);
    const TMPPlayerData* pOwn = kRoom.GetLocalPlayer();
    k.m_uRace = static_cast<uint32_t>(pOwn ? pOwn->m_iRace : 1);
    kLobby.Log("Automatch: Own Race set to : %d", static_cast<int>(k.m_uRace));
    // A single player cannot form a team, so this team type turns into the plain one.
    if (iCount == 1 && k.m_uType == TGameSettings::TYPE_PVPAT)
        k.m_uType = TGameSettings::TYPE_PVP;
    // Room for two equal sides: 3 players give 6, and 8 or more give 16.
    kGame.m_ucMaxPlayers = static_cast<uint8_t>(iCount >= 8 ? 16 : iCount * 2);
    kGame.SetSettings(&k, sizeof k);
    // The clock reading serves as a generated name, which the current game also takes below so
    // that the two agree.
    kGame.m_strName = std::to_string(f.Host().Now()).c_str();
    kGame.m_uWord = 1;
    kGame.m_strPassword = "";
    pCurrent->m_kInfo.m_strName = kGame.m_strName;
    kLobby.StartAutoMatch(&kGame);
}

int NetGLStartGame(lua_State*)
{
    CNetFrontEnd* f = NetFront();
    CQSocialLobby* p = f ? f->GetLobby() : nullptr;
    if (!p)
        return 0;
    const int32_t iType = f->CurrentType();
    // Types 1 and 2 go to the automatch further down; the others start directly.
    if (iType != 1 && iType != 2) {
        // The pending game is recorded for guests too, or cleared without a current game; only the
        // host goes on to start it, and not during a search.
        p->SetPendingGame(p->GetCurrentGame() ? &p->GetCurrentGame()->m_kInfo : nullptr);
        if (p->IsSearching())
            return 0;
        if (p->IsHost())
            p->StartGame();
        return 0;
    }
    CStagingRoom* pRoom = NetRoom();
    if (!pRoom || !p->GetCurrentGame() || p->IsSearching())
        return 0;
    NetStartAutomatch(*f, *pRoom, *p);
    return 0;
}

int NetGLSendMessage(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    if (!p || !NetArgText(L, 1, s) || NetIsSocialText(s))
        return 0;
    const std::string strText = NetFront()->MarkChat(s.c_str());
    // The length includes the terminating zero, so an unmarked "hi" is sent as 3 bytes.
    p->SendUserMessage(p->GetOwnSlot(), strText.c_str(), static_cast<uint32_t>(strText.size() + 1));
    return 0;
}

int NetGLLoadMap(lua_State*)
{
    CNetFrontEnd* f = NetFront();
    CStagingRoom* p = NetRoom();
    // A room implies a front-end, so f needs no check of its own below.
    if (!p)
        return 0;
    // Set before the event goes out, so a script that asks GLIsStaging while handling it no longer
    // gets true.
    p->SetLoadingStarted(true);
    ILobbyUIEvents::Send("GL_LOADINGPROGRESSRESET");
    f->RefreshPresence();
    return 0;
}

//----------------------------------------------------------------------------
// Chat, players and global keys

int NetSendMessage(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    CQSocialLobby* p = NetLobby();
    std::string strChannel, strText;
    // Without a channel in argument 1 the text goes to the room chat instead.
    const bool bChannel = NetArgText(L, 1, strChannel);
    if (!p || !NetArgText(L, 2, strText) || NetIsSocialText(strText))
        return 0;
    const std::string strMarked = f->MarkChat(strText.c_str());
    if (bChannel)
        p->SendChannelMessage(strChannel.c_str(), strMarked.c_str());
    else
        p->SendRoomMessage(strMarked.c_str());
    return 0;
}

int NetSendPlayerMessage(lua_State* L)
{
    CNetFrontEnd* f = NetFront();
    CQSocialLobby* p = NetLobby();
    std::string strNick, strText;
    const bool bNick = NetArgText(L, 1, strNick);
    if (!p || !NetArgText(L, 2, strText))
        return 0;
    const std::string strMarked = f->MarkChat(strText.c_str());
    uint32_t uProfile = 0;
    // A known buddy is reached by profile number, written as decimal text; another nick gets a
    // private message. Without a nick nothing is sent.
    if (bNick && p->FindBuddyByUniqueNick(strNick.c_str(), &uProfile))
        p->SendBuddyMessage(std::to_string(uProfile).c_str(), strMarked.c_str());
    else if (bNick)
        p->SendPrivateMessage(strMarked.c_str(), strNick.c_str(), 0);
    return 0;
}

int NetIsPlayerValid(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    if (p && NetArgText(L, 1, s))
        p->IsPlayerValid(s.c_str());
    return 0;
}

int NetChatEnterChannel(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string strName, strPassword;
    if (!p || !NetArgText(L, 1, strName))
        return 0;
    // The password is optional; without it an empty one is passed.
    NetArgText(L, 2, strPassword);
    const int32_t iResult = p->EnterChannel(strName.c_str(), strPassword.c_str());
    // Entering without an error gives no value, so the script tests for nil and otherwise reads
    // the name of the failure.
    return iResult ? NetPushResult(L, iResult) : 0;
}

int NetChatLeaveChannel(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string strName, strText;
    if (!p || !NetArgText(L, 1, strName))
        return 0;
    NetArgText(L, 2, strText);
    p->LeaveChannel(strName.c_str(), strText.c_str());
    return 0;
}

int NetGetPlayerVersion(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    if (p && NetArgText(L, 1, s))
        p->RequestPlayerVersion(s.c_str());
    return 0;
}

int NetPlayerSetGlobalKeys(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    if (!p || !lua_istable(L, 1))
        return 0;
    // The strings are copied because popping a value gives Lua leave to collect it.
    std::vector<std::string> vecKeys, vecValues;
    // A nil key starts the traversal of the table.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // Only string keys and values; lua_tostring would change a number key.
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
            vecKeys.emplace_back(lua_tostring(L, -2));
            vecValues.emplace_back(lua_tostring(L, -1));
        }
        // Pops the value only; lua_next needs the key to find the next pair.
        lua_pop(L, 1);
    }
    if (vecKeys.empty())
        return 0;
    // The pointers are collected only once the strings are complete: a growing vector moves its
    // strings, which would invalidate pointers taken earlier.
    std::vector<const char*> vecK, vecV;
    for (size_t i = 0; i < vecKeys.size(); ++i) {
        vecK.push_back(vecKeys[i].c_str());
        vecV.push_back(vecValues[i].c_str());
    }
    p->SetPlayerGlobalKeys(static_cast<uint32_t>(vecK.size()), vecK.data(), vecV.data());
    return 0;
}

int NetPlayerGetGlobalKeys(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    if (!p || !lua_istable(L, 2))
        return 0;
    std::string strNick;
    if (!NetArgText(L, 1, strNick))
        strNick = p->GetPlayerName().GetText();
    std::vector<std::string> vecKeys;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        // The key names are the table's values, as in {"a", "b"}; its own keys are ignored and
        // values that are no strings are skipped.
        if (lua_type(L, -1) == LUA_TSTRING)
            vecKeys.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    std::vector<const char*> vec;
    for (const std::string& s : vecKeys)
        vec.push_back(s.c_str());
    // An empty list is passed on with a count of 0, whereas setting keys stops at an empty list.
    p->GetPlayerGlobalKeys(strNick.c_str(), static_cast<uint32_t>(vec.size()), vec.data());
    return 0;
}

//----------------------------------------------------------------------------
// Buddies and records

int NetBuddySendRequest(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string strNick, strText;
    if (!p || !NetArgText(L, 1, strNick))
        return 0;
    // A request without words of its own carries the localised standard text. The front-end cannot
    // be null here, as the lobby came from it.
    if (!NetArgText(L, 2, strText))
        strText = NetFront()->Host().LocalText("buddylist_status_authrequest");
    p->SendBuddyRequest(strNick.c_str(), strText.c_str());
    return 0;
}

int NetBuddyAuthRequest(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    // An absent second argument reads as false and so declines the request.
    if (p && NetArgText(L, 1, s))
        p->AnswerBuddyRequest(s.c_str(), NetArgBool(L, 2));
    return 0;
}

int NetBuddyMessage(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string strProfile, strText;
    // Here the profile is given directly as text and the message goes out without the chat marker,
    // unlike NetSendPlayerMessage.
    if (p && NetArgText(L, 1, strProfile) && NetArgText(L, 2, strText) && !NetIsSocialText(strText))
        p->SendBuddyMessage(strProfile.c_str(), strText.c_str());
    return 0;
}

int NetBuddyDelete(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    if (p && NetArgText(L, 1, s))
        p->DeleteBuddy(s.c_str());
    return 0;
}

int NetBuddyRevoke(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    if (p && NetArgText(L, 1, s))
        p->RevokeBuddy(s.c_str());
    return 0;
}

int NetBuddyIsBuddy(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    uint32_t uProfile = 0;
    if (!p || !NetArgText(L, 1, s) || !p->FindBuddyByUniqueNick(s.c_str(), &uProfile))
        return 0;
    // The script gets the buddy's profile number, not a boolean, and no value for a stranger. A
    // double holds every 32-bit number exactly.
    lua_pushnumber(L, static_cast<double>(uProfile));
    return 1;
}

// The nick of the argument, else the local player's.
std::string NetNickOrOwn(lua_State* L, int i, CQSocialLobby& kLobby)
{
    // Lets a script leave out the nick to ask for the local player's own records.
    std::string s;
    if (!NetArgText(L, i, s))
        s = kLobby.GetPlayerName().GetText();
    return s;
}

int NetPersistGetPlayerData(lua_State* L)
{
    CQSocialLobby* p = NetLobby();
    std::string s;
    if (p && NetArgText(L, 1, s))
        p->RequestPlayerData(s.c_str());
    return 0;
}

int NetCompetitionGetPlayerStats(lua_State* L)
{
    // The call only places the request; nothing is returned to the script.
    if (CQSocialLobby* p = NetLobby())
        p->RequestPlayerStatistics(NetNickOrOwn(L, 1, *p).c_str());
    return 0;
}

int NetCompetitionGetPlayerRankings(lua_State* L)
{
    // Argument 4 is read as text and converted, so a number and its decimal text both work; text
    // that is no number gives 0. It comes ahead of arguments 2 and 3 in the lobby's call.
    if (CQSocialLobby* p = NetLobby())
        p->RequestStatisticsAround(NetNickOrOwn(L, 1, *p).c_str(), std::atoi(NetArgTextOr(L, 4).c_str()),
                                   NetArgInt(L, 2), NetArgInt(L, 3));
    return 0;
}

int NetCompetitionGetRankings(lua_State* L)
{
    // Argument 3 is converted from text in the same way and goes first.
    if (CQSocialLobby* p = NetLobby())
        p->RequestTopList(std::atoi(NetArgTextOr(L, 3).c_str()), NetArgInt(L, 1), NetArgInt(L, 2));
    return 0;
}

int NetCompetitionGetGameStats(lua_State*)
{
    if (CQSocialLobby* p = NetLobby())
        p->RequestGameStatistics();
    return 0;
}

// Each row links a script name in the table net to its function; the script names are the
// interface's contract and must stay as they are. It stands above s_bNetRegistered, whose
// initialiser walks it.
const TScriptReg s_aNetRegs[] = {
    {"ui", "CreateOLLobby", "net", &NetCreateOLLobby, nullptr},
    {"ui", "CreateLANLobby", "net", &NetCreateLANLobby, nullptr},
    {"ui", "ExitLobby", "net", &NetExitLobby, nullptr},
    {"ui", "DeleteLobby", "net", &NetDeleteLobby, nullptr},
    {"ui", "DeleteOLAccount", "net", &NetDeleteOLAccount, nullptr},
    {"ui", "OLCreateProfile", "net", &NetOLCreateProfile, nullptr},
    {"ui", "OLGetProfiles", "net", &NetOLGetProfiles, nullptr},
    {"ui", "OLReleaseStaticProfilesData", "net", &NetNothing, nullptr},
    {"ui", "OLGetPatch", "net", &NetOLGetPatch, nullptr},
    {"ui", "OLCancelPatch", "net", &NetOLCancelPatch, nullptr},
    {"ui", "Lobby_GetPlayerName", "net", &NetLobbyGetPlayerName, nullptr},
    {"ui", "GLIsOnlineLobby", "net", &NetGLIsOnlineLobby, nullptr},
    {"ui", "GLIsLobbyConnected", "net", &NetGLIsLobbyConnected, nullptr},
    {"ui", "CreateGame", "net", &NetCreateGame, nullptr},
    {"ui", "BrowseGames", "net", &NetBrowseGames, nullptr},
    {"ui", "JoinGame", "net", &NetJoinGame, nullptr},
    {"ui", "StartGame", "net", &NetStartGame, nullptr},
    {"ui", "GetMapName", "net", &NetGetMapName, nullptr},
    {"ui", "BuddyList_JoinGame", "net", &NetBuddyJoinGame, nullptr},
    {"ui", "AcceptGameInvitation", "net", &NetAcceptGameInvitation, nullptr},
    {"ui", "SendGameInvitation", "net", &NetSendGameInvitation, nullptr},
    {"ui", "GLAutoMatchCanceled", "net", &NetGLAutoMatchCanceled, nullptr},
    {"ui", "GLStatusClicked", "net", &NetGLStatusClicked, nullptr},
    {"ui", "GLSetPlayerReady", "net", &NetGLSetPlayerReady, nullptr},
    {"ui", "GLSetPlayerColor", "net", &NetGLSetPlayerColor, nullptr},
    {"ui", "GLSetPlayerRace", "net", &NetGLSetPlayerRace, nullptr},
    {"ui", "GLIsHost", "net", &NetGLIsHost, nullptr},
    {"ui", "GLIsInGame", "net", &NetGLIsInGame, nullptr},
    {"ui", "GLGetVersion", "net", &NetGLGetVersion, nullptr},
    {"ui", "GLIsMultiplayer", "net", &NetGLIsMultiplayer, nullptr},
    {"ui", "GLSetSlotType", "net", &NetGLSetSlotType, nullptr},
    {"ui", "GLRequestSlotChange", "net", &NetGLRequestSlotChange, nullptr},
    {"ui", "GLUserDataChanged", "net", &NetGLUserDataChanged, nullptr},
    {"ui", "GLUserPrefsChanged", "net", &NetGLUserPrefsChanged, nullptr},
    {"ui", "GLUserItemsChanged", "net", &NetGLUserItemsChanged, nullptr},
    {"ui", "GLUserLogoChanged", "net", &NetGLUserLogoChanged, nullptr},
    {"ui", "GLGetGameType", "net", &NetGLGetGameType, nullptr},
    {"ui", "GLIsStaging", "net", &NetGLIsStaging, nullptr},
    {"ui", "GLGetMaxPlayers", "net", &NetGLGetMaxPlayers, nullptr},
    {"ui", "GLIsPlayerReady", "net", &NetGLIsPlayerReady, nullptr},
    {"ui", "GLSetGameZoneName", "net", &NetGLSetGameZoneName, nullptr},
    {"ui", "GLSetGameName", "net", &NetNothing, nullptr},
    {"ui", "GLSetGameMapName", "net", &NetGLSetGameMapName, nullptr},
    {"ui", "GLSetGameVisibility", "net", &NetGLSetGameVisibility, nullptr},
    {"ui", "GLSetGameType", "net", &NetGLSetGameType, nullptr},
    {"ui", "GLSetPVPPlayers", "net", &NetGLSetPVPPlayers, nullptr},
    {"ui", "GLStartGame", "net", &NetGLStartGame, nullptr},
    {"ui", "GLSendMessage", "net", &NetGLSendMessage, nullptr},
    {"ui", "GLLoadMap", "net", &NetGLLoadMap, nullptr},
    {"ui", "SendMessage", "net", &NetSendMessage, nullptr},
    {"ui", "SendPlayerMessage", "net", &NetSendPlayerMessage, nullptr},
    {"ui", "IsPlayerValid", "net", &NetIsPlayerValid, nullptr},
    {"ui", "ChatEnterChannel", "net", &NetChatEnterChannel, nullptr},
    {"ui", "ChatLeaveChannel", "net", &NetChatLeaveChannel, nullptr},
    {"ui", "GetPlayerVersion", "net", &NetGetPlayerVersion, nullptr},
    {"ui", "PlayerSetGlobalKeys", "net", &NetPlayerSetGlobalKeys, nullptr},
    {"ui", "PlayerGetGlobalKeys", "net", &NetPlayerGetGlobalKeys, nullptr},
    {"ui", "PlayerSetLogo", "net", &NetNothing, nullptr},
    {"ui", "BuddyList_SendRequest", "net", &NetBuddySendRequest, nullptr},
    {"ui", "BuddyList_AuthRequest", "net", &NetBuddyAuthRequest, nullptr},
    {"ui", "BuddyList_Message", "net", &NetBuddyMessage, nullptr},
    {"ui", "BuddyList_Delete", "net", &NetBuddyDelete, nullptr},
    {"ui", "BuddyList_Revoke", "net", &NetBuddyRevoke, nullptr},
    {"ui", "BuddyList_IsBuddy", "net", &NetBuddyIsBuddy, nullptr},
    {"ui", "Persist_GetPlayerData", "net", &NetPersistGetPlayerData, nullptr},
    {"ui", "Competition_GetPlayerStats", "net", &NetCompetitionGetPlayerStats, nullptr},
    {"ui", "Competition_GetPlayerRankings", "net", &NetCompetitionGetPlayerRankings, nullptr},
    {"ui", "Competition_GetRankings", "net", &NetCompetitionGetRankings, nullptr},
    {"ui", "Competition_GetGameStats", "net", &NetCompetitionGetGameStats, nullptr},
};

// The lambda runs while the program's statics are initialised, so the functions are registered
// without an explicit call. The flag exists only to trigger it.
const bool s_bNetRegistered = [] {
    for (const TScriptReg& record : s_aNetRegs)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace
