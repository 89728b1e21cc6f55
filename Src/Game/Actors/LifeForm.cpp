/*
 * Picks random places for nature creatures to stroll to and offers that choice to scripts. The
 * script function resolves its creature and optional start point, then GetWanderDest draws
 * candidates from the map's random generator and tests them against the navigation mesh. Because
 * the generator belongs to the map, the number and order of draws matter as much as their values.
 */
#include "Src/Game/Actors/LifeForm.h"

#include <lua.hpp>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Navigation/CNavMeshPath.h"
#include "Src/Game/Script/LuaToActor.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"

namespace
{
// The source and lines of the two draws in the synchronisation log.
const char* const LIFE_FORM_RANDOM_TAG = "..\\Src\\Game\\LifeForm";
constexpr int WANDER_DRAW_X_LINE = 56;
constexpr int WANDER_DRAW_Y_LINE = 57;

// One draw in [-d, d] from the map's generator, logged under the line.
TFixp DrawWanderOffset(BaseMap& kMap, TFixp xDistance, int iLine)
{
    // Without a generator the offset is zero, so the candidate equals the start and fails the
    // distance test.
    CQRandom* pRandom = kMap.BindRandom(LIFE_FORM_RANDOM_TAG, iLine);
    const float fDistance = FixpDetail::ToFloat(xDistance);
    return pRandom ? FixpDetail::FromFloat(RandomRangeF(*pRandom, -fDistance, fDistance)) : g_fixpZero;
}
}  // namespace

bool LifeForm::LoadVars(CQVarObject& kTree)
{
    if (!Actor::LoadVars(kTree))
        return false;
    SetFaction(NATURE_FACTION);
    return true;
}

Vec3 LifeForm::GetWanderDest(const Vec3* pStart)
{
    Vec3 s;
    if (pStart)
        s = *pStart;
    else
        GetPos(s);
    BaseMap* pMap = GetMap();
    if (!pMap)
        return s;
    IMapNavMesh* pNav = pMap->GetNavMesh();
    CNavMesh* pMesh = pNav ? pNav->GetMesh() : nullptr;
    const TNavPoint kFrom = MoveToCells(s);
    // The start polygon is found once, since each attempt walks from the same point.
    const uint32_t uStartPoly = pMesh ? pMesh->FindPoly(kFrom, 0, g_kNavInvalidPoint) : 0;

    static const CQSID s_sidWanderDistance("wander_distance");
    TFixp xDistance = FixpFromInt(2000);
    GetFixp(s_sidWanderDistance, xDistance);
    const TFixp xMinimum = g_fixpHalf * xDistance;
    for (int i = 0; i < WANDER_ATTEMPTS; ++i)
    {
        // x's draw first, then y's.
        const TFixp r1 = DrawWanderOffset(*pMap, xDistance, WANDER_DRAW_X_LINE);
        const TFixp r2 = DrawWanderOffset(*pMap, xDistance, WANDER_DRAW_Y_LINE);
        const Vec3 kPoint{s.x + r1, s.y + r2, s.z};
        // With the default 2000, offsets 600 and 700 give a length near 922 and are rejected,
        // while 900 and 700 give about 1140, pass the minimum of 1000 and go on to the walk test.
        if (!(Vec3Length(Vec3Sub(kPoint, s)) > xMinimum))
            continue;
        // Without a mesh no candidate is accepted, yet the draws still advance the generator
        // through all the attempts.
        if (pMesh && pMesh->WalkLine(kFrom, MoveToCells(kPoint), &PathWalkFilter, nullptr, uStartPoly))
            return kPoint;
    }
    return s;
}

LifeForm* LuaToLifeForm(lua_State* pState)
{
    return LifeForm::DynamicCast(LuaToActor(pState, 1));
}

namespace
{
// actors.GetWanderDest(creature [, point]) -> point; nothing without a
// creature.
int ScriptGetWanderDest(lua_State* pState)
{
    LifeForm* pCreature = LuaToLifeForm(pState);
    if (!pCreature)
        return 0;
    xpoint3 kStart;
    // A second argument that does not convert to a point counts as absent.
    const bool bStart = lua_gettop(pState) >= 2 && kStart.FromLua(pState, 2);
    const Vec3 kGiven{kStart.m_axValues[0], kStart.m_axValues[1], kStart.m_axValues[2]};
    const Vec3 kDest = pCreature->GetWanderDest(bStart ? &kGiven : nullptr);
    xpoint3(kDest.x, kDest.y, kDest.z).ToLua(pState);
    return 1;
}
}  // namespace

QCLASS_REGISTER(LifeForm, Actor)
const TScriptRegistrar s_GetWanderDest({"actors", "GetWanderDest", LifeForm::s_ClassRecord.m_pszName,
                                        &ScriptGetWanderDest, nullptr});
