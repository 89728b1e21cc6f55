/*
 * Places a new particle on a mesh picked at random from a list and gives it a starting velocity.
 * ComputeInitialPositionVelocity picks the mesh, gets a point and normal in mesh space from one of
 * the Emit functions, and moves the result into the space of the particle system. Skinned meshes
 * go through SkinPartitionFor and EmitFromSkin, which deform just the vertices needed. The mesh
 * array and the holder array run in parallel, so index i must mean the same mesh in both. Cloning
 * and linking keep this by adding meshes through AddGeometryEmitter.
 */
#include "engine/scene/particle/NiPSysMeshEmitter.h"

#include <algorithm>

#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTriBasedGeom.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/particle/NiPSysRandom.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
// trunc(U x n), the last index when it reaches n.
uint32_t RandomIndex(uint32_t n)
{
    // With n = 5, a U of 0.5 gives 2.5 and so index 2, while a U of 1 gives 5 and is pulled back
    // to 4. n must not be 0, since n - 1 would wrap to the largest uint32_t; the callers test
    // their counts first.
    const uint32_t k = (uint32_t)(NiPSysUnitRandom() * (float)n);
    return k >= n ? n - 1 : k;
}

Point3 FastUnit(Point3 k)
{
    Point3::UnitizeArray(&k, 1, sizeof(Point3));
    return k;
}

// The triangle at a random index, past up to six degenerate ones.
void PickTriangle(const NiTriBasedGeomData* pkData, uint16_t& i0, uint16_t& i1, uint16_t& i2)
{
    // The count must be above 0, which both callers check before they come here.
    const uint16_t usCount = pkData->GetTriangleCount();
    uint16_t t = (uint16_t)RandomIndex(usCount);
    // Six triangles at most are read, wrapping at the end: with 10 triangles and a start at 8 they
    // are 8, 9, 0, 1, 2 and 3. If all six are degenerate, the corners of the sixth stay in i0 to
    // i2 and the caller uses them, which puts the point on an edge or a vertex.
    for (int iTry = 0; iTry < 6; iTry++)
    {
        pkData->GetTriangleCorners(t, i0, i1, i2);
        if (i0 != i1 && i1 != i2 && i0 != i2)
            return;
        t = (uint16_t)(t + 1 >= usCount ? 0 : t + 1);
    }
}

// Built skin partitions hold at least this many bones each.
constexpr uint32_t MIN_PARTITION_BONES = 4;

// Partition vertices deformed by their bones: the position, and the unit
// normal (1, 0, 0 without normals). Each bone's transform is composed once.
class SkinPose
{
public:
    // Keeps references and raw array pointers, so the partition, the geometry data and the skin
    // instance must outlive the pose. The world-to-skin transform is taken once here, so all
    // corners of one emission share the same frame of reference.
    SkinPose(const NiSkinPartition::Partition& kPart, const NiGeometryData& kData, const NiSkinInstance& kSkin)
        : m_kPart(kPart), m_pkVertices(kData.GetVertices()), m_pkNormals(kData.GetNormals()), m_kSkin(kSkin),
          m_kWorldToSkin(kSkin.GetWorldToSkinTransform())
    {
    }

    void Deform(uint16_t usPartVertex, Point3& kPoint, Point3& kNormal)
    {
        // Indices in a partition count its own vertices. This table leads from them to the vertex
        // of the whole mesh, where the positions and normals are; the weights stay indexed by the
        // partition vertex.
        const uint16_t v = m_kPart.m_pusGeometryVertex[usPartVertex];
        const uint32_t uiWeights = m_kPart.m_usWeightsPerVertex;
        // Weights lie in rows, one row per partition vertex: at four weights each, vertex 5 starts
        // at entry 20. The palette places use the same layout.
        const float* pfWeights = m_kPart.m_pfVertexWeights + (size_t)usPartVertex * uiWeights;
        const uint8_t* pucPlaces = m_kPart.m_pucWeightBone ? m_kPart.m_pucWeightBone + (size_t)usPartVertex * uiWeights
                                                           : nullptr;
        // Without palette places, weight j belongs to palette bone j.
        const uint32_t uiUsed = pucPlaces ? uiWeights : std::min<uint32_t>(uiWeights, m_kPart.m_usPaletteSize);
        Point3 kSumPoint = Point3::ZERO;
        Point3 kSumNormal = Point3::ZERO;
        for (uint32_t j = 0; j < uiUsed; j++)
        {
            // The reference may point at m_kSpare, which a later lookup can overwrite, so it must
            // not be kept beyond this pass of the loop.
            const Transform& M = BoneTransform(m_kPart.m_pusPaletteBones[pucPlaces ? pucPlaces[j] : j]);
            // The sum is not divided by the total weight, so the weights of a vertex are expected
            // to add up to 1. With weights 0.75 and 0.25 the point lies a quarter of the way from
            // the first bone's result to the second's.
            kSumPoint += M.TransformPoint(m_pkVertices[v]) * pfWeights[j];
            if (m_pkNormals)
                kSumNormal += (M.m_Rotate * m_pkNormals[v] * M.m_fScale) * pfWeights[j];
        }
        kPoint = kSumPoint;
        kNormal = m_pkNormals ? FastUnit(kSumNormal) : Point3(1.0f, 0.0f, 0.0f);
    }

private:
    // Enough for the corners of one triangle at four weights each; a bone
    // past them is composed where it is used.
    enum : uint32_t { CACHED_BONES = 16 };

