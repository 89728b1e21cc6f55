#pragma once
// The start parameters of a map, a random map, the globe or an empty map,
// and the rules of a start that need no map: the random map's size, the
// tileset a climate chooses, the start-position permutation and the teams.
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Game/Profiles/TMPPlayerData.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CQObject;
class IGameEventQueue;

// The campaign globe's map.
inline constexpr const char* GLOBE_MAP_FILE = "data/maps/globe/earth.map";
class CQRandom;

// One player slot: the player's force (an object of the player account) and
// three further objects, the second of which becomes the faction's item set.
// Copies share the references and copy the player-data list.
struct TStartPlayer
{
    TStartPlayer() = default;
    TStartPlayer(const TStartPlayer& other);
    TStartPlayer& operator=(const TStartPlayer& other);
    ~TStartPlayer();

    // Holds a reference to the object (null clears).
    void SetForce(CQObject* pForce);
    void SetObject(int i, CQObject* pObject);

    CQObject* m_pForce = nullptr;
    // The force's race (1 humans, 2 mutants, 3 aliens) and profile name.
    int m_iForceRace = 0;
    CQString m_strProfileName;
    TMPPlayerDataList m_lstPlayerData;
    CQObject* m_apObjects[3] = {nullptr, nullptr, nullptr};
};

struct TMapStartParams
{
    enum : int { MAX_PLAYERS = 8 };
    // The game kind when no game runs.
    enum : int32_t { GAME_KIND_NONE = 6 };

    CQString m_strMapName;
    int32_t m_iReserved1 = 0;
    uint8_t m_ucLocalSlot = 1;
    uint8_t m_ucSecondSlot = 1;
    int32_t m_iLocalRace = 1;
    // The map's event queue; null: a single-player queue is made. The map
    // takes it.
    IGameEventQueue* m_pEventQueue = nullptr;
    int32_t m_iStartSetup = 1;
    int32_t m_iMapArgument = 1;
    uint8_t m_ucHumanPlayers = 1;
    TStartPlayer m_aPlayers[MAX_PLAYERS];
    bool m_bEmptyMap = false;
    bool m_bGlobe = false;
    bool m_bStartPaused = true;
    bool m_bRandomMap = false;
    CQString m_strTemplate;
    int32_t m_iReserved2 = 1;
    int32_t m_iMapValue = 0;
    uint8_t m_ucTotalPlayers = 0;
    // The point a skirmish was started from: its seed comes from x and y,
    // the generated map's tileset from the direction.
    float m_afClimate[3] = {0.0f, 0.0f, 0.0f};
    int32_t m_iGameKind = GAME_KIND_NONE;
    // The seed of the map's generator; without one the map seeds with 0.
    bool m_bHasRandomSeed = false;
    uint32_t m_uRandomSeed = 0;
};

// Entry 1's force is the logged-in account's force for the race.
TMapStartParams MakeStartParams(const char* pszMapName, int iLocalRace);

// The random map's seed for a start point: a = trunc(1000 x), b = trunc(1000
// y); ((a xor (b 214013 + 2531011)) 3959916901) >> 16 and 32767, all in
// wrapping 32-bit arithmetic.
uint32_t RandomSeedForPoint(float x, float y);

// A player's colour value: each of red, green, blue (0..1, clamped) as
// round(255 c), red in bits 16 to 23; and back to 0..1.
uint32_t ColorValueFromFloats(const float afColor[3]);
void ColorValueToFloats(uint32_t uValue, float afColor[3]);

// 128 for fewer than 3 players, 192 for fewer than 5, else 256.
int RandomMapSizeForPlayers(int iPlayers);
// The climate vector made unit length by the deterministic square root; a
// length of at most 0.00001 makes it zero.
void NormalizeClimate(float afClimate[3]);
// "Desert" below 0.2 of the absolute third component, "Jungle" below 0.8,
// else "Snow".
const char* TilesetForClimate(const float afClimate[3]);
// aiFactions[k] is the number (1..n) given start position k: for j = 1 to n
// indices are drawn (Next() mod n) until a free one comes; n = 1 draws
// nothing.
void MakeStartPermutation(int n, CQRandom& random, int* aiFactions);
// 1 for the first half of the factions (rounded up), else 2.
int TeamForFaction(int k, int iTotal);
