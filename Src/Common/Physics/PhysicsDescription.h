#pragma once
// A physics description: the rigid bodies, shapes, collision geometry,
// surface materials and joints of an object, read from an XML document into
// plain records. Values are in the file's terms (z up) until the pose passes
// convert them to the physics axes (y up).
#include <cstdint>

#include "Src/Common/Physics/PhysDescArray.h"
#include "Src/Common/Physics/PhysDescString.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQAllocator.h"

class XmlElement;

// An orientation stored x, y, z, w (unlike the scene engine's Quaternion).
struct PhysDescQuat
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// Array storage read by a field table: engine-allocator block, element count
// and capacity (both the count read). Freed by the record that holds it.
struct PhysDescValueArray
{
    void* m_pData = nullptr;
    int32_t m_iCount = 0;
    int32_t m_iCapacity = 0;

    void Free();
    template <class T>
    const T* As() const { return static_cast<const T*>(m_pData); }
};

// Every record the reader makes is owned by its description's record list,
// so a record reachable from several places is released once.
struct PhysDescRecord : public CQHeapObject
{
    virtual ~PhysDescRecord() = default;
};

enum class PhysDescGeometryKind : uint8_t
{
    Box,
    Sphere,
    Plane,
    Capsule,
    Convex,
    TriMesh,
};

struct PhysDescGeometry : public PhysDescRecord
{
    ~PhysDescGeometry() override;

    PhysDescGeometryKind m_eKind = PhysDescGeometryKind::Box;
    PhysDescString m_strId;
    PhysDescString m_strType;           // "Box", "Sphere", "Plane", "Capsule", "Convex", "TriMesh"
    Point3 m_kBoxSize;                  // full edge lengths
    float m_fSphereRadius = 1.0f;
    Point3 m_kPlaneNormal{0.0f, 1.0f, 0.0f};
    float m_fPlaneD = 0.0f;
    float m_fCapsuleRadius = 1.0f;
    float m_fCapsuleHeight = 1.0f;
    Point3 m_kCapsuleP0;
    Point3 m_kCapsuleP1;
    PhysDescValueArray m_kVertices;     // Convex and TriMesh: three floats a point
    PhysDescValueArray m_kIndices;      // Convex: int32
    PhysDescValueArray m_kFaces;        // Convex: int32
    PhysDescValueArray m_kTriangles;    // TriMesh: three int32 a triangle
    void* m_pCookedMesh = nullptr;      // the physics layer's mesh, made once, freed with the record
};

struct PhysDescMaterial : public PhysDescRecord
{
    float m_fDynamicFriction = 0.0f;
    float m_fStaticFriction = 0.0f;
    float m_fRestitution = 0.0f;
    float m_fDynamicFrictionV = 0.0f;   // anisotropic
    float m_fStaticFrictionV = 0.0f;    // anisotropic
    Point3 m_kDirOfAnisotropy{1.0f, 0.0f, 0.0f};
    int32_t m_iIndex = -1;              // -1: no SDK material chosen
    void* m_pSdkMaterial = nullptr;     // the scene that made m_iSdkIndex
    int32_t m_iSdkIndex = -1;           // the material made for a record without index
    PhysDescString m_strId;
};

struct PhysDescShape : public PhysDescRecord
{
    PhysDescString m_strId;
    Point3 m_kPosition;
    PhysDescQuat m_kOrientation;
    float m_fMass = 0.0f;
    float m_fDensity = 1.0f;
    PhysDescGeometry* m_pGeometry = nullptr;
    PhysDescMaterial* m_pMaterial = nullptr;
    PhysDescArray<PhysDescShape*> m_kSubShapes;
};

struct PhysDescRigidBody : public PhysDescRecord
{
    PhysDescString m_strName;
    int32_t m_iDynamic = 1;             // 0: static
    float m_fMass = 0.0f;
    float m_fDensity = 1.0f;
    Point3 m_kPosition;
    PhysDescQuat m_kOrientation;
    Point3 m_kCom;
    float m_afInertia[9] = {};          // row by row; all 0 = not given
    Point3 m_kLinearVelocity;
    Point3 m_kAngularVelocity;
    PhysDescArray<PhysDescShape*> m_kShapes;
    void* m_pActor = nullptr;
};

// A joint's attachment frame.
struct PhysDescPlacement
{
    Point3 m_kX{1.0f, 0.0f, 0.0f};
    Point3 m_kY{0.0f, 1.0f, 0.0f};
    Point3 m_kZ{0.0f, 0.0f, 1.0f};
    Point3 m_kPosition;
    PhysDescQuat m_kOrientation;
    PhysDescString m_strFrame;
    bool m_bSpecified = false;
};

struct PhysDescJoint : public PhysDescRecord
{
    int32_t m_iType = 9;                // the six-degree-of-freedom joint
    PhysDescString m_strName;
    PhysDescRigidBody* m_pParentBody = nullptr;
    PhysDescRigidBody* m_pChildBody = nullptr;
    PhysDescPlacement m_kChildPlacement;
    PhysDescPlacement m_kParentPlacement;
    Point3 m_kRotLimitMin;              // degrees
    Point3 m_kRotLimitMax;
    int32_t m_iInterpenetrate = 0;
    void* m_pJoint = nullptr;
};

struct PhysDescModel : public CQHeapObject
{
    PhysDescString m_strName;
    PhysDescArray<PhysDescRigidBody*> m_kBodies;
    PhysDescArray<PhysDescJoint*> m_kJoints;
    PhysDescArray<void*> m_kActors;
};

struct PhysDescScene
{
    Point3 m_kGravity;
    Point3 m_kEye;
    Point3 m_kLookAt;
    Point3 m_kUp;
};

struct PhysicsDescription : public CQHeapObject
{
    PhysicsDescription() = default;
    PhysicsDescription(const PhysicsDescription&) = delete;
    PhysicsDescription& operator=(const PhysicsDescription&) = delete;
    ~PhysicsDescription();

    // Takes ownership of a record and returns it.
    template <class T>
    T* Own(T* pRecord)
    {
        m_kRecords.Add(pRecord);
        return pRecord;
    }

    PhysDescArray<PhysDescGeometry*> m_kGeometries;   // read directly under the library
    PhysDescArray<PhysDescMaterial*> m_kMaterials;    // and those the shapes use
    PhysDescArray<PhysDescModel*> m_kModels;          // owned
    PhysDescArray<void*> m_kActors;
    PhysDescScene m_kScene;
    PhysDescArray<PhysDescString> m_kExtras;
    PhysDescArray<PhysDescRecord*> m_kRecords;        // every record, owned
};

// Reads a document by name (else the name with ".xml") through the virtual
// file system; null when it can't be opened. Warnings go to standard error.
PhysicsDescription* LoadPhysicsDescription(const char* pszName);
// The same from an element tree (which stays the caller's); without the pose
// passes when bResolvePoses is false.
PhysicsDescription* ReadPhysicsDescription(XmlElement* pRoot, bool bResolvePoses = true);
void DestroyPhysicsDescription(PhysicsDescription* pDescription);
// The five pose passes over every model (flatten shapes, physics axes, joint
// placements, centred capsules, materials).
void ResolveDescriptionPoses(PhysicsDescription& kDescription);

// Names given so far to rigid body and joint instances (process-wide
// counters, never reset).
int32_t PhysDescBodyInstanceCount();
int32_t PhysDescJointInstanceCount();

// Formats (engine printf dialect) and writes the text to standard error; the
// inserted texts are not formatted again.
void PhysDescLog(const char* pszFormat, ...);
