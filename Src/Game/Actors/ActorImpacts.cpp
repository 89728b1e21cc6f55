// The actor's impacts and footsteps: impact points by a seeded step, the
// hit effect of the material, blood drops from the application's generator
// and the physics push of a hit. Presentation only: nothing here draws from
// the map's synchronised generator.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Src/Common/Controllers/AnimDurationController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Physics/PhysicsSyncController.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/EffectBudgets.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorImpacts.h"
#include "Src/Game/Actors/DestructionControllers.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
float ImpactToFloat(TFixp x)
{
    return static_cast<float>(FixpToDouble(x));
}

CQSID IKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// One step of a linear congruential formula with no stored state: the same seed and count give the
// same pick, and no shared generator moves on. The unsigned cast lets negative seeds wrap cleanly.
// With a count of 4, seed 0 gives 38 and so index 2, while seed 1 gives 41 and so index 1. iCount
// must be above zero because of the modulo.
int StepPick(int iSeed, int iCount)
{
    const uint32_t u = ((static_cast<uint32_t>(iSeed) * 214013u + 2531011u) >> 16) & 0x7fffu;
    return static_cast<int>(u % static_cast<uint32_t>(iCount));
}

// Walks depth first, parent before children, and goes on below a match. The order depends only on
// the tree, so an index from StepPick means the same node as long as the tree is unchanged.
void CollectNamed(NiAVObject* pNode, const char* pszName, std::vector<NiAVObject*>& out)
{
    if (!pNode)
        return;
    if (pNode->GetName() && std::strcmp(pNode->GetName(), pszName) == 0)
        out.push_back(pNode);
    if (NiNode* pAsNode = ::DynamicCast<NiNode>(pNode))
        for (uint32_t i = 0; i < pAsNode->GetArrayCount(); ++i)
            CollectNamed(pAsNode->GetAt(i), pszName, out);
}

// An entry of the material's list by the step formula: its value's text, or
// its name for a bare entry ("ImpactBlood";).
CQString PickEffectName(CQVarObject& kList, int iSeed)
{
    std::vector<CQString> vecNames;
    CQVarIterator* pIterator = nullptr;
    kList.CreateIterator(pIterator);
    while (pIterator) {
        const CQVariant* pValue = pIterator->GetConstVarPtr();
        CQString strText = pValue ? pValue->ToValueText() : CQString();
        if (strText.IsEmpty())
            strText = pIterator->GetName().GetText();
        vecNames.push_back(strText);
        CQVarIterator::NextVisible(pIterator);
    }
    // StepPick cannot take a count of zero, so an empty list leaves here.
    if (vecNames.empty())
        return CQString();
    return vecNames[static_cast<size_t>(StepPick(iSeed, static_cast<int>(vecNames.size())))];
}

// Cuts toward zero: 115.7 becomes 115 and -3.7 becomes -3. Seeds built from position and time
// therefore change only when the sum reaches another whole number.
int TruncSeed(TFixp x)
{
    return static_cast<int>(std::trunc(FixpToDouble(x)));
}

