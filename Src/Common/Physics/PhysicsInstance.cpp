// Holders, instances and vehicles. One instance is made at a time on the
// simulation thread; while it is, its name-to-node list is the current one.
#include "Src/Common/Physics/PhysicsInstance.h"

#include <cstring>

#include "Src/Common/Physics/PhysicsCreate.h"
#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsFrames.h"
#include "Src/Common/Physics/PhysicsNodeList.h"
#include "Src/Common/Physics/PhysicsRuntime.h"
#include "engine/scene/NiAVObject.h"
#include "platform/physics/PhysicsSdk.h"

namespace
{
// While this is null, holders named "auto" yield no instances.
TPhysicsAutoSubjectFinder s_pfnAutoSubjectFinder = nullptr;

// The list ends up owned by the instance: SetupPhysicsInstance stores it and
// ReleasePhysicsInstance deletes it.
TPhysicsNodeList* NewNodeList(NiAVObject* pRoot)
{
    TPhysicsNodeList* pList = new TPhysicsNodeList;
    pList->m_pRoot = pRoot;
    return pList;
}

// A null actor or a null name counts as no match. The search is case-sensitive and finds the part
// anywhere in the name.
bool NameHas(const PhysicsActor* pActor, const char* pszPart)
{
    const char* pszName = pActor ? pActor->GetName() : nullptr;
    return pszName && strstr(pszName, pszPart) != nullptr;
}

// The last sphere's radius, else 0.25.
float WheelRadius(const PhysicsActor& kWheel)
{
    for (int i = kWheel.GetShapeCount() - 1; i >= 0; i--)
    {
        const PhysicsShape* pShape = kWheel.GetShape(i);
        if (pShape && pShape->GetType() == PhysShapeType::Sphere)
            return pShape->GetRadius();
    }
    return 0.25f;
}

// Rebuilds the list without the actor, keeping the order of the rest and dropping every
// occurrence. The actor itself is not released.
void RemoveActorFrom(PhysDescArray<PhysicsActor*>& kList, const PhysicsActor* pActor)
{
    PhysDescArray<PhysicsActor*> kKept;
    for (PhysicsActor* p : kList)
        if (p != pActor)
            kKept.Add(p);
    kList = kKept;
}

// Builds an instance without a description: the finder picks a node and its size, and a single
// capsule actor is placed at that node and paired with its name.
PhysicsInstance* CreateAutoInstance(NiAVObject* pNode, PhysicsDescriptionHolder& kHolder, PhysicsScene* pScene)
{
    TPhysicsAutoSubject kSubject;
    // The checks run before anything is allocated, so a refusal leaves nothing to clean up. The
    // finder is called last, once the scene and node are known to exist.
    if (!pScene || !s_pfnAutoSubjectFinder || !pNode || !s_pfnAutoSubjectFinder(pNode, kSubject) ||
        !kSubject.m_pSubNode)
        return nullptr;
    PhysicsInstance* pInstance = new PhysicsInstance;
    NiAVObject* pSub = kSubject.m_pSubNode;
    TPhysicsNodeList* pList = NewNodeList(pSub);
    SetCurrentPhysicsNodeList(pList);
    // Must be set before SetupPhysicsInstance, which otherwise returns early for a holder without
    // a description and never stores the node list.
    pInstance->m_bAuto = true;
    SetupPhysicsInstance(*pInstance, &kHolder, pScene);
    const Point3 kPosition = GameToPhysicsPoint(pSub->GetWorldTranslate());
    const Matrix3 kRotation = GameToPhysicsMatrix(pSub->GetWorldRotate());
    // World units are divided by 100: a height of 50 passes 2 * 50 / 100 = 1.0, and a size of 30
    // passes 0.3.
    PhysicsActor* pCapsule = CreateCapsuleActor(&kPosition, kPosition, 2.0f * kSubject.m_fHeight / 100.0f,
                                                kSubject.m_fSize / 100.0f, 5.0f, &kRotation);
    if (pCapsule)
    {
        // Added only after setup, because setup starts by releasing and clearing the pairs the
        // instance holds.
        pInstance->m_kActors.Add(pCapsule);
        TPhysicsPair kPair;
        kPair.m_pActor = pCapsule;
        kPair.m_strName = pSub->GetName() ? pSub->GetName() : "";
        pInstance->m_kPairs.Add(kPair);
        if (TPhysicsNodeEntry* pEntry = BindPhysicsNode(pSub->GetName()))
            pEntry->m_pActor = pCapsule;
    }
    // Only ends the list's time as the current one; the instance still holds the list.
    SetCurrentPhysicsNodeList(nullptr);
    return pInstance;
}
} // namespace

void SetPhysicsAutoSubjectFinder(TPhysicsAutoSubjectFinder pfnFinder)
{
    s_pfnAutoSubjectFinder = pfnFinder;
}

