// The composite kinds (multi, set, melee multi), the spawn effect with its
// one-time groups, and the area effect.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapClamp.h"
#include "Src/Common/Physics/PhysicsSyncController.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/script/TScriptState.h"

namespace
{
using EffectHelpers::CurrentMap;
using EffectHelpers::Facing;
using EffectHelpers::ForObjectsNear;
using EffectHelpers::PosOf;
using EffectHelpers::ToFloat;

// Passed with the line number to the map's random calls, so a draw is identified by the place in
// the code that asks for it.
const char* const kpszCompositeFile = "Src/Game/Effects/CompositeEffects.cpp";

// A raw draw from the map's random source. Without a map it gives 0, which the callers' modulo
// turns into the first entry or the lowest count.
uint32_t Draw(int iLine)
{
    BaseMap* pMap = CurrentMap();
    return pMap ? pMap->GetRandom(kpszCompositeFile, iLine) : 0u;
}

// The bound is inclusive: a unit exactly at the cone angle is inside. Callers test the angle for
// being positive first, because their default of -1 stands for no cone at all.
bool InCone(const Vec3& kFacing, const Vec3& kFrom, const Vec3& kTo, TFixp xCone)
{
    return EffectHelpers::ConeAngle(kFacing, kFrom, kTo) <= xCone;
}

// The class an "effect" key names: a class, or an effect entry's class.
const TClassRecord* EffectClass(const CQSID& sidEffect, CEffectTemplate** ppTemplate)
{
    // An effect entry wins over a class of the same id. The template pointer is written only in
    // that case, so the caller has to set it to null beforehand. The result is null when neither
    // is found, which ApplySubEffect accepts.
    if (CEffectTemplate* pTemplate = FindEffectTemplateById(sidEffect))
    {
        if (ppTemplate)
            *ppTemplate = pTemplate;
        return pTemplate->m_pClass;
    }
    return FindClassById(sidEffect);
}

// Creates a sub-effect of the class; false when the class is no gameplay
// effect (the object is then deleted).
bool ApplySubEffect(const TClassRecord* pClass, CEffectTemplate* pTemplate, CQObject* pCreator,
                    CQVarObject* pParams, CMapObject& kUnit)
{
    // A missing class or factory leaves a null pointer and ends in the same branch as an object of
    // the wrong kind; deleting null does nothing there.
    CQObject* pMade = pClass && pClass->m_pfnFactory ? pClass->m_pfnFactory() : nullptr;
    CBaseEffect* pEffect = CBaseEffect::DynamicCast(pMade);
    if (!pEffect)
    {
        delete pMade;
        return false;
    }
    TEffectTarget kTarget;
    kTarget.m_hTarget = kUnit.GetHandle();
    kUnit.GetPos(kTarget.m_kPos);
    // Start runs only after a successful Init. When either returns false the effect is deleted
    // here, yet the function still returns true: the instant effects of this file do their work in
    // Init and then return false, so that is no error.
    if (pEffect->Init(pTemplate, pCreator, pParams, &kTarget) && pEffect->Start())
        DisposeStartedEffect(pEffect);
    else
        delete pEffect;
    return true;
}

// "a,b" with 1 <= a <= b, else 0; one number read as a decimal integer.
bool ParseCount(const CQString& sText, int& iMin, int& iMax)
{
    // Only splits and converts; callers check the range when the result is true. " 2,5 " gives 2,
    // 5 and true, while "3" gives 3, 3 and false. Text without a leading number becomes 0, so it
    // spawns nothing.
    std::string s = sText.GetText();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    const size_t uComma = s.find(',');
    if (uComma == std::string::npos)
    {
        iMin = iMax = std::atoi(s.c_str());
        return false;
    }
    iMin = std::atoi(s.substr(0, uComma).c_str());
    iMax = std::atoi(s.substr(uComma + 1).c_str());
    return true;
}

// Walks the whole chain instead of looking the name up, because a definition may hold several
// variables of the same name. Matches are appended in chain order, those without a block are left
// out, and the vector is not cleared first.
void CollectBlocks(CQVarObject* pSource, const CQSID& sidName, std::vector<CQVarObjectPtr>& out)
{
    if (!pSource)
        return;
    CQVarIterator* pChain = nullptr;
    pSource->CreateIterator(pChain);
    while (pChain)
    {
        if (pChain->GetName() == sidName)
            if (CQVarObjectPtr sp = pChain->GetVarObject())
                out.push_back(sp);
        CQVarIterator::NextVisible(pChain);
    }
}

// Empty when the variable has no value, which callers use to tell a plain block from a block with
// a value.
CQString ValueText(CQVarIterator* pChain)
{
    const CQVariant* pValue = pChain->GetConstVarPtr();
    return pValue ? pValue->ToValueText() : CQString();
}

// An object or an effect of the definition at the point, as the map spawns
// it for an owner: the new object's "creator" and "target_h" are set.
CQObject* SpawnForOwner(CMapObject* pOwner, const Vec3& kPos, CMapObject* pTarget, CQVarObject* pParams,
                        const CQSID& sidDefinition)
{
    if (sidDefinition.IsNull())
        return nullptr;
    // An effect entry is tried before an object definition. The effect is started at the point and
    // handed over at once, so null is returned here too: a null result does not mean that nothing
    // was spawned.
    if (FindEffectTemplateById(sidDefinition))
    {
        TEffectTarget kTarget;
        kTarget.m_hTarget = pTarget ? pTarget->GetHandle() : 0;
        kTarget.m_kPos = kPos;
        CEffect* pEffect = CEffect::Create(nullptr, sidDefinition, pOwner, pParams, &kTarget);
        DisposeStartedEffect(pEffect);
        return nullptr;
    }
    if (!g_Data || !g_Data->GetObjectDef(sidDefinition, 0))
        return nullptr;
    // Without an owner the object is created for faction 0 and gets no "creator" variable.
    CMapObject* pObject =
        CMapObject::Create(sidDefinition, kPos, pOwner ? pOwner->GetFaction() : 0, pParams, "", nullptr, 0);
    if (!pObject)
        return nullptr;
    if (pOwner)
        pObject->SetInt(CQSID("creator", true), static_cast<int>(pOwner->GetHandle()));
    if (pTarget)
        pObject->SetInt(CQSID("target_h", true), static_cast<int>(pTarget->GetHandle()));
    return pObject;
}
}  // namespace