    // A linear search over the bones met so far. Corners of one triangle often share bones, so a
    // pose used for several corners saves repeated composing.
    const Transform& BoneTransform(uint16_t b)
    {
        for (uint32_t i = 0; i < m_uiCached; i++)
        {
            if (m_ausBones[i] == b)
                return m_akBones[i];
        }
        // With the cache full, the transform goes to the one spare slot, and the reference
        // returned holds until the next bone that misses the cache. References to cached entries
        // stay valid, because the array never moves or drops an entry.
        if (m_uiCached == CACHED_BONES)
        {
            m_kSpare = m_kSkin.GetBoneSkinningTransform(b, m_kWorldToSkin);
            return m_kSpare;
        }
        m_ausBones[m_uiCached] = b;
        m_akBones[m_uiCached] = m_kSkin.GetBoneSkinningTransform(b, m_kWorldToSkin);
        // The count goes up after the slot is chosen, so the reference is to the entry just
        // filled.
        return m_akBones[m_uiCached++];
    }

    const NiSkinPartition::Partition& m_kPart;
    const Point3* m_pkVertices;
    const Point3* m_pkNormals;
    const NiSkinInstance& m_kSkin;
    const Transform m_kWorldToSkin;
    uint32_t m_uiCached = 0;
    // Entries from m_uiCached upward are not filled yet and must not be read.
    uint16_t m_ausBones[CACHED_BONES];
    Transform m_akBones[CACHED_BONES];
    Transform m_kSpare;
};

// The three indices of triangle t of a partition: at 3t of a triangle list,
// or at its place within the strip that holds it (never across two strips).
// Null when the strips hold fewer triangles.
const uint16_t* PartitionTriangle(const NiSkinPartition::Partition& kPart, uint32_t t)
{
    // No strips means a plain triangle list. The caller keeps t below the partition's triangle
    // count, as this branch has no bound of its own.
    if (!kPart.m_usStripCount)
        return kPart.m_pusIndices + 3 * (size_t)t;
    if (!kPart.m_pusStripSizes)
        return nullptr;
    size_t uiStart = 0;
    for (uint32_t s = 0; s < kPart.m_usStripCount; s++)
    {
        const uint32_t uiSize = kPart.m_pusStripSizes[s];
        // A strip of n indices holds n - 2 triangles. Shorter strips count as none, which also
        // stops the unsigned subtraction from wrapping.
        const uint32_t uiTriangles = uiSize >= 3 ? uiSize - 2 : 0;
        // For strips of 5 and 4 indices and t = 3, the first strip holds 3 triangles, so t becomes
        // 0 and the start 5, and the result is the indices 5, 6 and 7. Every second triangle of a
        // strip has its corners in reversed winding, which does no harm here: positions and
        // normals come from the vertices, not from the corner order.
        if (t < uiTriangles)
            return kPart.m_pusIndices + uiStart + t;
        t -= uiTriangles;
        uiStart += uiSize;
    }
    return nullptr;
}