// The exact, lower-case name "auto" selects a holder without a description. Any other name is
// loaded, and the SDK and scene are set as targets before that.
void CreatePhysicsDescriptionHolder(PhysicsDescriptionHolder& kHolder, PhysicsSdk* pSdk, PhysicsScene* pScene,
                                    const CQString& strName)
{
    SetPhysicsDescriptionTargets(pSdk, pScene);
    kHolder.m_strName = strName;
    if (strcmp(strName.GetText(), "auto") == 0)
    {
        kHolder.m_pDescription = nullptr;
        kHolder.m_bAuto = true;
        return;
    }
    kHolder.m_bAuto = false;
    kHolder.m_pDescription = LoadPhysicsDescription(strName.GetText());
}

void DestroyPhysicsDescriptionHolder(PhysicsDescriptionHolder& kHolder)
{
    DestroyPhysicsDescription(kHolder.m_pDescription);
    kHolder.m_pDescription = nullptr;
    kHolder.m_strName = "";
}

// Each call creates a new set of actors from the holder's description and moves them into the new
// instance. Returns null when there is no description or no scene.
PhysicsInstance* CreatePhysicsInstance(NiAVObject* pNode, PhysicsDescriptionHolder& kHolder, PhysicsScene* pScene)
{
    if (kHolder.m_bAuto)
        return CreateAutoInstance(pNode, kHolder, pScene);
    // A description that failed to load is never used.
    if (!kHolder.m_pDescription || !pScene)
        return nullptr;
    PhysicsInstance* pInstance = new PhysicsInstance;
    SetCurrentPhysicsNodeList(NewNodeList(pNode));
    PhysicsDescription& kDescription = *kHolder.m_pDescription;
    CreateDescriptionObjects(kDescription);
    pInstance->m_kActors.Clear();
    // Emptying the description's list keeps these actors out of the next instance made from the
    // same holder. Taking from the back reverses the order: A, B, C arrives as C, B, A.
    while (kDescription.m_kActors.GetCount() > 0)
        pInstance->m_kActors.Add(static_cast<PhysicsActor*>(kDescription.m_kActors.PopBack()));
    // Has to follow the move above, since setup searches the instance's own actors for wheels and
    // chassis.
    SetupPhysicsInstance(*pInstance, &kHolder, pScene);
    SetCurrentPhysicsNodeList(nullptr);
    return pInstance;
}

// Ties the instance to its holder, takes over the current node list, pairs actors with body names
// and sorts out the vehicle parts. The current list must be set before the call.
void SetupPhysicsInstance(PhysicsInstance& kInstance, PhysicsDescriptionHolder* pHolder, PhysicsScene* pScene)
{
    if (!pHolder || !pScene)
        return;
    kInstance.m_pScene = pScene;
    if (!pHolder->m_pDescription && !kInstance.m_bAuto)
        return;
    // Comes before the two assignments below because it nulls the holder and deletes the node list
    // the instance had.
    ReleasePhysicsInstance(kInstance, pScene);
    kInstance.m_pHolder = pHolder;
    kInstance.m_pNodeList = GetCurrentPhysicsNodeList();
    if (kInstance.m_bAuto)
        return;
    PhysicsDescription& kDescription = *pHolder->m_pDescription;
    // Pairs are made only when the description has exactly one model; with two, m_kPairs stays
    // empty.
    if (kDescription.m_kModels.GetCount() == 1 && kDescription.m_kModels[0])
        for (PhysDescRigidBody* pBody : kDescription.m_kModels[0]->m_kBodies)
        {
            if (!pBody)
                continue;
            TPhysicsPair kPair;
            kPair.m_pActor = static_cast<PhysicsActor*>(pBody->m_pActor);
            kPair.m_strName = pBody->m_strName.GetText();
            kInstance.m_kPairs.Add(kPair);
            // The pair now holds the actor. Clearing the pointer here keeps the shared description
            // from leading a later instance to it.
            pBody->m_pActor = nullptr;
        }
    for (PhysicsActor* pActor : kInstance.m_kActors)
    {
        const bool bWheel = NameHas(pActor, "_Tire_");
        const bool bChassis = NameHas(pActor, "Chasis");
        if (bWheel)
            kInstance.m_kWheels.Add(pActor);
        // If several names match, the last actor in the list becomes the chassis.
        if (bChassis)
            kInstance.m_pChassis = pActor;
        // One shared test, so an actor whose name matches both parts is still rebased only once.
        if (bWheel || bChassis)
            RebaseActorPose(*pActor);
    }
}

// Releases the paired actors and the drive capsule, then deletes the node list. With a null scene
// the pointers are dropped without releasing the actors. Actors that have no pair stay in
// m_kActors. A second call finds empty pairs and null pointers and does nothing more.
void ReleasePhysicsInstance(PhysicsInstance& kInstance, PhysicsScene* pScene)
{
    for (TPhysicsPair& kPair : kInstance.m_kPairs)
    {
        if (pScene && kPair.m_pActor)
        {
            // Taken out first so that m_kActors does not keep a pointer to a released actor.
            RemoveActorFrom(kInstance.m_kActors, kPair.m_pActor);
            pScene->ReleaseActor(kPair.m_pActor);
        }
        kPair.m_pActor = nullptr;
    }
    kInstance.m_kPairs.Clear();
    if (pScene && kInstance.m_pDriveCapsule)
        pScene->ReleaseActor(kInstance.m_pDriveCapsule);
    kInstance.m_pDriveCapsule = nullptr;
    kInstance.m_pHolder = nullptr;
    delete kInstance.m_pNodeList;
    kInstance.m_pNodeList = nullptr;
}

