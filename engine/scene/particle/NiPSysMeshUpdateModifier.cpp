/*
 * Draws mesh particles by keeping a scene object for each particle in a container node, where slot
 * i belongs to particle i. InitializeNewParticle fills a slot with an instance of the mesh for the
 * particle's generation, from a pool if one is free and otherwise as a new clone. Update then
 * copies position, rotation and scale from the particle arrays to the instances. The mesh list and
 * the pools share one index, so the order of the meshes must survive cloning, saving and loading.
 */
#include "engine/scene/particle/NiPSysMeshUpdateModifier.h"

#include <cmath>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiPSysObjectFrame.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"

namespace
{
// Files up to this version keep no pools: one is made per mesh.
constexpr uint32_t VERSION_LAST_WITHOUT_POOLS = NiStreamVersion(10, 1, 0, 0);
} // namespace

NiPSysMeshUpdateModifier::NiPSysMeshUpdateModifier() = default;

NiPSysMeshUpdateModifier::NiPSysMeshUpdateModifier(const char* pcName) : NiPSysModifier(pcName, ORDER) {}

NiPSysMeshUpdateModifier::~NiPSysMeshUpdateModifier() = default;

RefPtr<NiAVObject> NiPSysMeshUpdateModifier::SetMeshAt(uint32_t uiIndex, NiAVObject* pkMesh)
{
    // The old mesh is held before the slot is overwritten, since the array may have had the last
    // reference to it. The caller receives that reference.
    RefPtr<NiAVObject> spOld = m_kMeshes.GetAt(uiIndex);
    m_kMeshes.SetAt(uiIndex, pkMesh);
    return spOld;
}

void NiPSysMeshUpdateModifier::Update(float, NiPSysData* pkData)
{
    NiMeshPSysData* pkMeshData = DynamicCast<NiMeshPSysData>(pkData);
    NiNode* pkNode = pkMeshData ? pkMeshData->GetContainerNode() : nullptr;
    if (!pkNode)
        return;
    const Point3* pkPositions = pkData->GetVertices();
    const Quaternion* pkRotations = pkData->GetRotations();
    const float* pfRadii = pkData->GetRadii();
    const float* pfSizes = pkData->GetSizes();
    const ParticleInfo* pkInfo = pkData->GetParticleInfo();
    const uint16_t usActive = pkData->GetActiveVertexCount();
    // Both counts bound the loop, as the node may have fewer slots than there are active
    // particles.
    for (uint16_t i = 0; i < usActive && i < pkNode->GetArrayCount(); i++)
    {
        NiAVObject* pkInstance = pkNode->GetAt(i);
        if (!pkInstance)
            continue;
        pkInstance->SetTranslate(pkPositions[i]);
        // Without a rotation array the instance keeps the rotation it already has.
        if (pkRotations)
        {
            Matrix3 kRotation;
            pkRotations[i].ToRotation(kRotation);
            pkInstance->SetRotate(kRotation);
        }
        // Missing arrays count as radius 0 and size 1.
        const float fRadius = pfRadii ? pfRadii[i] : 0.0f;
        const float fSize = pfSizes ? pfSizes[i] : 1.0f;
        // The absolute value keeps a negative radius or size from mirroring the mesh: radius -2
        // and size 0.5 give scale 1. A missing radius array gives scale 0.
        pkInstance->SetScale(std::fabs(fRadius * fSize));
        // Comes after the transform is set, so that it is part of this update. The time passed is
        // the particle's age, so animations of an instance run from its own birth and not from
        // scene time.
        pkInstance->UpdateDownward(pkInfo[i].m_fAge, true);
    }
}

void NiPSysMeshUpdateModifier::InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex)
{
    NiMeshPSysData* pkMeshData = DynamicCast<NiMeshPSysData>(pkData);
    NiNode* pkNode = pkMeshData ? pkMeshData->GetContainerNode() : nullptr;
    const uint32_t uiMeshes = m_kMeshes.GetSize();
    if (!pkNode || uiMeshes == 0)
        return;
    uint32_t k = pkData->GetParticleInfo()[usIndex].m_usGeneration;
    // Generations past the last mesh share that mesh: with 3 meshes, generation 5 uses index 2.
    // The count is known to be above 0 here, so the subtraction cannot wrap.
    if (k > uiMeshes - 1)
        k = uiMeshes - 1;
    // An instance from the pool is reused before anything is cloned. Pool k holds instances of
    // mesh k, so the clamped index serves both.
    RefPtr<NiAVObject> spInstance = pkMeshData->TakeFromPool(k);
    if (!spInstance)
    {
        NiAVObject* pkMesh = m_kMeshes.GetAt(k);
        if (!pkMesh)
            return;
        spInstance = static_cast<NiAVObject*>(pkMesh->Clone());
    }
    // Hidden until the particle's block is committed.
    spInstance->SetAppCulled(true);
    // An instance from the pool may have been animated for an earlier particle, so its animations
    // are started again from 0.
    NiTimeController::StartAnimationsAt(spInstance, 0.0f);
    pkNode->SetAt(usIndex, spInstance);
    if (m_pkTarget)
    {
        // The instance takes over the properties and effects that apply to the particle system, so
        // it is rendered with the same state.
        spInstance->UpdatePropertiesDownward(m_pkTarget->GetPropertySet());
        spInstance->UpdateEffectsDownward(m_pkTarget->GetEffectSet());
    }
}

