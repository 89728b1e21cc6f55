/*
 * Carries a destroyed object from the moment its controller is switched on to the phase-3 result
 * that ends it. SetActive goes through StartDestruction, which stamps the start time and may order
 * a blood decal; UpdatePhase2 places that decal, and UpdatePhase3 of each kind decides when the
 * owner goes. Decals and body physics are reached through replaceable services. The hooks at the
 * end give an actor the controller that its "destruction" text names.
 */
#include "Src/Game/Actors/DestructionControllers.h"

#include <cstring>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Controllers/ControllerRegistry.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Weapons/BoomParts.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Not owned: whoever installs it keeps it alive and sets null before it goes.
IDestructionDecals* s_pDestructionDecals = nullptr;

CQSID DestrKey(const char* pszName)
{
    return CQSID(pszName, true);
}

BaseMap* DestrMap(CWorldObject* pOwner)
{
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    return pObject ? pObject->GetMap() : nullptr;
}

float DestrNow(CWorldObject* pOwner)
{
    BaseMap* pMap = DestrMap(pOwner);
    return pMap ? SceneFloat(pMap->GetLogicTime()) : 0.0f;
}

Point3 DestrPosition(CWorldObject& kOwner)
{
    Vec3 kPos;
    kOwner.GetPos(kPos);
    return ScenePoint(kPos);
}

bool DestrIsLivingActor(CWorldObject* pOwner)
{
    Actor* pActor = Actor::DynamicCast(pOwner);
    return pActor && !pActor->IsDead();
}

// The terrain drawn at the owner's place lies below the lockstep ground:
// sinking would show the body under the surface, so it fades.
bool DestrTerrainBelowGround(CWorldObject& kOwner)
{
    BaseMap* pMap = DestrMap(&kOwner);
    if (!pMap)
        return false;
    Vec3 kPos;
    kOwner.GetPos(kPos);
    const float fTerrain = pMap->GetTerrainHeight(SceneFloat(kPos.x), SceneFloat(kPos.y));
    return fTerrain < SceneFloat(pMap->GetGroundHeightExact(kPos.x, kPos.y));
}

struct TDestrExplosion
{
    CGameObject* m_pObject = nullptr;
    float m_fImpact = 0.0f;
};

// The owner's "explosion" at its centre with its "explosion_scale"; with a
// shake it also starts the camera shake and, unless the owner is a
// construction, places the decal of the explosion's "decals" group.
TDestrExplosion DestrSpawnExplosion(CWorldObject& kOwner, bool bShakeAndDecal)
{
    TDestrExplosion kResult;
    CQSID sidExplosion;
    if (!kOwner.GetSID(DestrKey("explosion"), sidExplosion, false))
        return kResult;
    TFixp xScale = g_fixpOne;
    kOwner.GetFixp(DestrKey("explosion_scale"), xScale);
    Vec3 kCentre;
    kOwner.GetCenter(kCentre);
    CGameObject* pExplosion = CGameObject::DynamicCast(SpawnMapAnim(sidExplosion, kCentre));
    if (!pExplosion)
        return kResult;
    kResult.m_pObject = pExplosion;
    if (xScale != g_fixpOne)
        pExplosion->SetScale(xScale);
    TFixp xImpact;
    if (pExplosion->GetFixp(DestrKey("physics_impact"), xImpact))
        kResult.m_fImpact = SceneFloat(xImpact);
    // The impact is filled in by now, so a caller without a shake still gets it. The animation
    // kind leaves here; its shakes come from the "shake" keys of its "die" animation.
    if (!bShakeAndDecal)
        return kResult;
    pExplosion->ShakeCamera();
    CQSID sidDecals;
    BaseMap* pMap = DestrMap(&kOwner);
    if (pMap && !CastToConstruction(&kOwner) && pExplosion->GetSID(DestrKey("decals"), sidDecals, false))
        IDestructionDecals::Get().SpawnDecal(*pMap, sidDecals, ScenePoint(kCentre), -1.0f, true, 1.0f);
    return kResult;
}