using namespace EffectKeys;

// --------------------------------------------------------------- CMultiEffect

bool CMultiEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    // All the work happens in Init, and each path returns false, so the effect itself is never
    // started or kept; ApplySubEffect, for one, deletes it right after.
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    if (!pTarget)
        return false;
    CQVarObject* pDef = GetDefinition();
    // The same key is read twice: its value is the radius and its block holds the visuals. The
    // block of the definition is preferred, and the one in the parameters serves only when the
    // definition has none.
    TFixp xArea{};
    ReadFixp("multi_area", xArea);
    CQVarObjectPtr spBlock = Child(pDef, "multi_area");
    if (!spBlock)
        spBlock = Child(pParams, "multi_area");
    if (spBlock)
    {
        EffectKeys::ReadText(spBlock.Get(), "map_anim", m_sMapAnim);
        EffectKeys::ReadText(spBlock.Get(), "anim", m_sAnim);
        EffectKeys::ReadFixp(spBlock.Get(), "scale", m_fScale);
        EffectKeys::ReadText(spBlock.Get(), "sound", m_sSound);
        EffectKeys::ReadFixp(spBlock.Get(), "zoffset", m_fZOffset);
    }
    if (xArea == 0)
        return false;
    // Parameters win over the definition for both keys. Enemies alone are the default; "ally" on
    // its own flips that, so ally = 1 means allies only. An explicit "enemy" is read last and
    // overrides the flip: ally = 1 with enemy = 1 takes both sides.
    bool bAlly = false, bEnemy = true;
    if (EffectKeys::ReadBool(pParams, "ally", bAlly) || EffectKeys::ReadBool(pDef, "ally", bAlly))
        bEnemy = !bAlly;
    if (!EffectKeys::ReadBool(pParams, "enemy", bEnemy))
        EffectKeys::ReadBool(pDef, "enemy", bEnemy);
    // Negative means no cone limit; the filter below looks at the angle only when it is above
    // zero.
    TFixp xCone = -g_fixpOne;
    ReadFixp("cone_angle", xCone);
    // The faction is read as a variable, so the creator need not be an actor. One that is no actor
    // has no facing, and the cone test is then skipped.
    CQVarObject* pCreatorVars = CQVarObject::DynamicCast(pCreator);
    const int iFaction = pCreatorVars ? pCreatorVars->GetIntDefault(CQSID("faction", true), 0) : 0;
    BaseMap* pMap = CurrentMap();
    if (iFaction == 0 || !pMap)
        return false;
    CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(iFaction));
    Actor* pCaster = Actor::DynamicCast(pCreator);
    const Vec3 kFacing = pCaster ? Facing(*pCaster) : Vec3{};
    const Vec3 kCasterPos = pCaster ? PosOf(*pCaster) : Vec3{};
    // The id that units can be immune to is the template's own unless the "id" key names another.
    CQSID sidEffect, sidTargetId, sidId = GetTemplateId();
    ReadId("effect", sidEffect);
    if (sidEffect.IsNull())
        return false;
    ReadId("target_id", sidTargetId);
    ReadId("id", sidId);
    tags kTags;
    const bool bTags = ReadTags(pParams, "target_tags", kTags) || ReadTags(pDef, "target_tags", kTags);
    CEffectTemplate* pSubTemplate = nullptr;
    const TClassRecord* pClass = EffectClass(sidEffect, &pSubTemplate);
    // Units are collected first and affected afterwards, so that no sub-effect can move, kill or
    // spawn units while the search is still walking the map.
    std::vector<CMapObject*> vecUnits;
    ForObjectsNear(pTarget->m_kPos, xArea, &Unit::s_ClassRecord, true, [&](CMapObject* pObject) {
        Actor* pUnit = Actor::DynamicCast(pObject);
        if (!pUnit)
            return true;
        CBaseFaction* pUnitFaction = pUnit->GetFactionObject();
        bool bTaken = false;
        // Team 0 never counts as allied, even with itself. When both sides are wanted, a unit that
        // fails the ally test still goes through the enemy test. Only enemies have to be
        // targetable.
        if (bAlly && pUnitFaction && pFaction && pUnitFaction->GetTeam() != 0 &&
            pUnitFaction->GetTeam() == pFaction->GetTeam())
            bTaken = true;
        else if (bEnemy)
            bTaken = IsEnemyFaction(pUnitFaction, pFaction) && pUnit->IsTargetable();
        if (!bTaken || pUnit->IsDead())
            return true;
        if (!sidTargetId.IsNull() && pUnit->GetDefinitionId() != sidTargetId)
            return true;
        if (bTags)
        {
            pUnit->GetTagList();
            if (!MatchTagExpression(kTags.GetNodes(), pUnit))
                return true;
        }
        if (xCone > 0 && pCaster && !InCone(kFacing, kCasterPos, PosOf(*pUnit), xCone))
            return true;
        // Immunity depends on a variable of that name being present in the unit's block; its value
        // is not looked at.
        if (CQVarObjectPtr spImmune = pUnit->GetChild(CQSID("immune_to", true), false))
            if (spImmune->HasVar(sidId))
                return true;
        vecUnits.push_back(pUnit);
        return true;
    });
    // The class is the same for all units, so a class that is no gameplay effect fails on the
    // first one. The return then also skips the visuals and the epicenter.
    for (CMapObject* pUnit : vecUnits)
        if (!ApplySubEffect(pClass, m_pTemplate, pCreator, pParams ? pParams : pDef, *pUnit))
            return false;
    PlayVisuals(pTarget->m_kPos);
    // When there are parameters only their block counts; the definition's epicenter is not used as
    // a fallback.
    CQVarObjectPtr spEpicenter = pParams ? Child(pParams, "epicenter") : Child(pDef, "epicenter");
    if (spEpicenter)
        ApplyEpicenter(*pTarget, pCreator, xArea, spEpicenter.Get());
    return false;
}