// Forgets the pointers without releasing the actors. The chassis, drive capsule and node list are
// left as they are.
void ClearPhysicsInstance(PhysicsInstance& kInstance)
{
    kInstance.m_kPairs.Clear();
    kInstance.m_kActors.Clear();
    kInstance.m_kWheels.Clear();
}

// Turns separate wheel actors into wheel shapes on the chassis, lowers the centre of mass, removes
// the wheel actors and links a drive capsule. Needs the chassis and wheels found by
// SetupPhysicsInstance, and does nothing if either is missing.
void BuildPhysicsVehicle(PhysicsInstance& kInstance)
{
    PhysicsActor* pChassis = kInstance.m_pChassis;
    if (!pChassis || kInstance.m_kWheels.GetCount() == 0)
        return;
    const PhysVec3 P = pChassis->GetGlobalPose().p;
    float fLargest = 0.0f;
    for (PhysicsActor* pWheel : kInstance.m_kWheels)
    {
        const PhysVec3 kWheelPos = pWheel->GetGlobalPose().p;
        const float fRadius = WheelRadius(*pWheel);
        fLargest = fRadius > fLargest ? fRadius : fLargest;
        TPhysicsWheelBlock kBlock;
        // Only the horizontal offset from the chassis is kept: a chassis at x = 10, z = 4 and a
        // wheel at x = 11, z = 6 give (1, 0, 2).
        kBlock.m_kPosition = Point3(kWheelPos.x - P.x, 0.0f, kWheelPos.z - P.z);
        kBlock.m_fRadius = fRadius;
        kBlock.m_fSuspensionTravel = 0.15f;
        const float afSpring[3] = {0.5f, 100.0f, 0.5f};
        const float afOther[4] = {0.0f, 1.0f, 0.9f, 0.5f};
        const float afLongitudinal[5] = {1.0f, 0.02f, 2.0f, 0.01f, 1000000.0f};
        const float afLateral[5] = {1.0f, 0.02f, 2.0f, 0.01f, 10000.0f};
        const int32_t aiOther[3] = {10, 781, 0};
        memcpy(kBlock.m_afSpring, afSpring, sizeof(afSpring));
        memcpy(kBlock.m_afOther, afOther, sizeof(afOther));
        memcpy(kBlock.m_afLongitudinal, afLongitudinal, sizeof(afLongitudinal));
        memcpy(kBlock.m_afLateral, afLateral, sizeof(afLateral));
        memcpy(kBlock.m_aiOther, aiOther, sizeof(aiOther));
        CreateWheelShape(*pChassis, kBlock);
    }
    PhysVec3 kCom = pChassis->GetCMassLocalPosition();
    // Lowered by the largest wheel radius: a y of 0.2 with a radius of 0.35 becomes -0.15.
    kCom.y -= fLargest;
    pChassis->SetCMassOffsetLocalPosition(kCom);
    // The wheel actors can go only now, since the loop above read their poses and radii. Each
    // leaves the pairs and m_kActors before its release, so ReleasePhysicsInstance will not
    // release it again.
    for (PhysicsActor* pWheel : kInstance.m_kWheels)
    {
        PhysDescArray<TPhysicsPair>& kPairs = kInstance.m_kPairs;
        for (int32_t i = 0; i < kPairs.GetCount(); i++)
            if (kPairs[i].m_pActor == pWheel)
            {
                // The last pair takes its place; the removed record is freed.
                kPairs[i] = kPairs[kPairs.GetCount() - 1];
                kPairs.PopBack();
                break;
            }
        RemoveActorFrom(kInstance.m_kActors, pWheel);
        if (kInstance.m_pScene)
            kInstance.m_pScene->ReleaseActor(pWheel);
    }
    // The empty list also makes a second call return at the top.
    kInstance.m_kWheels.Clear();
    // Shares the chassis's x and z, with the largest wheel radius as its height.
    const Point3 kFallback(P.x, fLargest, P.z);
    PhysicsActor* pCapsule = CreateCapsuleActor(nullptr, kFallback, 0.1f, 0.05f, 10.0f, nullptr);
    if (pCapsule)
    {
        pCapsule->RaiseBodyFlag(PHYS_BODY_KINEMATIC);
        LinkDriveCapsule(*pChassis, *pCapsule, FromPhysVec(P));
    }
    kInstance.m_fWheelRadius = fLargest;
    // The capsule is in neither m_kPairs nor m_kActors, so this pointer is how
    // ReleasePhysicsInstance finds it. It is null if creation failed.
    kInstance.m_pDriveCapsule = pCapsule;
}