// Only gathers the nodes; RebuildNodeObjects is called on them once the walk is over, not in the
// middle of it.
int DestrCollectAttachments(NiAVObject* pObject, const char*, void* pvUser)
{
    const char* pszName = pObject->GetName();
    if (pszName && std::strcmp(pszName, "Physics_ATTACHMENTS") == 0)
        static_cast<std::vector<NiAVObject*>*>(pvUser)->push_back(pObject);
    return 1;
}

// A fading body casts no shadow once it is clearly see-through.
void DestrFadeTo(CMapObject& kObject, float fAlpha)
{
    // In the one-second fades below this is reached after a quarter of a second.
    if (fAlpha < 0.75f)
        kObject.SetChangeFlags(kObject.GetChangeFlags() | CMapObject::CHANGE_NO_SHADOW);
    kObject.SetFade(fAlpha);
}

TFixp DestrDataValue(const char* pszName, TFixp xDefault)
{
    TFixp x = xDefault;
    if (g_Data)
        g_Data->GetFixp(DestrKey(pszName), CQSID(), x);
    return x;
}
}  // namespace

bool IDestructionDecals::SpawnDecal(BaseMap&, const CQSID&, const Point3&, float, bool, float)
{
    return false;
}

IDestructionDecals& IDestructionDecals::Get()
{
    // The base class answers false to every request, so callers need not test whether a manager is
    // installed.
    static IDestructionDecals s_kNone;
    return s_pDestructionDecals ? *s_pDestructionDecals : s_kNone;
}

void IDestructionDecals::SetCurrent(IDestructionDecals* pDecals)
{
    s_pDestructionDecals = pDecals;
}

// ------------------------------------------------------ the plain kind

CDestructionController::CDestructionController()
{
    // All kinds share this id through the base constructor. CONTROLLER_ACTIVE is left out of the
    // flags, so the controller waits for SetActive(true).
    m_sidId = DestrKey("destruction");
    m_uFlags = CONTROLLER_PHASE2 | CONTROLLER_PHASE3;
}

void CDestructionController::SetActive(bool bOn)
{
    StartDestruction(bOn);
}

void CDestructionController::SetOwner(CWorldObject* pOwner)
{
    // The explosion's and the "die" models go into the cache now, so the
    // death itself loads nothing.
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    if (pObject && g_Data) {
        CQSID sidExplosion;
        if (pObject->GetSID(DestrKey("explosion"), sidExplosion, false) && !sidExplosion.IsNull())
            if (CObjectDef* pDef = g_Data->GetObjectDef(sidExplosion, pObject->GetFaction()))
                if (!pDef->m_sModel.IsEmpty())
                    g_Data->GetModel(pDef->m_sModel.GetText());
        CQVarObject* pDefinition = pObject->GetDefinitionVars();
        CQVarObjectPtr spModels = pDefinition ? pDefinition->GetChild(DestrKey("model"), false) : nullptr;
        CQString strDie;
        if (spModels && spModels->GetStr(strDie, DestrKey("die")) && !strDie.IsEmpty())
            g_Data->GetModel(strDie.GetText());
    }
    CController::SetOwner(pOwner);
}