void CMultiEffect::ApplyEpicenter(const TEffectTarget& kTarget, CQObject* pCreator, TFixp xRadius,
                                  CQVarObject* pBlock)
{
    // These defaults hold for the keys the block leaves out: the radius falls back to that of the
    // area effect, the power to 500 and the elevation to 0.
    TFixp xPhysicsRadius = xRadius, xPower = FixpFromInt(500), xElevation{};
    EffectKeys::ReadFixp(pBlock, "physics_radius", xPhysicsRadius);
    EffectKeys::ReadFixp(pBlock, "physics_power", xPower);
    EffectKeys::ReadFixp(pBlock, "physics_elevation", xElevation);
    int iShake = 0;
    EffectKeys::ReadInt(pBlock, "camera_shake", iShake);
    // The shake only shows; a creator that is no actor pushes nothing but
    // still makes it.
    const auto Shake = [&]() {
        // Only the low byte decides, so a value of 256 gives no shake.
        if (static_cast<uint8_t>(iShake) != 0)
            IGameObjectServices::Get().ShakeCamera(kTarget.m_kPos);
    };
    Actor* pActor = Actor::DynamicCast(pCreator);
    if (!pActor) {
        Shake();
        return;
    }
    Vec3 kCreatorCentre{};
    pActor->GetCenter(kCreatorCentre);
    // Only bodies are pushed: a living actor, or one without physics sync, is passed over.
    ForObjectsNear(kTarget.m_kPos, xPhysicsRadius, &Actor::s_ClassRecord, false, [&](CMapObject* pObject) {
        Actor* pDead = Actor::DynamicCast(pObject);
        if (!pDead || !pDead->IsDead() || !HasPhysicsSync(*pDead))
            return true;
        Vec3 kCentre{};
        pDead->GetCenter(kCentre);
        // The push leads away from the creator's centre, not from the target point. It is
        // flattened first so that the height comes from the elevation alone. With the creator at
        // (0, 0), a body at (3, 4) and power 500 it becomes (300, 400). A body right on the centre
        // has no direction and is not scaled, which avoids a division by nearly zero.
        Vec3 d = Vec3Sub(kCentre, kCreatorCentre);
        d.z = TFixp{};
        if (Vec3Length(d) >= FixpFromDouble(0.00001))
            Vec3SetLength(d, nullptr, xPower);
        d.z = xElevation;
        pDead->ApplyHitImpulse(d, xPower);
        pDead->PlayImpact(CQSID("melee", true), d, nullptr);
        return true;
    });
    Shake();
}

QCLASS_REGISTER(CMultiEffect, CBaseEffect)

// ----------------------------------------------------------------- CSetEffect

bool CSetEffect::IsEffectEntry(const CQSID& sidName)
{
    // A prefix test, so that one set can hold several entries: "effect", "effect2" and
    // "effect_fire" all match.
    const char* psz = sidName.IsNull() ? "" : sidName.GetTextPointer();
    return std::strncmp(psz, "effect", 6) == 0;
}

bool CSetEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    if (!pTarget)
        return false;
    // Given parameters replace the definition as the source of entries; the two are not merged.
    CQVarObject* pSource = pParams ? pParams : GetDefinition();
    bool bRandom = false;
    ReadBool("random", bRandom);
    struct TEntry
    {
        CQSID m_sidEffect;
        CQVarObjectPtr m_spParams;
    };
    std::vector<TEntry> vecActive;
    if (pSource)
    {
        CQVarIterator* pChain = nullptr;
        pSource->CreateIterator(pChain);
        while (pChain)
        {
            if (IsEffectEntry(pChain->GetName()))
            {
                // The variable's value names the effect and its block, if there is one, becomes
                // the parameters. An entry without a block is active, and "active" set to 0 in the
                // block switches it off.
                CQVarObjectPtr spParams = pChain->GetVarObject();
                const bool bActive = !spParams || spParams->GetIntDefault(CQSID("active", true), 1) != 0;
                const CQString sEffect = ValueText(pChain);
                if (bActive && !sEffect.IsEmpty())
                    vecActive.push_back({CQSID(sEffect.GetText(), true), spParams});
            }
            CQVarIterator::NextVisible(pChain);
        }
    }
    auto create = [&](const TEntry& kEntry) {
        // Each effect gets its own copy of the target, so a change made by one does not reach the
        // next.
        TEffectTarget kCopy{pTarget->m_hTarget, pTarget->m_kPos, nullptr};
        DisposeStartedEffect(CEffect::Create(nullptr, kEntry.m_sidEffect, pCreator, kEntry.m_spParams.Get(), &kCopy));
    };
    if (bRandom)
    {
        if (!vecActive.empty())
        {
            // One of the active entries is picked by modulo: a draw of 7 with three entries gives
            // index 1. A single entry is taken without a draw, so it leaves the map's random
            // sequence untouched.
            const size_t uIndex = vecActive.size() == 1 ? 0 : Draw(__LINE__) % vecActive.size();
            create(vecActive[uIndex]);
        }
    }
    else
        for (const TEntry& kEntry : vecActive)
            create(kEntry);
    PlayVisuals(pTarget->m_kPos);
    // The entries are created and handed over by now, so there is nothing left to start or keep
    // alive.
    return false;
}

