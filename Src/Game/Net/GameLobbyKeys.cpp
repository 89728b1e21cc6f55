// The staging room's game keys, the start button, the counts of playing
// slots, the automatch logos and wait, and the lobby's codes 0 to 12.
#include <cstdio>
#include <cstring>

#include "Src/Game/Net/GameLobbyPlayers.h"

namespace
{
uint32_t GameKeyLE32(const uint8_t* p)
{
    // Assembled byte by byte, lowest first, so the result doesn't depend on the machine's byte
    // order: 01 02 00 00 gives 513. The caller must have checked that four bytes are there.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The counterpart of GameKeyLE32; the two have to keep the same byte order.
void GameKeyPut32(std::vector<uint8_t>& v, uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// A text key: at most MAX_NAME_CHARS characters up to the first zero inside
// the bytes; false for anything longer.
bool GameKeyText(const uint8_t* pData, uint32_t uLength, CQString& rText)
{
    // An empty name arrives as a single zero byte, so a length of 0 is not a valid text.
    if (!pData || uLength == 0)
        return false;
    // The search is bounded by the length because the bytes need not contain a zero; without one,
    // all of them are text.
    const void* pZero = std::memchr(pData, 0, uLength);
    const size_t uChars = pZero ? static_cast<const uint8_t*>(pZero) - pData : uLength;
    if (uChars > CGameLobby::MAX_NAME_CHARS)
        return false;
    // The string copy supplies the terminator that the received bytes may lack.
    rText = std::string(reinterpret_cast<const char*>(pData), uChars).c_str();
    return true;
}

uint32_t ClampU32(uint32_t u, uint32_t uLow, uint32_t uHigh)
{
    return u < uLow ? uLow : u > uHigh ? uHigh : u;
}
}  // namespace

// Works on a copy and returns it. The frequency has a lower limit of 1, while the other two may be
// 0.
CGameLobby::TNetSettings CGameLobby::ClampNetSettings(TNetSettings k)
{
    k.m_uMemoryLogEntries = ClampU32(k.m_uMemoryLogEntries, 0, 1000000);
    k.m_uChecksumFrequency = ClampU32(k.m_uChecksumFrequency, 1, 100);
    k.m_uMinEventsOffset = ClampU32(k.m_uMinEventsOffset, 0, 2000);
    return k;
}

// Encodes one key in the form ApplyGameKey decodes: texts with their zero, flags as one byte,
// numbers as four. A change to one switch needs the same change in the other.
void CGameLobby::PublishGameKey(int iKey)
{
    // GAME_KEY_COUNT or anything above it publishes all the keys in turn. The recursion is one
    // level deep, because each inner call gets a smaller number.
    if (iKey >= int(GAME_KEY_COUNT)) {
        for (int i = 0; i < int(GAME_KEY_COUNT); ++i)
            PublishGameKey(i);
        return;
    }
    std::vector<uint8_t> v;
    auto Text = [&v](const CQString& str) {
        const char* psz = str.GetText();
        // The terminating zero is included, so an empty text still has one byte, which GameKeyText
        // requires.
        v.assign(psz, psz + std::strlen(psz) + 1);
    };
    switch (iKey) {
    case 0: Text(m_strMapName); break;
    case 1: Text(m_strZoneName); break;
    case 2: Text(m_strGameName); break;
    case 3: v.push_back(m_bVisible ? 1 : 0); break;
    case 4: GameKeyPut32(v, static_cast<uint32_t>(GetGameType())); break;
    case 5: v.push_back(m_ucPlayersPerSide); break;
    case 6: v.push_back(m_kNet.m_bNetLogs ? 1 : 0); break;
    case 7: v.push_back(m_kNet.m_bKillingNetLogs ? 1 : 0); break;
    case 8: v.push_back(m_kNet.m_bBackwardLogs ? 1 : 0); break;
    case 9: GameKeyPut32(v, m_kNet.m_uMemoryLogEntries); break;
    case 10: GameKeyPut32(v, m_kNet.m_uChecksumFrequency); break;
    case 11: GameKeyPut32(v, m_kNet.m_uMinEventsOffset); break;
    // Three outcomes: a known id of acceptable length is sent as it is; a known but empty or
    // overlong one, or none to come, is sent as a single zero byte; while the answer is still open
    // nothing is published.
    case 12: {
        std::vector<uint8_t> vecId = m_kLink.GetCompetitionSessionId();
        if (m_iSessionState == WAIT_KNOWN && !vecId.empty() && vecId.size() <= MAX_SESSION_ID)
            v = std::move(vecId);
        else if (m_iSessionState == WAIT_KNOWN || m_iSessionState == WAIT_NONE_TO_COME)
            v.push_back(0);
        else
            return;
        break;
    }
    default: return;
    }
    m_kLink.PublishKey(GAME_KEY_SLOT, iKey, v.data(), static_cast<uint32_t>(v.size()));
}

// Checks the length of a received key before reading it, stores the value and re-evaluates the
// start button. A refused key is logged and changes nothing.
void CGameLobby::ApplyGameKey(int iKey, const uint8_t* pData, uint32_t uLength)
{
    auto Refuse = [&]() { Log("Game key %d refused: %u bytes", iKey, uLength); };
    // After this test a non-zero length guarantees a pointer, which the one-byte and four-byte
    // cases rely on.
    if (!pData && uLength) {
        Refuse();
        return;
    }
    CQString strText;
    switch (iKey) {
    case 0:
    case 1:
    case 2:
        if (!GameKeyText(pData, uLength, strText))
            return Refuse();
        if (iKey == 0)
            SetMapName(strText.GetText());
        else if (iKey == 1)
            SetZoneName(strText.GetText());
        else
            SetGameName(strText.GetText());
        break;
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
        if (uLength != 1)
            return Refuse();
        if (iKey == 3)
            SetVisibility(pData[0] != 0);
        else if (iKey == 5)
            SetPlayersPerSide(pData[0]);
        else if (iKey == 6)
            m_kNet.m_bNetLogs = pData[0] != 0;
        else if (iKey == 7)
            m_kNet.m_bKillingNetLogs = pData[0] != 0;
        else
            m_kNet.m_bBackwardLogs = pData[0] != 0;
        break;
    case 4:
    case 9:
    case 10:
    case 11: {
        // GameKeyLE32 reads exactly four bytes, so any other length is refused first.
        if (uLength != 4)
            return Refuse();
        const uint32_t u = GameKeyLE32(pData);
        if (iKey == 4)
            SetGameType(static_cast<int32_t>(u));
        else if (iKey == 9)
            m_kNet.m_uMemoryLogEntries = u;
        else if (iKey == 10)
            m_kNet.m_uChecksumFrequency = u;
        else
            m_kNet.m_uMinEventsOffset = u;
        // Received numbers are stored raw above and brought into range here, before anything else
        // can use them: a checksum frequency of 0 becomes 1.
        m_kNet = ClampNetSettings(m_kNet);
        break;
    }
    case 12:
        // The length alone decides: one byte of any value means that no id will come, two or more
        // are the id itself.
        if (uLength == 1) {
            m_iSessionState = WAIT_NONE_TO_COME;
            m_iIntentionState = WAIT_NONE_TO_COME;
        } else if (uLength >= 2 && uLength <= MAX_SESSION_ID) {
            m_kLink.SetReportIntention(pData, uLength);
            m_iSessionState = WAIT_KNOWN;
        } else {
            return Refuse();
        }
        break;
    default: return Refuse();
    }
    // Reached only by accepted keys, since each refusal returns earlier.
    EvaluateStartButton();
}

void CGameLobby::SetMapName(const char* pszName)
{
    // An unchanged name posts nothing, so publishing all keys again doesn't flood the interface
    // with events. The other setters follow the same rule.
    if (std::strcmp(m_strMapName.GetText(), pszName) == 0)
        return;
    // Stored before posting, because PostGameChanged reads the member and not the argument.
    m_strMapName = pszName;
    PostGameChanged(GAME_MAP);
    // The slots are posted again with their user preferences whenever the map changes.
    for (const auto& sp : m_apPlayers)
        if (sp)
            PostSlotChanged(*sp, SLOT_USERPREFS);
}

void CGameLobby::SetZoneName(const char* pszName)
{
    if (std::strcmp(m_strZoneName.GetText(), pszName) == 0)
        return;
    m_strZoneName = pszName;
    PostGameChanged(GAME_ZONE);
}

void CGameLobby::SetGameName(const char* pszName)
{
    if (std::strcmp(m_strGameName.GetText(), pszName) == 0)
        return;
    m_strGameName = pszName;
    PostGameChanged(GAME_NAME);
}

void CGameLobby::SetVisibility(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    m_bVisible = bVisible;
    PostGameChanged(GAME_VISIBILITY);
}

void CGameLobby::SetGameType(int32_t iType)
{
    // While there is no game yet, even an equal type is stored and posted, so the interface gets
    // its first value.
    if (m_bHasGame && m_iGameType == iType)
        return;
    m_iGameType = iType;
    PostGameChanged(GAME_TYPE);
}

void CGameLobby::SetPlayersPerSide(uint8_t ucCount)
{
    if (m_ucPlayersPerSide == ucCount)
        return;
    m_ucPlayersPerSide = ucCount;
    PostGameChanged(GAME_PVP_PLAYERS);
}

// Builds one event from the fields whose flags are set, taking the values from the members;
// callers must have updated those first.
void CGameLobby::PostGameChanged(uint32_t uFlags)
{
    static const char* const s_apszTypes[] = {"practice", "pvp", "pvpat", "speciallocation", "mission"};
    TLobbyUITable k;
    if (uFlags & GAME_MAP)
        k.Set("mapname", TLobbyUIValue::Text(m_strMapName.GetText()));
    if (uFlags & GAME_ZONE)
        k.Set("zonename", TLobbyUIValue::Text(m_strZoneName.GetText()));
    // The title is made from type, zone and name, so a change to any of the three rebuilds it. It
    // is left out until both texts, a game and the title function are present.
    if ((uFlags & (GAME_NAME | GAME_ZONE | GAME_TYPE)) && !m_strZoneName.IsEmpty() && !m_strGameName.IsEmpty() &&
        m_bHasGame && m_fnTitle)
        k.Set("gamename", TLobbyUIValue::Text(m_fnTitle(m_iGameType, m_strZoneName.GetText(), m_strGameName.GetText())));
    if (uFlags & GAME_VISIBILITY)
        k.Set("gamevisibility", TLobbyUIValue::Bool(m_bVisible));
    if (uFlags & GAME_TYPE) {
        const int32_t iType = GetGameType();
        // The type can come from a received key, so it is checked before it indexes the names; 6,
        // for example, is shown as unknown.
        k.Set("gametype", TLobbyUIValue::Text(iType >= 0 && iType <= 4 ? s_apszTypes[iType] : "unknown"));
    }
    if (uFlags & GAME_PVP_PLAYERS)
        k.Set("pvpplayers", TLobbyUIValue::Number(m_ucPlayersPerSide));
    ILobbyUIEvents::Send("GL_GAMECHANGED", {{"argGameData", TLobbyUIValue::Table(k)}});
}

bool CGameLobby::IsSlotReady(int iSlot)
{
    const TMPPlayerData* p = GetPlayer(iSlot);
    // A slot without a position is never ready. The ready mark matters only for slot value 0, a
    // human; other values count as ready once placed.
    return p && p->Position() && (p->m_bReady || EffectiveSlotValue(*p) != 0);
}

// With bPost false this is a plain query, which CheckAutoStart uses to learn whether the game
// could start without posting an event.
bool CGameLobby::UpdateStartButton(bool bPost)
{
    bool bShow = m_kLink.IsHost();
    for (int i = 0; bShow && i < int(MAX_SLOTS); ++i) {
        int32_t iValue = 8;
        // A slot for which the link reports no value is passed over, so empty slots don't hold
        // back the start.
        if (m_kLink.GetSlotValue(i, &iValue) && !IsSlotReady(i))
            bShow = false;
    }
    if (bPost)
        ILobbyUIEvents::Send("GL_SHOWSTARTBUTTON", {{"argShow", TLobbyUIValue::Bool(bShow)}});
    return bShow;
}

// Values 0, 3, 4 and 7 count as playing, and each 5 takes one place off the maximum. With a
// maximum of 4 and slots of value 0, 3 and 5 the result is 2 of 3.
void CGameLobby::CountPlaying(int32_t& rCount, int32_t& rMaximum)
{
    rCount = 0;
    rMaximum = m_iMaxPlayers;
    for (const auto& sp : m_apPlayers) {
        if (!sp)
            continue;
        const int32_t iValue = EffectiveSlotValue(*sp);
        if (iValue == 0 || iValue == 3 || iValue == 4 || iValue == 7)
            ++rCount;
        else if (iValue == 5)
            --rMaximum;
    }
}

void CGameLobby::UpdateGameCounts()
{
    int32_t iCount = 0, iMaximum = 0;
    CountPlaying(iCount, iMaximum);
    m_kLink.SetCurrentGameCounts(iCount, iMaximum);
}

bool CGameLobby::HasSeveralHumans()
{
    int iHumans = 0;
    for (const auto& sp : m_apPlayers)
        if (sp && EffectiveSlotValue(*sp) == 0)
            ++iHumans;
    // Only slot value 0 is counted, so computer players don't make the result true.
    return iHumans > 1;
}

void CGameLobby::SetStartState(int32_t iState)
{
    m_iStartState = iState;
    if (iState == 1) {
        m_kLink.ShowStatus(nullptr);
        m_kLink.ShowStatus("StartGame_EstablishingConnection");
    } else if (iState == 2) {
        m_kLink.ShowStatus(nullptr);
        if (m_kLink.GetSearchMode() == 1)
            m_kLink.ShowStatus("StartGame_WaitingForStart");
        if (TMPPlayerData* pLocal = GetLocalPlayer()) {
            const bool bWasReady = pLocal->m_bReady != 0;
            pLocal->m_bReady = m_kLink.GetAutomatchFlag() ? 1 : 0;
            // The field goes out only when the mark changes from unset to set; a repeated call in
            // state 2 doesn't send it again, and clearing it is not sent here.
            if (pLocal->m_bReady && !bWasReady)
                SendPlayerField(*pLocal, 10);
        }
    }
}

void CGameLobby::SetWaitingForPlayers(bool bWaiting)
{
    m_bWaiting = bWaiting;
    // Each call with true restarts the time that CheckAutoStart measures, even if the wait was
    // already running.
    if (bWaiting)
        m_uWaitStart = m_kLink.Now();
}

// Meant to be called repeatedly: each call either starts a full and ready automatch game, gives up
// after the wait, or does nothing. Only the host acts, and only for types 1 and 2, pvp and pvpat.
void CGameLobby::CheckAutoStart()
{
    if (!m_kLink.IsHost() || m_kLink.IsClosed() || !m_bHasGame || !m_bAutoStart ||
        (m_iGameType != 1 && m_iGameType != 2))
        return;
    const int32_t iUsed = m_kLink.GetUsedSlotCount();
    // A full room with someone not ready doesn't start; it goes on to the timeout test below.
    if (iUsed >= m_iMaxPlayers && UpdateStartButton(false)) {
        m_kLink.StartGame();
        m_bWaiting = false;
        return;
    }
    const uint32_t uNow = m_kLink.Now();
    // The unsigned difference stays right when the clock wraps: a start of 4294967290 and a
    // present time of 10 give 16.
    if (m_bWaiting && uNow - m_uWaitStart > AUTOSTART_WAIT_MS) {
        Log("CheckAutoStart Wait Failed(%u, %u, %u, %d, %d)\r\n", uNow, m_uWaitStart, unsigned(AUTOSTART_WAIT_MS),
            iUsed, m_iMaxPlayers);
        // Cleared before leaving, so that the error is reported once per wait.
        m_bWaiting = false;
        m_kLink.ReportError(17, true);
        m_kLink.LeaveGame();
    }
}

// Replaces the entry of the same name, including the empty one that FindLogo leaves while its
// request is under way.
void CGameLobby::StoreLogo(const char* pszName, CQVarObjectPtr spLogo)
{
    for (auto& k : m_vecLogos)
        if (std::strcmp(k.first.GetText(), pszName) == 0) {
            k.second = spLogo;
            return;
        }
    m_vecLogos.emplace_back(pszName, spLogo);
}

CQVarObjectPtr CGameLobby::FindLogo(const char* pszName)
{
    for (const auto& k : m_vecLogos)
        if (std::strcmp(k.first.GetText(), pszName) == 0)
            return k.second;
    // The empty entry marks the name as requested. Later calls find it and return a null logo
    // without asking again, until StoreLogo fills it.
    m_vecLogos.emplace_back(pszName, CQVarObjectPtr());
    m_kLink.RequestPlayerGlobalKey(pszName, "player_logo");
    return CQVarObjectPtr();
}

void CGameLobby::NoticeLogo(const char* pszName)
{
    if (m_iGameType != 1 && m_iGameType != 2)
        return;
    // For an unknown logo this call also sends the request; nothing is posted until a logo is
    // there.
    CQVarObjectPtr spLogo = FindLogo(pszName);
    if (!spLogo)
        return;
    TLobbyUITable k;
    k.Set("userlogo", TLobbyUIValue::Table(VarObjectToUITable(*spLogo)));
    k.Set("name", TLobbyUIValue::Text(pszName));
    ILobbyUIEvents::Send("AUTOFINDGAME_PLAYERLOGOCHANGED", {{"argData", TLobbyUIValue::Table(k)}});
}

bool CGameLobby::AddRequest(uint32_t uId)
{
    // False tells the caller that the list is full. Duplicates are not filtered, so an id added
    // twice takes two places.
    if (m_vecRequests.size() >= MAX_REQUESTS)
        return false;
    m_vecRequests.push_back(uId);
    return true;
}

bool CGameLobby::HasRequest(uint32_t uId) const
{
    for (uint32_t u : m_vecRequests)
        if (u == uId)
            return true;
    return false;
}

void CGameLobby::RemoveRequest(uint32_t uId)
{
    for (auto it = m_vecRequests.begin(); it != m_vecRequests.end(); ++it)
        if (*it == uId) {
            // Removes one occurrence and returns at once, since erase invalidates the iterator the
            // loop would go on with.
            m_vecRequests.erase(it);
            return;
        }
}

// Translates the lobby's notifications into changes of the player records and events for the
// interface. The slot values are updated here, and the counts and start button are refreshed after
// the changes that affect them.
void CGameLobby::OnGameLobbyNotification(const CQLobby::TNotification& k)
{
    const uint32_t uCode = k.Code();
    // Once closing has begun only the update code gets through, so late slot or key messages can't
    // touch the records.
    if (m_bClosingStarted && uCode != CQLobby::NOTIFY_UPDATE)
        return;
    const int iSlot = k.Byte(1, 0);
    switch (uCode) {
    case CQLobby::NOTIFY_SLOT_TAKEN: {
        // The slot number comes from the notification and indexes m_aiSlotValues below, so it is
        // checked first.
        if (iSlot >= int(MAX_SLOTS))
            return;
        // A slot taken while its old record still exists is reported as a departure first, so the
        // interface doesn't see two players under one id.
        if (TMPPlayerData* pOld = GetPlayer(iSlot)) {
            ILobbyUIEvents::Send("GLCHAT_PLAYERLEFT", {{"argId", TLobbyUIValue::Number(iSlot)},
                                                       {"argPlayer", TLobbyUIValue::Text(pOld->m_strName.GetText())},
                                                       {"argKicked", TLobbyUIValue::Bool(false)}});
            DeletePlayer(iSlot);
        }
        // Stored before the record is created, so that the join handling already finds the new
        // value.
        m_aiSlotValues[iSlot] = static_cast<int32_t>(k.Word(2));
        TMPPlayerData* p = CreatePlayer(iSlot);
        OnSlotJoined(*p, iSlot == m_kLink.GetOwnSlot());
        if (m_aiSlotValues[iSlot] != 0)
            UpdateGameCounts();
        return;
    }
    case CQLobby::NOTIFY_SLOT_VALUE: {
        if (iSlot >= int(MAX_SLOTS))
            return;
        m_aiSlotValues[iSlot] = static_cast<int32_t>(k.Word(2));
        if (TMPPlayerData* p = GetPlayer(iSlot))
            PostSlotChanged(*p, SLOT_TYPE);
        UpdateGameCounts();
        EvaluateStartButton();
        return;
    }
    case CQLobby::NOTIFY_SLOT_FREED: {
        TMPPlayerData* p = GetPlayer(iSlot);
        if (!p)
            return;
        // Only a human, slot value 0, is announced as leaving; other slots disappear without a
        // chat event.
        if (m_aiSlotValues[iSlot] == 0) {
            ILobbyUIEvents::Send("GLCHAT_PLAYERLEFT", {{"argId", TLobbyUIValue::Number(iSlot)},
                                                       {"argPlayer", TLobbyUIValue::Text(p->m_strName.GetText())},
                                                       {"argKicked", TLobbyUIValue::Bool(k.Byte(1, 1) != 0)}});
            if (m_bLoadingStarted && p->m_ucLoadingPercent < 100)
                ILobbyUIEvents::Send("GL_LOADINGPROGRESSPLAYERDROPPED",
                                     {{"argPlayer", TLobbyUIValue::Number(p->Position())}});
        }
        // Read before DeletePlayer, after which p must not be used any more.
        const int iPosition = p->Position();
        DeletePlayer(iSlot);
        // 8 is the value of a free slot, the same one that UpdateStartButton and SetSlotType start
        // from.
        m_aiSlotValues[iSlot] = 8;
        // The view is cleared only if no other player holds the position by now.
        if (iPosition && !HolderOf(iPosition, nullptr))
            ClearSlotView(iPosition);
        UpdateGameCounts();
        EvaluateStartButton();
        return;
    }
    case CQLobby::NOTIFY_KEY: {
        const int iKey = k.Byte(1, 1);
        const uint32_t uLength = k.Word(2);
        const uint8_t* pData = k.Pointer<const uint8_t>(3);
        // One reserved slot number carries the keys of the game itself; other slots carry fields
        // of their player.
        if (iSlot == int(GAME_KEY_SLOT)) {
            ApplyGameKey(iKey, pData, uLength);
        } else if (TMPPlayerData* p = GetPlayer(iSlot)) {
            // A null pointer is accepted only with length 0, so ApplyPlayerField is not handed a
            // length without bytes.
            if (pData || uLength == 0)
                ApplyPlayerField(iKey, uLength, *p, pData);
        }
        return;
    }
    case CQLobby::NOTIFY_USER_MESSAGE: {
        const TMPPlayerData* p = GetPlayer(iSlot);
        const char* pszBytes = k.Pointer<const char>(2);
        if (!p || !pszBytes)
            return;
        const uint32_t uLength = k.Word(3);
        // The text ends at the first zero or at the given length, as the message need not be
        // terminated.
        const void* pZero = std::memchr(pszBytes, 0, uLength);
        const size_t uChars = pZero ? static_cast<const char*>(pZero) - pszBytes : uLength;
        ILobbyUIEvents::Send("GLCHAT_MESSAGE", {{"argText", TLobbyUIValue::Text(std::string(pszBytes, uChars))},
                                                {"argPlayer", TLobbyUIValue::Text(p->m_strName.GetText())},
                                                {"argId", TLobbyUIValue::Number(iSlot)}});
        return;
    }
    case CQLobby::NOTIFY_START_COMPLETE: ILobbyUIEvents::Send("GL_STARTING"); return;
    case CQLobby::NOTIFY_LEFT:
        ILobbyUIEvents::Send("GL_EXIT");
        ILobbyUIEvents::Send("GL_SHOWLOBBY");
        OnLeft();
        return;
    case CQLobby::NOTIFY_UPDATE: Update(); return;
    default: return;
    }
}

// Decides whether a zone name may be put into a map path. Letters, digits, underscore, hyphen and
// an inner slash are accepted: pvp/zone-1 passes, while a leading slash, two dots or even a single
// dot is refused.
bool IsSafeZoneName(const char* pszZone)
{
    if (!pszZone || !*pszZone || *pszZone == '/' || std::strstr(pszZone, ".."))
        return false;
    for (const char* p = pszZone; *p; ++p) {
        const char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/' ||
              c == '-'))
            return false;
    }
    return true;
}

