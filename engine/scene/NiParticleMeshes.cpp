/*
 * Moves the meshes of the data's container with the particles and hands the scene passes on to
 * them. The update entry points store the time first, because UpdateWorldData takes no argument
 * and passes the stored value to the container. UpdateWorldData then writes particle state into
 * the children and updates the container below this object's world transform. Properties, effects,
 * visibility and renderer release are forwarded too, and without a container these steps are
 * skipped. After loading, a search refuses containers that lead back here.
 */
#include "engine/scene/NiParticleMeshes.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiParticleMeshesData.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

NiParticleMeshes::~NiParticleMeshes() = default;

NiParticleMeshesData* NiParticleMeshes::GetMeshesData() const
{
    return DynamicCast<NiParticleMeshesData>(m_spGeometryData.Get());
}

NiNode* NiParticleMeshes::GetContainer() const
{
    NiParticleMeshesData* pkData = GetMeshesData();
    return pkData ? pkData->GetContainer() : nullptr;
}

// ---------------------------------------------------------------------------
void NiParticleMeshes::UpdateDownward(float fTime, bool bRunControllers)
{
    m_fUpdateTime = fTime;
    m_bLastRunControllers = bRunControllers ? 1 : 0;
    if (bRunControllers)
        RunControllers(fTime, true);
    UpdateWorldData();
    UpdateWorldBound();
}

// World data is recomputed only when the selective transform flag is set. Otherwise new particle
// positions do not reach the meshes through this call.
void NiParticleMeshes::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    m_fUpdateTime = fTime;
    if (bRunControllers)
        RunControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
    {
        UpdateWorldData();
        UpdateWorldBound();
    }
}

void NiParticleMeshes::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    m_fUpdateTime = fTime;
    NiGeometry::UpdateRigidDownward(fTime, bRunControllers);
}

// The second argument is ignored and the bases are always told that transforms come from the
// parent, since the meshes follow the particles. The container gets its own local flags, so its
// answers do not leak into the caller's. Both it and this object end up as not rigid, because any
// update may move the meshes.
void NiParticleMeshes::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool, bool& bRigid)
{
    NiAVObject::SetSelectiveUpdateFlags(bSelectiveUpdate, true, bRigid);
    if (NiNode* pkContainer = GetContainer())
    {
        bool bContainerSelective = false;
        bool bContainerRigid = true;
        pkContainer->SetSelectiveUpdateFlags(bContainerSelective, true, bContainerRigid);
        pkContainer->SetSelectiveUpdateRigid(false);
    }
    bRigid = false;
}

// The container receives the property set this object holds after the base step, not the incoming
// one.
void NiParticleMeshes::UpdatePropertiesDownward(NiPropertySet* pkSet)
{
    NiGeometry::UpdatePropertiesDownward(pkSet);
    if (NiNode* pkContainer = GetContainer())
        pkContainer->UpdatePropertiesDownward(m_spPropertySet);
}

void NiParticleMeshes::UpdateEffectsDownward(NiEffectSet* pkSet)
{
    NiParticles::UpdateEffectsDownward(pkSet);
    if (NiNode* pkContainer = GetContainer())
        pkContainer->UpdateEffectsDownward(m_spEffectSet);
}

// Local transforms of the meshes must be written before the container's UpdateDownward, which
// derives their world transforms from them.
void NiParticleMeshes::UpdateWorldData()
{
    NiAVObject::UpdateWorldData();
    NiParticleMeshesData* pkData = GetMeshesData();
    NiNode* pkContainer = pkData ? pkData->GetContainer() : nullptr;
    if (!pkContainer)
        return;
    const Point3* pkPositions = pkData->GetVertices();
    const Quaternion* pkRotations = pkData->GetRotations();
    const uint16_t usActive = pkData->GetActiveVertexCount();
    // Stops at the shorter of the active particles and the container's slots. With 10 active
    // particles and 6 slots, only meshes 0 to 5 are placed; empty slots are skipped.
    for (uint16_t i = 0; i < usActive && i < pkContainer->GetArrayCount(); i++)
    {
        NiAVObject* pkMesh = pkContainer->GetAt(i);
        if (!pkMesh)
            continue;
        if (pkPositions)
            pkMesh->SetTranslate(pkPositions[i]);
        if (pkRotations)
        {
            Matrix3 kRotate;
            pkRotations[i].ToRotation(kRotate);
            pkMesh->SetRotate(kRotate);
        }
        // A missing radius or size array counts as 1, and the sign of the product is dropped:
        // radius -3 with size 0.5 gives scale 1.5.
        const float fRadius = pkData->GetRadii() ? pkData->GetRadii()[i] : 1.0f;
        const float fSize = pkData->GetSizes() ? pkData->GetSizes()[i] : 1.0f;
        pkMesh->SetScale(std::fabs(fRadius * fSize));
    }
    // This object's world transform becomes the container's local one, which puts the meshes in
    // this object's space. The false passed below means this call does not ask the meshes to run
    // controllers.
    pkContainer->SetRotate(m_kWorld.m_Rotate);
    pkContainer->SetTranslate(m_kWorld.m_Translate);
    pkContainer->SetScale(std::fabs(m_kWorld.m_fScale));
    pkContainer->UpdateDownward(m_fUpdateTime, false);
    if (pkData->GetRefreshStates())
    {
        // Cleared before the refresh, so one request leads to one pass over properties and
        // effects.
        pkData->SetRefreshStates(false);
        UpdateProperties();
        UpdateEffects();
    }
}