QCLASS_REGISTER(CSetEffect, CBaseEffect)

// ---------------------------------------------------------- CMeleeMultiEffect

bool CMeleeMultiEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                             TEffectTarget* pTarget)
{
    // Like the multi effect, this one finishes in Init and returns false on each path. It needs an
    // actor as creator, since range and cone are measured from it.
    CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget);
    if (!pTarget)
        return false;
    TFixp xRange{}, xCone = -g_fixpOne;
    ReadFixp("melee_range", xRange);
    if (xRange == 0)
        return false;
    ReadFixp("cone_angle", xCone);
    Actor* pActor = Actor::DynamicCast(pCreator);
    if (!pActor)
        return false;
    const Vec3 kFacing = Facing(*pActor);
    const Vec3 kPos = PosOf(*pActor);
    CQSID sidEffect;
    // Read from the definition alone; the parameters cannot swap the effect.
    EffectKeys::ReadId(GetDefinition(), "effect", sidEffect);
    if (sidEffect.IsNull())
        return false;
    CEffectTemplate* pSubTemplate = nullptr;
    const TClassRecord* pClass = EffectClass(sidEffect, &pSubTemplate);
    TFixp xRadius{};
    pActor->GetRadius(xRadius);
    std::vector<CMapObject*> vecUnits;
    // The search is centred on the target's point and widened by the caster's radius: range 2 with
    // radius 0.5 searches 2.5. It only preselects; a unit must also pass the distance test against
    // the caster, which uses the plain range.
    ForObjectsNear(pTarget->m_kPos, xRange + xRadius, &Unit::s_ClassRecord, true, [&](CMapObject* pObject) {
        Actor* pUnit = Actor::DynamicCast(pObject);
        // Whoever is not the caster's ally qualifies, so this is wider than a test for enemies.
        if (!pUnit || pUnit == pActor || IsAlly(pUnit, pActor))
            return true;
        if (DistanceBetweenObjects(*pActor, *pUnit) > xRange)
            return true;
        if (xCone > 0 && !InCone(kFacing, kPos, PosOf(*pUnit), xCone))
            return true;
        vecUnits.push_back(pUnit);
        return true;
    });
    for (CMapObject* pUnit : vecUnits)
        if (!ApplySubEffect(pClass, m_pTemplate, pCreator, pParams, *pUnit))
            return false;
    PlayVisuals(pTarget->m_kPos);
    return false;
}

QCLASS_REGISTER(CMeleeMultiEffect, CBaseEffect)

// --------------------------------------------------------------- CSpawnEffect

CSpawnEffect::~CSpawnEffect()
{
    // Gives back the reference taken in Init.
    if (m_pKeptParams)
        m_pKeptParams->Release();
}

bool CSpawnEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    if (!CBaseEffect::Init(pTemplate, pCreator, pParams, pTarget))
        return false;
    // The spawn point is the target object's position, else the target point, else the creator's
    // position. A point of exactly (0, 0, 0) counts as not given. With none of the three, the
    // effect fails.
    CMapObject* pTargetObject = pTarget ? ResolveHandle(pTarget->m_hTarget) : nullptr;
    if (pTargetObject)
        pTargetObject->GetPos(m_kSpawnPos);
    else if (pTarget && (pTarget->m_kPos.x != 0 || pTarget->m_kPos.y != 0 || pTarget->m_kPos.z != 0))
        m_kSpawnPos = pTarget->m_kPos;
    else if (CMapObject* pCreatorObject = ResolveHandle(m_hCreator))
        pCreatorObject->GetPos(m_kSpawnPos);
    else
        return false;
    // A creator that is no map object can still supply the faction as a variable. Faction 0 is
    // refused, because the spawned objects and their one-time group both belong to a faction.
    if (CMapObject* pMapObject = CMapObject::DynamicCast(pCreator))
        m_ucSpawnFaction = static_cast<uint8_t>(pMapObject->GetFaction());
    else if (CQVarObject* pVars = CQVarObject::DynamicCast(pCreator))
        m_ucSpawnFaction = static_cast<uint8_t>(pVars->GetIntDefault(CQSID("faction", true), 0));
    if (m_ucSpawnFaction == 0)
        return false;
    // Start reads the parameters again, so they must outlive this call; the destructor releases
    // them.
    m_pKeptParams = pParams;
    if (m_pKeptParams)
        m_pKeptParams->AddRef();
    // The default radius for finding a free place; the "range" key replaces it in Start.
    m_fRange = FixpFromInt(1000);
    return true;
}

CQString CSpawnEffect::GetGroupKey() const
{
    // With a living creator the key is its own, for example "trap_42" for template "trap" and
    // handle 42. Without one it is just "trap", shared by all such spawns of the faction. It is
    // worked out on each call, so the result changes once the creator is gone.
    CQString sKey(GetTemplateId().IsNull() ? "" : GetTemplateId().GetTextPointer());
    if (ResolveHandle(m_hCreator))
    {
        CQString sFull;
        sFull.Format("%s_%u", sKey.GetText(), m_hCreator);
        return sFull;
    }
    return sKey;
}