// The type is a plain number that a file or a setter may fill with any value, so an unknown one
// gets a text of its own instead of an invalid lookup. EmissionTypeName does the same.
const char* VelocityTypeName(uint32_t e)
{
    switch (e)
    {
    case NiPSysMeshEmitter::NI_VELOCITY_USE_NORMALS: return "NI_VELOCITY_USE_NORMALS";
    case NiPSysMeshEmitter::NI_VELOCITY_USE_RANDOM: return "NI_VELOCITY_USE_RANDOM";
    case NiPSysMeshEmitter::NI_VELOCITY_USE_DIRECTION: return "NI_VELOCITY_USE_DIRECTION";
    default: return "UNKNOWN!!!";
    }
}

const char* EmissionTypeName(uint32_t e)
{
    switch (e)
    {
    case NiPSysMeshEmitter::NI_EMIT_FROM_VERTICES: return "NI_EMIT_FROM_VERTICES";
    case NiPSysMeshEmitter::NI_EMIT_FROM_FACE_CENTER: return "NI_EMIT_FROM_FACE_CENTER";
    case NiPSysMeshEmitter::NI_EMIT_FROM_EDGE_CENTER: return "NI_EMIT_FROM_EDGE_CENTER";
    case NiPSysMeshEmitter::NI_EMIT_FROM_FACE_SURFACE: return "NI_EMIT_FROM_FACE_SURFACE";
    case NiPSysMeshEmitter::NI_EMIT_FROM_EDGE_SURFACE: return "NI_EMIT_FROM_EDGE_SURFACE";
    default: return "UNKNOWN!!!";
    }
}
} // namespace

SkinPartitionHolder::SkinPartitionHolder() = default;

SkinPartitionHolder::~SkinPartitionHolder() = default;

NiPSysMeshEmitter::NiPSysMeshEmitter() = default;

NiPSysMeshEmitter::~NiPSysMeshEmitter() = default;

void NiPSysMeshEmitter::AddGeometryEmitter(NiGeometry* pkMesh)
{
    if (!pkMesh)
        return;
    // The place returned may be a reused slot in the middle of the array, so the holder is set at
    // that index and not appended.
    const int iPlace = m_kGeomEmitterArray.AddFirstEmpty(pkMesh);
    // A fresh holder is made even for an unskinned mesh. It replaces one left at a reused slot,
    // whose partition would belong to another mesh.
    SkinPartitionHolder* pkHolder = new SkinPartitionHolder;
    if (NiSkinInstance* pkSkin = pkMesh->GetSkinInstance())
        pkHolder->m_spSkinPartition = pkSkin->GetSkinPartition();
    m_kSkinPartitionHolders.SetAt((uint32_t)iPlace, pkHolder);
    // Emission reads vertices, normals and triangles from this data for new particles, so the keep
    // bits for them are added. Flags already set by others are left as they are.
    if (NiGeometryData* pkData = pkMesh->GetModelData())
        pkData->SetKeepFlags((uint8_t)(pkData->GetKeepFlags() | NiCollisionData::KEEP_GEOMETRY_MASK));
}

NiSkinPartition* NiPSysMeshEmitter::GetSkinPartition(uint32_t i) const
{
    const SkinPartitionHolder* pkHolder = i < m_kSkinPartitionHolders.GetSize() ? m_kSkinPartitionHolders.GetAt(i)
                                                                                : nullptr;
    return pkHolder ? pkHolder->m_spSkinPartition.Get() : nullptr;
}

