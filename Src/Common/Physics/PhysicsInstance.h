#pragma once
// Physics description holders (the description of an object kind, read
// once) and physics instances (the actors made from it for one object,
// placed at the object's scene nodes), with the vehicle built from an
// instance's "_Tire_" and "Chasis" actors.
#include "Src/Common/Physics/PhysDescArray.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

class NiAVObject;
class PhysicsActor;
class PhysicsScene;
class PhysicsSdk;
struct PhysicsDescription;
struct TPhysicsNodeList;

struct PhysicsDescriptionHolder : public CQHeapObject
{
    PhysicsDescription* m_pDescription = nullptr;   // none in auto mode
    CQString m_strName;
    bool m_bAuto = false;
};

struct TPhysicsPair
{
    PhysicsActor* m_pActor = nullptr;
    CQString m_strName;
};

struct PhysicsInstance : public CQHeapObject
{
    PhysDescArray<TPhysicsPair> m_kPairs;
    PhysicsDescriptionHolder* m_pHolder = nullptr;
    TPhysicsNodeList* m_pNodeList = nullptr;   // owned
    PhysDescArray<PhysicsActor*> m_kActors;
    PhysicsScene* m_pScene = nullptr;
    bool m_bAuto = false;
    PhysDescArray<PhysicsActor*> m_kWheels;   // grows as needed
    PhysicsActor* m_pChassis = nullptr;
    float m_fWheelRadius = 0.0f;
    PhysicsActor* m_pDriveCapsule = nullptr;
};

// What auto mode needs of the object a scene node belongs to: its first
// sub-node, height and horizontal size; false when the node has no world
// object, sub-node or actor. Given by the world-object code.
struct TPhysicsAutoSubject
{
    NiAVObject* m_pSubNode = nullptr;
    float m_fHeight = 0.0f;
    float m_fSize = 0.0f;
};
using TPhysicsAutoSubjectFinder = bool (*)(NiAVObject* pNode, TPhysicsAutoSubject& kSubject);
void SetPhysicsAutoSubjectFinder(TPhysicsAutoSubjectFinder pfnFinder);

// "auto" (exactly) makes no description; any other name is loaded.
void CreatePhysicsDescriptionHolder(PhysicsDescriptionHolder& kHolder, PhysicsSdk* pSdk, PhysicsScene* pScene,
                                    const CQString& strName);
void DestroyPhysicsDescriptionHolder(PhysicsDescriptionHolder& kHolder);

// Null when the holder's description failed to load, or in auto mode when
// the node's object can't be found.
PhysicsInstance* CreatePhysicsInstance(NiAVObject* pNode, PhysicsDescriptionHolder& kHolder, PhysicsScene* pScene);
void SetupPhysicsInstance(PhysicsInstance& kInstance, PhysicsDescriptionHolder* pHolder, PhysicsScene* pScene);
void BuildPhysicsVehicle(PhysicsInstance& kInstance);
// Releases the actors of the pairs and the drive capsule, and the node list.
void ReleasePhysicsInstance(PhysicsInstance& kInstance, PhysicsScene* pScene);
void ClearPhysicsInstance(PhysicsInstance& kInstance);