bool CSpawnEffect::Start()
{
    CQVarObject* pDef = GetDefinition();
    BaseMap* pMap = CurrentMap();
    bool bRandom = false, bCopy = false, bExact = false;
    // Runs for the definition and then for the kept parameters. The values live outside the
    // lambda, so the second pass overrides the keys it finds and inherits the rest.
    auto readKeys = [&](CQVarObject* pVars, bool bReplacePrg) {
        EffectKeys::ReadFixp(pVars, "range", m_fRange);
        EffectKeys::ReadBool(pVars, "random_spawn", bRandom);
        EffectKeys::ReadBool(pVars, "copy_target_list", bCopy);
        EffectKeys::ReadBool(pVars, "spawn_at_exact_location", bExact);
        EffectKeys::ReadFixp(pVars, "duration", m_fDuration);
        EffectKeys::ReadId(pVars, "spawn_prg", m_kSpawnPrg);
        EffectKeys::ReadId(pVars, "call_map_lua", m_kCallMapLua);
        EffectKeys::ReadBool(pVars, "one_time_only", m_bOneTimeOnly);
        if (bReplacePrg)
            m_spSpawnPrgParams = Child(pVars, "spawn_prg");
    };
    // Without a duration the blocks spawn at once, and "random_spawn" picks a single one of them.
    // With a duration all blocks are scheduled and "random_spawn" has no say.
    auto handleBlocks = [&](const std::vector<CQVarObjectPtr>& vecBlocks) {
        if (m_fDuration <= 0)
        {
            if (bRandom)
            {
                if (!vecBlocks.empty())
                {
                    const size_t uIndex = vecBlocks.size() == 1 ? 0 : Draw(__LINE__) % vecBlocks.size();
                    SpawnEntry(vecBlocks[uIndex].Get(), m_fRange, bCopy, bExact);
                }
            }
            else
                for (const CQVarObjectPtr& sp : vecBlocks)
                    SpawnEntry(sp.Get(), m_fRange, bCopy, bExact);
        }
        else
            ScheduleSpawns(vecBlocks);
    };
    readKeys(pDef, true);
    // Has to come before the blocks are handled: their spawns join the same group and would be
    // despawned with the old ones.
    if (m_bOneTimeOnly)
        DespawnPrevious();
    // Set before any block is handled, because ScheduleSpawns counts its times from it.
    m_fStartTime = pMap ? pMap->GetLogicTime() : TFixp{};
    std::vector<CQVarObjectPtr> vecBlocks;
    const CQSID sidSpawn("spawn", true);
    CollectBlocks(pDef, sidSpawn, vecBlocks);
    handleBlocks(vecBlocks);
    PlayVisuals(m_kSpawnPos);
    if (m_pKeptParams)
    {
        vecBlocks.clear();
        readKeys(m_pKeptParams, true);
        if (m_bOneTimeOnly)
            DespawnPrevious();
        CollectBlocks(m_pKeptParams, sidSpawn, vecBlocks);
        handleBlocks(vecBlocks);
    }
    // Only a filled schedule keeps the effect alive: it is flagged for map updates and registered
    // so that UpdateLogic can work the list off. Otherwise everything has been spawned and false
    // lets the effect go.
    if (m_fDuration > 0 && !m_kSchedule.empty())
    {
        m_uFlags |= FLAG_MAP_UPDATED;
        EnsureMapId();
        return IsRegistered();
    }
    return false;
}

// Each variable of the block is one kind of object: its name is the definition, its value the
// count or range, and its own block the parameters. A variable "wolf" with "2,4" makes two to four
// wolves.
void CSpawnEffect::SpawnEntry(CQVarObject* pBlock, TFixp xRange, bool bCopyTargetList, bool bExactLocation)
{
    if (!pBlock)
        return;
    CQVarIterator* pChain = nullptr;
    pBlock->CreateIterator(pChain);
    while (pChain)
    {
        int iMin = 0, iMax = 0, iCount = 0;
        if (ParseCount(ValueText(pChain), iMin, iMax))
        {
            // A range such as "0,3" or "5,2" is invalid and leaves the count at 0, so nothing is
            // spawned. Mind the argument order of RandomRange: the upper bound comes first and the
            // lower one last.
            if (iMin >= 1 && iMax >= 1 && iMax >= iMin)
                if (CQRandom* pRandom = CurrentMap() ? CurrentMap()->BindRandom(kpszCompositeFile, __LINE__) : nullptr)
                    iCount = static_cast<int>(
                        RandomRange(static_cast<uint32_t>(iMax), *pRandom, static_cast<uint32_t>(iMin)));
        }
        else
            iCount = iMin;
        const CQSID sidDef = pChain->GetName();
        CQVarObjectPtr spParams = pChain->GetVarObject();
        if (iCount > 0 && g_Data && g_Data->GetObjectDef(sidDef, 0))
            for (int i = 0; i < iCount; ++i)
            {
                CMapObject* pObject = CMapObject::Create(sidDef, m_kSpawnPos, m_ucSpawnFaction, spParams.Get(), "",
                                                         nullptr, 0);
                if (!pObject)
                    break;
                // A free place is sought only when the exact location is not demanded and the
                // world wants one for this object.
                FinishSpawn(pObject, xRange, bCopyTargetList, !bExactLocation && IMapWorld::Get().WantsFreePlace(*pObject));
            }
        CQVarIterator::NextVisible(pChain);
    }
}