// The mesh must have a skin instance, which is used here without a test;
// ComputeInitialPositionVelocity checks it. The partition is looked for in the holder, then in the
// skin, and is built last. Once the holder has one it is returned from then on, even if the skin
// is later given another.
NiSkinPartition* NiPSysMeshEmitter::SkinPartitionFor(uint32_t uiMesh, NiGeometry* pkMesh)
{
    SkinPartitionHolder* pkHolder =
        uiMesh < m_kSkinPartitionHolders.GetSize() ? m_kSkinPartitionHolders.GetAt(uiMesh) : nullptr;
    // Slots without a holder get one now, so the partition found or built below has a place to be
    // kept.
    if (!pkHolder)
    {
        pkHolder = new SkinPartitionHolder;
        m_kSkinPartitionHolders.SetAt(uiMesh, pkHolder);
    }
    if (pkHolder->m_spSkinPartition)
        return pkHolder->m_spSkinPartition;
    NiSkinInstance* pkSkin = pkMesh->GetSkinInstance();
    NiSkinPartition* pkPartition = pkSkin->GetSkinPartition();
    if (!pkPartition)
    {
        const NiSkinData* pkSkinData = pkSkin->GetSkinData();
        // Building needs triangles, so other kinds of geometry end with null here, and the caller
        // then places no particle.
        const NiTriBasedGeomData* pkData = IsKindOf(pkMesh, &NiTriBasedGeom::ms_Type)
                                               ? static_cast<const NiTriBasedGeomData*>(pkMesh->GetModelData())
                                               : nullptr;
        if (!pkSkinData || !pkData)
            return nullptr;
        NiSkinPartitionPtr spBuilt = new NiSkinPartition;
        // Bones enough for the whole skin: one partition, no weight dropped.
        if (!spBuilt->BuildPartitions(*pkData, *pkSkinData, std::max(pkSkinData->GetBoneCount(), MIN_PARTITION_BONES)))
            return nullptr;
        pkPartition = spBuilt;
        // The skin instance is not given the built partition. The reference in the holder is what
        // keeps it alive after spBuilt goes out of scope, and so keeps the returned raw pointer
        // valid.
        pkHolder->m_spSkinPartition = spBuilt;
    }
    else
        pkHolder->m_spSkinPartition = pkPartition;
    return pkPartition;
}

// ---------------------------------------------------------------------------
bool NiPSysMeshEmitter::EmitFromVertex(NiGeometry* pkMesh, Point3& kPoint, Point3& kNormal, bool& bHasNormal)
{
    const NiGeometryData* pkData = pkMesh->GetModelData();
    if (!pkData || pkData->GetVertexCount() == 0 || !pkData->GetVertices())
        return false;
    // Scaling by the count less one keeps the index in range without a clamp: with 5 vertices a U
    // of 0.6 gives 2.4 and so vertex 2, and a U of 1 gives vertex 4.
    const uint32_t v = (uint32_t)((float)(pkData->GetVertexCount() - 1) * NiPSysUnitRandom());
    kPoint = pkData->GetVertices()[v];
    bHasNormal = pkData->GetNormals() != nullptr;
    // Without normals kNormal is left untouched, so callers must look at bHasNormal before they
    // use it.
    if (bHasNormal)
        kNormal = pkData->GetNormals()[v];
    return true;
}

bool NiPSysMeshEmitter::EmitFromFace(NiGeometry* pkMesh, bool bSurface, Point3& kPoint, Point3& kNormal,
                                     bool& bHasNormal)
{
    // Lines have no faces, so they emit from their edges instead, with bSurface keeping its
    // meaning. Geometry that is neither triangles nor lines gives no point.
    if (!IsKindOf(pkMesh, &NiTriBasedGeom::ms_Type))
        return IsKindOf(pkMesh, &NiLines::ms_Type) && EmitFromEdge(pkMesh, bSurface, kPoint, kNormal, bHasNormal);
    const NiTriBasedGeomData* pkData = static_cast<const NiTriBasedGeomData*>(pkMesh->GetModelData());
    if (!pkData || pkData->GetTriangleCount() == 0 || !pkData->GetVertices())
        return false;
    uint16_t i0 = 0, i1 = 0, i2 = 0;
    PickTriangle(pkData, i0, i1, i2);
    const Point3* P = pkData->GetVertices();
    kPoint = (P[i0] + P[i1] + P[i2]) * 0.33333334f;
    bHasNormal = pkData->GetNormals() != nullptr;
    if (bHasNormal)
    {
        const Point3* N = pkData->GetNormals();
        kNormal = FastUnit((N[i0] + N[i1] + N[i2]) * 0.33333334f);
    }
    if (bSurface)
    {
        const float a = NiPSysUnitRandom();
        // The second factor is limited to what the first leaves, so a + b stays at or below 1 and
        // the point inside the triangle. With a = 0.5 and a second U of 0.5, b is 0.25, which
        // leaves a share of 0.25 for corner i0. The normal remains the average of the corners
        // wherever the point falls.
        const float b = NiPSysUnitRandom() * (1.0f - a);
        kPoint = P[i0] + (P[i1] - P[i0]) * a + (P[i2] - P[i0]) * b;
    }
    return true;
}

