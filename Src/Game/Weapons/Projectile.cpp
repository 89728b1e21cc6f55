// Projectiles: creation by kind, the shared hit, the instant and beam kinds,
// and the recording sinks of what shots show.
#include "Src/Game/Weapons/Projectile.h"

#include <cfloat>
#include <cstdio>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
float ProjToFloat(TFixp x)
{
    return static_cast<float>(FixpToDouble(x));
}

CQSID PKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CRecordingDecals& DefaultDecals()
{
    static CRecordingDecals s_Decals;
    return s_Decals;
}
IDecalSink* s_pDecals = nullptr;

std::string KindText(const CQSID& sidKind)
{
    char acText[128];
    sidKind.ToString(acText, sizeof(acText));
    return acText;
}

// An id from the block: the value as an id, else the type name of a
// sub-object of that name.
CQSID ReadKindId(CQVarObject& kBlock, const char* pszName)
{
    // A null id counts as absent, so the text is tried next, and the type of the sub-object only
    // when both fail.
    CQSID sidValue;
    if (kBlock.GetSID(PKey(pszName), sidValue, true) && !sidValue.IsNull())
        return sidValue;
    CQString strText;
    if (kBlock.GetStr(strText, PKey(pszName)) && !strText.IsEmpty())
        return CQSID(strText.GetText(), true);
    return kBlock.GetVarType(PKey(pszName));
}

// Null passes through at each step, so callers can hand in an object that is missing or has no
// model.
NiNode* ModelRootOf(CWorldObject* pObject)
{
    TModelData* pModel = pObject ? pObject->GetModel() : nullptr;
    return pModel ? pModel->GetRoot() : nullptr;
}

// Reads the node's world position and rotation as they stand, so a node that has moved needs an
// Update first. The scale is always one, whatever the node's own scale is.
FixpTransform NodeTransform(NiAVObject& kNode)
{
    FixpTransform k{};
    const Point3& p = kNode.GetWorldTranslate();
    k.m_Translate = Vec3{FixpFromDouble(p.x), FixpFromDouble(p.y), FixpFromDouble(p.z)};
    const Matrix3& r = kNode.GetWorldRotate();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            k.m_Rotate.m[i][j] = FixpFromDouble(r.GetEntry(i, j));
    k.m_fScale = g_fixpOne;
    return k;
}
}  // namespace

// ------------------------------------------------------------ the sinks

void IShotVisuals::QueueTrace(const CQSID&, const Vec3&, const Vec3&, TFixp, const void*) {}

void IShotVisuals::AddMuzzleFlash(const CQSID&, NiAVObject*, TFixp, const void*) {}

void IShotVisuals::AddInstantShot(const CQSID&, const void*, const Vec3&, const Vec3&) {}

void IShotVisuals::RemoveInstance(const CQSID&, const void*) {}

void CRecordingShotVisuals::QueueTrace(const CQSID& sidDesc, const Vec3&, const Vec3&, TFixp, const void*)
{
    m_Lines.push_back("trace " + KindText(sidDesc));
}

void CRecordingShotVisuals::AddInstantShot(const CQSID& sidDesc, const void*, const Vec3&, const Vec3&)
{
    m_Lines.push_back("instant " + KindText(sidDesc));
}

void CRecordingShotVisuals::AddMuzzleFlash(const CQSID& sidDesc, NiAVObject*, TFixp, const void*)
{
    m_Lines.push_back("muzzle " + KindText(sidDesc));
}

void CRecordingShotVisuals::RemoveInstance(const CQSID& sidDesc, const void*)
{
    m_Lines.push_back("remove " + KindText(sidDesc));
}

// There is always a sink: with none installed the recording one answers, so callers need no null
// test.
IDecalSink& IDecalSink::Get()
{
    return s_pDecals ? *s_pDecals : DefaultDecals();
}

void IDecalSink::SetCurrent(IDecalSink* pSink)
{
    // Only the pointer is kept. The sink must outlive its use, and passing null brings the
    // recording default back.
    s_pDecals = pSink;
}