// Shared by immediate and scheduled spawns. The object already stands at the spawn point when it
// arrives here; this adds the group entry, the creator, the targets, the final place and the
// scripts.
void CSpawnEffect::FinishSpawn(CMapObject* pObject, TFixp xRange, bool bCopyTargetList, bool bSeekPlace)
{
    if (m_bOneTimeOnly)
        RecordOneTimeSpawn(pObject);
    CMapObject* pCreator = ResolveHandle(m_hCreator);
    if (pCreator)
        pObject->SetInt(CQSID("creator", true), static_cast<int>(pCreator->GetHandle()));
    Actor* pCreatorActor = Actor::DynamicCast(pCreator);
    // Copies the creator's enemies and allies so that the new actor knows them from the start. If
    // either side is no actor or has no list, the step is skipped quietly.
    if (bCopyTargetList && pCreatorActor)
        if (CTargetList* pList = pCreatorActor->GetTargetList(false))
            if (Actor* pSpawned = Actor::DynamicCast(pObject))
                if (CTargetList* pOwn = pSpawned->GetTargetList(true))
                {
                    for (const TTargetEntry& kEntry : pList->GetEnemies())
                        pOwn->AddEnemy(kEntry.m_kTarget, g_xNoPoint, false);
                    for (const TTargetEntry& kEntry : pList->GetAllies())
                        pOwn->AddAlly(kEntry.m_kTarget, g_xNoPoint);
                }
    if (bSeekPlace)
    {
        Vec3 kFree{};
        IMapWorld& kWorld = IMapWorld::Get();
        // Searches from distance 0 up to the range around the spawn point. If nothing is free, the
        // object stays where it was created.
        if (CurrentMap() && kWorld.FindFreePlace(*CurrentMap(), m_kSpawnPos, 0.0f, ToFloat(xRange), kWorld.GetRadius(*pObject),
                                          pObject, kFree))
            kWorld.MoveObject(*pObject, kFree);
    }
    // Runs last, so the program and the map function see the object at its final place with its
    // creator and targets set.
    if (Actor* pActor = Actor::DynamicCast(pObject))
    {
        if (!m_kSpawnPrg.IsNull())
            pActor->RunProgram(m_kSpawnPrg, m_spSpawnPrgParams.Get());
        if (!m_kCallMapLua.IsNull())
            CallMapLua(pActor);
    }
}

// Turns the counts into single entries, each with its own random time within the duration, so that
// the objects appear one by one rather than in a bunch.
void CSpawnEffect::ScheduleSpawns(const std::vector<CQVarObjectPtr>& vecBlocks)
{
    BaseMap* pMap = CurrentMap();
    for (const CQVarObjectPtr& spBlock : vecBlocks)
    {
        CQVarIterator* pChain = nullptr;
        spBlock->CreateIterator(pChain);
        while (pChain)
        {
            int iMin = 0, iMax = 0, iCount = 0;
            if (ParseCount(ValueText(pChain), iMin, iMax))
            {
                if (iMin >= 1 && iMax >= 1 && iMax >= iMin)
                    iCount = iMin == iMax ? iMin
                                          : iMin + static_cast<int>(Draw(__LINE__) %
                                                                    static_cast<uint32_t>(iMax - iMin + 1));
            }
            else
                iCount = iMin;
            const CQSID sidDef = pChain->GetName();
            if (iCount > 0 && g_Data && g_Data->FindObjDefSet(sidDef))
                for (int i = 0; i < iCount; ++i)
                {
                    const TFixp xWhen =
                        m_fStartTime + TDamageInfo::RandomRange(pMap, TFixp{}, m_fDuration, kpszCompositeFile, __LINE__);
                    m_kSchedule.push_back({sidDef, pChain->GetVarObject(), xWhen});
                }
            CQVarIterator::NextVisible(pChain);
        }
    }
    if (!m_kSchedule.empty())
    {
        // UpdateLogic looks only at the front, so the list must be in order of time; the stable
        // sort keeps entries of equal time in the order of the blocks. The earliest is then pulled
        // to the start so that the effect does not begin with a gap: with start 10, the times 12,
        // 13, 15 become 10, 13, 15.
        std::stable_sort(m_kSchedule.begin(), m_kSchedule.end(),
                         [](const TScheduled& a, const TScheduled& b) { return a.m_fTime < b.m_fTime; });
        m_kSchedule.front().m_fTime = m_fStartTime;
    }
}

int CSpawnEffect::UpdateLogic(TFixp xTime, CEffectsController*)
{
    // Reached on the update after the last spawn, which ends the effect.
    if (m_kSchedule.empty())
        return UPDATE_DESTROY;
    // At most one object is spawned per update; further entries that are due wait for the
    // following updates.
    if (m_kSchedule.front().m_fTime < xTime)
    {
        // Taken out by value, so the entry's parameters stay referenced after the erase until the
        // object is created.
        TScheduled kEntry = m_kSchedule.front();
        m_kSchedule.erase(m_kSchedule.begin());
        if (CMapObject* pObject = CMapObject::Create(kEntry.m_kDefinition, m_kSpawnPos, m_ucSpawnFaction,
                                                     kEntry.m_spParams.Get(), "", nullptr, 0))
            FinishSpawn(pObject, m_fRange, false, true);
    }
    return UPDATE_KEEP;
}

void CSpawnEffect::DespawnPrevious()
{
    BaseMap* pMap = CurrentMap();
    CBaseFaction* pFaction = pMap ? pMap->GetFaction(m_ucSpawnFaction) : nullptr;
    if (!pFaction)
        return;
    const CQString sKey = GetGroupKey();
    if (!HasSpawnGroup(pFaction, sKey))
        return;
    // The old objects are not deleted here; each runs its despawn program. Handles that no longer
    // resolve to an actor are skipped, and the group is then emptied for the coming spawns.
    for (uint32_t h : GetSpawnGroup(pFaction, sKey))
        if (Actor* pActor = Actor::DynamicCast(ResolveHandle(h)))
            pActor->RunProgram(CQSID("PrgDespawn", true), nullptr);
    ForgetSpawnGroup(pFaction, sKey);
}