void CDestructionController::StartDestruction(bool bOn)
{
    // Read before the switch: only the step from off to on runs the start, so switching on twice
    // gives no second sound, explosion or blood roll. Switching off undoes nothing.
    const bool bWas = IsActive();
    CController::SetActive(bOn);
    if (!bOn || bWas || !m_pOwner)
        return;
    CWorldObject& kOwner = *m_pOwner;
    if (CGameObject* pGame = CGameObject::DynamicCast(&kOwner))
        pGame->PlayEventSound("destruction", 8);
    m_fStartTime = DestrNow(&kOwner);
    // An exact class test that derived kinds fail. The ragdoll and animation kinds spawn the
    // explosion in their own SetActive and the explode kind calls LoadExplosion later, so a test
    // that let them in would add another.
    if (GetClass() == &CDestructionController::s_ClassRecord)
        DestrSpawnExplosion(kOwner, true);
    if (!ObjectHasTag(&kOwner, DestrKey("organic")))
        return;
    if (!GetSID(DestrKey("blood_consts"), m_sidBlood, false) || m_sidBlood.IsNull())
        return;
    float fChance = 100.0f;
    CQString strSettings;
    if (g_Data) {
        // The chance has to be read first, because settings_id then replaces the id it was read
        // under. From there on m_sidBlood names the decal setting that UpdatePhase2 places.
        g_Data->GetFloat(DestrKey("spawn_possibility"), m_sidBlood, fChance);
        if (g_Data->GetString(DestrKey("settings_id"), m_sidBlood, strSettings))
            m_sidBlood = CQSID(strSettings.GetText(), true);
    }
    const float fRoll = RandomFloat(BoomRandom(), 0.0f, 100.0f);
    // A spawn_possibility of 30 lets about 30 rolls in 100 through; without data the chance stays
    // at 100.
    if (fRoll < fChance)
        m_iBloodState = BLOOD_PENDING;
}

int CDestructionController::UpdatePhase2(float)
{
    if (m_iBloodState != BLOOD_PENDING || !m_pOwner)
        return RESULT_NONE;
    IDestructionPhysics& kPhysics = IDestructionPhysics::Get();
    // While parts still move the state stays pending, and the next phase-2 update asks again.
    if (kPhysics.HasMovingParts(*m_pOwner, 50))
        return RESULT_NONE;
    const Point3 kPoint = kPhysics.RandomBodyPoint(*m_pOwner);
    const float fHeading = SceneFloat(GetObjectHeading(*m_pOwner));
    if (BaseMap* pMap = DestrMap(m_pOwner))
        IDestructionDecals::Get().SpawnDecal(*pMap, m_sidBlood, kPoint, fHeading, false, 1.0f);
    // Set even when no decal came of it, so there is one attempt and no retry.
    m_iBloodState = BLOOD_PLACED;
    return RESULT_NONE;
}

int CDestructionController::UpdatePhase3(float)
{
    return RESULT_END_OBJECT;
}

// ---------------------------------------------------- breaking apart

int CExplodeDestructionController::UpdatePhase3(float)
{
    // The parts come from the owner, so they are made before the result that ends it.
    CBoomObject::LoadExplosion(m_pOwner, Point3(0.0f, 0.0f, 0.0f));
    return RESULT_END_OBJECT;
}

// ------------------------------------------------------------ ragdoll

void CRagdollDestructionController::SetActive(bool bOn)
{
    const bool bWas = IsActive();
    StartDestruction(bOn);
    // A living actor gets the shared start but no ragdoll, and UpdatePhase3 holds back its timing
    // for as long as it lives.
    if (!m_pOwner || DestrIsLivingActor(m_pOwner))
        return;
    if (bOn && !bWas) {
        CWorldObject& kOwner = *m_pOwner;
        const CQSID sidDie = DestrKey("die");
        // The "die" model goes in before SetDriven and the impulse, so that both act on the body
        // that will be seen.
        if (kOwner.GetModelVariant() != sidDie)
            kOwner.InitModel(sidDie);
        const TDestrExplosion kExplosion = DestrSpawnExplosion(kOwner, true);
        if (Actor::DynamicCast(&kOwner) && DestrTerrainBelowGround(kOwner))
            m_bFade = true;
        IDestructionPhysics& kPhysics = IDestructionPhysics::Get();
        kPhysics.SetDriven(kOwner, true);
        if (kExplosion.m_fImpact != 0.0f)
            kPhysics.HitImpulse(kOwner, DestrPosition(kOwner), kExplosion.m_fImpact);
    }
    m_fLastTime = m_fStartTime;
}

