/*
 * Ties skin data and its partition to the scene objects that act as skeleton root and bones, and
 * from their world transforms computes skinned vertices and the model bound. Data and partition
 * are held by reference, root and bones by plain pointers that the scene must keep valid. The bone
 * array has one slot for each bone of the data, and the loops here rely on that. Loading runs in
 * three steps: read the link IDs, resolve and check them, then take over an older file's partition
 * and verify that the skeleton outlives the stream.
 */
#include "engine/scene/NiSkinInstance.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinPartition.h"

namespace
{
constexpr uint32_t VERSION_PARTITION_LINK = NiStreamVersion(10, 1, 0, 101);
// Past every vertex a u16 index can name.
constexpr uint32_t ANY_VERTEX = 0x10000;

// The stride is in bytes: index 3 with a stride of 32 is 96 bytes past the base.
Point3& At(Point3* pkBase, uint32_t uiIndex, uint32_t uiStride)
{
    return *reinterpret_cast<Point3*>(reinterpret_cast<uint8_t*>(pkBase) + (size_t)uiIndex * uiStride);
}

void ClearAtStride(Point3* pkBase, uint16_t usCount, uint32_t uiStride)
{
    // One memset is right only for packed points. With a larger stride the bytes between the
    // points belong to other data and must stay as they are.
    if (uiStride == sizeof(Point3))
    {
        std::memset(static_cast<void*>(pkBase), 0, sizeof(Point3) * (size_t)usCount);
        return;
    }
    for (uint32_t i = 0; i < usCount; i++)
        At(pkBase, i, uiStride) = Point3::ZERO;
}

// Whether the object's topmost ancestor is one of the stream's top objects,
// which keep the whole tree alive once the load is over.
bool IsHeldByTopObject(NiSceneStream& stream, const NiAVObject* pkObject)
{
    // An object without a parent is its own topmost ancestor, so it passes only when it is a top
    // object itself. The object must not be null.
    while (pkObject->GetParent())
        pkObject = pkObject->GetParent();
    for (uint32_t i = 0; i < stream.GetTopObjectCount(); i++)
    {
        if (stream.GetObjectAt(i) == pkObject)
            return true;
    }
    return false;
}
} // namespace

NiSkinInstance::NiSkinInstance() = default;

NiSkinInstance::NiSkinInstance(NiSkinData* pkData, NiAVObject* pkRoot, NiAVObject* const* ppkBones)
    : m_spData(pkData), m_pkRoot(pkRoot)
{
    // The bone count comes from the data, which the initializer list has already set; ppkBones
    // must hold that many pointers or be null.
    SetBones(GetBoneCount(), ppkBones);
}

NiSkinInstance::~NiSkinInstance()
{
    NiContainerFree(m_ppkBoneObjects);
    m_ppkBoneObjects = nullptr;
    // The renderer is called while data and partition are still held, but the bone array is
    // already gone.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->ReleaseSkinInstanceData(this);
    m_spPartition = nullptr;
    m_spData = nullptr;
}

NiSkinData* NiSkinInstance::GetSkinData() const
{
    return m_spData;
}

NiSkinPartition* NiSkinInstance::GetSkinPartition() const
{
    return m_spPartition;
}

void NiSkinInstance::SetSkinPartition(NiSkinPartition* pkPartition)
{
    m_spPartition = pkPartition;
}

uint32_t NiSkinInstance::GetBoneCount() const
{
    return m_spData ? m_spData->GetBoneCount() : 0;
}

// A null ppkBones leaves the slots null for the caller to fill, as CreateClone and LinkFromStream
// do. The count must match the data's bone count, because other methods take their loop limit from
// there.
void NiSkinInstance::SetBones(uint32_t uiBones, NiAVObject* const* ppkBones)
{
    NiContainerFree(m_ppkBoneObjects);
    m_ppkBoneObjects = static_cast<NiAVObject**>(NiContainerAlloc(sizeof(NiAVObject*) * (size_t)(uiBones ? uiBones : 1)));
    for (uint32_t i = 0; i < uiBones; i++)
        m_ppkBoneObjects[i] = ppkBones ? ppkBones[i] : nullptr;
}

// ---------------------------------------------------------------------------
Transform NiSkinInstance::GetWorldToSkinTransform() const
{
    Transform kRootWorld;
    if (m_pkRoot)
        kRootWorld = m_pkRoot->GetWorldTransform();
    const Transform kSkin = m_spData ? m_spData->GetSkinTransform() : Transform();
    // The right-hand transform applies first: world to root space, then root to skin space. With
    // the root at x = 10 and a skin offset of 2, world x = 15 becomes 5 and then 7.
    return Transform::Compose(kSkin, kRootWorld.Invert());
}