void CSpawnEffect::RecordOneTimeSpawn(CMapObject* pObject)
{
    BaseMap* pMap = CurrentMap();
    CBaseFaction* pFaction = pMap ? pMap->GetFaction(m_ucSpawnFaction) : nullptr;
    if (!pFaction || !pObject)
        return;
    const CQString sKey = GetGroupKey();
    if (CMapObject* pCreator = ResolveHandle(m_hCreator))
    {
        CCleanAutoSpawnsController* pClean = static_cast<CCleanAutoSpawnsController*>(
            pCreator->FindController(&CCleanAutoSpawnsController::s_ClassRecord));
        // A matching controller is reused, so repeated spawns under the same key and faction do
        // not pile up controllers on the creator.
        if (!pClean || pClean->m_ucFaction != m_ucSpawnFaction || std::strcmp(pClean->m_sKey.GetText(), sKey.GetText()) != 0)
        {
            CCleanAutoSpawnsController* pNew = new CCleanAutoSpawnsController(sKey, m_ucSpawnFaction);
            // The temporary reference keeps the controller alive throughout Attach and is dropped
            // afterwards.
            pNew->AddRef();
            pNew->Attach(pCreator, nullptr);
            pNew->Release();
        }
    }
    AddToSpawnGroup(pFaction, sKey, pObject->GetHandle());
}

void CSpawnEffect::CallMapLua(Actor* pActor)
{
    lua_State* L = CLuaController::GetScriptState();
    if (!L || !pActor || m_kCallMapLua.IsNull())
        return;
    // The stack height is restored at the end whether the function was called or not. A map
    // without a function of that name is fine: the nil is simply dropped. The function gets the
    // actor's table as its one argument, and no results are taken.
    const int iTop = lua_gettop(L);
    GetGlobalTableField(L, "map", m_kCallMapLua.GetTextPointer());
    if (!lua_isnil(L, -1)) {
        PushActorTable(L, pActor);
        CallScript(L, 1, 0, nullptr);
    }
    lua_settop(L, iTop);
}

QCLASS_REGISTER(CSpawnEffect, CBaseEffect)

void CCleanAutoSpawnsController::SetOwner(CWorldObject* pOwner)
{
    // A null owner means the controller is being detached, as when the creator goes. The group is
    // then forgotten, since its key carries a handle that will not be used again for these spawns;
    // the spawned objects themselves are left alone.
    if (!pOwner)
        if (BaseMap* pMap = CurrentMap())
            ForgetSpawnGroup(pMap->GetFaction(m_ucFaction), m_sKey);
    CController::SetOwner(pOwner);
}

QCLASS_REGISTER(CCleanAutoSpawnsController, CWorldObject::CController)

// ---------------------------------------------------------------- CAreaEffect

CAreaEffect::~CAreaEffect()
{
    // Gives back the reference taken in Init.
    if (m_pParams)
        m_pParams->Release();
}

bool CAreaEffect::Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget)
{
    m_pTemplate = pTemplate;
    m_pParams = pParams;
    if (m_pParams)
        m_pParams->AddRef();
    // Kept without a reference. Start uses this pointer only when the creator has no handle;
    // otherwise it goes through the handle, which can tell that the object is gone.
    m_pCreator = pCreator;
    if (CMapObject* pMapObject = CMapObject::DynamicCast(pCreator))
        m_hCreator = pMapObject->GetHandle();
    return pTarget && EffectHelpers::TargetPoint(*pTarget, g_xNoPoint, m_kPos);
}

