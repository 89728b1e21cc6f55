#pragma once
// The two filters every lobby of the front-end is given: whether a listed
// game may be joined, and which player keys other machines may still change
// once the game has started.
#include <cstdint>

#include "library/net/CQLobby.h"
#include "library/net/TGameSettings.h"

// 1029 without the game, 6 for another version, 7 for a game in progress,
// 8 for an invite-only game unless invited (the pending game's settings when
// finding a given game, else the game's own), else 0.
int32_t MultiplayerJoinFilter(const CQLobby::TGameInfo* pGame, uint32_t uLocalChecksum,
                              const TGameSettings* pFindingSettings);
// False without a lobby or record; true while the lobby is open; once it
// is closed only a human's fields 6 (logo), 11 (loading) and 12 (report).
bool MultiplayerKeyFilter(bool bHasLobby, bool bHasRecord, bool bClosed, int32_t iSlotValue, int iField);
