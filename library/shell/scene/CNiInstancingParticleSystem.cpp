/*
 * Draws a particle system as batches of a template mesh instead of drawing the system itself. The
 * batches hang under a node kept by the instancing data, which is the system's model data and
 * points back to the system as its owner. Transforms, bounds, properties and effects are worked
 * out for the system and then passed on to that node, and OnVisible brings the batches up to date
 * just before they are drawn. SetModelData, cloning and the destructor keep the owner pointer in
 * step.
 */
#include "library/shell/scene/CNiInstancingParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/particle/NiPSysMeshUpdateModifier.h"
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneCopy.h"
#include "library/shell/scene/CNiPSysInstancingData.h"

NI_IMPLEMENT_CLASS(CNiInstancingParticleSystem, NiParticleSystem)

namespace
{
constexpr float PI = 3.14159265358979f;

template <class T> T* CopyOf(const T* pkSource, uint32_t uiCount)
{
    if (!pkSource)
        return nullptr;
    T* pkCopy = NewSceneArray<T>(uiCount);
    std::copy(pkSource, pkSource + uiCount, pkCopy);
    return pkCopy;
}

// "random_rotation" of the object in degrees, or 0.
float RandomRotationDegrees(const NiObjectNET* pkObject)
{
    const NiFloatExtraData* pkExtra =
        pkObject ? DynamicCast<NiFloatExtraData>(pkObject->GetExtraData(CQSID("random_rotation"))) : nullptr;
    return pkExtra ? pkExtra->GetValue() : 0.0f;
}
} // namespace

CNiInstancingParticleSystem::CNiInstancingParticleSystem() = default;

CNiInstancingParticleSystem::~CNiInstancingParticleSystem()
{
    // The data may outlive this system, so it must not keep a pointer to it. An owner that is
    // another system, as can happen when data is shared, is left alone.
    CNiPSysInstancingData* pkData = GetInstancingData();
    if (pkData && pkData->GetOwner() == this)
        pkData->SetOwner(nullptr);
}

CNiPSysInstancingData* CNiInstancingParticleSystem::GetInstancingData() const
{
    return DynamicCast<CNiPSysInstancingData>(m_spGeometryData.Get());
}

NiNode* CNiInstancingParticleSystem::GetBatchNode() const
{
    CNiPSysInstancingData* pkData = GetInstancingData();
    return pkData ? pkData->GetBatchNode() : nullptr;
}

void CNiInstancingParticleSystem::InitInstancing(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor,
                                                 Quaternion* pkRotations, ParticleInfo* pkInfo,
                                                 uint16_t usBatchSize, NiGeometry* pkTemplate, bool bUseRotations,
                                                 bool bUseNormals, bool bCopyMode, bool bWorldSpace)
{
    m_bWorldSpace = bWorldSpace;
    const uint32_t uiMinGeneration = FindModifier(&NiPSysPartSpawnModifier::ms_Type) ? 1 : 0;
    CNiPSysInstancingData* pkData =
        new CNiPSysInstancingData(usMaxCount, pkVertex, pkColor, pkRotations, pkInfo, usBatchSize, pkTemplate,
                                  uiMinGeneration, bUseRotations, bUseNormals, bCopyMode);
    // Built before SetModelData, which copies extra data and properties to the batches it finds
    // under the node.
    pkData->BuildBatches();
    SetModelData(pkData);
}

void CNiInstancingParticleSystem::ResetBatchTime()
{
    // -FLT_MAX is below any real simulation time, so the next OnVisible refreshes the batches.
    if (CNiPSysInstancingData* pkData = GetInstancingData())
        pkData->SetLastBatchTime(-FLT_MAX);
}

void CNiInstancingParticleSystem::SetModelData(NiGeometryData* pkData)
{
    CNiPSysInstancingData* pkOld = GetInstancingData();
    // Done before the base call, which may release the last reference to the old data. Setting the
    // same data again skips this.
    if (pkOld && pkOld != pkData && pkOld->GetOwner() == this)
        pkOld->SetOwner(nullptr);
    NiParticleSystem::SetModelData(pkData);
    CNiPSysInstancingData* pkNew = GetInstancingData();
    if (!pkNew)
        return;
    pkNew->SetOwner(this);
    // Data made without regard to a spawn modifier is raised from 0 to 1 here, the value
    // InitInstancing picks when there is one; a higher value is kept.
    if (pkNew->GetMinGeneration() == 0 && FindModifier(&NiPSysPartSpawnModifier::ms_Type))
        pkNew->SetMinGeneration(1);
    NiNode* pkNode = pkNew->GetBatchNode();
    for (uint32_t i = 0; pkNode && i < pkNode->GetArrayCount(); i++)
    {
        if (NiAVObject* pkBatch = pkNode->GetAt(i))
        {
            CopyExtraData(pkBatch, this, false);
            CopyProperties(pkBatch, this, false);
        }
    }
}

