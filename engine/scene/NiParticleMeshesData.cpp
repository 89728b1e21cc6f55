/*
 * Keeps a container node in step with the particle arrays, so that child i stays the mesh of
 * particle i. Changes to the active count and removals touch the container first and the base
 * arrays second, because the base call overwrites the old active count. Loading reads the
 * container as a link that is resolved in the later link step.
 */
#include "engine/scene/NiParticleMeshesData.h"

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

NiParticleMeshesData::NiParticleMeshesData() : m_spContainer(new NiNode)
{
    // Makes the base loader read the rotation flag in files of every version, and fill in identity
    // rotations when the flag is clear.
    m_bWithRotations = true;
}

NiParticleMeshesData::NiParticleMeshesData(uint16_t usVertices, Point3* pkVertex, ColorA* pkColor,
                                           Quaternion* pkRotations)
    : NiParticlesData(usVertices, pkVertex, pkColor, pkRotations), m_spContainer(new NiNode)
{
    m_bWithRotations = true;
}

NiParticleMeshesData::~NiParticleMeshesData()
{
    m_spContainer = nullptr;
}

void NiParticleMeshesData::SetContainer(NiNode* pkContainer)
{
    m_spContainer = pkContainer;
}

void NiParticleMeshesData::SetActiveVertexCount(uint16_t usCount)
{
    // Shrinking from 5 to 3 detaches children 3 and 4. When the count grows the loop does not run,
    // so adding meshes is left to the caller.
    for (uint32_t i = usCount; m_spContainer && i < m_usActive; i++)
        m_spContainer->DetachChildAt(i);
    NiParticlesData::SetActiveVertexCount(usCount);
}

void NiParticleMeshesData::RemoveParticle(uint16_t usParticle)
{
    if (m_spContainer && usParticle < m_usActive)
    {
        const uint16_t usLast = (uint16_t)(m_usActive - 1);
        // The smart pointer keeps the last mesh alive between leaving its slot and entering the
        // new one. With 4 active particles, removing 1 detaches meshes 3 and 1 and puts the former
        // mesh 3 at slot 1, as the base does with the arrays.
        NiAVObjectPtr spLast = m_spContainer->DetachChildAt(usLast);
        if (usParticle != usLast)
        {
            m_spContainer->DetachChildAt(usParticle);
            m_spContainer->SetAt(usParticle, spLast);
        }
    }
    NiParticlesData::RemoveParticle(usParticle);
}

// ---------------------------------------------------------------------------
bool NiParticleMeshesData::IsEqual(const NiObject* pOther) const
{
    if (!NiParticlesData::IsEqual(pOther))
        return false;
    const NiNode* pkA = m_spContainer;
    const NiNode* pkB = static_cast<const NiParticleMeshesData*>(pOther)->m_spContainer;
    // Two missing containers are equal, one missing is not; otherwise the nodes are compared by
    // content.
    if (!pkA || !pkB)
        return !pkA == !pkB;
    return pkA->IsEqual(pkB);
}

void NiParticleMeshesData::AppendDebugLines(DebugLineList& lines) const
{
    NiParticlesData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiParticleMeshesData"));
}

void NiParticleMeshesData::LoadFromStream(NiSceneStream& stream)
{
    NiParticlesData::LoadFromStream(stream);
    stream.ReadLinkID();
}

void NiParticleMeshesData::LinkFromStream(NiSceneStream& stream)
{
    NiParticlesData::LinkFromStream(stream);
    // Must follow the base call, as links are taken in the order they were read. A link to
    // something other than a node leaves the container null.
    m_spContainer = DynamicCast<NiNode>(stream.GetNextLinkedObject());
}

bool NiParticleMeshesData::RegisterForSave(NiSceneStream& stream)
{
    if (!NiParticlesData::RegisterForSave(stream))
        return false;
    if (m_spContainer)
        m_spContainer->RegisterForSave(stream);
    return true;
}

void NiParticleMeshesData::SaveToStream(NiSceneStream& stream)
{
    NiParticlesData::SaveToStream(stream);
    stream.SaveLinkID(m_spContainer);
}

NI_IMPLEMENT_CLASS(NiParticleMeshesData, NiParticlesData)
NI_REGISTER_LOADER("NiParticleMeshesData", NiParticleMeshesData)