bool NiPSysMeshEmitter::EmitFromEdge(NiGeometry* pkMesh, bool bSurface, Point3& kPoint, Point3& kNormal,
                                     bool& bHasNormal)
{
    const NiGeometryData* pkData = pkMesh->GetModelData();
    if (!pkData || !pkData->GetVertices())
        return false;
    uint16_t a = 0, b = 0;
    if (IsKindOf(pkMesh, &NiTriBasedGeom::ms_Type))
    {
        const NiTriBasedGeomData* pkTriangles = static_cast<const NiTriBasedGeomData*>(pkData);
        if (pkTriangles->GetTriangleCount() == 0)
            return false;
        uint16_t i0 = 0, i1 = 0, i2 = 0;
        PickTriangle(pkTriangles, i0, i1, i2);
        // One of the three sides of the triangle, as pairs of its corners. EmitFromSkin holds the
        // same pairs in a table.
        switch (QRand() % 3)
        {
        case 0: a = i0; b = i1; break;
        case 1: a = i1; b = i2; break;
        default: a = i0; b = i2; break;
        }
    }
    else if (IsKindOf(pkMesh, &NiLines::ms_Type))
    {
        if (pkData->GetVertexCount() < 2)
            return false;
        // An edge of a line object joins a vertex to the one after it, so the first end may be at
        // most the count less 2. With 4 vertices a U of 0.5 gives edge 1 to 2; a U of 1 gives 3,
        // which is moved back to 2 so that b stays at 3.
        a = (uint16_t)((float)(pkData->GetVertexCount() - 1) * NiPSysUnitRandom());
        if (a + 1 >= pkData->GetVertexCount())
            a = (uint16_t)(pkData->GetVertexCount() - 2);
        b = (uint16_t)(a + 1);
    }
    else
        return false;
    const Point3* P = pkData->GetVertices();
    kPoint = (P[a] + P[b]) * 0.5f;
    bHasNormal = pkData->GetNormals() != nullptr;
    if (bHasNormal)
        kNormal = FastUnit((pkData->GetNormals()[a] + pkData->GetNormals()[b]) * 0.5f);
    // Replaces the midpoint by a random point between both ends; the normal stays that of the
    // middle.
    if (bSurface)
        kPoint = P[a] + (P[b] - P[a]) * NiPSysUnitRandom();
    return true;
}

// The caller must have checked the skin instance, which is used here before any test. One SkinPose
// serves the whole call, so bones shared by the corners are composed once while the cache has
// room.
bool NiPSysMeshEmitter::EmitFromSkin(NiGeometry* pkMesh, const NiSkinPartition& kPartition, Point3& kPoint,
                                     Point3& kNormal, bool& bHasNormal)
{
    const NiGeometryData* pkData = pkMesh->GetModelData();
    const NiSkinInstance* pkSkin = pkMesh->GetSkinInstance();
    const NiSkinData* pkSkinData = pkSkin->GetSkinData();
    if (!pkData || !pkData->GetVertices() || !pkSkinData || kPartition.GetPartitionCount() == 0)
        return false;
    // Partitions are equally likely whatever their size, so a vertex in a small partition is
    // picked more often than one in a large partition.
    const NiSkinPartition::Partition& kPart = kPartition.GetPartitions()[RandomIndex(kPartition.GetPartitionCount())];
    if (kPart.m_usVertexCount == 0 || !kPart.m_pusGeometryVertex || !kPart.m_pfVertexWeights ||
        !kPart.m_pusPaletteBones)
        return false;
    SkinPose kPose(kPart, *pkData, *pkSkin);
    // Normals are always formed; (1, 0, 0) stands in for missing ones.
    bHasNormal = true;
    const bool bFace = m_eEmissionType == NI_EMIT_FROM_FACE_CENTER || m_eEmissionType == NI_EMIT_FROM_FACE_SURFACE;
    const bool bEdge = m_eEmissionType == NI_EMIT_FROM_EDGE_CENTER || m_eEmissionType == NI_EMIT_FROM_EDGE_SURFACE;
    // Vertex emission, unknown emission types and partitions without triangles all take a single
    // deformed vertex. A face or edge type therefore still yields a point when the partition has
    // no index data.
    if ((!bFace && !bEdge) || kPart.m_usTriangleCount == 0 || !kPart.m_pusIndices)
    {
        const uint16_t v = (uint16_t)((float)(kPart.m_usVertexCount - 1) * NiPSysUnitRandom());
        kPose.Deform(v, kPoint, kNormal);
        return true;
    }
    // The corners are partition vertices, as Deform expects, not vertices of the mesh. Unlike
    // PickTriangle, this does not step past degenerate triangles.
    const uint16_t* pusCorners = PartitionTriangle(kPart, RandomIndex(kPart.m_usTriangleCount));
    if (!pusCorners)
        return false;
    Point3 P[3];
    Point3 N[3];
    if (bFace)
    {
        for (int c = 0; c < 3; c++)
            kPose.Deform(pusCorners[c], P[c], N[c]);
        kPoint = (P[0] + P[1] + P[2]) * 0.33333334f;
        kNormal = FastUnit((N[0] + N[1] + N[2]) * 0.33333334f);
        if (m_eEmissionType == NI_EMIT_FROM_FACE_SURFACE)
        {
            const float a = NiPSysUnitRandom();
            const float b = NiPSysUnitRandom() * (1.0f - a);
            kPoint = P[0] + (P[1] - P[0]) * a + (P[2] - P[0]) * b;
        }
        return true;
    }
    static constexpr int s_aaiEdges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    const int* piEdge = s_aaiEdges[QRand() % 3];
    // The two ends go to slots 0 and 1 whichever side was drawn, so the code below need not know
    // which corners they were.
    kPose.Deform(pusCorners[piEdge[0]], P[0], N[0]);
    kPose.Deform(pusCorners[piEdge[1]], P[1], N[1]);
    kPoint = (P[0] + P[1]) * 0.5f;
    kNormal = FastUnit((N[0] + N[1]) * 0.5f);
    if (m_eEmissionType == NI_EMIT_FROM_EDGE_SURFACE)
        kPoint = P[0] + (P[1] - P[0]) * NiPSysUnitRandom();
    return true;
}