void CNiInstancingParticleSystem::Simulate(float fTime)
{
    // Read before the base step, which may change both values. Without the reset, a jump back from
    // 5.0 to 1.0 could leave the batch time at 5.0; OnVisible would find 5.0 < 1.0 false and draw
    // old batches until time passed 5.0 again.
    const bool bResets = m_bResetSystem || fTime < m_fLastTime;
    NiParticleSystem::Simulate(fTime);
    if (bResets)
        ResetBatchTime();
}

void CNiInstancingParticleSystem::InitializeNewParticle(uint16_t usIndex)
{
    NiParticleSystem::InitializeNewParticle(usIndex);
    NiPSysData* pkData = GetPSysData();
    // The limit is in radians, so anything up to about 0.57 degrees counts as no random rotation.
    // Written as a negated test, it turns away NaN too.
    if (!(m_fRandomRotation > 0.01f) || !pkData || !pkData->GetRotations())
        return;
    float fAngle = (2.0f * (float)QRand() / (float)QRAND_MAX - 1.0f) * m_fRandomRotation;
    if (fAngle < 0.0f)
        fAngle = 2.0f * PI - fAngle;
    // A rotation about z, w first and by half the angle; an angle of 0 gives the identity (1, 0,
    // 0, 0).
    pkData->GetRotations()[usIndex] = Quaternion(std::cos(fAngle * 0.5f), 0.0f, 0.0f, std::sin(fAngle * 0.5f));
}

// ---------------------------------------------------------------------------
void CNiInstancingParticleSystem::UpdateDownward(float fTime, bool bRunControllers)
{
    // The particles step before the bound is computed, so that it can follow them.
    // UpdateWorldBound is this class's own and also hands the bound to the batches.
    RunControllersThenStep(fTime, bRunControllers);
    UpdateWorldBound();
    m_bUpdateFlag = bRunControllers;
    m_fLastUpdateTime = fTime;
}

void CNiInstancingParticleSystem::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    NiParticleSystem::UpdateSelectedDownward(fTime, bRunControllers);
    m_fLastUpdateTime = fTime;
}

void CNiInstancingParticleSystem::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    NiParticleSystem::UpdateRigidDownward(fTime, bRunControllers);
    m_fLastUpdateTime = fTime;
    CopyBoundsToBatches();
}

void CNiInstancingParticleSystem::UpdatePropertiesDownward(NiPropertySet* pkSet)
{
    NiParticleSystem::UpdatePropertiesDownward(pkSet);
    // The batch node is reached through the data, so the system has to hand the property state on
    // itself; the same goes for effects below.
    if (NiNode* pkNode = GetBatchNode())
        pkNode->UpdatePropertiesDownward(pkSet);
}

void CNiInstancingParticleSystem::UpdateEffectsDownward(NiEffectSet* pkSet)
{
    NiParticleSystem::UpdateEffectsDownward(pkSet);
    if (NiNode* pkNode = GetBatchNode())
        pkNode->UpdateEffectsDownward(pkSet);
}

void CNiInstancingParticleSystem::UpdateWorldData()
{
    NiParticleSystem::UpdateWorldData();
    NiNode* pkNode = GetBatchNode();
    if (!pkNode)
        return;
    // The system's world transform becomes the node's local one, so the two agree only while the
    // node has no parent. A scale of -2 is passed on as 2. The node is updated before the batches,
    // which derive their world transforms from it.
    pkNode->SetRotate(m_kWorld.m_Rotate);
    pkNode->SetTranslate(m_kWorld.m_Translate);
    pkNode->SetScale(std::fabs(m_kWorld.m_fScale));
    pkNode->UpdateWorldData();
    for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
    {
        if (NiAVObject* pkBatch = pkNode->GetAt(i))
            pkBatch->UpdateWorldData();
    }
}

void CNiInstancingParticleSystem::UpdateWorldBound()
{
    NiParticleSystem::UpdateWorldBound();
    CopyBoundsToBatches();
}

void CNiInstancingParticleSystem::CopyBoundsToBatches()
{
    NiNode* pkNode = GetBatchNode();
    if (!pkNode || !m_spGeometryData)
        return;
    pkNode->SetWorldBound(m_kWorldBound);
    for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
    {
        NiGeometry* pkBatch = DynamicCast<NiGeometry>(pkNode->GetAt(i));
        if (!pkBatch)
            continue;
        // Each batch gets the bound of the whole system, world and model, not one fitted to its
        // own particles.
        pkBatch->SetWorldBound(m_kWorldBound);
        if (NiGeometryData* pkBatchData = pkBatch->GetModelData())
            pkBatchData->SetBound(m_spGeometryData->GetBound());
    }
}

void CNiInstancingParticleSystem::OnVisible(NiCamera* pkCamera)
{
    CNiPSysInstancingData* pkData = GetInstancingData();
    if (!pkData)
        return;
    // Only a visible system pays for a refresh, and only when the simulation has moved past the
    // batches' time. The base OnVisible is not called: the batches are drawn in place of the
    // system.
    if (pkData->GetLastBatchTime() < m_fLastTime)
        pkData->UpdateBatches(m_fLastTime);
    pkData->GetBatchNode()->OnVisible(pkCamera);
}

