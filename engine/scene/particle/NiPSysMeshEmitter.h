#pragma once
// Emits particles from the surface of geometry objects of the scene: from a
// random vertex, the centre of a random triangle, the middle of a random
// edge, or a random point of a triangle or edge. Skinned meshes emit from
// their pose of the current frame. The initial velocity takes its direction
// from the mesh normals, or is random, or follows an axis.
#include <cstdint>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysEmitter.h"

class NiGeometry;
class NiSkinPartition;

// The skin partition a skinned emitter mesh is emitted from; none for an
// unskinned mesh or until the first emission makes it.
class SkinPartitionHolder : public NiRefObject
{
public:
    SkinPartitionHolder();
    ~SkinPartitionHolder() override;

    RefPtr<NiSkinPartition> m_spSkinPartition;
};

class NiPSysMeshEmitter : public NiPSysEmitter
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        NI_VELOCITY_USE_NORMALS = 0,
        NI_VELOCITY_USE_RANDOM = 1,
        NI_VELOCITY_USE_DIRECTION = 2,
    };
    enum : uint32_t
    {
        NI_EMIT_FROM_VERTICES = 0,
        NI_EMIT_FROM_FACE_CENTER = 1,
        NI_EMIT_FROM_EDGE_CENTER = 2,
        NI_EMIT_FROM_FACE_SURFACE = 3,
        NI_EMIT_FROM_EDGE_SURFACE = 4,
    };

    NiPSysMeshEmitter();
    ~NiPSysMeshEmitter() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void ComputeInitialPositionVelocity(Point3& kPosition, ParticleInfo& kInfo) override;

    // Null is ignored; the mesh goes to the first empty slot or the end, with
    // a holder of its skin's partition at the same place.
    void AddGeometryEmitter(NiGeometry* pkMesh);
    uint32_t GetGeometryEmitterCount() const { return m_kGeomEmitterArray.GetSize(); }
    NiGeometry* GetGeometryEmitter(uint32_t i) const { return m_kGeomEmitterArray.GetAt(i); }
    // The partition the mesh at i emits from, or null.
    NiSkinPartition* GetSkinPartition(uint32_t i) const;
    uint32_t GetInitVelocityType() const { return m_eInitVelocityType; }
    void SetInitVelocityType(uint32_t e) { m_eInitVelocityType = e; }
    uint32_t GetEmissionType() const { return m_eEmissionType; }
    void SetEmissionType(uint32_t e) { m_eEmissionType = e; }
    const Point3& GetEmissionAxis() const { return m_kEmissionAxis; }
    void SetEmissionAxis(const Point3& k) { m_kEmissionAxis = k; }

private:
    // A point of the mesh (and for velocity type 0 with normals the direction
    // of the velocity) in the mesh's space; false when the mesh gives none.
    bool EmitFromVertex(NiGeometry* pkMesh, Point3& kPoint, Point3& kNormal, bool& bHasNormal);
    bool EmitFromFace(NiGeometry* pkMesh, bool bSurface, Point3& kPoint, Point3& kNormal, bool& bHasNormal);
    bool EmitFromEdge(NiGeometry* pkMesh, bool bSurface, Point3& kPoint, Point3& kNormal, bool& bHasNormal);
    // The same from the deformed vertices of a skin's partitions.
    bool EmitFromSkin(NiGeometry* pkMesh, const NiSkinPartition& kPartition, Point3& kPoint, Point3& kNormal,
                      bool& bHasNormal);
    // The holder's partition, made from the skin when neither has one.
    NiSkinPartition* SkinPartitionFor(uint32_t uiMesh, NiGeometry* pkMesh);

    RefArray<NiGeometry> m_kGeomEmitterArray;
    RefArray<SkinPartitionHolder> m_kSkinPartitionHolders;
    uint32_t m_eInitVelocityType = NI_VELOCITY_USE_NORMALS;
    uint32_t m_eEmissionType = NI_EMIT_FROM_VERTICES;
    Point3 m_kEmissionAxis = Point3(1.0f, 0.0f, 0.0f);
};