// If no point is found, because the list or the slot is empty or the mesh gives none, kPosition
// and the velocity in kInfo stay as the caller set them.
void NiPSysMeshEmitter::ComputeInitialPositionVelocity(Point3& kPosition, ParticleInfo& kInfo)
{
    const uint32_t n = m_kGeomEmitterArray.GetSize();
    if (n == 0)
        return;
    // The draw is over slots, so an empty slot can be hit and then places nothing.
    const uint32_t uiMesh = RandomIndex(n);
    NiGeometry* pkMesh = m_kGeomEmitterArray.GetAt(uiMesh);
    if (!pkMesh)
        return;
    Point3 kPoint;
    Point3 kNormal;
    bool bHasNormal = false;
    bool bPlaced = false;
    if (pkMesh->GetSkinInstance())
    {
        const NiSkinPartition* pkPartition = SkinPartitionFor(uiMesh, pkMesh);
        bPlaced = pkPartition && EmitFromSkin(pkMesh, *pkPartition, kPoint, kNormal, bHasNormal);
    }
    else
    {
        switch (m_eEmissionType)
        {
        case NI_EMIT_FROM_FACE_CENTER:
        case NI_EMIT_FROM_FACE_SURFACE:
            bPlaced = EmitFromFace(pkMesh, m_eEmissionType == NI_EMIT_FROM_FACE_SURFACE, kPoint, kNormal, bHasNormal);
            break;
        case NI_EMIT_FROM_EDGE_CENTER:
        case NI_EMIT_FROM_EDGE_SURFACE:
            bPlaced = EmitFromEdge(pkMesh, m_eEmissionType == NI_EMIT_FROM_EDGE_SURFACE, kPoint, kNormal, bHasNormal);
            break;
        default:
            bPlaced = EmitFromVertex(pkMesh, kPoint, kNormal, bHasNormal);
            break;
        }
    }
    if (!bPlaced)
        return;

    // Goes from mesh space to world space and on into the space of the particle system. Without a
    // target the position stays in world space. Both world transforms must be up to date, or the
    // particle starts where the mesh was before.
    const Transform kToSystem =
        m_pkTarget ? Transform::Compose(m_pkTarget->GetWorldTransform().Invert(), pkMesh->GetWorldTransform())
                   : pkMesh->GetWorldTransform();
    kPosition = kToSystem.TransformPoint(kPoint);
    const Parameters& p = m_kParameters;
    switch (m_eInitVelocityType)
    {
    case NI_VELOCITY_USE_NORMALS:
        // The normal gives the direction and the incoming velocity just the speed: (0, 0, 3) with
        // normal (1, 0, 0) becomes (3, 0, 0). Without normals the incoming velocity keeps its own
        // direction. Either way it is then turned as a mesh-space vector, by rotation alone, so
        // the scale of the mesh does not change the speed.
        if (bHasNormal)
            kInfo.m_kVelocity = kNormal * kInfo.m_kVelocity.Length();
        kInfo.m_kVelocity = kToSystem.m_Rotate * kInfo.m_kVelocity;
        break;
    case NI_VELOCITY_USE_RANDOM:
    {
        // Three separate statements fix the order of the draws; the order in which function
        // arguments are evaluated is not defined by the language.
        const float x = NiPSysSymmetricRandom();
        const float y = NiPSysSymmetricRandom();
        const float z = NiPSysSymmetricRandom();
        // The speed spreads evenly around m_fSpeed by half of m_fSpeedVar each way: a speed of 10
        // with a variation of 4 gives 8 to 12. The direction is already in system space, so it is
        // not rotated.
        kInfo.m_kVelocity = FastUnit(Point3(x, y, z)) * ((NiPSysUnitRandom() - 0.5f) * p.m_fSpeedVar + p.m_fSpeed);
        break;
    }
    case NI_VELOCITY_USE_DIRECTION:
        // The axis is given in mesh space and turns with the mesh. It is made unit length, so its
        // own length has no effect on the speed.
        kInfo.m_kVelocity =
            FastUnit(kToSystem.m_Rotate * m_kEmissionAxis) * ((NiPSysUnitRandom() - 0.5f) * p.m_fSpeedVar + p.m_fSpeed);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysMeshEmitter::CreateClone(NiCloneContext& context)
{
    NiPSysMeshEmitter* pkClone = new NiPSysMeshEmitter;
    // The meshes are not copied here. ProcessClone adds them later, when the context can tell
    // which of them were cloned too.
    CopyMembers(pkClone, context);
    pkClone->m_eInitVelocityType = m_eInitVelocityType;
    pkClone->m_eEmissionType = m_eEmissionType;
    pkClone->m_kEmissionAxis = m_kEmissionAxis;
    return pkClone;
}

void NiPSysMeshEmitter::ProcessClone(NiCloneContext& context)
{
    NiPSysEmitter::ProcessClone(context);
    NiObject* pkCloneObject = context.GetClone(this);
    // With no clone of this emitter in the context, the emitter updates its own references in
    // place.
    NiPSysMeshEmitter* pkClone = pkCloneObject ? static_cast<NiPSysMeshEmitter*>(pkCloneObject) : this;
    for (uint32_t i = 0; i < m_kGeomEmitterArray.GetSize(); i++)
    {
        NiGeometry* pkMesh = m_kGeomEmitterArray.GetAt(i);
        NiGeometry* pkTarget = CloneOrSelf(context, pkMesh);
        // Adding through AddGeometryEmitter also gives the clone its holders, with the partition
        // of the target's own skin. One built here for a skin without any is not handed on; the
        // clone builds its own at its first emission.
        if (pkClone != this)
            pkClone->AddGeometryEmitter(pkTarget);
        else if (pkTarget != pkMesh)
            m_kGeomEmitterArray.SetAt(i, pkTarget);
        SkinPartitionHolder* pkHolder = pkClone == this && i < m_kSkinPartitionHolders.GetSize()
                                            ? m_kSkinPartitionHolders.GetAt(i)
                                            : nullptr;
        if (pkHolder && pkHolder->m_spSkinPartition)
            pkHolder->m_spSkinPartition = CloneOrSelf(context, pkHolder->m_spSkinPartition.Get());
    }
}

bool NiPSysMeshEmitter::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysEmitter::IsEqual(pOther))
        return false;
    const NiPSysMeshEmitter* pkOther = static_cast<const NiPSysMeshEmitter*>(pOther);
    // The plain values and the count are compared before the costly comparison of whole meshes.
    // Holders are left out, as their partitions are derived from the meshes.
    if (m_eInitVelocityType != pkOther->m_eInitVelocityType || m_eEmissionType != pkOther->m_eEmissionType ||
        m_kEmissionAxis != pkOther->m_kEmissionAxis ||
        m_kGeomEmitterArray.GetSize() != pkOther->m_kGeomEmitterArray.GetSize())
        return false;
    for (uint32_t i = 0; i < m_kGeomEmitterArray.GetSize(); i++)
    {
        const NiGeometry* pkA = m_kGeomEmitterArray.GetAt(i);
        const NiGeometry* pkB = pkOther->m_kGeomEmitterArray.GetAt(i);
        // Two empty slots match, an empty and a filled one differ, and only two filled ones are
        // compared by content.
        if (!pkA || !pkB ? pkA != pkB : !pkA->IsEqual(pkB))
            return false;
    }
    return true;
}

