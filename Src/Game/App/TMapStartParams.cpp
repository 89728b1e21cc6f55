/*
 * Prepares the parameters of a map start and works out the values that follow from a player count,
 * a climate, a point or a colour. Object references in a player slot are changed through Hold,
 * which keeps the counts balanced across copying, replacing and destruction. The rules use only
 * their arguments; the permutation also advances the generator it is given.
 */
#include "Src/Game/App/TMapStartParams.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/TFixp.h"

namespace
{
// The new object gains its reference before the old one loses its own. If both are the same object
// with a count of 1, it goes to 2 and back to 1; the other order would destroy it in between.
void Hold(CQObject*& rpSlot, CQObject* pObject)
{
    if (pObject)
        pObject->AddRef();
    if (rpSlot)
        rpSlot->Release();
    rpSlot = pObject;
}
}  // namespace

// The pointers already hold null from their initialisers, so the assignment finds nothing to
// release.
TStartPlayer::TStartPlayer(const TStartPlayer& other)
{
    *this = other;
}

TStartPlayer& TStartPlayer::operator=(const TStartPlayer& other)
{
    if (this == &other)
        return *this;
    SetForce(other.m_pForce);
    m_iForceRace = other.m_iForceRace;
    m_strProfileName = other.m_strProfileName;
    m_lstPlayerData = other.m_lstPlayerData;
    for (int i = 0; i < 3; ++i)
        SetObject(i, other.m_apObjects[i]);
    return *this;
}

TStartPlayer::~TStartPlayer()
{
    SetForce(nullptr);
    for (int i = 0; i < 3; ++i)
        SetObject(i, nullptr);
}

void TStartPlayer::SetForce(CQObject* pForce)
{
    Hold(m_pForce, pForce);
}

void TStartPlayer::SetObject(int i, CQObject* pObject)
{
    if (i >= 0 && i < 3)
        Hold(m_apObjects[i], pObject);
}

// Without an account, or without a force for the race, the first slot keeps no force, race 0 and
// an empty name.
TMapStartParams MakeStartParams(const char* pszMapName, int iLocalRace)
{
    TMapStartParams params;
    params.m_strMapName = pszMapName ? pszMapName : "";
    params.m_iLocalRace = iLocalRace;
    CGameApp* pApp = CGameApp::GetGameApp();
    if (IPlayerAccount* pAccount = pApp ? pApp->GetPlayerAccount() : nullptr) {
        TStartPlayer& first = params.m_aPlayers[0];
        first.SetForce(pAccount->GetForce(iLocalRace));
        if (first.m_pForce) {
            first.m_iForceRace = iLocalRace;
            first.m_strProfileName = pAccount->GetName();
        }
    }
    return params;
}

// The result lies in 0 to 32767. For the point 0, 0 the mixed value is 2531011, its wrapped
// product 3582459375, and the seed 21895.
uint32_t RandomSeedForPoint(float x, float y)
{
    // Toward zero, saturating (the deterministic float's conversion).
    const int32_t a = FixpToIntTrunc(FixpFromBits(std::bit_cast<uint32_t>(1000.0f * x)));
    const int32_t b = FixpToIntTrunc(FixpFromBits(std::bit_cast<uint32_t>(1000.0f * y)));
    const uint32_t uMixed = static_cast<uint32_t>(a) ^ (static_cast<uint32_t>(b) * 214013u + 2531011u);
    const int32_t iHash = static_cast<int32_t>(uMixed * 3959916901u);
    return static_cast<uint32_t>((iHash >> 16) & 32767);
}

// Clamping keeps each component within its own byte. The colour 1, 0.5, 0 gives 255, 128 and 0,
// together 16744448.
uint32_t ColorValueFromFloats(const float afColor[3])
{
    uint32_t uValue = 0;
    for (int i = 0; i < 3; ++i) {
        const float f = std::clamp(afColor[i], 0.0f, 1.0f);
        uValue = (uValue << 8) | static_cast<uint32_t>(std::lround(f * 255.0f));
    }
    return uValue;
}

void ColorValueToFloats(uint32_t uValue, float afColor[3])
{
    for (int i = 0; i < 3; ++i)
        afColor[i] = static_cast<float>((uValue >> (16 - 8 * i)) & 0xFF) / 255.0f;
}

int RandomMapSizeForPlayers(int iPlayers)
{
    if (iPlayers < 3)
        return 128;
    if (iPlayers < 5)
        return 192;
    return 256;
}

void NormalizeClimate(float afClimate[3])
{
    TFixp akComponent[3];
    TFixp kSum = FixpFromInt(0);
    for (int i = 0; i < 3; ++i) {
        akComponent[i] = FixpFromBits(std::bit_cast<uint32_t>(afClimate[i]));
        kSum += akComponent[i] * akComponent[i];
    }
    const TFixp kLength = FixpSqrt(kSum);
    // A length near zero would make the division below fail or explode, so such a vector becomes
    // zero.
    if (kLength <= FixpFromBits(std::bit_cast<uint32_t>(0.00001f))) {
        for (int i = 0; i < 3; ++i)
            afClimate[i] = 0.0f;
        return;
    }
    const TFixp kScale = FixpFromInt(1) / kLength;
    for (int i = 0; i < 3; ++i)
        afClimate[i] = std::bit_cast<float>((akComponent[i] * kScale).m_uBits);
}

const char* TilesetForClimate(const float afClimate[3])
{
    const float fThird = afClimate[2] < 0.0f ? -afClimate[2] : afClimate[2];
    if (fThird < 0.2f)
        return "Desert";
    if (fThird < 0.8f)
        return "Jungle";
    return "Snow";
}

void MakeStartPermutation(int n, CQRandom& random, int* aiFactions)
{
    for (int k = 0; k < n; ++k)
        aiFactions[k] = 0;
    for (int j = 1; j <= n; ++j) {
        if (n == 1) {
            aiFactions[0] = 1;
            break;
        }
        // Zero marks a free position. Fewer than n are taken at this point, so a free one remains
        // to be found. Repeated draws use up generator values, so their number varies with the
        // sequence.
        while (true) {
            const int k = static_cast<int>(random.Next() % static_cast<uint32_t>(n));
            if (aiFactions[k] == 0) {
                aiFactions[k] = j;
                break;
            }
        }
    }
}

int TeamForFaction(int k, int iTotal)
{
    // The larger half is team 1: 4 players make 2 + 2, 5 make 3 + 2.
    return k <= (iTotal + 1) / 2 ? 1 : 2;
}