// Tries the sources in order: an explicit map name, then a map file for the zone, then a random
// map with the zone as terrain set. Without settings the result is random with no terrain set, and
// a refused zone name sets m_bRefused.
TStagingMapChoice ResolveStagingMap(const char* pszMapName, bool bHasSettings, const char* pszZone, int32_t iGameType,
                                    const std::function<bool(const char*)>& fnExists)
{
    TStagingMapChoice k;
    if (pszMapName && *pszMapName) {
        k.m_strMapPath = pszMapName;
        return k;
    }
    k.m_bRandom = true;
    if (!bHasSettings)
        return k;
    if (!IsSafeZoneName(pszZone)) {
        k.m_bRefused = true;
        return k;
    }
    char acPath[160];
    // A zone with a slash is taken relative to the maps folder: a/b gives DATA/maps/a/b.map. A
    // plain x gives DATA/maps/missions/x.map for type 4 and DATA/maps/temp/x.map for the others.
    const char* pszFormat = std::strchr(pszZone, '/') ? "DATA/maps/%s.map"
                            : iGameType == 4          ? "DATA/maps/missions/%s.map"
                                                      : "DATA/maps/temp/%s.map";
    std::snprintf(acPath, sizeof acPath, pszFormat, pszZone);
    // Without a test function the file counts as missing, and the zone name is used as the terrain
    // set below.
    if (fnExists && fnExists(acPath)) {
        k.m_bRandom = false;
        k.m_strMapPath = acPath;
        return k;
    }
    k.m_strTerrainSet = pszZone;
    return k;
}