bool CAreaEffect::Start()
{
    BaseMap* pMap = CurrentMap();
    CQVarObject* pDef = m_pTemplate ? m_pTemplate->GetDefinition() : nullptr;
    if (!pMap)
        return false;
    TFixp xRange{};
    // The parameters are read second, so their range overrides the definition's.
    EffectKeys::ReadFixp(pDef, "range", xRange);
    EffectKeys::ReadFixp(m_pParams, "range", xRange);
    // Handles rather than pointers, because the spawns below may remove actors before a later
    // block reaches them. The list is taken before any spawn, so objects created by this effect
    // are not among its targets.
    std::vector<uint32_t> vecActors;
    ForObjectsNear(m_kPos, xRange, &Actor::s_ClassRecord, true, [&](CMapObject* pObject) {
        vecActors.push_back(pObject->GetHandle());
        return true;
    });
    CMapObject* pOwner = nullptr;
    // A creator that has a handle but no longer resolves leaves the owner null, and the spawns
    // then belong to faction 0.
    if (m_hCreator != 0)
        pOwner = ResolveHandle(m_hCreator);
    else
        pOwner = CMapObject::DynamicCast(m_pCreator);
    CQVarObject* pSource = m_pParams ? m_pParams : pDef;
    const CQSID sidSpawn("spawn", true);
    // Goes through all "spawn" entries of the block, so one block can spawn several things at the
    // same point. With a value, the entry's own block is the parameters; without one, each inner
    // variable names a definition and its block holds that one's parameters.
    auto spawnAll = [&](CQVarObject* pBlock, const Vec3& kAt, CMapObject* pTarget) {
        CQVarIterator* pChain = nullptr;
        pBlock->CreateIterator(pChain);
        while (pChain)
        {
            if (pChain->GetName() == sidSpawn)
            {
                // "spawn" names its definition as value or, as a block, by
                // each of its variables.
                const CQString sValue = ValueText(pChain);
                CQVarObjectPtr spSub = pChain->GetVarObject();
                if (!sValue.IsEmpty())
                    SpawnForOwner(pOwner, kAt, pTarget, spSub.Get(), CQSID(sValue.GetText(), true));
                else if (spSub)
                {
                    CQVarIterator* pInner = nullptr;
                    spSub->CreateIterator(pInner);
                    while (pInner)
                    {
                        CQVarObjectPtr spParams = pInner->GetVarObject();
                        SpawnForOwner(pOwner, kAt, pTarget, spParams.Get(), pInner->GetName());
                        CQVarIterator::NextVisible(pInner);
                    }
                }
            }
            CQVarIterator::NextVisible(pChain);
        }
    };
    auto skipByChance = [&](int iChance) {
        if (iChance >= 100)
            return false;
        // The draw lies in 1 to 100: with a chance of 30, draws 1 to 30 spawn and 31 to 100 skip.
        // A chance of 0 always skips, and 100 or more returns earlier without using up a draw.
        const uint32_t uDraw = pMap->GetRandom(kpszCompositeFile, __LINE__) % 100u + 1u;
        return static_cast<int>(uDraw) > iChance;
    };
    if (pSource)
    {
        const CQSID sidEpicenter("epicenter", true), sidArea("area", true), sidTags("tags", true);
        // The blocks are gathered before anything spawns, so the walk does not run while spawning
        // changes things. Both vectors are filled together, so the same index belongs to the same
        // block.
        std::vector<std::pair<CQSID, CQVarObjectPtr>> vecBlocks;
        std::vector<CQString> vecValues;
        CQVarIterator* pChain = nullptr;
        pSource->CreateIterator(pChain);
        while (pChain)
        {
            if (CQVarObjectPtr spBlock = pChain->GetVarObject())
            {
                vecBlocks.emplace_back(pChain->GetName(), spBlock);
                vecValues.push_back(ValueText(pChain));
            }
            CQVarIterator::NextVisible(pChain);
        }
        for (size_t b = 0; b < vecBlocks.size(); ++b)
        {
            CQVarObject* pBlock = vecBlocks[b].second.Get();
            const int iChance = pBlock->GetIntDefault(CQSID("chance", true), 100);
            if (vecBlocks[b].first == sidEpicenter)
                spawnAll(pBlock, m_kPos, nullptr);
            else if (vecBlocks[b].first == sidArea)
            {
                const int nPoints = pBlock->GetIntDefault(CQSID("points", true), 0);
                // The chance is drawn anew for each point, so with 10 points and a chance of 50
                // about half of them are used.
                for (int i = 0; i < nPoints; ++i)
                {
                    if (skipByChance(iChance))
                        continue;
                    // Both offsets lie between a quarter and three quarters of the range, which
                    // keeps the middle free. With range 8 each is 2 to 6, so a corner point can be
                    // about 8.5 away, slightly beyond the range.
                    const TFixp xLow = FixpFromDouble(0.25) * xRange;
                    const TFixp xHigh = FixpFromDouble(0.75) * xRange;
                    TFixp dx = TDamageInfo::RandomRange(pMap, xLow, xHigh, kpszCompositeFile, __LINE__);
                    TFixp dy = TDamageInfo::RandomRange(pMap, xLow, xHigh, kpszCompositeFile, __LINE__);
                    // Two bits choose the signs, each combination once: 0 gives -x +y, 1 gives +x
                    // -y, 2 gives both negative and 3 both positive.
                    const uint32_t uQuadrant = pMap->GetRandom(kpszCompositeFile, __LINE__) & 3u;
                    if (uQuadrant == 0 || uQuadrant == 2)
                        dx = -dx;
                    if (uQuadrant == 1 || uQuadrant == 2)
                        dy = -dy;
                    Vec3 kPoint{m_kPos.x + dx, m_kPos.y + dy, m_kPos.z};
                    // Near an edge the offset can leave the map, so the point is brought back
                    // before anything is spawned there.
                    ClampToMap(kPoint, *pMap);
                    spawnAll(pBlock, kPoint, nullptr);
                }
            }
            else if (vecBlocks[b].first == sidTags)
            {
                tags kExpr;
                // The expression is the block's own value. One that does not parse or is empty
                // skips the block instead of matching everybody.
                if (!kExpr.Parse(vecValues[b]) || kExpr.GetNodeCount() == 0)
                    continue;
                for (uint32_t h : vecActors)
                {
                    // Resolved again for each block, because an earlier spawn may have killed or
                    // removed the actor.
                    Actor* pActor = Actor::DynamicCast(ResolveHandle(h));
                    if (!pActor || pActor->IsDead())
                        continue;
                    // Drawn before the tags are matched, so actors that do not match use up a draw
                    // as well; swapping the two would shift the map's random sequence.
                    if (skipByChance(iChance))
                        continue;
                    pActor->GetTagList();
                    if (MatchTagExpression(kExpr.GetNodes(), pActor))
                        spawnAll(pBlock, PosOf(*pActor), pActor);
                }
            }
        }
    }
    // The same block that can spawn at the centre may also push bodies. This needs both physics
    // keys; with one missing there is no push. Parameters, when given, again hide the definition's
    // block.
    CQVarObjectPtr spEpicenter = m_pParams ? Child(m_pParams, "epicenter") : Child(pDef, "epicenter");
    if (spEpicenter)
    {
        TFixp xRadius{}, xPower{};
        if (EffectKeys::ReadFixp(spEpicenter.Get(), "physics_radius", xRadius) &&
            EffectKeys::ReadFixp(spEpicenter.Get(), "physics_power", xPower))
        {
            // Here the push starts from the effect's centre, not from the creator as in the multi
            // effect, so it works without an actor as creator.
            const Point3 kHit(ToFloat(m_kPos.x), ToFloat(m_kPos.y), ToFloat(m_kPos.z));
            ForObjectsNear(m_kPos, xRadius, &Actor::s_ClassRecord, false, [&](CMapObject* pObject) {
                Actor* pActor = Actor::DynamicCast(pObject);
                if (pActor && pActor->IsDead() && HasPhysicsSync(*pActor))
                    ApplyPhysicsHitImpulse(kHit, *pActor, ToFloat(xPower));
                return true;
            });
        }
    }
    // Everything is done within Start, so the effect is not kept for updates.
    return false;
}

QCLASS_REGISTER(CAreaEffect, CEffect)