void NiPSysMeshEmitter::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysEmitter::AppendDebugLines(lines);
    for (uint32_t i = 0; i < m_kGeomEmitterArray.GetSize(); i++)
        lines.Add(DebugTextPointer("Emitter Object", m_kGeomEmitterArray.GetAt(i)));
    lines.Add(DebugTextString("m_eEmissionType", EmissionTypeName(m_eEmissionType)));
    lines.Add(DebugTextString("m_eInitVelocityType", VelocityTypeName(m_eInitVelocityType)));
    lines.Add(DebugTextFloat("m_kEmissionAxis.x", m_kEmissionAxis.x));
    lines.Add(DebugTextFloat("m_kEmissionAxis.y", m_kEmissionAxis.y));
    lines.Add(DebugTextFloat("m_kEmissionAxis.z", m_kEmissionAxis.z));
}

void NiPSysMeshEmitter::LoadFromStream(NiSceneStream& stream)
{
    NiPSysEmitter::LoadFromStream(stream);
    // The reads must keep the order in which SaveToStream writes: mesh links, velocity type,
    // emission type, axis. The links become meshes later, in LinkFromStream.
    stream.ReadLinkIDList();
    stream.ReadU32(m_eInitVelocityType);
    stream.ReadU32(m_eEmissionType);
    stream.ReadFloats(&m_kEmissionAxis.x, 3);
}