// The larger of the map step and the offset in seconds, at most 2. With a step of 0.2, an offset
// of 500 gives 0.5, 0 gives 0.2 and 5000 gives 2.0.
float StagingMinEventsOffset(float fMapStep, uint32_t uOffsetMs)
{
    const float fOffset = static_cast<float>(uOffsetMs) / 1000.0f;
    const float f = fOffset > fMapStep ? fOffset : fMapStep;
    return f > 2.0f ? 2.0f : f;
}

// Skips empty entries and slot values 5 and 6. The pointers are still owned by m_apPlayers, so the
// list must not be kept beyond the deletion of a player.
std::vector<TMPPlayerData*> CGameLobby::CountedPlayers()
{
    std::vector<TMPPlayerData*> vec;
    for (const auto& sp : m_apPlayers) {
        if (!sp)
            continue;
        const int32_t iValue = EffectiveSlotValue(*sp);
        if (iValue != 5 && iValue != 6)
            vec.push_back(sp.get());
    }
    return vec;
}

void CGameLobby::AssignQueueIndices()
{
    uint8_t ucNext = 0;
    // Numbers run without gaps in record order: lobby slots 0, 2 and 5 get 0, 1 and 2. A lobby
    // slot of 8 or more gets 255 and uses up no number.
    for (TMPPlayerData* p : CountedPlayers())
        p->m_ucQueuePlayer = p->m_ucLobbySlot < 8 ? ucNext++ : uint8_t(255);
}