// Read from right to left: skin space to bone space in the bind pose, to the world with the bone's
// present transform, and back to skin space. A bone bound at x = 5 and now at 8 moves a vertex
// from 6 to 9 when skin and world space coincide. The caller passes kWorldToSkin so that the root
// is inverted once, not per bone. Needs data and a non-null bone.
Transform NiSkinInstance::GetBoneSkinningTransform(uint32_t uiBone, const Transform& kWorldToSkin) const
{
    return Transform::Compose(Transform::Compose(kWorldToSkin, m_ppkBoneObjects[uiBone]->GetWorldTransform()),
                              m_spData->GetBones()[uiBone].m_kBoneTransform);
}

// Merges the bones' own bounds in world space and brings the result into skin space, without
// visiting a vertex. Without geometry data or bones the old bound stays. The bone pointers must
// not be null.
void NiSkinInstance::RecomputeModelBound(NiGeometryData* pkData) const
{
    const uint32_t uiBones = GetBoneCount();
    if (!pkData || !uiBones)
        return;
    const NiSkinData::BoneRecord* pkRecords = m_spData->GetBones();
    SphereBound kWorld;
    for (uint32_t b = 0; b < uiBones; b++)
    {
        SphereBound kBone;
        pkRecords[b].m_kBoneBound.Transform(m_ppkBoneObjects[b]->GetWorldTransform(), kBone);
        // The first bone replaces the default bound instead of merging with it, so only bone
        // bounds shape the result.
        if (b == 0)
            kWorld = kBone;
        else
            kWorld.Merge(kBone);
    }
    SphereBound kModel;
    kWorld.Transform(GetWorldToSkinTransform(), kModel);
    pkData->SetBound(kModel);
}

void NiSkinInstance::ComputeSkinnedVertices(const Point3* pkSourceVertex, const Point3* pkSourceNormal,
                                            uint16_t usVertices, Point3* pkVertex, Point3* pkNormal,
                                            Point3* pkBinormal, Point3* pkTangent, uint32_t uiStride) const
{
    const bool bNormals = pkSourceNormal && pkNormal;
    const bool bTangents = bNormals && pkBinormal && pkTangent;
    // Weights are stored per bone, so a vertex is built up over several passes of the bone loop
    // and has to start at zero. The outputs must therefore not overlap the sources. A vertex
    // without weights stays at the origin.
    ClearAtStride(pkVertex, usVertices, uiStride);
    if (bNormals)
        ClearAtStride(pkNormal, usVertices, uiStride);
    if (bTangents)
    {
        ClearAtStride(pkBinormal, usVertices, uiStride);
        ClearAtStride(pkTangent, usVertices, uiStride);
    }
    // The source array holds all normals, then all binormals, then all tangents, tightly packed:
    // with 100 vertices they start at 0, 100 and 200. The stride applies to the outputs only.
    const Point3* pkSourceBinormal = bTangents ? pkSourceNormal + usVertices : nullptr;
    const Point3* pkSourceTangent = bTangents ? pkSourceNormal + 2 * usVertices : nullptr;

    const Transform kWorldToSkin = GetWorldToSkinTransform();
    const NiSkinData::BoneRecord* pkRecords = m_spData ? m_spData->GetBones() : nullptr;
    for (uint32_t b = 0; b < GetBoneCount(); b++)
    {
        const NiSkinData::BoneRecord& kBone = pkRecords[b];
        const Transform M = GetBoneSkinningTransform(b, kWorldToSkin);
        for (uint32_t i = 0; kBone.m_pkVertexWeights && i < kBone.m_usWeightCount; i++)
        {
            const uint32_t v = kBone.m_pkVertexWeights[i].m_usVertex;
            // The data may name vertices beyond this geometry's count; writing them would run past
            // the output arrays.
            if (v >= usVertices)
                continue;
            const float w = kBone.m_pkVertexWeights[i].m_fWeight;
            // Weights are used as they are, so they should add up to 1 per vertex: 10 at weight
            // 0.25 and 14 at 0.75 give 13.
            At(pkVertex, v, uiStride) += (M.m_Rotate * pkSourceVertex[v] * M.m_fScale + M.m_Translate) * w;
            if (!bNormals)
                continue;
            // Directions take the rotation only; translation does not apply to them, and the
            // uniform scale would change just their length.
            At(pkNormal, v, uiStride) += (M.m_Rotate * pkSourceNormal[v]) * w;
            if (!bTangents)
                continue;
            At(pkBinormal, v, uiStride) += (M.m_Rotate * pkSourceBinormal[v]) * w;
            At(pkTangent, v, uiStride) += (M.m_Rotate * pkSourceTangent[v]) * w;
        }
    }
    // A weighted sum of unit vectors is usually shorter than 1: two perpendicular normals at 0.5
    // each give about 0.71.
    if (bNormals)
        Point3::UnitizeArray(pkNormal, usVertices, uiStride);
    if (bTangents)
    {
        Point3::UnitizeArray(pkBinormal, usVertices, uiStride);
        Point3::UnitizeArray(pkTangent, usVertices, uiStride);
    }
}