void NiPSysMeshUpdateModifier::PostLinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::PostLinkFromStream(stream);
    // Needs the target and its data, so it has to run after the links are resolved.
    NiMeshPSysData* pkMeshData = m_pkTarget ? DynamicCast<NiMeshPSysData>(m_pkTarget->GetPSysData()) : nullptr;
    if (!pkMeshData)
        return;
    const uint32_t uiMeshes = m_kMeshes.GetSize();
    if (stream.GetFileVersion() <= VERSION_LAST_WITHOUT_POOLS)
    {
        // For these files the number of pools is set to match the meshes and nothing is filled in
        // advance; new particles clone their mesh when a pool has no instance.
        pkMeshData->SetPoolCount(uiMeshes);
        return;
    }
    if (!pkMeshData->GetFillPoolsOnLoad())
        return;
    for (uint32_t i = 0; i < uiMeshes && i < pkMeshData->GetPoolCount(); i++)
    {
        NiMeshPSysData::Pool* pkPool = pkMeshData->GetPool(i);
        NiAVObject* pkMesh = m_kMeshes.GetAt(i);
        if (!pkPool || !pkMesh)
            continue;
        // Instances already in the pool count toward its capacity: with a capacity of 10 and 4
        // present, 6 clones are added.
        while (pkPool->m_kInstances.GetSize() < pkPool->m_uiCapacity)
            pkPool->m_kInstances.Add(static_cast<NiAVObject*>(pkMesh->Clone()));
    }
}

// ---------------------------------------------------------------------------
NiObject* NiPSysMeshUpdateModifier::CreateClone(NiCloneContext& context)
{
    NiPSysMeshUpdateModifier* pkClone = new NiPSysMeshUpdateModifier;
    CopyMembers(pkClone, context);
    for (uint32_t i = 0; i < m_kMeshes.GetSize(); i++)
    {
        // The meshes are cloned within the same context as the modifier, unlike the separate Clone
        // calls made for particles. They keep their index, because the generation selects by it.
        if (NiAVObject* pkMesh = m_kMeshes.GetAt(i))
            pkClone->m_kMeshes.SetAt(i, static_cast<NiAVObject*>(pkMesh->CreateClone(context)));
    }
    return pkClone;
}

void NiPSysMeshUpdateModifier::ProcessClone(NiCloneContext& context)
{
    NiPSysModifier::ProcessClone(context);
    for (uint32_t i = 0; i < m_kMeshes.GetSize(); i++)
    {
        // The meshes were cloned through this context in CreateClone, so the second pass has to
        // reach them from here as well.
        if (NiAVObject* pkMesh = m_kMeshes.GetAt(i))
            pkMesh->ProcessClone(context);
    }
}

bool NiPSysMeshUpdateModifier::IsEqual(const NiObject* pOther) const
{
    if (!NiPSysModifier::IsEqual(pOther))
        return false;
    const NiPSysMeshUpdateModifier* pkOther = static_cast<const NiPSysMeshUpdateModifier*>(pOther);
    if (m_kMeshes.GetSize() != pkOther->m_kMeshes.GetSize())
        return false;
    for (uint32_t i = 0; i < m_kMeshes.GetSize(); i++)
    {
        const NiAVObject* pkA = m_kMeshes.GetAt(i);
        const NiAVObject* pkB = pkOther->m_kMeshes.GetAt(i);
        // Two empty slots match and an empty one never equals a filled one. The comparison goes by
        // position, so the same meshes in another order are unequal.
        if (!pkA || !pkB ? pkA != pkB : !pkA->IsEqual(pkB))
            return false;
    }
    return true;
}

void NiPSysMeshUpdateModifier::AppendDebugLines(DebugLineList& lines) const
{
    NiPSysModifier::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiPSysMeshUpdateModifier"));
}

// ---------------------------------------------------------------------------
void NiPSysMeshUpdateModifier::LoadFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LoadFromStream(stream);
    // Runs after the position update whatever the file holds.
    m_uiOrder = ORDER;
    stream.ReadLinkIDList();
}

void NiPSysMeshUpdateModifier::LinkFromStream(NiSceneStream& stream)
{
    NiPSysModifier::LinkFromStream(stream);
    const uint32_t uiCount = stream.GetNextLinkCount();
    // Links go in at their own index from an empty list, so meshes from before the load do not
    // remain behind a shorter list.
    m_kMeshes.RemoveAll();
    for (uint32_t i = 0; i < uiCount; i++)
        m_kMeshes.SetAt(i, NextLinkedOf<NiAVObject>(stream));
}

bool NiPSysMeshUpdateModifier::RegisterForSave(NiSceneStream& stream)
{
    if (!NiPSysModifier::RegisterForSave(stream))
        return false;
    for (uint32_t i = 0; i < m_kMeshes.GetSize(); i++)
    {
        // The meshes are held by this modifier and may be nowhere else in the scene, so they are
        // registered here to be saved with it.
        if (NiAVObject* pkMesh = m_kMeshes.GetAt(i))
            pkMesh->RegisterForSave(stream);
    }
    return true;
}

void NiPSysMeshUpdateModifier::SaveToStream(NiSceneStream& stream)
{
    NiPSysModifier::SaveToStream(stream);
    // The count and the links are written in the order LoadFromStream reads them with one list
    // call, after the data of the base class.
    stream.WriteU32(m_kMeshes.GetSize());
    for (uint32_t i = 0; i < m_kMeshes.GetSize(); i++)
        stream.SaveLinkID(m_kMeshes.GetAt(i));
}

NI_IMPLEMENT_CLASS(NiPSysMeshUpdateModifier, NiPSysModifier)
NI_REGISTER_PARTICLE_LOADER("NiPSysMeshUpdateModifier", NiPSysMeshUpdateModifier)