// The world used while none has been set. It creates impact objects and passes on pushes, while
// blood drops, prints, footstep sounds and dust do nothing here.
class CDefaultImpactWorld : public IImpactWorld
{
public:
    // Searches the map's visual list from the start, so the cost grows with what is on it;
    // PlayImpact asks only after its cheaper tests.
    bool IsDrawn(Actor& kActor) override
    {
        BaseMap* pMap = kActor.GetMap();
        if (!pMap)
            return false;
        for (CMapObject* pObject : pMap->GetVisualList())
            if (pObject == &kActor)
                return true;
        return false;
    }
    uint32_t CreateImpactObject(Actor& kActor, const CQSID& sidEffect, const Vec3& kPos, const Vec3& kDir) override
    {
        CMapObject* pMade =
            CMapObject::Create(sidEffect, kPos, 0, nullptr, "", &CAsyncGameObject::s_ClassRecord, 0);
        // Zero tells PlayImpact that nothing was made, so it neither spends budget nor remembers a
        // handle.
        if (!pMade)
            return 0;
        // A direction shorter than about 0.001 is too small to aim by, so the object keeps the
        // orientation it was created with.
        if (Vec3SqrLength(kDir) >= FixpFromDouble(0.000001))
            pMade->SetDirection(kDir, Vec3{TFixp{}, TFixp{}, g_fixpOne});
        auto* pDuration = static_cast<CAnimDurationController*>(
            pMade->CreateController(&CAnimDurationController::s_ClassRecord));
        if (pDuration) {
            BaseMap* pMap = kActor.GetMap();
            pDuration->SetStartTime(pMap ? ImpactToFloat(pMap->GetLogicTime()) : 0.0f);
            pDuration->SetCounted(true);
        }
        return pMade->GetHandle();
    }
    void AddBloodDrop(Actor&, const CQSID&, const Vec3&, float) override {}
    // A dead actor's destruction controller takes the hit: an impact's push
    // (no strength) or a hit impulse from the point.
    void ApplyDestructionHit(Actor& kActor, const Vec3& kDir, NiAVObject*, TFixp xStrength) override
    {
        auto* pDestruction = CDestructionController::DynamicCast(kActor.FindControllerById(CQSID("destruction", true)));
        if (!pDestruction)
            return;
        const Point3 v(ImpactToFloat(kDir.x), ImpactToFloat(kDir.y), ImpactToFloat(kDir.z));
        // Zero strength is the sign for an impact's push, which PlayImpact sends; any other value
        // is a hit impulse of that strength.
        if (xStrength == TFixp{})
            pDestruction->AddExplosionImpulse(v);
        else
            pDestruction->ApplyHitImpulse(v, ImpactToFloat(xStrength));
    }
    void ApplyExplosion(Actor& kActor, const Vec3& kDir) override
    {
        // Only actors with physics sync can be pushed; the others ignore the call.
        if (HasPhysicsSync(kActor))
            ApplyPhysicsExplosion(Point3(ImpactToFloat(kDir.x), ImpactToFloat(kDir.y), ImpactToFloat(kDir.z)), kActor);
    }
    void ApplyHitImpulse(Actor& kActor, const Vec3& kDir, TFixp xStrength) override
    {
        if (HasPhysicsSync(kActor))
            ApplyPhysicsHitImpulse(Point3(ImpactToFloat(kDir.x), ImpactToFloat(kDir.y), ImpactToFloat(kDir.z)), kActor,
                                   ImpactToFloat(xStrength));
    }
    void OnFootprint(Actor&, int, const Vec3&, float) override {}
    void OnFootstepSound(Actor&, int) override {}
    void OnFootDust(Actor&, int, const Vec3&) override {}
};

// Not owned: nothing here deletes it, so whoever sets it must keep it alive until it is replaced.
IImpactWorld* s_pImpactWorld = nullptr;
}  // namespace

IImpactWorld& IImpactWorld::Get()
{
    static CDefaultImpactWorld s_Default;
    return s_pImpactWorld ? *s_pImpactWorld : s_Default;
}

// Null brings back the default world.
void IImpactWorld::SetCurrent(IImpactWorld* pWorld)
{
    s_pImpactWorld = pWorld;
}

// Null when the model has no node named "pt_impact", which callers must expect.
NiAVObject* Actor::PickImpactNode(int iSeed)
{
    std::vector<NiAVObject*> vecNodes;
    CollectNamed(GetRoot(), "pt_impact", vecNodes);
    if (vecNodes.empty())
        return nullptr;
    return vecNodes[static_cast<size_t>(StepPick(iSeed, static_cast<int>(vecNodes.size())))];
}

// The point is not compared with the nodes; it only feeds the seed together with the time. A sum
// of 15.3 at time 100.4 gives seed 115, and the same point within the same whole number picks the
// same node.
NiAVObject* Actor::GetImpactPoint(const Vec3& kPoint)
{
    return PickImpactNode(TruncSeed(kPoint.x + kPoint.y + kPoint.z + Now()));
}