bool NiSkinInstance::FitsGeometry(uint16_t usVertices) const
{
    if (!m_spData)
        return true;
    // The bound is one past the largest index, so a bound of 100 fits 100 vertices and 101 does
    // not.
    if (m_spData->GetWeightVertexBound() > usVertices)
        return false;
    // Covers a partition still waiting in the data as well as the instance's own; either may be
    // null.
    for (const NiSkinPartition* pkPartition : {m_spPartition.Get(), m_spData->GetLoadedPartition()})
    {
        if (pkPartition && !pkPartition->CheckAgainst(m_spData->GetBoneCount(), usVertices))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
NiObject* NiSkinInstance::CreateClone(NiCloneContext& context)
{
    const uint32_t uiBones = GetBoneCount();
    // Looks up existing clones and makes none, so root and bones must be in the context before
    // this runs. If none of them was cloned, the copy follows the same skeleton and shares this
    // instance.
    bool bCloned = m_pkRoot && context.GetClone(m_pkRoot);
    for (uint32_t b = 0; b < uiBones && !bCloned; b++)
        bCloned = context.GetClone(m_ppkBoneObjects[b]) != nullptr;
    if (!bCloned)
        return this;

    NiSkinInstance* pkClone = new NiSkinInstance;
    context.m_CloneMap.SetAt(this, pkClone);
    pkClone->m_spData = m_spData;
    pkClone->m_spPartition = m_spPartition;
    NiObject* pkRootClone = m_pkRoot ? context.GetClone(m_pkRoot) : nullptr;
    pkClone->m_pkRoot = pkRootClone ? static_cast<NiAVObject*>(pkRootClone) : m_pkRoot;
    pkClone->SetBones(uiBones, nullptr);
    // Decided bone by bone: one outside the cloned tree keeps pointing to the original object.
    for (uint32_t b = 0; b < uiBones; b++)
    {
        NiObject* pkBoneClone = context.GetClone(m_ppkBoneObjects[b]);
        pkClone->m_ppkBoneObjects[b] = pkBoneClone ? static_cast<NiAVObject*>(pkBoneClone) : m_ppkBoneObjects[b];
    }
    return pkClone;
}

// ---------------------------------------------------------------------------
void NiSkinInstance::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    // The order is data, partition, root, bones, and LinkFromStream must ask for the objects in
    // the same order under the same version test.
    stream.ReadLinkID();
    if (stream.GetFileVersion() >= VERSION_PARTITION_LINK)
        stream.ReadLinkID();
    stream.ReadLinkID();
    stream.ReadLinkIDList();
}

void NiSkinInstance::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    NiObject* pkData = stream.GetNextLinkedObject();
    NiObject* pkPartition =
        stream.GetFileVersion() >= VERSION_PARTITION_LINK ? stream.GetNextLinkedObject() : nullptr;
    NiObject* pkRoot = stream.GetNextLinkedObject();
    const uint32_t uiBones = stream.GetNextLinkCount();
    SetBones(uiBones, nullptr);
    // Data and partition may be missing, but the root and each bone must be an NiAVObject.
    bool bValid = (!pkData || DynamicCast<NiSkinData>(pkData)) &&
                  (!pkPartition || DynamicCast<NiSkinPartition>(pkPartition)) && DynamicCast<NiAVObject>(pkRoot);
    for (uint32_t b = 0; b < uiBones; b++)
    {
        // The loop goes on after a bad link, so the instance still takes as many links as its list
        // holds.
        m_ppkBoneObjects[b] = DynamicCast<NiAVObject>(stream.GetNextLinkedObject());
        bValid = bValid && m_ppkBoneObjects[b];
    }
    m_spData = static_cast<NiSkinData*>(bValid ? pkData : nullptr);
    m_spPartition = static_cast<NiSkinPartition*>(bValid ? pkPartition : nullptr);
    m_pkRoot = bValid ? static_cast<NiAVObject*>(pkRoot) : nullptr;
    // Every user walks as many bones as the data has: the file must give
    // one object for each.
    if (!bValid || uiBones != GetBoneCount())
    {
        // Without data GetBoneCount is 0, so later loops cannot run past a bone array of another
        // length, such as 18 links for 20 bones.
        m_spData = nullptr;
        stream.GetReader().Fail();
    }
}