void CRecordingDecals::AddDecal(const CQSID& sidDecal, const Vec3& kPoint, float fRotation, bool bSettings)
{
    m_Decals.push_back(TDecal{sidDecal, kPoint, fRotation, bSettings});
}

// ------------------------------------------------------------ the base

IHitEffectCollector* CProjectile::s_pEffectCollector = nullptr;

// Saving the previous collector lets scopes nest: an inner scope replaces the outer collector, and
// its end puts the outer one back.
CProjectile::CollectorScope::CollectorScope(IHitEffectCollector* pCollector) : m_pPrevious(s_pEffectCollector)
{
    s_pEffectCollector = pCollector;
}

CProjectile::CollectorScope::~CollectorScope()
{
    s_pEffectCollector = m_pPrevious;
}

CProjectile::~CProjectile()
{
    if (m_spDamage)
        m_spDamage->Release();
}

// The source is held as a handle and looked up at each use, so callers must expect null once it is
// gone.
CWorldObject* CProjectile::GetSourceObject() const
{
    return m_hSource ? CWorldObject::DynamicCast(FindObjectByID(m_hSource)) : nullptr;
}

// Builds in a fixed order: target, parameters, effect and reaction, source, launch. SetSource and
// Launch read the parameters stored before them, so they can't move ahead. A step that returns
// false deletes the projectile and gives null.
CProjectile* CProjectile::Create(CQVarObject* pParams, CWorldObject* pSource, const CTarget& kTarget, bool bLaunch)
{
    if (!pParams)
        return nullptr;
    CQSID sidKind;
    if (!pParams->GetSID(PKey("projectile"), sidKind, true) || sidKind.IsNull())
        if (!pParams->GetSID(PKey("type"), sidKind, true) || sidKind.IsNull())
            sidKind = pParams->GetVarType(PKey("projectile"));
    // A controller's own block names the kind of its "projectile" child.
    if (sidKind.IsNull())
        if (auto* pController = CWorldObject::CController::DynamicCast(pParams))
            if (CQVarObject* pOwn = pController->GetParams())
                sidKind = pOwn->GetVarType(PKey("projectile"));
    CProjectile* pProjectile = nullptr;
    if (sidKind.IsNull()) {
        pProjectile = new CInstantProjectile;
    } else {
        TClassRecord* pRecord = FindClassById(sidKind);
        // The class is checked before its factory runs, so a block that names an unrelated class
        // never constructs an object.
        if (!pRecord || !pRecord->m_pfnFactory || !IsClassDerivedFrom(pRecord, &CProjectile::s_ClassRecord))
            return nullptr;
        CQObject* pMade = pRecord->m_pfnFactory();
        pProjectile = CProjectile::DynamicCast(pMade);
        // Fail can't clean up here, as the cast left pProjectile null; the object made is deleted
        // through its own pointer.
        if (!pProjectile) {
            delete pMade;
            return nullptr;
        }
    }
    auto Fail = [&]() -> CProjectile* {
        delete pProjectile;
        return nullptr;
    };
    if (!pProjectile->SetTarget(kTarget))
        return Fail();
    CQVarObjectPtr spChild = pParams->GetChild(PKey("projectile"), false);
    // B is the nested "projectile" block when there is one, else the whole parameter block. Values
    // missing in B are looked up in pParams below for the effect and the reaction.
    CQVarObject* B = spChild ? spChild.Get() : pParams;
    if (!pProjectile->SetParams(B))
        return Fail();
    // The hit effect and the reaction: the block's, else the parameters'.
    for (const char* pszName : {"effect", "react"}) {
        // The id and the block fall back separately, so an id found in B can be paired with a
        // block found in pParams.
        CQSID sidId = ReadKindId(*B, pszName);
        if (sidId.IsNull() && B != pParams)
            sidId = ReadKindId(*pParams, pszName);
        CQVarObjectPtr spBlock = B->GetChild(PKey(pszName), false);
        if (!spBlock && B != pParams)
            spBlock = pParams->GetChild(PKey(pszName), false);
        // The first letter tells the two names apart. An effect may come with a block and no id,
        // while a reaction needs an id.
        const bool bEffect = pszName[0] == 'e';
        if (bEffect && (!sidId.IsNull() || spBlock) && !pProjectile->SetHitEffect(sidId, spBlock.Get()))
            return Fail();
        if (!bEffect && !sidId.IsNull() && !pProjectile->SetReact(sidId, spBlock.Get()))
            return Fail();
    }
    if (!pProjectile->SetSource(pSource))
        return Fail();
    if (bLaunch) {
        CMapObject* pSourceObject = CMapObject::DynamicCast(pSource);
        BaseMap* pMap = pSourceObject ? pSourceObject->GetMap() : nullptr;
        // A source that is on no map launches at time zero. A false result deletes the projectile
        // even when the shot did its work, so null after a launch does not by itself mean failure.
        if (!pProjectile->Launch(pMap ? pMap->GetLogicTime() : TFixp{}))
            return Fail();
    }
    return pProjectile;
}