// The vector from kPoint to the chosen node: a node at (12, 5, 3) and a point at (10, 5, 1) give
// (2, 0, 2). kOut is not written when the result is false.
bool Actor::GetImpactOffset(const Vec3& kPoint, Vec3& kOut)
{
    NiAVObject* pNode = GetImpactPoint(kPoint);
    CGLNode* pLogic = pNode ? GetGLNode(pNode) : nullptr;
    if (!pLogic)
        return false;
    kOut = Vec3Sub(pLogic->GetWorld().m_Translate, kPoint);
    return true;
}

// Three parts follow one another independently: the material's effect, the blood drop and the
// push. A missing effect or a spent budget does not stop the other two.
void Actor::PlayImpact(const CQSID& sidMaterial, const Vec3& kDir, NiAVObject* pNode)
{
    IImpactWorld& kWorld = IImpactWorld::Get();
    const Vec3& kPos = GetPosition();
    const int iSeed = TruncSeed(kPos.x + kPos.y + kPos.z + Now());
    CQString strEffect;
    if (CQVarObjectPtr spImpacts = GetChild(IKey("impacts"), false))
        if (CQVarObjectPtr spList = spImpacts->GetChild(sidMaterial, false))
            strEffect = PickEffectName(*spList, iSeed);
    // Any vector will do here, since GetImpactPoint uses it only for its seed.
    if (!pNode)
        pNode = GetImpactPoint(kDir);
    if (!strEffect.IsEmpty() && pNode) {
        TEffectBudgets& kBudgets = GetEffectBudgets();
        // An actor has at most one impact object of this kind at a time: the next has to wait
        // until the last handle no longer resolves.
        const bool bLastGone = m_hLastImpactObject == 0 || !FindObjectByID(m_hLastImpactObject);
        if (kBudgets.m_iImpactEffects >= 0 && bLastGone && kWorld.IsDrawn(*this)) {
            CGLNode* pLogic = GetGLNode(pNode);
            const Vec3 kAt = pLogic ? pLogic->GetWorld().m_Translate : kPos;
            Vec3 kFacing = kDir;
            // Without a usable direction the effect faces along the node's negated second axis,
            // taken from the second column of its rotation.
            if (Vec3SqrLength(kDir) < FixpFromDouble(0.001) && pLogic) {
                const Mat3& r = pLogic->GetWorld().m_Rotate;
                kFacing = Vec3{-r.m[0][1], -r.m[1][1], -r.m[2][1]};
            }
            const uint32_t hMade = kWorld.CreateImpactObject(*this, CQSID(strEffect.GetText(), true), kAt, kFacing);
            // The budget is charged only for an object that was really made.
            if (hMade) {
                --kBudgets.m_iImpactEffects;
                m_hLastImpactObject = hMade;
            }
        }
    }
    // The hull test guards the division that follows. Drops start below a share of the full hull:
    // with a limit of 30, a hull of 50 out of 200 is 25 percent and may bleed, while 100 out of
    // 200 may not.
    if (!m_kBloodDropsSettings.IsNull() && HasTag(IKey("organic")) && m_fHull > TFixp{} &&
        m_fHealthSpawnPerc > m_fCurHull * FixpFromInt(100) / m_fHull) {
        BaseMap* pMap = GetMap();
        CQRandom* pRandom = pMap ? pMap->GetRuntimeRandom() : nullptr;
        if (pRandom) {
            const float fLow = ImpactToFloat(m_fSpawnMinDistance);
            const float fHigh = ImpactToFloat(m_fSpawnMaxDistance);
            // Both numbers are drawn before the chance is tested, distance first, so every attempt
            // takes two from the generator whether or not a drop falls.
            const float fR = RandomFloat(*pRandom, fLow, fHigh);
            const float fChance = RandomFloat(*pRandom, 0.0f, 100.0f);
            if (fChance < ImpactToFloat(m_fSpawnPossibility)) {
                Vec3 kUnit = kDir;
                Vec3Normalize(kUnit);
                const Vec3 kAt = Vec3Add(kPos, Vec3Mul(kUnit, FixpFromDouble(fR)));
                const Mat3 r = GetRotation();
                kWorld.AddBloodDrop(*this, m_kBloodDropsSettings, kAt,
                                    std::atan2(ImpactToFloat(r.m[1][1]), -ImpactToFloat(r.m[0][1])));
            }
        }
    }
    // The dead go through their destruction controller and the living through physics, so one
    // impact never pushes both ways. pNode can still be null here.
    if (IsDead())
        kWorld.ApplyDestructionHit(*this, kDir, pNode, TFixp{});
    else if (GetStateBits() & 0x4u)
        kWorld.ApplyExplosion(*this, kDir);
}