// With the default values, a body destroyed at 100 lies until 110, sinks until 120 and then goes.
// The three values are read anew in every update, so changed data also reaches bodies already
// lying.
int CRagdollDestructionController::UpdatePhase3(float fTime)
{
    const float fIdle = SceneFloat(DestrDataValue("destruction_idle_time", FixpFromInt(10)));
    const float fSinkTime = SceneFloat(DestrDataValue("destruction_sink_time", FixpFromInt(10)));
    const float fSinkSpeed = SceneFloat(DestrDataValue("destruction_sink_speed", FixpFromInt(25)));
    if (!m_pOwner)
        return RESULT_NONE;
    if (DestrIsLivingActor(m_pOwner)) {
        Actor::DynamicCast(m_pOwner)->CheckLeaderResurrection();
        return RESULT_NONE;
    }
    const float dt = fTime - m_fLastTime;
    // Kept up to date while the body lies, so the first sinking step covers one update and not the
    // whole idle time.
    m_fLastTime = fTime;
    const float fLieEnd = m_fStartTime + fIdle;
    if (fTime < fLieEnd)
        return RESULT_NONE;
    const float fEnd = fLieEnd + fSinkTime;
    // Runs once, in the first update after the rest. An update that jumps past fEnd skips it, and
    // the test below then ends the owner without any sinking.
    if (!m_bSinking && fTime < fEnd) {
        m_bSinking = true;
        NiNode* pRoot = BoomRootOf(m_pOwner);
        std::vector<NiAVObject*> vecAttachments;
        if (pRoot)
            TraverseScene(pRoot, &DestrCollectAttachments, nullptr, &vecAttachments);
        if (CMapObject* pObject = CMapObject::DynamicCast(m_pOwner))
            for (NiAVObject* pNode : vecAttachments)
                pObject->RebuildNodeObjects(pNode);
        if (pRoot)
            m_vecSink.emplace_back(pRoot);
        IDestructionPhysics::Get().Reset(*m_pOwner);
    }
    if (fTime >= fEnd || !m_bSinking)
        return RESULT_END_OBJECT;
    if (m_bFade) {
        // The fade takes one second, or less if fEnd comes first: 0.4 seconds after the rest ends,
        // alpha is 0.6.
        const float fAlpha = 1.0f - (fTime - fLieEnd);
        if (fAlpha <= 0.0f)
            return RESULT_END_OBJECT;
        if (CMapObject* pObject = CMapObject::DynamicCast(m_pOwner))
            DestrFadeTo(*pObject, fAlpha);
        return RESULT_NONE;
    }
    for (const RefPtr<NiAVObject>& spNode : m_vecSink) {
        const Point3 t = spNode->GetWorldTranslate();
        // At the default speed of 25, an update of 0.04 seconds lowers the body by 1. The world
        // position is written back as the local one, which relies on the root's parent adding no
        // transform of its own.
        spNode->SetTranslate(Point3(t.x, t.y, t.z - dt * fSinkSpeed));
    }
    return RESULT_NONE;
}

void CRagdollDestructionController::AddExplosionImpulse(const Point3& kPush)
{
    const Point3 kSum = m_kImpulse + kPush;
    // Pushes are taken while their sum stays under 1500. The second test lets a first push through
    // whatever its size: from zero, 2000 is accepted, and 100 more in the same direction is then
    // refused and not added.
    if (!(kSum.Length() < 1500.0f || m_kImpulse.Length() < 5.0f))
        return;
    m_kImpulse = kSum;
    if (m_pOwner)
        IDestructionPhysics::Get().PushRandomPart(*m_pOwner, kPush);
}

void CRagdollDestructionController::ApplyHitImpulse(const Point3& kPoint, float fForce)
{
    // Hits are not held to the limit above and do not count towards m_kImpulse.
    if (m_pOwner)
        IDestructionPhysics::Get().HitImpulse(*m_pOwner, kPoint, fForce);
}

// ---------------------------------------------------------- animation

CAnimationDestructionController::CAnimationDestructionController()
{
    m_uFlags |= CONTROLLER_POST_UPDATE;
}