bool CProjectile::SetTarget(const CTarget& kTarget)
{
    m_kTarget = kTarget;
    m_uiFlags |= FLAG_TARGET;
    return true;
}

bool CProjectile::SetDamage(TDamageInfo* pDamage)
{
    // The new record is referenced before the old one is released; otherwise setting the same
    // record again could free it in between.
    if (pDamage)
        pDamage->AddRef();
    if (m_spDamage)
        m_spDamage->Release();
    m_spDamage = pDamage;
    // The flag is set for a null record too, which tells Launch not to build one from the
    // parameters.
    m_uiFlags |= FLAG_DAMAGE;
    return true;
}

bool CProjectile::SetParams(CQVarObject* pParams)
{
    m_spParams = CQVarObjectPtr(pParams);
    m_uiFlags |= FLAG_PARAMS;
    return true;
}

bool CProjectile::SetHitEffect(const CQSID& sidEffect, CQVarObject* pParams)
{
    m_kHitEffect = sidEffect;
    m_spHitEffectParams = CQVarObjectPtr(pParams);
    m_uiFlags |= FLAG_HIT_EFFECT;
    return true;
}

bool CProjectile::SetReact(const CQSID& sidReact, CQVarObject* pParams)
{
    m_kReact = sidReact;
    m_spReactParams = CQVarObjectPtr(pParams);
    m_uiFlags |= FLAG_REACT;
    return true;
}

// The handle stored is that of the root object, while the start node is searched in the model of
// the object given, which may be a part of that root.
bool CProjectile::SetSource(CWorldObject* pSource)
{
    m_uiFlags |= FLAG_SOURCE;
    CMapObject* pRoot = pSource ? CMapObject::GetRootObject(pSource) : nullptr;
    m_hSource = pRoot ? pRoot->GetHandle() : 0;
    if (!pSource)
        return true;
    CQSID sidStart;
    if (m_spParams && m_spParams->GetSID(PKey("start_point"), sidStart, true) && !sidStart.IsNull())
        if (NiNode* pRootNode = ModelRootOf(pSource)) {
            char acName[128];
            sidStart.ToString(acName, sizeof(acName));
            if (NiAVObject* pNode = pRootNode->GetObjectByName(acName)) {
                CGameObject* pGame = CGameObject::DynamicCast(pSource);
                if (CGLNode* pLogic = pGame ? pGame->GetGLNode(pNode) : nullptr) {
                    // With a logic node both the launch and the visual transform come from the
                    // node. Without one only the visual transform does, and the launch falls back
                    // to the source's centre below.
                    SetOriginFromNode(pLogic);
                } else {
                    const FixpTransform k = NodeTransform(*pNode);
                    SetVisualTransform(k.m_Translate, k.m_Rotate, k.m_fScale);
                }
            }
        }
    // No launch transform yet, so the source's centre, rotation and scale serve. A visual
    // transform taken from the start node stays as it is, because its flag is already set.
    if (!(m_uiFlags & FLAG_LAUNCH)) {
        Vec3 kCentre{};
        pSource->GetCenter(kCentre);
        TFixp xScale{};
        pSource->GetScale(xScale);
        SetLaunchTransform(kCentre, pSource->GetRotation(), xScale);
    }
    return true;
}