// The same choice as at the end of PlayImpact, but with a strength and no node.
void Actor::ApplyHitImpulse(const Vec3& kDir, TFixp xStrength)
{
    IImpactWorld& kWorld = IImpactWorld::Get();
    if (IsDead())
        kWorld.ApplyDestructionHit(*this, kDir, nullptr, xStrength);
    else if (GetStateBits() & 0x4u)
        kWorld.ApplyHitImpulse(*this, kDir, xStrength);
}

void Actor::OnFootstep(int iFoot)
{
    // An actor that is even slightly transparent leaves no prints, sound or dust.
    if (!(GetAlpha() > 0.999f))
        return;
    IImpactWorld& kWorld = IImpactWorld::Get();
    NiNode* pRoot = GetRoot();
    char acName[32];
    int bPrints = 0;
    const bool bHasPrints = GetChild(IKey("foot_prints"), false) != nullptr;
    (void)bPrints;
    // An actor with a "foot_prints" entry leaves prints; only one without it has the
    // "play_sound_on_footstep" setting looked up.
    if (bHasPrints) {
        // The foot number is padded to two digits, so foot 1 looks for "pt_footprint01".
        std::snprintf(acName, sizeof(acName), "pt_footprint%02d", iFoot);
        if (NiAVObject* pNode = pRoot ? pRoot->GetObjectByName(acName) : nullptr) {
            const Point3& p = pNode->GetWorldTranslate();
            const Matrix3& R = pNode->GetWorldRotate();
            float fHeading = std::atan2(R.GetEntry(1, 1), -R.GetEntry(0, 1));
            // Negative angles are lifted by a full turn before the quarter turn is added: -1.57
            // becomes 4.71 and then 6.28. The sum is not wrapped again, so headings can exceed a
            // full turn.
            if (fHeading < 0.0f)
                fHeading += 6.2831853f;
            fHeading += 1.5707963f;
            Vec3 kAt{FixpFromDouble(p.x), FixpFromDouble(p.y), TFixp{}};
            // The print lies on the ground rather than at the height of the foot; without a map
            // the height stays 0.
            if (BaseMap* pMap = GetMap())
                kAt.z = pMap->GetGroundHeightExact(kAt.x, kAt.y);
            kWorld.OnFootprint(*this, iFoot, kAt, fHeading);
        }
    } else {
        int iSound = 0;
        if (GetInt(IKey("play_sound_on_footstep"), iSound) && iSound != 0)
            kWorld.OnFootstepSound(*this, iFoot);
    }
    std::snprintf(acName, sizeof(acName), "Dummy_Foot%02d", iFoot);
    if (NiAVObject* pNode = pRoot ? pRoot->GetObjectByName(acName) : nullptr) {
        const Point3& p = pNode->GetWorldTranslate();
        kWorld.OnFootstepSound(*this, iFoot);
        // Unlike the print, the dust keeps the node's own height.
        kWorld.OnFootDust(*this, iFoot, Vec3{FixpFromDouble(p.x), FixpFromDouble(p.y), FixpFromDouble(p.z)});
    }
}