// ---------------------------------------------------------------------------
CNiInstancingParticleSystem* CNiInstancingParticleSystem::CreateInstancedSystem(NiParticleSystem* pkSource,
                                                                                uint16_t usBatchSize,
                                                                                NiGeometry* pkTemplate,
                                                                                bool bUseNormals,
                                                                                CNiInstancingParticleSystem* pkTarget)
{
    // Returns null, with nothing allocated, when the source has no particle data or no mesh can be
    // found. The particle arrays are copied, so the new system does not share them with the
    // source.
    NiPSysData* pkSourceData = pkSource ? pkSource->GetPSysData() : nullptr;
    if (!pkSourceData)
        return nullptr;
    if (!pkTemplate)
    {
        // The first mesh a mesh-update modifier of the source draws.
        for (auto* pNode = pkSource->GetModifiers().GetHeadNode(); pNode && !pkTemplate; pNode = pNode->m_pNext)
        {
            NiPSysMeshUpdateModifier* pkMeshes = DynamicCast<NiPSysMeshUpdateModifier>(pNode->m_pElement);
            if (pkMeshes && pkMeshes->GetMeshCount() > 0)
                pkTemplate = DynamicCast<NiGeometry>(pkMeshes->GetMeshAt(0));
        }
        if (!pkTemplate)
            return nullptr;
    }
    float fDegrees = RandomRotationDegrees(pkSource);
    if (fDegrees == 0.0f)
        fDegrees = RandomRotationDegrees(pkTemplate);

    const uint16_t n = pkSourceData->GetVertexCount();
    Quaternion* pkRotations = CopyOf(pkSourceData->GetRotations(), n);
    // InitializeNewParticle can only write a random rotation into an existing array, so one full
    // of identity rotations is made when the source has none.
    if (!pkRotations && fDegrees != 0.0f)
    {
        pkRotations = NewSceneArray<Quaternion>(n);
        std::fill(pkRotations, pkRotations + n, Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
    }
    CNiInstancingParticleSystem* pkSystem = pkTarget ? pkTarget : new CNiInstancingParticleSystem;
    pkSystem->m_fRandomRotation = fDegrees * (PI / 180.0f);
    pkSystem->InitInstancing(n, CopyOf(pkSourceData->GetVertices(), n), CopyOf(pkSourceData->GetColors(), n),
                             pkRotations, CopyOf(pkSourceData->GetParticleInfo(), n), usBatchSize, pkTemplate,
                             pkRotations != nullptr, bUseNormals, false, pkSource->GetWorldSpace());
    CNiPSysInstancingData* pkData = pkSystem->GetInstancingData();
    pkData->SetBound(pkSourceData->GetBound());
    // InitInstancing takes no radii or sizes, so they are copied afterwards, and only where both
    // sides have an array.
    if (pkSourceData->GetRadii() && pkData->GetRadii())
        std::copy(pkSourceData->GetRadii(), pkSourceData->GetRadii() + n, pkData->GetRadii());
    if (pkSourceData->GetSizes() && pkData->GetSizes())
        std::copy(pkSourceData->GetSizes(), pkSourceData->GetSizes() + n, pkData->GetSizes());
    return pkSystem;
}

// ---------------------------------------------------------------------------
NiObject* CNiInstancingParticleSystem::CreateClone(NiCloneContext& context)
{
    CNiInstancingParticleSystem* pkClone = new CNiInstancingParticleSystem;
    CopyMembers(pkClone, context);
    // These members are copied by hand, so a new one that clones should share has to be added here
    // too.
    pkClone->m_fRandomRotation = m_fRandomRotation;
    pkClone->m_fLastUpdateTime = m_fLastUpdateTime;
    pkClone->m_bUpdateFlag = m_bUpdateFlag;
    pkClone->m_bAlphaBlended = m_bAlphaBlended;
    pkClone->m_bSeveralPasses = m_bSeveralPasses;
    return pkClone;
}

void CNiInstancingParticleSystem::ProcessClone(NiCloneContext& context)
{
    NiParticleSystem::ProcessClone(context);
    NiObject* pkCloneObject = context.GetClone(this);
    CNiInstancingParticleSystem* pkClone = pkCloneObject ? static_cast<CNiInstancingParticleSystem*>(pkCloneObject)
                                                         : nullptr;
    // The order matters if both systems still share one data object: the original is set last and
    // so stays its owner.
    if (CNiPSysInstancingData* pkData = pkClone ? pkClone->GetInstancingData() : nullptr)
        pkData->SetOwner(pkClone);
    // The clone held this data for a moment while it was copied.
    if (CNiPSysInstancingData* pkData = GetInstancingData())
        pkData->SetOwner(this);
}
