/*
 * Steps a particle system and keeps a container node of instances in line with it. World transform
 * updates are handed down to the node, while its bound replaces the system's own and drawing goes
 * straight to it. The node is looked up again through GetContainerNode on each use, so a change of
 * data takes effect at the next call. Without a node the base results stand, except that OnVisible
 * does nothing.
 */
#include "engine/scene/particle/NiMeshParticleSystem.h"

#include <cmath>
#include <cstring>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiParticle.h"

NiMeshParticleSystem::NiMeshParticleSystem() = default;

NiMeshParticleSystem::NiMeshParticleSystem(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor,
                                           Quaternion* pkRotations, ParticleInfo* pkInfo)
    : NiParticleSystem(new NiMeshPSysData(usMaxCount, pkVertex, pkColor, pkRotations, pkInfo))
{
}

NiMeshParticleSystem::~NiMeshParticleSystem() = default;

NiNode* NiMeshParticleSystem::GetContainerNode() const
{
    // The data is held under a base type, so the cast picks out mesh data; for another kind the
    // result is null, which callers test for.
    NiMeshPSysData* pkData = DynamicCast<NiMeshPSysData>(m_spGeometryData.Get());
    return pkData ? pkData->GetContainerNode() : nullptr;
}

// ---------------------------------------------------------------------------
void NiMeshParticleSystem::UpdateDownward(float fTime, bool bRunControllers)
{
    RunControllersThenStep(fTime, bRunControllers);
    // The bound must follow the step, which moves the instances; taken before it, the bound would
    // describe their old places.
    UpdateWorldBound();
    m_bUpdateControllers = bRunControllers;
    m_fTime = fTime;
}

void NiMeshParticleSystem::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    NiParticleSystem::UpdateSelectedDownward(fTime, bRunControllers);
    m_fTime = fTime;
}

void NiMeshParticleSystem::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    NiParticleSystem::UpdateRigidDownward(fTime, bRunControllers);
    m_fTime = fTime;
}

void NiMeshParticleSystem::UpdateWorldData()
{
    NiParticleSystem::UpdateWorldData();
    if (NiNode* pkNode = GetContainerNode())
    {
        Transform kLocal = m_kWorld;
        // Only the copy changes, so m_kWorld keeps its sign: a world scale of -2 reaches the node
        // as 2.
        kLocal.m_fScale = std::fabs(kLocal.m_fScale);
        pkNode->SetLocalTransform(kLocal);
        pkNode->UpdateWorldData();
    }
}

void NiMeshParticleSystem::UpdateWorldBound()
{
    NiParticleSystem::UpdateWorldBound();
    if (NiNode* pkNode = GetContainerNode())
        m_kWorldBound = pkNode->GetWorldBound();
}

void NiMeshParticleSystem::OnVisible(NiCamera* pkCamera)
{
    if (NiNode* pkNode = GetContainerNode())
        pkNode->OnVisible(pkCamera);
}

void NiMeshParticleSystem::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid)
{
    NiParticleSystem::SetSelectiveUpdateFlags(bSelectiveUpdate, bTransformsFromParent, bRigid);
    if (NiNode* pkNode = GetContainerNode())
    {
        // The node's two answers land in these locals and are dropped; the call is made for the
        // flags it sets on the node itself.
        bool bNodeSelective = false;
        bool bNodeRigid = false;
        pkNode->SetSelectiveUpdateFlags(bNodeSelective, true, bNodeRigid);
        pkNode->SetSelectiveUpdateRigid(false);
    }
    // Overrides whatever the base reported, because particles move on their own between updates
    // and the system cannot be treated as a rigid whole.
    bRigid = false;
}

// ---------------------------------------------------------------------------
NiObject* NiMeshParticleSystem::CreateClone(NiCloneContext& context)
{
    NiMeshParticleSystem* pkClone = new NiMeshParticleSystem;
    CopyMembers(pkClone, context);
    pkClone->m_fTime = m_fTime;
    pkClone->m_bUpdateControllers = m_bUpdateControllers;
    return pkClone;
}

void NiMeshParticleSystem::AppendDebugLines(DebugLineList& lines) const
{
    NiParticleSystem::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiMeshParticleSystem"));
}

NI_IMPLEMENT_CLASS(NiMeshParticleSystem, NiParticleSystem)
NI_REGISTER_PARTICLE_LOADER("NiMeshParticleSystem", NiMeshParticleSystem)
