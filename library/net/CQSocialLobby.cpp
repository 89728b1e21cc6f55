/*
 * Adds parties, party and game invitations, game search and small player-to-player commands to the
 * UDP lobby. Outgoing commands are built as social text messages and sent over private, channel or
 * user messages. Incoming ones arrive as notifications of the base lobby: Notify parses them,
 * HandleMessage picks a handler by command, and the result goes out as a new notification through
 * NotifyWords. Update must run regularly, since it expires invitations and ends searches that take
 * too long. The member lists, invitation lists and pending game are shared by these paths.
 */
#include "library/net/CQSocialLobby.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "library/net/CQLobbyWire.h"

namespace
{
// Null on either side is no match, not even null against null, so a message without a sender never
// equals a stored name.
bool SocialSame(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

bool SocialSameNoCase(const char* a, const char* b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// The returned pointer belongs to the vector. Adding entries does not move the object, but erasing
// its entry destroys it.
template <class T, class F> T* SocialFind(const std::vector<std::unique_ptr<T>>& vec, F fnMatch)
{
    for (const auto& p : vec)
        if (fnMatch(*p))
            return p.get();
    return nullptr;
}

// Compares addresses, not contents. A null pItem matches nothing and gives false, so callers can
// pass the result of a find call without checking it.
template <class T> bool SocialRemove(std::vector<std::unique_ptr<T>>& vec, const T* pItem)
{
    for (auto it = vec.begin(); it != vec.end(); ++it)
        if (it->get() == pItem)
        {
            vec.erase(it);
            return true;
        }
    return false;
}
} // namespace

CQSocialLobby::CQSocialLobby() = default;

CQSocialLobby::~CQSocialLobby() = default;

// The code goes into word 0 and the arguments into word 4 onwards, so {name, status} lands in
// words 4 and 5; arguments beyond WORDS are dropped. Many words are plain pointers to text owned
// by the caller, which must stay alive until Notify returns.
void CQSocialLobby::NotifyWords(uint32_t uCode, std::initializer_list<uint64_t> lstWords)
{
    TNotification kNotification;
    kNotification.m_auWords[0] = uCode;
    int i = 4;
    for (uint64_t u : lstWords)
        if (i < TNotification::WORDS)
            kNotification.m_auWords[i++] = u;
    Notify(&kNotification);
}

CQString CQSocialLobby::NumberText(long lValue)
{
    // 24 bytes are enough for a 64-bit long: a sign, 19 digits and the terminating zero take 21.
    char szText[24];
    std::snprintf(szText, sizeof(szText), "%ld", lValue);
    return CQString(szText);
}

// The other player's lobby gets this text as NOTIFY_PRIVATE_MESSAGE, where Notify parses it back
// into command, argument and parameters.
void CQSocialLobby::SendPrivateSocial(const char* pszPlayer, const char* pszCommand, const char* pszArgument,
                                      const std::vector<CQString>& vecParameters)
{
    const TSocialMessage kMessage = BuildSocialChannelMessage(pszCommand, pszArgument, vecParameters);
    SendPrivateMessage(kMessage.m_strText.GetText(), pszPlayer, 0);
}

// ---- overrides of the lobby core ------------------------------------------

void CQSocialLobby::AddOrUpdateGame(const TGameInfo* pGame)
{
    const TGuard kGuard(GetLock());
    CQUDPLobby::AddOrUpdateGame(pGame);
    // Second half of a search: AskForListedGames covers the games known at its start, and this
    // joins a match that is announced or updated later. Only the find mode joins here, not
    // automatch.
    if (m_uSearchMode == SEARCH_FIND_GAME && !m_bFound && MatchesPendingGame(pGame))
    {
        const CQString strPassword = m_kPendingGame.m_strPassword;
        RequestJoin(pGame, &strPassword);
        m_uSearchMode = SEARCH_NONE;
    }
}

// Either the name or the transport id is enough. An empty name and an id of 0 count as not given,
// so a search by id, which blanks the name, cannot match an unnamed game by accident.
bool CQSocialLobby::MatchesPendingGame(const TGameInfo* pGame) const
{
    if (!pGame)
        return false;
    if (pGame->m_strName.GetLength() > 0 && pGame->m_strName.Equals(m_kPendingGame.m_strName.GetText()))
        return true;
    return pGame->m_uTransportId != 0 && pGame->m_uTransportId == m_kPendingGame.m_uTransportId;
}

void CQSocialLobby::LeaveGame()
{
    const TGuard kGuard(GetLock());
    // Ends a running find as well as an automatch, without a notification.
    StopAutoMatch(false);
    m_kPendingGame.FreeSettings();
    while (!m_vecGameInvitationsReceived.empty())
    {
        // Copied because answering removes the entry that holds the name. The application is told
        // of the cancellation first, then the inviter gets the rejection.
        const CQString strPlayer = m_vecGameInvitationsReceived.front()->m_strPlayer;
        NotifyWords(NOTIFY_GAME_INVITATION, {TextWord(strPlayer.GetText()), SL_INVITATION_CANCELED});
        // If the answer finds no entry, the front one is erased here, so each round shortens the
        // list and the loop ends.
        if (AnswerGameInvitation(strPlayer.GetText(), SL_INVITATION_REJECTED, 0, nullptr, 0, -1) != 0)
            m_vecGameInvitationsReceived.erase(m_vecGameInvitationsReceived.begin());
    }
    // Tells the invited players that their invitation is void. Their lobby handles it in the
    // Status branch of HandleInvitationMessage.
    for (const auto& p : m_vecGameInvitationsSent)
        SendPrivateSocial(p->m_strPlayer.GetText(), "Invitation", "Status", {NumberText(SL_INVITATION_CANCELED)});
    m_vecGameInvitationsSent.clear();
    CQUDPLobby::LeaveGame();
}

void CQSocialLobby::Update()
{
    const TGuard kGuard(GetLock());
    CQUDPLobby::Update();
    const uint32_t uNow = TimeMs();
    ExpireInvitations(uNow);
    // The comparison is strict: with a limit of 5000 the search goes on at 5000 elapsed and ends
    // at 5001. Widening both sides to 64 bits keeps the sign of the limit. An automatch has no
    // time limit here.
    if (m_uSearchMode == SEARCH_FIND_GAME &&
        static_cast<int64_t>(LobbyElapsed(uNow, m_uFindStart)) > static_cast<int64_t>(m_iFindTimeLimit))
    {
        // Reset before the notification, so a handler that starts a new search at once does not
        // have it wiped afterwards.
        m_uSearchMode = SEARCH_NONE;
        NotifyCode(NOTIFY_JOIN_RESULT, LobbyPointerWord(&m_kPendingGame), 0, LOBBY_PLAYERTIMEOUT);
    }
}

// The index moves on only when an entry stays, because an erase shifts the next one into its
// place. Party invitations and members vanish silently, while expired game invitations are
// reported.
void CQSocialLobby::ExpireInvitations(uint32_t uNow)
{
    for (size_t i = 0; i < m_vecPartyInvitations.size();)
        if (LobbyElapsed(uNow, m_vecPartyInvitations[i]->m_uTime) > INVITATION_LIFE_MS)
            m_vecPartyInvitations.erase(m_vecPartyInvitations.begin() + static_cast<long>(i));
        else
            i++;
    for (size_t i = 0; i < m_vecPartyMembers.size();)
    {
        const TPartyMember& k = *m_vecPartyMembers[i];
        // A member who accepted but has not entered the channel yet gets a lifetime of its own.
        // Members already in the party do not expire.
        const uint32_t uLife = k.m_uState == MEMBER_ACCEPTED ? ACCEPTED_MEMBER_LIFE_MS : INVITATION_LIFE_MS;
        if (k.m_uState != MEMBER_IN_PARTY && LobbyElapsed(uNow, k.m_uTime) > uLife)
            m_vecPartyMembers.erase(m_vecPartyMembers.begin() + static_cast<long>(i));
        else
            i++;
    }
    for (auto* pList : {&m_vecGameInvitationsReceived, &m_vecGameInvitationsSent})
        for (size_t i = 0; i < pList->size();)
        {
            if (LobbyElapsed(uNow, (*pList)[i]->m_uTime) <= INVITATION_LIFE_MS)
            {
                i++;
                continue;
            }
            // The name is copied before the erase destroys its entry. Erasing before notifying
            // lets a handler see the list without the expired invitation, and the loop reads the
            // size anew each round in case the handler changes it.
            const CQString strPlayer = (*pList)[i]->m_strPlayer;
            pList->erase(pList->begin() + static_cast<long>(i));
            NotifyWords(pList == &m_vecGameInvitationsReceived ? NOTIFY_GAME_INVITATION : NOTIFY_INVITATION_ANSWERED,
                        {TextWord(strPlayer.GetText()), SL_INVITATION_TIMEDOUT});
        }
}

// Filters notifications on their way to the base lobby. Social messages and events of the party
// channel are consumed here and turned into party notifications; the rest falls through to
// CQUDPLobby::Notify. The handlers call NotifyWords, which comes back into this method with a new
// code. The lock must therefore be one that the same thread can take again.
void CQSocialLobby::Notify(const TNotification* pNotification)
{
    const TGuard kGuard(GetLock());
    if (!pNotification)
        return;
    const TNotification& k = *pNotification;
    const bool bInParty = IsInParty();
    switch (k.Code())
    {
    case NOTIFY_USER_MESSAGE:
    {
        // A social message carries its terminating zero.
        const char* pBytes = k.Pointer<const char>(2);
        const uint32_t uLength = k.Word(3);
        TSocialMessage kMessage;
        // The last byte is checked before parsing because the parser gets no length: without the
        // zero it could read past the message. User messages carry no sender name, so the handlers
        // get null.
        if (pBytes && uLength > 0 && pBytes[uLength - 1] == 0 && ParseSocialChannelMessage(pBytes, &kMessage) &&
            HandleMessage(kMessage, nullptr))
            return;
        break;
    }
    case NOTIFY_PRIVATE_MESSAGE:
    {
        TSocialMessage kMessage;
        if (ParseSocialChannelMessage(k.Pointer<const char>(4), &kMessage) &&
            HandleMessage(kMessage, k.Pointer<const char>(5)))
            return;
        break;
    }
    case NOTIFY_CHANNEL_MESSAGE:
    {
        const char* pszText = k.Pointer<const char>(4);
        const char* pszSender = k.Pointer<const char>(5);
        TSocialMessage kMessage;
        const bool bSocial = ParseSocialChannelMessage(pszText, &kMessage);
        if (bInParty && SocialSame(k.Pointer<const char>(6), m_strPartyChannel.GetText()))
        {
            // In the party channel, text that is not social, or that its handler refused, is shown
            // as party chat. It does not reach the base lobby as channel chat.
            if (!(bSocial && HandleMessage(kMessage, pszSender)))
                NotifyWords(NOTIFY_PARTY_CHAT, {TextWord(pszText), TextWord(pszSender), k.Byte(7, 0)});
            return;
        }
        if (bSocial && HandleMessage(kMessage, pszSender))
            return;
        break;
    }
    case NOTIFY_PLAYER_ENTERED:
        if (bInParty && SocialSame(k.Pointer<const char>(7), m_strPartyChannel.GetText()))
        {
            // An invited or accepted player already has an entry, which is reused and now marked
            // as in the party; this also stops it from expiring.
            if (TPartyMember* pMember = AddPartyMember(k.Pointer<const char>(4)))
                pMember->m_uState = MEMBER_IN_PARTY;
            NotifyWords(NOTIFY_PARTY_PLAYER_ENTERED, {k.m_auWords[4], k.m_auWords[5]});
            return;
        }
        break;
    case NOTIFY_PLAYER_LEFT:
        if (bInParty && SocialSame(k.Pointer<const char>(5), m_strPartyChannel.GetText()))
        {
            const char* pszPlayer = k.Pointer<const char>(4);
            // When the leader leaves, the party ends for this player too. Otherwise only the one
            // member is removed, and the notification takes the name from the incoming words,
            // which outlive the removed entry.
            const TPartyMember* pMember = FindPartyMember(pszPlayer);
            if (pMember && (pMember->m_uFlags & MEMBER_LEADER))
                LeaveParty(k.Pointer<const char>(6), true);
            else
            {
                RemovePartyMember(pszPlayer);
                NotifyWords(NOTIFY_PARTY_MEMBER_LEFT, {k.m_auWords[4], k.m_auWords[6], k.Byte(7, 1)});
            }
            return;
        }
        break;
    case NOTIFY_OWN_ENTERED:
        if (bInParty && SocialSame(k.Pointer<const char>(4), m_strPartyChannel.GetText()))
        {
            NotifyWords(NOTIFY_PARTY_ENTERED, {k.m_auWords[5]});
            return;
        }
        break;
    default:
        break;
    }
    CQUDPLobby::Notify(pNotification);
}

// ---- messages ----------------------------------------------------------------

bool CQSocialLobby::HandleMessage(const TSocialMessage& kMessage, const char* pszSender)
{
    const TGuard kGuard(GetLock());
    const char* pszCommand = kMessage.m_strCommand.GetText();
    const char* pszArgument = kMessage.m_strArgument.GetText();
    if (SocialSame(pszCommand, "Party"))
        return HandlePartyMessage(kMessage, pszSender);
    if (SocialSame(pszCommand, "Invitation"))
        return HandleInvitationMessage(kMessage, pszSender);
    if (SocialSame(pszCommand, "PlayerVersion"))
        return HandleVersionMessage(kMessage, pszSender);
    if (SocialSame(pszCommand, "PartyPlayerState"))
    {
        // The own state coming back through the channel is ignored. For others the parameters are
        // passed as an array of text pointers with its count; the array is local and valid only
        // during the notification.
        if (!IsOwnName(pszSender))
        {
            std::vector<const char*> vecParameters;
            for (const CQString& str : kMessage.m_vecParameters)
                vecParameters.push_back(str.GetText());
            NotifyWords(NOTIFY_PARTY_PLAYER_STATE, {TextWord(pszSender), TextWord(pszArgument),
                                                     LobbyPointerWord(vecParameters.data()), vecParameters.size()});
        }
        return true;
    }
    if (SocialSame(pszCommand, "GlobalKeys"))
    {
        // The message names only the keys that changed, not their values, so the values are
        // requested from the sender here.
        if (SocialSame(pszArgument, "KeysChanged") && kMessage.GetParameterCount() > 0)
        {
            std::vector<const char*> vecKeys;
            for (const CQString& str : kMessage.m_vecParameters)
                vecKeys.push_back(str.GetText());
            GetPlayerGlobalKeys(pszSender, static_cast<uint32_t>(vecKeys.size()), vecKeys.data());
        }
        return true;
    }
    if (SocialSame(pszCommand, "Error"))
    {
        // The step through uint32_t keeps the upper half of the word zero: -5 becomes 4294967291
        // instead of a sign-extended 64-bit value.
        NotifyWords(NOTIFY_ERROR, {static_cast<uint64_t>(static_cast<uint32_t>(std::atol(pszArgument)))});
        return true;
    }
    if (SocialSame(pszCommand, "InternalCommand"))
    {
        // Only the own player's local echo: a player on another machine
        // with a clashing name cannot send one.
        if (m_bLocalEcho && SocialSameNoCase(pszSender, GetPlayerName().GetText()))
            NotifyWords(NOTIFY_INTERNAL_COMMAND, {TextWord(pszArgument), TextWord(kMessage.GetParameter(0))});
        return true;
    }
    return true;
}

// Runs the three-step party handshake. The leader sends Invite with a random id, the invited
// player returns InvitationAccepted with that id and 1 or 0, and the leader replies
// InvitationApproved with the id, channel and password. Only the last step makes the invited
// player enter the channel. Each side checks the id, so an answer to an outdated invitation has no
// effect.
bool CQSocialLobby::HandlePartyMessage(const TSocialMessage& kMessage, const char* pszSender)
{
    const char* pszArgument = kMessage.m_strArgument.GetText();
    if (SocialSame(pszArgument, "Kick"))
    {
        // Only the party leader kicks.
        if (!IsPartyLeader(pszSender))
            return true;
        const char* pszPlayer = kMessage.GetParameter(0);
        // The kick reaches the whole party channel: the named player leaves by itself, while the
        // others only report it and do not touch their member list here.
        if (pszPlayer && IsOwnName(pszPlayer))
            LeaveParty(kMessage.GetParameter(1), true);
        else
        {
            const CQString strOwn = GetPlayerName();
            NotifyWords(NOTIFY_PARTY_MEMBER_LEFT,
                        {TextWord(pszPlayer ? pszPlayer : strOwn.GetText()), TextWord(kMessage.GetParameter(1)), 1});
        }
        return true;
    }
    if (SocialSame(pszArgument, "Invite"))
    {
        TPartyInvitation* pInvitation = pszSender ? AddPartyInvitation(pszSender) : nullptr;
        if (!pInvitation)
            return false;
        if (pInvitation->m_uState == 0)
            pInvitation->m_uState = INVITATION_RECEIVED;
        // A repeated invitation from the same player reuses the entry and overwrites its id and
        // time, so only the latest id can be approved.
        pInvitation->m_uId = static_cast<uint32_t>(kMessage.GetNumber(0, 0));
        pInvitation->m_uTime = TimeMs();
        // During a game search the invitation is declined at once and the application is not
        // asked.
        if (m_uSearchMode != SEARCH_NONE)
            AnswerPartyInvitation(pszSender, false);
        else
            NotifyWords(NOTIFY_PARTY_INVITATION, {TextWord(pszSender)});
        return true;
    }
    if (SocialSame(pszArgument, "InvitationAccepted"))
    {
        TPartyMember* pMember = FindPartyMember(pszSender);
        if (!pMember)
            return false;
        // With fewer than two parameters the answer counts as a refusal with id 0, which then
        // still has to match the id stored for the member.
        const bool bFull = kMessage.GetParameterCount() >= 2;
        const uint32_t uId = bFull ? static_cast<uint32_t>(kMessage.GetNumber(0, 0)) : 0;
        const bool bAccept = bFull && kMessage.GetNumber(1, 0) != 0;
        if (uId != pMember->m_uInvitationId)
            return false;
        const bool bRoom = static_cast<int64_t>(m_iMaxPartySize) >= static_cast<int64_t>(GetPartySize());
        if (bRoom)
            NotifyWords(NOTIFY_PARTY_ANSWER, {TextWord(pszSender), bAccept ? 1u : 0u});
        if (bAccept)
        {
            pMember->m_uTime = TimeMs();
            pMember->m_uState = MEMBER_ACCEPTED;
            std::vector<CQString> vecParameters = {NumberText(static_cast<int32_t>(pMember->m_uInvitationId))};
            // Without room the approval carries the id alone. The receiver sees fewer than three
            // parameters, drops its invitation and does not enter, and no NOTIFY_PARTY_ANSWER is
            // raised on this side.
            if (bRoom)
            {
                vecParameters.push_back(m_strPartyChannel);
                vecParameters.push_back(m_strPartyPassword);
            }
            SendPrivateSocial(pszSender, "Party", "InvitationApproved", vecParameters);
        }
        else
            RemovePartyMember(pszSender);
        return true;
    }
    if (SocialSame(pszArgument, "InvitationApproved"))
    {
        TPartyInvitation* pInvitation = FindPartyInvitation(pszSender);
        if (!pInvitation || kMessage.GetParameterCount() < 1 ||
            static_cast<uint32_t>(kMessage.GetNumber(0, 0)) != pInvitation->m_uId)
            return false;
        const CQString strLeader = pszSender;
        RemovePartyInvitation(pszSender);
        if (kMessage.GetParameterCount() >= 3)
        {
            EnterParty(kMessage.GetParameter(1), kMessage.GetParameter(2), -1);
            // EnterParty treats the entering player as the founder and marks it as leader. After
            // joining someone else's party that flag is cleared here and given to the inviter,
            // whose kicks are then obeyed. The leader is added only now because EnterParty empties
            // the member list.
            if (TPartyMember* pOwn = FindPartyMember(m_strOwnPartyName.GetText()))
            {
                pOwn->m_uFlags = 0;
                pOwn->m_uState = MEMBER_IN_PARTY;
            }
            if (TPartyMember* pLeader = AddPartyMember(strLeader.GetText()))
            {
                pLeader->m_uFlags |= MEMBER_LEADER;
                pLeader->m_uState = MEMBER_IN_PARTY;
            }
            NotifyWords(NOTIFY_PARTY_JOINED, {});
        }
        return true;
    }
    return true;
}

// Handles both ends of a game invitation: Invite and Status reach the invited player, Accept
// reaches the host. Accept and Status count only while a matching invitation is still listed.
// Without a sender the message is used up with no effect.
bool CQSocialLobby::HandleInvitationMessage(const TSocialMessage& kMessage, const char* pszSender)
{
    const char* pszArgument = kMessage.m_strArgument.GetText();
    if (!pszSender)
        return true;
    if (SocialSame(pszArgument, "Invite"))
    {
        const uint32_t uId = static_cast<uint32_t>(kMessage.GetNumber(0, 0));
        const int32_t iValueA = static_cast<int32_t>(kMessage.GetNumber(1, 0));
        const int32_t iValueB = static_cast<int32_t>(kMessage.GetNumber(2, 0));
        TGameInvitation* pInvitation = FindGameInvitation(pszSender, false);
        // Only a first invitation is stored and reported. A repeat with the same transport id just
        // renews the time, so resending keeps the invitation alive without asking the player
        // again.
        if (!pInvitation)
        {
            auto pNew = std::make_unique<TGameInvitation>();
            pNew->m_uTime = TimeMs();
            pNew->m_uTransportId = uId;
            pNew->m_strPlayer = pszSender;
            pNew->m_iValueA = iValueA;
            pNew->m_iValueB = iValueB;
            m_vecGameInvitationsReceived.push_back(std::move(pNew));
            NotifyWords(NOTIFY_GAME_INVITATION, {TextWord(pszSender), 0, static_cast<uint32_t>(iValueA),
                                                 static_cast<uint32_t>(iValueB)});
        }
        else if (pInvitation->m_uTransportId != uId)
        {
            RemoveGameInvitation(pszSender, false);
            NotifyWords(NOTIFY_INVITATION_ANSWERED, {TextWord(pszSender), SL_INVITATION_CANCELED});
        }
        else
            pInvitation->m_uTime = TimeMs();
        return true;
    }
    if (SocialSame(pszArgument, "Accept"))
    {
        // Any answer, including a refusal, closes the sent invitation, so a second answer from the
        // same player finds nothing and is ignored.
        const long lAnswer = kMessage.GetNumber(0, SL_NO_ANSWER);
        if (FindGameInvitation(pszSender, true))
        {
            NotifyWords(NOTIFY_INVITATION_ANSWERED, {TextWord(pszSender), static_cast<uint32_t>(lAnswer)});
            RemoveGameInvitation(pszSender, true);
        }
        return true;
    }
    if (SocialSame(pszArgument, "Status"))
    {
        const long lStatus = kMessage.GetNumber(0, SL_NO_ANSWER);
        if (FindGameInvitation(pszSender, false))
        {
            NotifyWords(NOTIFY_GAME_INVITATION, {TextWord(pszSender), static_cast<uint32_t>(lStatus)});
            // A status of 0 leaves the invitation open; any other value withdraws it after the
            // application has been told.
            if (lStatus != 0)
                RemoveGameInvitation(pszSender, false);
        }
        return true;
    }
    return true;
}

// Both directions use NOTIFY_PLAYER_VERSION, told apart by word 5. For Get, words 5 and 7 point to
// a text and a number that the handler must fill before it returns, because they are locals sent
// back right after. For Set, word 5 is 0, word 4 is the sender, and words 6 and 7 hold the version
// text and number themselves.
bool CQSocialLobby::HandleVersionMessage(const TSocialMessage& kMessage, const char* pszSender)
{
    const char* pszArgument = kMessage.m_strArgument.GetText();
    if (SocialSame(pszArgument, "Get"))
    {
        CQString strVersion;
        int32_t iNumber = 0;
        NotifyWords(NOTIFY_PLAYER_VERSION, {0, LobbyPointerWord(&strVersion), 0, LobbyPointerWord(&iNumber)});
        if (pszSender)
            SendPrivateSocial(pszSender, "PlayerVersion", "Set", {strVersion, NumberText(iNumber)});
    }
    else if (SocialSame(pszArgument, "Set"))
        NotifyWords(NOTIFY_PLAYER_VERSION, {TextWord(pszSender), 0, TextWord(kMessage.GetParameter(0)),
                                            static_cast<uint32_t>(kMessage.GetNumber(1, 0))});
    return true;
}

// ---- names, channels and parties --------------------------------------------

CQString CQSocialLobby::GetPlayerName()
{
    return m_strPlayerName;
}

void CQSocialLobby::SetPlayerName(const char* pszName)
{
    m_strPlayerName = pszName ? pszName : "";
}

// The four channel calls only check the channel name here and return 0 for a valid one; nothing is
// sent or stored.
int32_t CQSocialLobby::SendChannelMessage(const char* pszChannel, const char*)
{
    return IsValidChannelName(pszChannel) ? 0 : SL_INVALID_CHANNEL_NAME;
}

int32_t CQSocialLobby::EnterChannel(const char* pszChannel, const char*)
{
    return IsValidChannelName(pszChannel) ? 0 : SL_INVALID_CHANNEL_NAME;
}

int32_t CQSocialLobby::LeaveChannel(const char* pszChannel, const char*)
{
    return IsValidChannelName(pszChannel) ? 0 : SL_INVALID_CHANNEL_NAME;
}

int32_t CQSocialLobby::KickFromChannel(const char* pszChannel, const char*, const char*)
{
    return IsValidChannelName(pszChannel) ? 0 : SL_INVALID_CHANNEL_NAME;
}

// Ignores case, unlike the lookups in the member and invitation lists, which need the exact
// spelling.
bool CQSocialLobby::IsOwnName(const char* pszName)
{
    const CQString strOwn = GetPlayerName();
    return SocialSameNoCase(pszName, strOwn.GetText());
}

CQSocialLobby::TPartyMember* CQSocialLobby::FindPartyMember(const char* pszName)
{
    return SocialFind(m_vecPartyMembers, [&](const TPartyMember& k) { return SocialSame(k.m_strName.GetText(), pszName); });
}

// Finds or adds, so a name appears once in the list. A new entry has no state set here: the caller
// must set it, as it decides whether the entry expires and counts towards the party size.
CQSocialLobby::TPartyMember* CQSocialLobby::AddPartyMember(const char* pszName)
{
    if (!pszName)
        return nullptr;
    if (TPartyMember* pMember = FindPartyMember(pszName))
        return pMember;
    auto pNew = std::make_unique<TPartyMember>();
    pNew->m_strName = pszName;
    m_vecPartyMembers.push_back(std::move(pNew));
    return m_vecPartyMembers.back().get();
}

bool CQSocialLobby::RemovePartyMember(const char* pszName)
{
    return SocialRemove(m_vecPartyMembers, FindPartyMember(pszName));
}

CQSocialLobby::TPartyInvitation* CQSocialLobby::FindPartyInvitation(const char* pszInviter)
{
    return SocialFind(m_vecPartyInvitations,
                      [&](const TPartyInvitation& k) { return SocialSame(k.m_strInviter.GetText(), pszInviter); });
}

CQSocialLobby::TPartyInvitation* CQSocialLobby::AddPartyInvitation(const char* pszInviter)
{
    if (!pszInviter)
        return nullptr;
    if (TPartyInvitation* pInvitation = FindPartyInvitation(pszInviter))
        return pInvitation;
    auto pNew = std::make_unique<TPartyInvitation>();
    pNew->m_strInviter = pszInviter;
    m_vecPartyInvitations.push_back(std::move(pNew));
    return m_vecPartyInvitations.back().get();
}

bool CQSocialLobby::RemovePartyInvitation(const char* pszInviter)
{
    return SocialRemove(m_vecPartyInvitations, FindPartyInvitation(pszInviter));
}

// A non-empty channel name is the only mark of being in a party, so EnterParty with a null or
// empty channel leaves the player outside one.
bool CQSocialLobby::IsInParty()
{
    return m_strPartyChannel.GetLength() > 0;
}

// A party still open is left first, with a notification. The member list starts again with only
// the own player, as leader, so invitations sent before this call are forgotten.
void CQSocialLobby::EnterParty(const char* pszChannel, const char* pszPassword, int32_t iMaxSize)
{
    if (IsInParty())
        LeaveParty(nullptr, true);
    m_strPartyChannel = pszChannel ? pszChannel : "";
    m_strPartyPassword = pszPassword ? pszPassword : "";
    m_strOwnPartyName = GetPlayerName();
    m_vecPartyMembers.clear();
    if (TPartyMember* pOwn = AddPartyMember(m_strOwnPartyName.GetText()))
    {
        pOwn->m_uFlags = MEMBER_LEADER;
        pOwn->m_uState = MEMBER_IN_PARTY;
    }
    m_iMaxPartySize = iMaxSize;
    // The party state is complete before the channel is entered, because Notify recognises the
    // resulting events by comparing them with m_strPartyChannel. The copies keep the arguments
    // valid if a handler leaves the party during the call.
    const CQString strChannel = m_strPartyChannel;
    const CQString strPassword = m_strPartyPassword;
    EnterChannel(strChannel.GetText(), strPassword.GetText());
}

// The channel is left while the party is still set, and the application is notified last, when
// IsInParty already gives false. Pending invitations to others go with the member list, but the
// stored party player states remain.
void CQSocialLobby::LeaveParty(const char* pszReason, bool bNotify)
{
    if (!IsInParty())
        return;
    const CQString strChannel = m_strPartyChannel;
    LeaveChannel(strChannel.GetText(), pszReason);
    m_strPartyChannel = "";
    m_strPartyPassword = "";
    m_strOwnPartyName = "";
    m_vecPartyMembers.clear();
    if (bNotify)
        NotifyWords(NOTIFY_PARTY_LEFT, {});
}

void CQSocialLobby::SendPartyMessage(const char* pszText)
{
    if (!IsInParty())
        return;
    const CQString strChannel = m_strPartyChannel;
    SendChannelMessage(strChannel.GetText(), pszText);
}

void CQSocialLobby::InviteToParty(const char* pszPlayer)
{
    // Any existing entry blocks a new invitation, even one that is still unanswered; the player
    // can be invited again once that entry is refused or expires.
    if (!pszPlayer || FindPartyMember(pszPlayer))
        return;
    TPartyMember* pMember = AddPartyMember(pszPlayer);
    pMember->m_uState = MEMBER_INVITED;
    pMember->m_uTime = TimeMs();
    pMember->m_uInvitationId = RandomNumber();
    // The id travels as a signed number and is cast back on arrival: 4000000000 is sent as
    // -294967296 and becomes 4000000000 again.
    const CQString strId = NumberText(static_cast<int32_t>(pMember->m_uInvitationId));
    SendPrivateSocial(pszPlayer, "Party", "Invite", {strId});
}

// Only sends the request to the party channel and changes no list. The receivers decide, and they
// ignore a kick whose sender is not their party leader.
void CQSocialLobby::KickFromParty(const char* pszPlayer, const char* pszReason)
{
    if (!IsInParty() || !pszPlayer || !FindPartyMember(pszPlayer))
        return;
    std::vector<CQString> vecParameters = {CQString(pszPlayer)};
    if (pszReason)
        vecParameters.push_back(CQString(pszReason));
    const TSocialMessage kMessage = BuildSocialChannelMessage("Party", "Kick", vecParameters);
    SendPartyMessage(kMessage.m_strText.GetText());
}

// The InvitationAccepted message carries both answers, with 1 or 0 as its second parameter. An
// accepted invitation stays listed with a fresh time, because the leader's approval is checked
// against its id; a declined one is removed.
void CQSocialLobby::AnswerPartyInvitation(const char* pszInviter, bool bAccept)
{
    TPartyInvitation* pInvitation = FindPartyInvitation(pszInviter);
    if (!pInvitation)
        return;
    pInvitation->m_uState = INVITATION_ACCEPTED;
    pInvitation->m_uTime = TimeMs();
    // Name and id are copied because a refusal destroys the entry before the message is sent.
    const CQString strInviter = pInvitation->m_strInviter;
    const CQString strId = NumberText(static_cast<int32_t>(pInvitation->m_uId));
    if (!bAccept)
        RemovePartyInvitation(pszInviter);
    SendPrivateSocial(strInviter.GetText(), "Party", "InvitationAccepted", {strId, NumberText(bAccept ? 1 : 0)});
}

void CQSocialLobby::DeclinePartyInvitations()
{
    while (!m_vecPartyInvitations.empty())
    {
        // Each refusal removes the front entry, which ends the loop; the copy keeps the name valid
        // through that removal.
        const CQString strInviter = m_vecPartyInvitations.front()->m_strInviter;
        AnswerPartyInvitation(strInviter.GetText(), false);
    }
}

bool CQSocialLobby::IsPartyMember(const char* pszName)
{
    const TPartyMember* pMember = FindPartyMember(pszName);
    return pMember && pMember->m_uState == MEMBER_IN_PARTY;
}

bool CQSocialLobby::IsPartyLeader(const char* pszName)
{
    const TPartyMember* pMember = FindPartyMember(pszName);
    return pMember && pMember->m_uState == MEMBER_IN_PARTY && (pMember->m_uFlags & MEMBER_LEADER);
}

// Accepted players count before they enter the channel, so their place is taken already. With one
// member in the party, one accepted and one only invited, the size is 2.
uint32_t CQSocialLobby::GetPartySize()
{
    uint32_t n = 0;
    for (const auto& p : m_vecPartyMembers)
        if (p->m_uState == MEMBER_ACCEPTED || p->m_uState == MEMBER_IN_PARTY)
            n++;
    return n;
}

CQString CQSocialLobby::GetPartyChannelName()
{
    CQString str;
    str.Format("Party Channel:%s", GetPlayerName().GetText());
    return str;
}

// Keeps one message per state name and sends only changes: setting "Ready" to 1 twice sends it
// once, and a later 0 replaces the stored message and is sent. Outside a party nothing is sent,
// but the state is stored, so SendPartyPlayerStates can deliver it later.
void CQSocialLobby::SetPartyPlayerState(const char* pszState, const char* const* ppszParameters, uint32_t uCount)
{
    if (!pszState)
        return;
    std::vector<CQString> vecParameters;
    for (uint32_t i = 0; i < uCount && ppszParameters; i++)
        vecParameters.emplace_back(ppszParameters[i] ? ppszParameters[i] : "");
    TSocialMessage kMessage = BuildSocialChannelMessage("PartyPlayerState", pszState, vecParameters);
    for (TSocialMessage& kStored : m_vecPartyPlayerStates)
        if (kStored.m_strArgument.Equals(pszState))
        {
            if (kStored.m_strText.Equals(kMessage.m_strText.GetText()))
                return;
            kStored = kMessage;
            SendPartyMessage(kMessage.m_strText.GetText());
            return;
        }
    m_vecPartyPlayerStates.push_back(kMessage);
    SendPartyMessage(kMessage.m_strText.GetText());
}

void CQSocialLobby::ClearPartyPlayerStates()
{
    m_vecPartyPlayerStates.clear();
}

void CQSocialLobby::SendPartyPlayerStates(const char* pszPlayer)
{
    // Works on a copy, so a state set or cleared while sending cannot invalidate the loop. A null
    // player sends to the whole party.
    const std::vector<TSocialMessage> vecStates = m_vecPartyPlayerStates;
    for (const TSocialMessage& k : vecStates)
        if (pszPlayer)
            SendPrivateMessage(k.m_strText.GetText(), pszPlayer, 0);
        else
            SendPartyMessage(k.m_strText.GetText());
}

// ---- game invitations and finding games ------------------------------------

void CQSocialLobby::SendGameInvitation(const char* pszPlayer, int, int32_t iValueA, int32_t iValueB)
{
    if (!pszPlayer || !IsHost() || !m_pCurrentGame)
        return;
    // Inviting the same player again reuses the entry with a new time and the current game's id,
    // and still sends the message.
    TGameInvitation* pInvitation = FindGameInvitation(pszPlayer, true);
    if (!pInvitation)
    {
        m_vecGameInvitationsSent.push_back(std::make_unique<TGameInvitation>());
        pInvitation = m_vecGameInvitationsSent.back().get();
        pInvitation->m_strPlayer = pszPlayer;
    }
    pInvitation->m_uTime = TimeMs();
    pInvitation->m_uTransportId = m_pCurrentGame->m_kInfo.m_uTransportId;
    pInvitation->m_iValueA = iValueA;
    pInvitation->m_iValueB = iValueB;
    SendPrivateSocial(pszPlayer, "Invitation", "Invite",
                      {NumberText(static_cast<int32_t>(pInvitation->m_uTransportId)), NumberText(iValueA),
                       NumberText(iValueB)});
}

CQSocialLobby::TGameInvitation* CQSocialLobby::FindGameInvitation(const char* pszPlayer, bool bSent)
{
    return SocialFind(bSent ? m_vecGameInvitationsSent : m_vecGameInvitationsReceived,
                      [&](const TGameInvitation& k) { return SocialSame(k.m_strPlayer.GetText(), pszPlayer); });
}

void CQSocialLobby::RemoveGameInvitation(const char* pszPlayer, bool bSent)
{
    SocialRemove(bSent ? m_vecGameInvitationsSent : m_vecGameInvitationsReceived,
                 FindGameInvitation(pszPlayer, bSent));
}

// An answer of 0 accepts and starts a search for the inviter's game by its transport id, with an
// empty password; any other value only reports back. In both cases the inviter gets the answer and
// the invitation is removed.
int32_t CQSocialLobby::AnswerGameInvitation(const char* pszPlayer, int32_t iAnswer, uint16_t uPort,
                                            const void* pSettings, uint32_t uLength, int32_t iTimeLimit)
{
    const TGameInvitation* pInvitation = FindGameInvitation(pszPlayer, false);
    if (!pInvitation)
        return SL_INVITATION_NOTFOUND;
    // Copied first, so the later steps do not depend on the entry still being there.
    const CQString strPlayer = pInvitation->m_strPlayer;
    if (iAnswer == 0)
        FindGameById(pInvitation->m_uTransportId, "", uPort, pSettings, uLength, iTimeLimit);
    SendPrivateSocial(strPlayer.GetText(), "Invitation", "Accept", {NumberText(iAnswer)});
    RemoveGameInvitation(strPlayer.GetText(), false);
    return 0;
}

uint32_t CQSocialLobby::GetGameInvitationCount(bool bSent)
{
    return static_cast<uint32_t>((bSent ? m_vecGameInvitationsSent : m_vecGameInvitationsReceived).size());
}

// Sets what both kinds of search share and replaces a search already running. Name and id are left
// to the callers, and each sets one and blanks the other; a leftover value would also match the
// game of the previous search.
void CQSocialLobby::BeginFind(const char* pszPassword, const void* pSettings, uint32_t uLength, int32_t iTimeLimit)
{
    m_uSearchMode = SEARCH_FIND_GAME;
    m_bFound = 0;
    m_uFindStart = TimeMs();
    m_iFindTimeLimit = iTimeLimit;
    m_kPendingGame.m_strPassword = pszPassword ? pszPassword : "";
    m_kPendingGame.SetSettings(pSettings, pSettings ? uLength : 0);
}

// Refreshes the game list, then requests a join for each listed game that matches. Without a match
// the mode stays on find, so AddOrUpdateGame can still join a game that appears later, until
// Update ends the search.
void CQSocialLobby::AskForListedGames(uint16_t uPort)
{
    FindGames(uPort);
    const CQString strPassword = m_kPendingGame.m_strPassword;
    for (uint32_t i = 0; i < m_uGameCount; i++)
        if (MatchesPendingGame(m_apGames[i]))
        {
            RequestJoin(m_apGames[i], &strPassword);
            m_bFound = 1;
        }
    if (m_bFound)
        m_uSearchMode = SEARCH_NONE;
}

void CQSocialLobby::FindGameById(uint32_t uTransportId, const char* pszPassword, uint16_t uPort,
                                 const void* pSettings, uint32_t uLength, int32_t iTimeLimit)
{
    const TGuard kGuard(GetLock());
    BeginFind(pszPassword, pSettings, uLength, iTimeLimit);
    m_kPendingGame.m_uTransportId = uTransportId;
    m_kPendingGame.m_strName = "";
    AskForListedGames(uPort);
}

void CQSocialLobby::FindGameByName(const char* pszName, const char* pszPassword, uint16_t uPort,
                                   const void* pSettings, uint32_t uLength, int32_t iTimeLimit)
{
    const TGuard kGuard(GetLock());
    BeginFind(pszPassword, pSettings, uLength, iTimeLimit);
    m_kPendingGame.m_strName = pszName ? pszName : "";
    m_kPendingGame.m_uTransportId = 0;
    AskForListedGames(uPort);
}

void CQSocialLobby::StartAutoMatch(const TGameInfo* pGame)
{
    // Does nothing while a search of either kind runs, so it cannot overwrite the pending game of
    // a find.
    if (!pGame || m_uSearchMode != SEARCH_NONE)
        return;
    m_uSearchMode = SEARCH_AUTOMATCH;
    m_kPendingGame = *pGame;
}

void CQSocialLobby::StopAutoMatch(bool bNotify)
{
    m_uSearchMode = SEARCH_NONE;
    if (bNotify)
        NotifyWords(NOTIFY_SEARCH_STOPPED, {SL_FINDGAME_CANCELED});
}

bool CQSocialLobby::IsSearching()
{
    return m_uSearchMode == SEARCH_AUTOMATCH || m_uSearchMode == SEARCH_FIND_GAME;
}

void CQSocialLobby::ReportError(int32_t iCode, bool bToOthers)
{
    const TSocialMessage kMessage = BuildSocialChannelMessage("Error", NumberText(iCode).GetText());
    // In a game the error goes out as a user message and no local notification is raised here. The
    // length includes the terminating zero, so 12 characters are sent as 13 bytes; Notify does not
    // parse a user message as social without that zero.
    if (bToOthers && m_pCurrentGame && IsSlotUsed(m_ucOwnSlot))
    {
        SendUserMessage(m_ucOwnSlot, kMessage.m_strText.GetText(),
                        static_cast<uint32_t>(kMessage.m_strText.GetLength()) + 1);
        return;
    }
    NotifyWords(NOTIFY_ERROR, {static_cast<uint32_t>(iCode)});
}

// Announces only the names of the keys; the values passed in are not used here. The receivers then
// request them through GetPlayerGlobalKeys.
void CQSocialLobby::SetPlayerGlobalKeys(uint32_t uCount, const char* const* ppszKeys, const char* const*)
{
    std::vector<CQString> vecKeys;
    for (uint32_t i = 0; i < uCount && ppszKeys; i++)
        vecKeys.emplace_back(ppszKeys[i] ? ppszKeys[i] : "");
    const TSocialMessage kMessage = BuildSocialChannelMessage("GlobalKeys", "KeysChanged", vecKeys);
    SendToChannels(kMessage.m_strText.GetText());
}

// Takes over both strings, which must come from new, and deletes them; the event is not stored.
// DownloadEventLog does the same with its path.
int32_t CQSocialLobby::AddEvent(uint32_t, CQString* pEvent, CQString* pData)
{
    delete pEvent;
    delete pData;
    return 0;
}

int32_t CQSocialLobby::DownloadEventLog(CQString* pPath, uint32_t)
{
    delete pPath;
    return 0;
}

void CQSocialLobby::StartReporting(const TGameInfo* pGame)
{
    if (pGame)
        m_kInGame = *pGame;
}

void CQSocialLobby::StopReporting()
{
    m_kInGame.FreeSettings();
}

// The reply arrives later as a PlayerVersion message with Set, which HandleVersionMessage turns
// into a notification.
void CQSocialLobby::RequestPlayerVersion(const char* pszPlayer)
{
    SendPrivateSocial(pszPlayer, "PlayerVersion", "Get");
}

// The command goes out as a channel message, but HandleMessage acts on it only as the own player's
// local echo. The other players' lobbies consume it without effect.
void CQSocialLobby::SendInternalCommand(const char* pszCommand, const char* pszText, const char* pszChannel)
{
    if (!pszCommand || !pszText || !pszChannel)
        return;
    const TSocialMessage kMessage = BuildSocialChannelMessage("InternalCommand", pszCommand, {CQString(pszText)});
    SendChannelMessage(pszChannel, kMessage.m_strText.GetText());
}
