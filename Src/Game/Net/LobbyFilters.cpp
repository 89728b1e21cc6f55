/*
 * Judges a listed game's joinability, and whether a player key may still change, from the
 * arguments alone, with no state kept.
 */
#include "Src/Game/Net/LobbyFilters.h"

#include <cstring>

int32_t MultiplayerJoinFilter(const CQLobby::TGameInfo* pGame, uint32_t uLocalChecksum,
                              const TGameSettings* pFindingSettings)
{
    if (!pGame)
        return 1029;
    if (pGame->m_uVersion != uLocalChecksum)
        return 6;
    // Without a whole settings record there are no flags to test, so the game passes as joinable.
    if (!pGame->m_pSettings || pGame->m_uSettingsLength < sizeof(TGameSettings))
        return 0;
    TGameSettings k;
    // The copy works whatever the alignment of the settings bytes.
    std::memcpy(&k, pGame->m_pSettings, sizeof k);
    if (k.m_uFlags & TGameSettings::FLAG_IN_PROGRESS)
        return 7;
    if (k.m_uFlags & TGameSettings::FLAG_INVITE_ONLY) {
        const uint8_t ucInvited = pFindingSettings ? pFindingSettings->m_ucInvited : k.m_ucInvited;
        if (!ucInvited)
            return 8;
    }
    return 0;
}

bool MultiplayerKeyFilter(bool bHasLobby, bool bHasRecord, bool bClosed, int32_t iSlotValue, int iField)
{
    if (!bHasLobby || !bHasRecord)
        return false;
    if (!bClosed)
        return true;
    if (iSlotValue != 0)
        return false;
    return iField == 6 || iField == 11 || iField == 12;
}
