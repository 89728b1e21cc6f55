#pragma once
// Physics-layer objects from a prepared physics description: materials,
// meshes, shapes, actors and six-degree-of-freedom joints, made in the SDK
// and scene most recently handed over (by the runtime when it makes the
// scene, or by a holder).
#include <cstdint>

struct PhysDescJoint;
struct PhysDescMaterial;
struct PhysDescModel;
struct PhysDescRigidBody;
struct PhysDescShape;
struct PhysicsDescription;
struct PhysShapeDesc;
class PhysicsActor;
class PhysicsJoint;
class PhysicsScene;
class PhysicsSdk;

void SetPhysicsDescriptionTargets(PhysicsSdk* pSdk, PhysicsScene* pScene);
PhysicsSdk* GetPhysicsDescriptionSdk();
PhysicsScene* GetPhysicsDescriptionScene();

// Materials, then each model's bodies and joints; the models' actors end in
// the description's actor list, last first.
void CreateDescriptionObjects(PhysicsDescription& kDescription);
void CreateModelObjects(PhysDescModel& kModel);
uint16_t CreateMaterialIndex(PhysDescMaterial& kMaterial);
// False when the shape's geometry can't be made (dropped with a message).
bool CreateShapeDesc(PhysDescShape& kShape, PhysShapeDesc& kDesc);
PhysicsActor* CreateActor(PhysDescRigidBody& kBody);
PhysicsJoint* CreateJoint(PhysDescJoint& kJoint);