void NiSkinInstance::PostLinkFromStream(NiSceneStream& stream)
{
    NiObject::PostLinkFromStream(stream);
    if (stream.GetFileVersion() < VERSION_PARTITION_LINK && m_spData && m_spData->GetLoadedPartition())
        m_spPartition = m_spData->TakeLoadedPartition();
    // The geometry is not known here, so the vertex limit is set out of reach and the bone count
    // is what counts. FitsGeometry repeats the check with the real vertex count.
    if (m_spPartition && !m_spPartition->CheckAgainst(GetBoneCount(), ANY_VERTEX))
    {
        stream.GetReader().Fail();
        return;
    }
    // Root and bones are not held: once the stream lets go of its objects
    // they live only in the trees of the top objects.
    bool bHeld = m_pkRoot && IsHeldByTopObject(stream, m_pkRoot);
    for (uint32_t b = 0; bHeld && b < GetBoneCount(); b++)
        bHeld = IsHeldByTopObject(stream, m_ppkBoneObjects[b]);
    if (!bHeld)
        stream.GetReader().Fail();
}

bool NiSkinInstance::RegisterForSave(NiSceneStream& stream)
{
    if (!NiObject::RegisterForSave(stream))
        return false;
    // These are the objects SaveToStream writes links to; the two methods must be kept in step.
    if (m_spData)
        m_spData->RegisterForSave(stream);
    if (m_spPartition)
        m_spPartition->RegisterForSave(stream);
    if (m_pkRoot)
        m_pkRoot->RegisterForSave(stream);
    for (uint32_t b = 0; b < GetBoneCount(); b++)
    {
        if (m_ppkBoneObjects[b])
            m_ppkBoneObjects[b]->RegisterForSave(stream);
    }
    return true;
}

void NiSkinInstance::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    // The order LoadFromStream expects, with the partition link written even when it is null. The
    // count and bone links at the end form the list that ReadLinkIDList reads.
    stream.SaveLinkID(m_spData);
    stream.SaveLinkID(m_spPartition);
    stream.SaveLinkID(m_pkRoot);
    stream.WriteU32(GetBoneCount());
    for (uint32_t b = 0; b < GetBoneCount(); b++)
        stream.SaveLinkID(m_ppkBoneObjects[b]);
}

bool NiSkinInstance::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiSkinInstance* pkOther = static_cast<const NiSkinInstance*>(pOther);
    // Root and bones are not compared, so instances on different skeletons can be equal. Comparing
    // the negated pointers catches the case where only one side is null.
    if (!m_spData != !pkOther->m_spData || (m_spData && !m_spData->IsEqual(pkOther->m_spData)))
        return false;
    if (!m_spPartition != !pkOther->m_spPartition)
        return false;
    return !m_spPartition || m_spPartition->IsEqual(pkOther->m_spPartition);
}

void NiSkinInstance::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiSkinInstance"));
    lines.Add(DebugTextString("Root Parent", m_pkRoot ? m_pkRoot->GetName() : nullptr));
    if (!m_spData)
        return;
    lines.Add(DebugTextUnsigned("Hardware partitions", m_spPartition ? m_spPartition->GetPartitionCount() : 0));
    lines.Add(DebugTextUnsigned("Bone Count", GetBoneCount()));
    // Names in byte order, unnamed bones last.
    std::vector<const char*, CQSTLAllocator<const char*>> kNames;
    for (uint32_t b = 0; b < GetBoneCount(); b++)
        kNames.push_back(m_ppkBoneObjects[b] ? m_ppkBoneObjects[b]->GetName() : nullptr);
    std::stable_sort(kNames.begin(), kNames.end(), [](const char* a, const char* b) {
        // Two unnamed bones must compare false both ways, or the sort would have no valid order;
        // the stable sort then keeps them in bone order.
        if (!a || !b)
            return a && !b;
        return std::strcmp(a, b) < 0;
    });
    for (uint32_t i = 0; i < kNames.size(); i++)
    {
        // The number is the place in the sorted list, not the bone index. This text only feeds the
        // next line and is freed here.
        char* pcPlace = DebugTextFormat("  %3d", (int)i);
        lines.Add(DebugTextFormat("%s = %s", pcPlace, kNames[i] ? kNames[i] : "<noname>"));
        NiContainerFree(pcPlace);
    }
}

NI_IMPLEMENT_CLASS(NiSkinInstance, NiObject)
NI_REGISTER_LOADER("NiSkinInstance", NiSkinInstance)