void CAnimationDestructionController::SetActive(bool bOn)
{
    const bool bWas = IsActive();
    if (bOn && !bWas && m_pOwner) {
        CWorldObject& kOwner = *m_pOwner;
        const CQSID sidDie = DestrKey("die");
        float fFallback = 0.0f;
        CQVarObject* pDefinition = kOwner.GetDefinitionVars();
        CQVarObjectPtr spModels = pDefinition ? pDefinition->GetChild(DestrKey("model"), false) : nullptr;
        if (kOwner.GetModelVariant() != sidDie && spModels && spModels->HasVar(sidDie) &&
            kOwner.InitModel(sidDie)) {
            // A changed model without a "die" animation is still shown for one second before its
            // idle time.
            fFallback = 1.0f;
            if (NiNode* pRoot = BoomRootOf(&kOwner)) {
                bool bSelective = true, bRigid = true;
                pRoot->SetSelectiveUpdateFlags(bSelective, true, bRigid);
            }
        }
        if (DestrMap(&kOwner) && DestrTerrainBelowGround(kOwner))
            m_bFade = true;
        kOwner.PlayAnim(sidDie, 10000, FixpDetail::FromFloat(FLT_MAX), nullptr);
        m_fAnimStart = DestrNow(&kOwner);
        CAnimation* pAnim = kOwner.FindAnim(sidDie, true);
        if (pAnim) {
            pAnim->Reset(FixpDetail::FromFloat(m_fAnimStart));
            m_fAnimEnd = m_fAnimStart + SceneFloat(pAnim->GetLength());
            const float fShake = SceneFloat(pAnim->GetTextKeyTime("shake", FixpDetail::FromFloat(-FLT_MAX)));
            // Started at 50 with a length of 3 and a key at 1.2, the animation ends at 53 and the
            // first shake is due at 51.2. Zero means that no shake is due, so a key at time zero
            // gives none.
            m_fNextShake = fShake > 0.0f ? fShake + m_fAnimStart : 0.0f;
        } else {
            m_fAnimEnd = m_fAnimStart + fFallback;
            m_fNextShake = 0.0f;
        }
        // With neither an animation nor a newly set "die" model there is nothing to show, so
        // m_xIdle keeps its starting zero and the sinking or fading begins at once.
        if (pAnim || fFallback > 0.0f) {
            m_xIdle = DestrDataValue("destruction_idle_time", m_xIdle);
            kOwner.GetFixp(DestrKey("destruction_idle_time"), m_xIdle);
        }
        m_xSinkTime = DestrDataValue("destruction_sink_time", m_xSinkTime);
        kOwner.GetFixp(DestrKey("destruction_sink_time"), m_xSinkTime);
        m_xSinkSpeed = DestrDataValue("destruction_sink_speed", m_xSinkSpeed);
        kOwner.GetFixp(DestrKey("destruction_sink_speed"), m_xSinkSpeed);
        DestrSpawnExplosion(kOwner, false);
    }
    StartDestruction(bOn);
}

int CAnimationDestructionController::UpdatePhase3(float fTime)
{
    if (!m_pOwner)
        return RESULT_NONE;
    if (m_fNextShake > 0.0f && m_fNextShake < fTime) {
        Vec3 kPos;
        m_pOwner->GetPos(kPos);
        IGameObjectServices::Get().ShakeCamera(kPos);
        CAnimation* pAnim = m_pOwner->FindAnim(DestrKey("die"), true);
        // The small step keeps the search from finding the key just served. With keys at 1.2 and
        // 2.0 and a start of 50, the second shake falls due at 52.
        const float fAfter = m_fNextShake - m_fAnimStart + 0.00001f;
        const float fKey = pAnim ? SceneFloat(pAnim->GetTextKeyTime("shake", FixpDetail::FromFloat(fAfter))) : 0.0f;
        const float fNext = fKey > 0.0f ? fKey + m_fAnimStart : 0.0f;
        // Float map times can round that small step away, so a time no later than the one just
        // served ends the shaking instead of repeating it.
        m_fNextShake = fNext > m_fNextShake ? fNext : 0.0f;
    }
    // Before a start m_fAnimEnd is FLT_MAX, so nothing ends. With the animation over at 53, 10
    // idle and 10 sinking, the owner goes at 73, or at 64 when it fades.
    const float fEnd = m_fAnimEnd + SceneFloat(m_xIdle);
    if (m_bFade)
        return fTime >= fEnd + 1.0f ? RESULT_END_OBJECT : RESULT_NONE;
    return fTime >= fEnd + SceneFloat(m_xSinkTime) ? RESULT_END_OBJECT : RESULT_NONE;
}