// Nothing is drawn for this object itself: only the container's meshes are offered to the camera.
void NiParticleMeshes::OnVisible(NiCamera* pkCamera)
{
    if (NiNode* pkContainer = GetContainer())
        pkContainer->OnVisible(pkCamera);
}

void NiParticleMeshes::ReleaseRendererData(NiRenderer* pkRenderer)
{
    NiGeometry::ReleaseRendererData(pkRenderer);
    if (NiNode* pkContainer = GetContainer())
        pkContainer->ReleaseRendererData(pkRenderer);
}

// Through the children of nodes and the containers of particle meshes.
bool NiParticleMeshes::ContainerReachesSelf() const
{
    // Depth-first walk with an explicit stack, so deep graphs do not use up the call stack.
    std::vector<const NiAVObject*> kPending;
    std::unordered_set<const NiAVObject*> kSeen;
    if (NiNode* pkContainer = GetContainer())
        kPending.push_back(pkContainer);
    while (!kPending.empty())
    {
        const NiAVObject* pkObject = kPending.back();
        kPending.pop_back();
        if (pkObject == this)
            return true;
        // Objects already visited are skipped, so a shared subtree is walked once and a loop that
        // does not include this object still ends.
        if (!kSeen.insert(pkObject).second)
            continue;
        if (const NiNode* pkNode = DynamicCast<NiNode>(pkObject))
        {
            for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
            {
                if (const NiAVObject* pkChild = pkNode->GetAt(i))
                    kPending.push_back(pkChild);
            }
        }
        else if (const NiParticleMeshes* pkMeshes = DynamicCast<NiParticleMeshes>(pkObject))
        {
            if (NiNode* pkContainer = pkMeshes->GetContainer())
                kPending.push_back(pkContainer);
        }
    }
    return false;
}

// Done after linking because the walk follows container links that other objects set in their own
// LinkFromStream. Dropping the container breaks the ring of references, which would otherwise keep
// its members alive for good. The data cannot be null here, since the walk starts from its
// container.
void NiParticleMeshes::PostLinkFromStream(NiSceneStream& stream)
{
    NiParticles::PostLinkFromStream(stream);
    if (!ContainerReachesSelf())
        return;
    GetMeshesData()->SetContainer(nullptr);
    stream.GetReader().Fail();
}

// ---------------------------------------------------------------------------
NiObject* NiParticleMeshes::CreateClone(NiCloneContext& context)
{
    // CopyMembers covers the inherited state only; the clone's update time starts again at its
    // default.
    NiParticleMeshes* pkClone = new NiParticleMeshes;
    CopyMembers(pkClone, context);
    return pkClone;
}

// Calls NiGeometry's version directly, so the data is checked once, against the mesh data class
// that GetMeshesData casts to.
void NiParticleMeshes::LinkFromStream(NiSceneStream& stream)
{
    NiGeometry::LinkFromStream(stream);
    RequireDataClass(stream, &NiParticleMeshesData::ms_Type);
}

void NiParticleMeshes::AppendDebugLines(DebugLineList& lines) const
{
    NiParticles::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiParticleMeshes"));
}

NI_IMPLEMENT_CLASS(NiParticleMeshes, NiParticles)
NI_REGISTER_LOADER("NiParticleMeshes", NiParticleMeshes)