// The launch transform also becomes the visual one unless that was set before. Overrides must call
// this base version, or the flags that SetSource tests stay unset.
void CProjectile::SetLaunchTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale)
{
    m_uiFlags |= FLAG_LAUNCH;
    if (!(m_uiFlags & FLAG_VISUAL))
        SetVisualTransform(kPos, kRotation, xScale);
}

// The base keeps no position, only the fact that one was given; a kind that shows something stores
// it in its override.
void CProjectile::SetVisualTransform(const Vec3&, const Mat3&, TFixp)
{
    m_uiFlags |= FLAG_VISUAL;
}

void CProjectile::SetOriginFromNode(CGLNode* pNode)
{
    if (!pNode)
        return;
    if (NiAVObject* pScene = pNode->GetSceneNode()) {
        // The world transform is brought up to date before it is read; without this the shot could
        // start where the node was earlier.
        pScene->Update(0.0f);
        const FixpTransform k = NodeTransform(*pScene);
        SetVisualTransform(k.m_Translate, k.m_Rotate, k.m_fScale);
    }
    const FixpTransform kLogic = pNode->GetWorld();
    SetLaunchTransform(kLogic.m_Translate, kLogic.m_Rotate, kLogic.m_fScale);
}

// Builds the damage record from the parameters, unless SetDamage was called before. With no
// parameters there is no record, and the launch still succeeds.
bool CProjectile::Launch(TFixp)
{
    if (!(m_uiFlags & FLAG_PARAMS) || (m_uiFlags & FLAG_DAMAGE))
        return true;
    CWorldObject* pSource = GetSourceObject();
    TFixp xDamage{};
    m_spParams->GetFixp(PKey("damage"), xDamage);
    CQSID sidKind;
    m_spParams->GetSID(PKey("damage_type"), sidKind, true);
    CQVarObjectPtr spDamageParams = m_spParams->GetChild(PKey("damage"), false);
    TDamageInfo* pDamage = new TDamageInfo(Actor::DynamicCast(pSource), xDamage, sidKind, spDamageParams.Get());
    // This reference holds the record while SetDamage takes its own. After the Release the
    // projectile's reference is the one left, and a refusing override would leave none of ours
    // behind.
    pDamage->AddRef();
    const bool bSet = SetDamage(pDamage);
    pDamage->Release();
    return bSet;
}

void CProjectile::HitAt(const Vec3&, CWorldObject*)
{
    TargetHit();
}