void CAnimationDestructionController::PostUpdate(float fTime)
{
    const float fEnd = m_fAnimEnd + SceneFloat(m_xIdle);
    CMapObject* pObject = CMapObject::DynamicCast(m_pOwner);
    if (!pObject || fTime < fEnd)
        return;
    if (m_bFade) {
        DestrFadeTo(*pObject, 1.0f - (fTime - fEnd));
        return;
    }
    if (NiNode* pRoot = BoomRootOf(pObject)) {
        const Point3 p = DestrPosition(*pObject);
        // Worked out afresh from the owner's position and the time passed, so the depth does not
        // depend on the frame rate: 2 seconds at speed 50 put the root 100 lower. Only the scene
        // node moves; the owner's logic position stays.
        pRoot->SetTranslate(Point3(p.x, p.y, p.z - (fTime - fEnd) * SceneFloat(m_xSinkSpeed)));
    }
}

// ------------------------------------------------ the creation hooks

const TClassRecord* DestructionKindRecord(CWorldObject& kObject)
{
    // By text: a kind's id need not exist yet when the first actor is made.
    CQString strKind;
    if (!kObject.GetStr(strKind, DestrKey("destruction")))
        return nullptr;
    const char* pszKind = strKind.GetText();
    if (std::strcmp(pszKind, "explode") == 0)
        return &CExplodeDestructionController::s_ClassRecord;
    if (std::strcmp(pszKind, "ragdoll") == 0)
        return &CRagdollDestructionController::s_ClassRecord;
    if (std::strcmp(pszKind, "animation") == 0)
        return &CAnimationDestructionController::s_ClassRecord;
    return nullptr;
}

namespace
{
// Each hook passes one kind, and the match is exact, so at most one of the three gives an actor a
// controller. Objects that are not actors get none this way.
bool DestrHookFor(CWorldObject* pObject, const TClassRecord* pRecord)
{
    if (!Actor::DynamicCast(pObject) || DestructionKindRecord(*pObject) != pRecord)
        return false;
    return pObject->GetController(pRecord, true) != nullptr;
}

bool DestrExplodeHook(CWorldObject* pObject)
{
    return DestrHookFor(pObject, &CExplodeDestructionController::s_ClassRecord);
}

bool DestrRagdollHook(CWorldObject* pObject)
{
    return DestrHookFor(pObject, &CRagdollDestructionController::s_ClassRecord);
}

bool DestrAnimationHook(CWorldObject* pObject)
{
    return DestrHookFor(pObject, &CAnimationDestructionController::s_ClassRecord);
}
}  // namespace

// The plain kind has no rule below: no "destruction" text selects it, so other code has to attach
// it.
QCLASS_REGISTER(CDestructionController, CWorldObject::CController)
QCLASS_REGISTER(CExplodeDestructionController, CDestructionController)
QCLASS_REGISTER(CRagdollDestructionController, CDestructionController)
QCLASS_REGISTER(CAnimationDestructionController, CDestructionController)
QCONTROLLER_REGISTER_RULE(CExplodeDestructionController, &DestrExplodeHook)
QCONTROLLER_REGISTER_RULE(CRagdollDestructionController, &DestrRagdollHook)
QCONTROLLER_REGISTER_RULE(CAnimationDestructionController, &DestrAnimationHook)