// Lets the host change what occupies a position. False means the request was not allowed or not
// understood; true means it was accepted, even where nothing had to change or no free slot was
// found.
bool CGameLobby::SetSlotType(int iSlot, int iPosition, const char* pszType)
{
    if (!m_kLink.IsHost() || !CanEditSlot(m_kLink.GetOwnSlot(), true) || iPosition < 1 ||
        iPosition > int(MAX_POSITIONS) || !pszType)
        return false;
    const int32_t iValue = SlotValueFromText(pszType);
    // 8 is no type that can be chosen, so such a text is rejected before anything is touched.
    if (iValue == 8)
        return false;
    TMPPlayerData* pTarget = nullptr;
    // The named slot is used only if it really holds this position; otherwise the position's
    // present holder is looked up.
    if (iSlot < int(MAX_SLOTS) && GetPlayer(iSlot) && GetPlayer(iSlot)->Position() == iPosition)
        pTarget = GetPlayer(iSlot);
    else
        pTarget = HolderOf(iPosition, nullptr);
    if (pTarget) {
        const int iTarget = pTarget->m_ucLobbySlot;
        int32_t iCurrent = 8;
        m_kLink.GetSlotValue(iTarget, &iCurrent);
        if (iCurrent == iValue)
            return true;
        // A slot without a human is changed in place, with 6 clearing it. A human's slot is
        // released instead, and the new type then goes into a free slot below.
        if (iCurrent != 0) {
            if (iValue == 6)
                m_kLink.HostClearSlot(iTarget, iCurrent);
            else
                m_kLink.HostSetSlotValue(iTarget, iValue);
            return true;
        }
        m_kLink.ReleaseSlot(iTarget);
    }
    // Only these four values need a slot of their own. For the rest, such as 6, releasing the
    // holder was all there was to do.
    if (iValue != 3 && iValue != 4 && iValue != 5 && iValue != 7)
        return true;
    const uint8_t ucFree = m_kLink.FindFreeSlot();
    // Covers both a result out of range, meaning no free slot, and a slot whose player record
    // still exists.
    if (ucFree >= MAX_SLOTS || GetPlayer(ucFree))
        return true;
    m_kLink.HostSetSlot(ucFree, iValue);
    // The record the lobby's slot notification made there asks for the position.
    if (TMPPlayerData* p = GetPlayer(ucFree)) {
        SetPosition(*p, p->Position(), static_cast<uint8_t>(iPosition), 0, 1);
        SendPlayerField(*p, 2);
    }
    return true;
}
