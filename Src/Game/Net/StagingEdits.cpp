// The staging room's edits from the interface: readiness, colour, race and
// position requests of a slot, and the host's game settings.
#include <cstring>

#include "Src/Game/Net/CommandChannel.h"
#include "Src/Game/Net/GameLobbyPlayers.h"
#include "library/net/TGameSettings.h"

namespace
{
// Modes 1 and 2 both count as searching; while either holds, ready, colour and race edits are
// refused.
bool StagingSearching(IStagingLobbyLink& kLink)
{
    const int32_t iMode = kLink.GetSearchMode();
    return iMode == 1 || iMode == 2;
}
}  // namespace

bool CGameLobby::EditReady(int iSlot, bool bReady)
{
    TMPPlayerData* p = GetPlayer(iSlot);
    if (!p || StagingSearching(m_kLink) || !CanEditSlot(iSlot, false))
        return false;
    // In start state 1 the request counts as handled but is dropped: the ready flag stays as it
    // was and nothing is sent.
    if (m_iStartState == 1)
        return true;
    SetReady(*p, bReady);
    SendPlayerField(*p, 10);
    return true;
}

bool CGameLobby::EditColor(int iSlot, int32_t iColor)
{
    TMPPlayerData* p = GetPlayer(iSlot);
    // A ready player's colour is locked. The range check also keeps the cast below within one
    // byte.
    if (!p || p->m_bReady || iColor < 0 || iColor > 255 || StagingSearching(m_kLink) || !CanEditSlot(iSlot, true))
        return false;
    // Requests count from 1, with 0 treated like 1: 5 is stored as 4, 255 as 254, and both 0 and 1
    // as 0.
    SetColor(*p, static_cast<uint8_t>(iColor > 0 ? iColor - 1 : 0));
    SendPlayerField(*p, 1);
    return true;
}

bool CGameLobby::EditRace(int iSlot, int32_t iRace)
{
    TMPPlayerData* p = GetPlayer(iSlot);
    if (!p || p->m_bReady || StagingSearching(m_kLink) || !CanEditSlot(iSlot, true))
        return false;
    SetRace(*p, iRace);
    // Runs after SetRace so that the items match the new race: a non-zero effective value empties
    // the list, zero has the link fill it.
    if (EffectiveSlotValue(*p) != 0)
        p->m_lstItems.clear();
    else
        m_kLink.FillItemsForRace(*p);
    SendPlayerField(*p, 7);
    SendPlayerField(*p, 3);
    return true;
}

bool CGameLobby::RequestSlotChange(int iSlot, int iPosition, bool bRequest)
{
    // 255 stands for the caller's own slot and must be resolved before the player lookup.
    if (iSlot == 255)
        iSlot = m_kLink.GetOwnSlot();
    TMPPlayerData* p = GetPlayer(iSlot);
    if (!p || !p->Position() || !CanEditSlot(iSlot, true) || iPosition < 0 || iPosition > int(MAX_POSITIONS))
        return false;
    uint8_t ucRequested = 0, ucSide = 0;
    // Position 0 asks for the other side: XOR with 3 turns side 1 into 2 and 2 into 1. A higher
    // number asks for that position. With bRequest false both values stay 0, so an earlier request
    // is withdrawn while the current position is kept.
    if (bRequest && iPosition == 0)
        ucSide = static_cast<uint8_t>(p->Side() ^ 3);
    else if (bRequest)
        ucRequested = static_cast<uint8_t>(iPosition);
    SetPosition(*p, p->Position(), ucRequested, ucSide, 0);
    SendPlayerField(*p, 2);
    return true;
}

bool CGameLobby::EditZoneName(const char* pszName)
{
    TGameSettings* pSettings = m_kLink.CurrentGameSettings();
    // The null test must come before strlen. The length limit guards the strcpy below, so m_szName
    // needs room for MAX_NAME_CHARS plus the terminator.
    if (!m_kLink.IsHost() || !pSettings || !pszName || std::strlen(pszName) > MAX_NAME_CHARS ||
        !CanEditSlot(m_kLink.GetOwnSlot(), true))
        return false;
    SetZoneName(pszName);
    // PublishGameKey receives just the key number, so the new value has to be set before this
    // call.
    PublishGameKey(1);
    std::strcpy(pSettings->m_szName, pszName);
    m_kLink.ReportStateChanged();
    return true;
}

bool CGameLobby::EditMapName(const char* pszName)
{
    TGameSettings* pSettings = m_kLink.CurrentGameSettings();
    if (!m_kLink.IsHost() || !pSettings || !pszName || std::strlen(pszName) > MAX_NAME_CHARS ||
        !CanEditSlot(m_kLink.GetOwnSlot(), true))
        return false;
    SetMapName(pszName);
    PublishGameKey(0);
    std::strcpy(pSettings->m_szName, pszName);
    m_kLink.ReportStateChanged();
    return true;
}

bool CGameLobby::EditVisibility(bool bVisible)
{
    TGameSettings* pSettings = m_kLink.CurrentGameSettings();
    if (!m_kLink.IsHost() || !pSettings || !CanEditSlot(m_kLink.GetOwnSlot(), true))
        return false;
    // Touches the visibility bit alone; the other flags keep their values.
    if (bVisible)
        pSettings->m_uFlags |= TGameSettings::FLAG_VISIBLE;
    else
        pSettings->m_uFlags &= ~uint32_t(TGameSettings::FLAG_VISIBLE);
    SetVisibility(bVisible);
    PublishGameKey(3);
    m_kLink.ReportStateChanged();
    return true;
}

bool CGameLobby::EditGameType(const char* pszType)
{
    TGameSettings* pSettings = m_kLink.CurrentGameSettings();
    if (!m_kLink.IsHost() || !pSettings || !CanEditSlot(m_kLink.GetOwnSlot(), true))
        return false;
    // The parsed type lands in the settings and is read back from there, so parsing has to come
    // before SetGameType.
    ParseGameType(pszType, *pSettings);
    SetGameType(static_cast<int32_t>(pSettings->m_uType));
    PublishGameKey(4);
    return true;
}

bool CGameLobby::EditPlayersPerSide(int32_t iCount)
{
    TGameSettings* pSettings = m_kLink.CurrentGameSettings();
    // Limits the count to what a byte holds; 256 would otherwise be stored as 0.
    if (!m_kLink.IsHost() || !pSettings || iCount < 0 || iCount > 255 || !CanEditSlot(m_kLink.GetOwnSlot(), true))
        return false;
    pSettings->m_ucPlayersPerSide = static_cast<uint8_t>(iCount);
    SetPlayersPerSide(static_cast<uint8_t>(iCount));
    PublishGameKey(5);
    return true;
}
