/*
 * Answers the map code's questions by passing them to the database, the object factory, the
 * effects and the handle lookup. The class keeps no state of its own, so each answer reflects the
 * world at the time of the call. Several methods convert between the interface's plain types and
 * the game's: signed ids and handles, floats and fixed-point numbers.
 */
#include "Src/Game/Missions/GameMapWorld.h"

#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "library/foundation/CQObject.h"

namespace
{
TFixp WorldFixpOf(float f)
{
    return FixpFromDouble(static_cast<double>(f));
}
}  // namespace

bool CGameMapWorld::HasObjectDefinition(CQSID sidId)
{
    return g_Data && g_Data->GetObjectDef(sidId) != nullptr;
}

CQVarObject* CGameMapWorld::GetDatabaseObject(const char* pszName)
{
    // The database's tree holds the section; the pointer lives as long.
    return g_Data && pszName ? g_Data->GetSection(CQSID(pszName, true)).Get() : nullptr;
}

// An unknown definition is turned away before the factory is called. The map and the last value
// are not used.
CMapObject* CGameMapWorld::CreateObject(BaseMap&, CQSID sidDefinition, const Vec3& kPos, uint8_t ucFaction, int32_t)
{
    if (!HasObjectDefinition(sidDefinition))
        return nullptr;
    return CMapObject::Create(sidDefinition, kPos, ucFaction, nullptr, "", nullptr, 0);
}

void CGameMapWorld::EndObject(CMapObject& kObject)
{
    // Kept objects are left alone.
    if (kObject.IsKept())
        return;
    // The extra reference keeps the object alive until Done has returned, even if Done drops the
    // others. The final Release may delete it, so the caller must not use it afterwards.
    kObject.AddRef();
    kObject.Done();
    kObject.Release();
}

bool CGameMapWorld::HasEffectTemplate(CQSID sidId)
{
    return FindEffectTemplateById(sidId) != nullptr;
}

CQObject* CGameMapWorld::CreateEffect(BaseMap&, CQSID sidTemplate, CMapObject* pOwner, int32_t, const Vec3& kPos,
                                      int32_t iTargetId)
{
    TEffectTarget kTarget;
    // An id of 0 or below means no target object; the position is passed in either case.
    kTarget.m_hTarget = iTargetId > 0 ? static_cast<uint32_t>(iTargetId) : 0u;
    kTarget.m_kPos = kPos;
    CEffect* pEffect = CEffect::Create(nullptr, sidTemplate, pOwner, nullptr, &kTarget);
    if (!pEffect)
        return nullptr;
    // One of the two, being active or being registered, is enough to keep the effect.
    if (!(pEffect->GetFlags() & CEffect::FLAG_ACTIVE) && !pEffect->IsRegistered()) {
        pEffect->DestroyAndDelete();
        return nullptr;
    }
    return pEffect;
}

int32_t CGameMapWorld::GetObjectId(const CMapObject& kObject)
{
    return static_cast<int32_t>(kObject.GetHandle());
}

// The reverse of GetObjectId. Ids of 0 and below find nothing.
CMapObject* CGameMapWorld::FindObjectById(int32_t iId)
{
    return iId > 0 ? ResolveHandle(static_cast<uint32_t>(iId)) : nullptr;
}

bool CGameMapWorld::IsOfClass(const CMapObject& kObject, const char* pszClass)
{
    // A null or unknown class name gives false.
    const TClassRecord* pRecord = pszClass ? FindClassByName(pszClass) : nullptr;
    return pRecord && CQObject::IsKindOf(&kObject, pRecord);
}

CQSID CGameMapWorld::GetDefinitionName(const CMapObject& kObject)
{
    return kObject.GetDefinitionId();
}

bool CGameMapWorld::IsDead(const CMapObject& kObject)
{
    return (kObject.GetStateBits() & CMapObject::STATE_DEAD) != 0;
}

void CGameMapWorld::SetFaction(CMapObject& kObject, uint8_t ucFaction)
{
    // Objects that are not actors keep their faction.
    if (Actor* pActor = Actor::DynamicCast(&kObject))
        pActor->SetFaction(ucFaction);
}

float CGameMapWorld::GetRadius(const CMapObject& kObject)
{
    // Starts at zero, so an object that fills in no radius counts as a point. The cast is needed
    // because the object's own getter is not const.
    TFixp xRadius{};
    const_cast<CMapObject&>(kObject).GetRadius(xRadius);
    return static_cast<float>(FixpToDouble(xRadius));
}

bool CGameMapWorld::FindFreePlace(BaseMap& kMap, const Vec3& kPos, float fMinRadius, float fMaxRadius,
                                  float fObjectRadius, const CMapObject*, Vec3& rkOut)
{
    // The leading :: is needed, as the plain name would find this method. The free function takes
    // the object's radius before the result and the search radii after it.
    return ::FindFreePlace(kMap, kPos, WorldFixpOf(fObjectRadius), rkOut, WorldFixpOf(fMinRadius),
                           WorldFixpOf(fMaxRadius), TFixp{}, 0, nullptr, nullptr);
}

// Both tests must hold: a plain base faction fails whatever its race, and a game faction with race
// 0 or 4 fails too.
bool CGameMapWorld::IsPlayerControlled(CBaseFaction& kFaction)
{
    // The start gives a race to the players' slots only, the computer's among them.
    return CFaction::DynamicCast(&kFaction) != nullptr && kFaction.GetRace() >= 1 && kFaction.GetRace() <= 3;
}