// Applies the hit in order: effect, reaction, attacker's ability, damage, impact, decal. A blocked
// hit skips all of these except the damage call, which still hands the record to a living target.
void CProjectile::TargetHit()
{
    CMapObject* O = GetTargetObject(m_kTarget);
    Actor* A = Actor::DynamicCast(O);
    // A dead actor gets no effect or reaction as a target, but A still points to it, so the impact
    // further down can play on the body.
    if (A && A->IsDead())
        O = nullptr;
    // Blocked means that damage was meant but none is left: amount 10 with final damage 0 is
    // blocked. Amount 0 is not, so a shot that only carries an effect still works.
    const bool bBlocked =
        m_spDamage && m_spDamage->m_fAmount > TFixp{} && !(m_spDamage->GetFinalDamage() > TFixp{});
    CMapObject* pSource = CMapObject::DynamicCast(GetSourceObject());
    if (!bBlocked) {
        if ((m_uiFlags & FLAG_HIT_EFFECT) && !m_kHitEffect.IsNull())
            if (BaseMap* pMap = pSource ? pSource->GetMap() : (O ? O->GetMap() : nullptr)) {
                CQObject* pSpawned = pMap->SpawnObject(pSource, m_kTarget.m_kPoint, m_kHitEffect, O, 0);
                // The collector gets only spawned objects that are no map objects, and only when
                // there is a target to file them under.
                if (pSpawned && O && s_pEffectCollector && !CMapObject::DynamicCast(pSpawned))
                    s_pEffectCollector->Add(O->GetHandle(), pSpawned);
                if (CMapObject* pMade = CMapObject::DynamicCast(pSpawned)) {
                    Vec3 kDir = GetDirection();
                    // A zero direction, which the base GetDirection returns, leaves the spawned
                    // object facing as it was made.
                    if (Vec3Normalize(kDir) != TFixp{})
                        pMade->SetDirection(kDir, Vec3{TFixp{}, TFixp{}, g_fixpOne});
                }
            }
        if ((m_uiFlags & FLAG_REACT) && O)
            CreateReact(O, m_kReact, TFixp{}, false);
    }
    int iShow = 0;
    // This has to be set before TakeDamage is handed the record.
    if (m_spParams && m_spParams->GetInt(PKey("show_damage"), iShow) && iShow != 0 && m_spDamage)
        m_spDamage->m_bShowCritText = true;
    if (!bBlocked && m_spDamage && m_spDamage->m_bWeaponShot && A && !A->IsDead()) {
        Actor* pAttacker = m_spDamage->GetAttacker();
        if (pAttacker && !pAttacker->IsDead())
            if (IStateAbilities* pAbilities = FindStateAbilities(*pAttacker))
                pAbilities->PerformAbility(PKey("target_hit"));
        // The target is looked up again because the ability has run in between, and the earlier
        // pointer may no longer be valid.
        A = Actor::DynamicCast(GetTargetObject(m_kTarget));
    }
    if (A && !A->IsDead() && (m_uiFlags & FLAG_DAMAGE))
        A->TakeDamage(m_spDamage);
    if (bBlocked)
        return;
    if (A && m_spParams && ModelRootOf(A)) {
        TFixp xSpot{};
        m_spParams->GetFixp(PKey("spot_impact"), xSpot);
        CQSID sidType;
        m_spParams->GetSID(PKey("spot_impact_type"), sidType, true);
        Vec3 kDir{};
        NiAVObject* pNode = nullptr;
        // The base GetImpact returns false, so only kinds that override it play an impact. Either
        // a non-zero spot_impact or a type is enough to ask for one.
        if ((xSpot != TFixp{} || !sidType.IsNull()) && GetImpact(*A, kDir, pNode)) {
            // A positive spot_impact sets the length of the push; with a type alone the length
            // from GetImpact is kept.
            if (xSpot > TFixp{})
                Vec3SetLength(kDir, nullptr, xSpot);
            A->PlayImpact(sidType, kDir, pNode);
        }
    }
    CQSID sidDecal;
    if (m_spParams && m_spParams->GetSID(PKey("ground_hit_decal"), sidDecal, true) && !sidDecal.IsNull() &&
        CanLeaveDecal()) {
        // The type of the variable decides how its id is read: decal_settings goes out with
        // rotation -1 and the settings flag, any other type with rotation 0.
        const bool bSettings = m_spParams->GetVarType(PKey("ground_hit_decal")) == PKey("decal_settings");
        IDecalSink::Get().AddDecal(sidDecal, m_kTarget.m_kPoint, bSettings ? -1.0f : 0.0f, bSettings);
    }
}

// ------------------------------------------------------------ instant

void CInstantProjectile::SetLaunchTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale)
{
    // The origin is used for the direction and the shield test, the muzzle only for what is shown,
    // so a tracer can start at a barrel while the hit is worked out from elsewhere.
    m_kOrigin = kPos;
    CProjectile::SetLaunchTransform(kPos, kRotation, xScale);
}

