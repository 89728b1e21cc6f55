#pragma once
// The end-of-game statistics of the six player slots: what the human
// players' units did, summed over the database's per-player definitions and
// the map's factions, and the slots ordered from the highest value down.
#include <cstdint>

class BaseMap;
class CPlayerForce;

enum : int
{
    OUTCOME_SLOTS = 6,
    // The kind that counts a faction's executed commands only.
    OUTCOME_KIND_COMMANDS = 5,
};

// A slot holds a human player: a named force whose faction is on the map
// and runs without its computer player.
bool IsOutcomeHumanSlot(CPlayerForce* pForce);

// Kind 1 damage dealt, 2 healing given, 3 enemies killed, 4 own units
// killed, 5 commands, 6 damage taken; any other kind sums nothing. With
// piOrder the values are sorted down with the slots alongside (exchanges
// as the selection sort makes them, equal values included).
void ComputeOutcomeStats(int iKind, CPlayerForce* const apForces[OUTCOME_SLOTS], BaseMap* pMap,
                         int64_t aiValues[OUTCOME_SLOTS], int* piOrder);