void NiPSysMeshEmitter::LinkFromStream(NiSceneStream& stream)
{
    // Links are handed out in sequence, so the base class must take its own before the meshes are
    // read.
    NiPSysEmitter::LinkFromStream(stream);
    const uint32_t uiCount = stream.GetNextLinkCount();
    m_kGeomEmitterArray.SetSize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        NiObject* pkObject = stream.GetNextLinkedObject();
        NiGeometry* pkMesh = DynamicCast<NiGeometry>(pkObject);
        // A particle system as a mesh would hold its emitters, and so this
        // emitter, in a cycle of references that nothing frees.
        if ((pkObject && !pkMesh) || DynamicCast<NiParticleSystem>(pkObject))
        {
            // Marks the read as failed but goes on, so the remaining links of this list are still
            // taken and do not fall to whichever object links next.
            stream.GetReader().Fail();
            continue;
        }
        AddGeometryEmitter(pkMesh);
    }
}

bool NiPSysMeshEmitter::RegisterForSave(NiSceneStream& stream)
{
    if (!NiPSysEmitter::RegisterForSave(stream))
        return false;
    // The meshes are held here: one that nothing else saves would leave its
    // link unresolved and drop out of the loaded emitter.
    for (uint32_t i = 0; i < m_kGeomEmitterArray.GetSize(); i++)
    {
        if (NiGeometry* pkMesh = m_kGeomEmitterArray.GetAt(i))
            pkMesh->RegisterForSave(stream);
    }
    return true;
}

// The holders are not written. Linking adds the meshes through AddGeometryEmitter, which makes the
// holders anew.
void NiPSysMeshEmitter::SaveToStream(NiSceneStream& stream)
{
    NiPSysEmitter::SaveToStream(stream);
    stream.WriteU32(m_kGeomEmitterArray.GetSize());
    for (uint32_t i = 0; i < m_kGeomEmitterArray.GetSize(); i++)
        stream.SaveLinkID(m_kGeomEmitterArray.GetAt(i));
    stream.WriteU32(m_eInitVelocityType);
    stream.WriteU32(m_eEmissionType);
    stream.WriteFloats(&m_kEmissionAxis.x, 3);
}

NI_IMPLEMENT_CLASS(NiPSysMeshEmitter, NiPSysEmitter)
NI_REGISTER_PARTICLE_LOADER("NiPSysMeshEmitter", NiPSysMeshEmitter)