void CInstantProjectile::SetVisualTransform(const Vec3& kPos, const Mat3& kRotation, TFixp xScale)
{
    m_kMuzzle = kPos;
    CProjectile::SetVisualTransform(kPos, kRotation, xScale);
}

void CInstantProjectile::HitAt(const Vec3& kPoint, CWorldObject* pBlocker)
{
    CProjectile::HitAt(kPoint, pBlocker);
    // When a shield stops the shot, this moves the hit point onto its sphere, so the tracer drawn
    // afterwards ends there.
    m_kHitPoint = kPoint;
}

bool CInstantProjectile::Launch(TFixp xTime)
{
    if (!CProjectile::Launch(xTime))
        return false;
    // Must come before PassShields, which may replace the point through HitAt.
    m_kHitPoint = m_kTarget.m_kPoint;
    bool bHit = true;
    Actor* pTarget = Actor::DynamicCast(GetTargetObject(m_kTarget));
    if (pTarget && !pTarget->IsDead())
        bHit = PassShields(pTarget, m_kOrigin, m_kTarget.m_kPoint);
    CMapObject* pSource = CMapObject::DynamicCast(GetSourceObject());
    // A shot without a source is always shown. Otherwise the source's alpha and the target's
    // visibility must both reach 0.51.
    const bool bShow =
        !pSource || (pSource->GetAlpha() >= 0.51f && GetTargetVisibility(m_kTarget) >= FixpFromDouble(0.51));
    if (bShow && m_spParams) {
        CQSID sidTrace, sidShot;
        if (m_spParams->GetSID(PKey("spawn_trace"), sidTrace, true) && !sidTrace.IsNull()) {
            TFixp xDuration = g_fixpHalf;
            m_spParams->GetFixp(PKey("trace_duration"), xDuration);
            IShotVisuals::Get().QueueTrace(sidTrace, m_kMuzzle, m_kHitPoint, xDuration, pSource);
        }
        if (m_spParams->GetSID(PKey("spawn_instant_shot"), sidShot, true) && !sidShot.IsNull())
            IShotVisuals::Get().AddInstantShot(sidShot, pSource, m_kMuzzle, m_kHitPoint);
    }
    // A shield that absorbed the shot has already run TargetHit through HitAt, so running it here
    // as well would apply the hit twice.
    if (bHit)
        TargetHit();
    return false;
}

// ------------------------------------------------------------ beam

CBeamProjectile::~CBeamProjectile()
{
    // The beam is found by handle, as it may have ended before the projectile. One marked as kept
    // outlives it.
    CMapObject* pBeam = m_hBeam ? CMapObject::DynamicCast(FindObjectByID(m_hBeam)) : nullptr;
    if (pBeam && !pBeam->IsKept())
        DestroyMapObject(pBeam);
}

int CBeamProjectile::Update(TFixp xTime)
{
    // The end time itself already counts as over: with an end of 5, time 4.9 gives 1 and time 5
    // gives 4.
    return m_fEndTime > xTime ? 1 : 4;
}

