#pragma once
// The collision data of a scene object: how the object takes part in
// collision tests (collision mode) and whether tests go on into its children
// (propagation mode), an optional model-space volume with its world copy,
// the object's velocities, and, for triangle geometry, a lazily transformed
// world-vertex array and an OBB tree over the triangles.
#include <cstdint>

#include "engine/scene/NiCollisionObject.h"
#include "engine/scene/NiPoint3.h"

class BoundingVolume;
class OBBTree;
struct IntersectionRecord;

class NiCollisionData : public NiCollisionObject
{
    NI_DECLARE_CLASS()
public:
    enum PropagationMode : uint32_t
    {
        PROPAGATE_ON_SUCCESS = 0,
        PROPAGATE_ON_FAILURE = 1,
        PROPAGATE_ALWAYS = 2,
        PROPAGATE_NEVER = 3,
    };
    enum CollisionMode : uint32_t
    {
        USE_OBB = 0,
        USE_TRI = 1,
        USE_ABV = 2,
        NOTEST = 3,
        USE_NIBOUND = 4,
    };
    // ORed into the geometry data's keep flags by the modes that test
    // triangles.
    enum : uint8_t { KEEP_GEOMETRY_MASK = 0x33 };

    // Answers 0, 1 or 2 (2 ends the contact search).
    typedef int (*IntersectCallback)(IntersectionRecord& kRecord);

    NiCollisionData();
    explicit NiCollisionData(NiAVObject* pkSceneObject);
    ~NiCollisionData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void AppendOwnDebugLines(DebugLineList& lines) const override;

    void SetSceneObject(NiAVObject* pkObject) override;
    void UpdateWorldData() override;
    void ModelDataChanged() override;
    void ConvertOldCollisionData(const NiOldCollisionRecord& kRecord) override;
    void FinishLinking(uint32_t uiFileVersion, uint32_t uiReserved) override;

    // Files up to 5.0.0.18: the old inline fields of the AV object.
    void LoadInlineCollision(const NiOldCollisionRecord& kRecord);
    // Files before 10.0.1.6: the old mode value (held in the propagation
    // mode) becomes a propagation and a collision mode.
    void ConvertOldModes(uint32_t uiFileVersion);

    // Takes ownership (none removes both volumes).
    void SetModelABV(BoundingVolume* pkVolume);
    BoundingVolume* GetModelABV() const { return m_pkModelABV; }
    BoundingVolume* GetWorldABV() const { return m_pkWorldABV; }

    PropagationMode GetPropagationMode() const { return m_ePropagationMode; }
    void SetPropagationMode(PropagationMode eMode) { m_ePropagationMode = eMode; }
    CollisionMode GetCollisionMode() const { return m_eCollisionMode; }
    void SetCollisionMode(CollisionMode eMode) { m_eCollisionMode = eMode; }

    const Point3& GetLocalVelocity() const { return m_kLocalVelocity; }
    void SetLocalVelocity(const Point3& kVelocity) { m_kLocalVelocity = kVelocity; }
    const Point3& GetWorldVelocity() const { return m_kWorldVelocity; }
    void SetWorldVelocity(const Point3& kVelocity) { m_kWorldVelocity = kVelocity; }
    IntersectCallback GetIntersectCallback() const { return m_pfnCallback; }
    void SetIntersectCallback(IntersectCallback pfnCallback) { m_pfnCallback = pfnCallback; }

    // Only for triangle geometry and only while no array exists.
    void AllocateWorldVertices();
    // Transforms the model vertices when the array is stale.
    void UpdateWorldVertices();
    Point3* GetWorldVertices() const { return m_pkWorldVertex; }
    uint16_t GetWorldVertexCount() const { return m_usWorldVertexCount; }
    bool GetWorldVerticesStale() const { return m_bWorldVerticesStale; }
    uint16_t GetTriangleCount() const { return m_usTriangles; }
    // Pointers to the world corners of a triangle in its own order; false
    // (and nulls) without an array or for a degenerate triangle.
    bool GetWorldTriangle(uint16_t usTriangle, Point3*& pkP0, Point3*& pkP1, Point3*& pkP2) const;
    // For triangle lists and strips (strips lose their degenerate joins);
    // nothing when a tree exists or there are no triangles.
    void BuildOBBTree(int iBinSize);
    OBBTree* GetOBBTree() const { return m_pkOBBTree; }

    // Keeps the data of geometry for the modes that test triangles.
    static void KeepGeometryData(NiAVObject* pkObject, CollisionMode eMode);
    // The object's collision object when it is collision data.
    static NiCollisionData* GetCollisionData(const NiAVObject* pkObject);

    // The collision library: the loader of "NiCollisionData" and the volume
    // framework's tables and hooks. Each runs once per start.
    static void Startup();
    static void Shutdown();
    static bool IsStarted();

private:
    void FreeWorldVertices();

    Point3 m_kLocalVelocity;
    Point3 m_kWorldVelocity;
    PropagationMode m_ePropagationMode = PROPAGATE_ALWAYS;
    CollisionMode m_eCollisionMode = NOTEST;
    BoundingVolume* m_pkModelABV = nullptr;
    BoundingVolume* m_pkWorldABV = nullptr;
    OBBTree* m_pkOBBTree = nullptr;
    IntersectCallback m_pfnCallback = nullptr;
    Point3* m_pkWorldVertex = nullptr;
    bool m_bWorldVerticesStale = false;
    uint16_t m_usWorldVertexCount = 0;
    uint16_t m_usTriangles = 0;
};

using NiCollisionDataPtr = RefPtr<NiCollisionData>;