bool CBeamProjectile::Launch(TFixp xTime)
{
    // The base runs first so that the damage record exists when TargetHit is reached at the end.
    if (!CProjectile::Launch(xTime))
        return false;
    Actor* pSource = Actor::DynamicCast(GetSourceObject());
    if (!pSource || !m_spParams)
        return false;
    CQSID sidBeam;
    if (!m_spParams->GetSID(PKey("beam"), sidBeam, true) || sidBeam.IsNull()) {
        CQString strBeam;
        if (!m_spParams->GetStr(strBeam, PKey("beam")) || strBeam.IsEmpty())
            return false;
        sidBeam = CQSID(strBeam.GetText(), true);
    }
    BaseMap* pMap = pSource->GetMap();
    // The map's own time wins over the time passed in, so start and end are on the map's clock.
    m_fStartTime = pMap ? pMap->GetLogicTime() : xTime;
    TFixp xDuration = g_fixpOne;
    m_spParams->GetFixp(PKey("duration"), xDuration);
    m_fEndTime = m_fStartTime + xDuration;
    CQString strStarts;
    m_spParams->GetStr(strStarts, PKey("start_point"));
    CMapObject* pTarget = GetTargetObject(m_kTarget);
    CQString strEnd;
    if (!m_spParams->GetStr(strEnd, PKey("end_point")) || strEnd.IsEmpty()) {
        // With no end_point given, the end is picked from the target's beam_end_points, so a
        // target is required.
        if (!pTarget)
            return false;
        std::vector<std::string> vecNames;
        if (CQVarObjectPtr spEnds = pTarget->GetChild(PKey("beam_end_points"), false)) {
            CQVarIterator* pIterator = nullptr;
            spEnds->CreateIterator(pIterator);
            while (pIterator) {
                char acName[128];
                pIterator->GetName().ToString(acName, sizeof(acName));
                vecNames.emplace_back(acName);
                CQVarIterator::NextVisible(pIterator);
            }
        }
        NiNode* pRoot = ModelRootOf(pTarget);
        while (!vecNames.empty() && strEnd.IsEmpty()) {
            size_t i = 0;
            // A single name draws no random number. With three names a draw of 7 picks index 7 % 3
            // = 1.
            if (vecNames.size() > 1)
                i = (pMap ? pMap->GetRandom("Src/Game/Projectile.cpp", __LINE__) : 0u) % vecNames.size();
            const std::string strName = vecNames[i];
            // Each name tried is removed, so the loop ends even if the model has none of them; the
            // end name then stays empty and the beam is still made.
            vecNames.erase(vecNames.begin() + static_cast<long>(i));
            if (pRoot && pRoot->GetObjectByName(strName.c_str()))
                strEnd = strName.c_str();
        }
    }
    // The start nodes, comma separated and trimmed.
    std::vector<std::string> vecStarts;
    std::string strAll = strStarts.GetText();
    size_t uAt = 0;
    // Equality is allowed so that the piece after a last comma is looked at too. For "gun_l,
    // gun_r", 12 characters long, uAt goes 0, 6, 13 and stops; blank pieces are dropped.
    while (uAt <= strAll.size()) {
        size_t uEnd = strAll.find(',', uAt);
        if (uEnd == std::string::npos)
            uEnd = strAll.size();
        std::string strName = strAll.substr(uAt, uEnd - uAt);
        const size_t uFirst = strName.find_first_not_of(" \t");
        const size_t uLast = strName.find_last_not_of(" \t");
        if (uFirst != std::string::npos)
            vecStarts.push_back(strName.substr(uFirst, uLast - uFirst + 1));
        uAt = uEnd + 1;
    }
    if (vecStarts.empty())
        return false;
    for (const std::string& strStart : vecStarts) {
        CMapObject* pMade = CMapObject::Create(sidBeam, pSource->GetPosition(), pSource->GetFaction(), nullptr, "",
                                               nullptr, 0);
        CP2PGameObject* pBeam = CP2PGameObject::DynamicCast(pMade);
        // The definition named by "beam" must make a CP2PGameObject; another map object is
        // destroyed again and the launch fails.
        if (!pBeam) {
            if (pMade)
                DestroyMapObject(pMade);
            return false;
        }
        pBeam->SetEnds(pSource->GetHandle(), pTarget ? pTarget->GetHandle() : 0u, strStart.c_str(), strEnd.GetText());
        // The beam object gets the same duration as the projectile.
        pBeam->SetLifeTime(ProjToFloat(xDuration));
        m_hBeam = pBeam->GetHandle();
    }
    // The hit is applied once per launch, however many start nodes have a beam.
    TargetHit();
    return true;
}

QCLASS_REGISTER_ABSTRACT(CProjectile, CQObject)
QCLASS_REGISTER_NAMED(CInstantProjectile, CProjectile, "instant")
QCLASS_REGISTER_NAMED(CBeamProjectile, CProjectile, "beam")
