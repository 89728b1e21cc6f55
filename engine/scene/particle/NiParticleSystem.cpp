/*
 * Runs a particle system as an ordered list of modifiers acting on one block of particle data.
 * AddModifier keeps the list sorted and a name map beside it; Simulate commits added particles,
 * resets if time ran backwards, then passes the data through the active modifiers in list order.
 * The update methods derive the world transform and bound, which take a separate path for a
 * world-space system. Loading reads link ids first and attaches the modifiers in the link pass;
 * cloning copies the list first and fills the clone's name map in ProcessClone.
 */
#include "engine/scene/particle/NiParticleSystem.h"

#include <cfloat>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiPSysBoundUpdateModifier.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysModifierCtlr.h"
#include "engine/scene/particle/NiPSysUpdateCtlr.h"
#include "engine/scene/particle/NiParticle.h"

// -FLT_MAX marks a system that has not stepped yet; Simulate tests for exactly this value.
NiParticleSystem::NiParticleSystem() : m_fLastTime(-FLT_MAX) {}

NiParticleSystem::NiParticleSystem(NiPSysData* pkData) : m_fLastTime(-FLT_MAX)
{
    SetModelData(pkData);
}

NiParticleSystem::~NiParticleSystem()
{
    // The map holds plain pointers to modifiers that the list keeps alive, so it is emptied first.
    m_kModifierMap.RemoveAll();
    m_kModifierList.RemoveAll();
}

NiPSysData* NiParticleSystem::GetPSysData() const
{
    return DynamicCast<NiPSysData>(m_spGeometryData.Get());
}

// ---------------------------------------------------------------------------
void NiParticleSystem::AddModifier(NiPSysModifier* pkModifier)
{
    if (!pkModifier)
        return;
    // Stops at the first modifier of higher order, so equal orders keep the sequence in which they
    // were added. Adding order 3 to a list of 1, 3, 5 puts it between the old 3 and the 5.
    auto* pNode = m_kModifierList.GetHeadNode();
    while (pNode && pNode->m_pElement->GetOrder() <= pkModifier->GetOrder())
        pNode = pNode->m_pNext;
    if (pNode)
        m_kModifierList.InsertBefore(pNode, pkModifier);
    else
        m_kModifierList.AddTail(pkModifier);
    m_kModifierMap.SetAt(pkModifier->GetName(), pkModifier);
    pkModifier->SetSystem(this);
}

void NiParticleSystem::TakeModifiers(NiParticleSystem* pkFrom)
{
    if (!pkFrom || pkFrom == this)
        return;
    // These references keep the modifiers alive after the other system's list lets go of them.
    // AddModifier then sorts each one in among the modifiers already here and points it at this
    // system.
    std::vector<NiPSysModifierPtr> kTaken;
    for (auto* pNode = pkFrom->m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        kTaken.emplace_back(pNode->m_pElement);
    pkFrom->m_kModifierMap.RemoveAll();
    pkFrom->m_kModifierList.RemoveAll();
    for (const NiPSysModifierPtr& spModifier : kTaken)
        AddModifier(spModifier);
}

NiPSysModifier* NiParticleSystem::FindModifier(const NiTypeRecord* pkRecord) const
{
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        // A derived class matches too, so the result depends on list order when several modifiers
        // qualify.
        if (IsKindOf(pNode->m_pElement, pkRecord))
            return pNode->m_pElement;
    }
    return nullptr;
}

NiPSysModifier* NiParticleSystem::GetModifierByName(const char* pcName) const
{
    NiPSysModifier* pkModifier = nullptr;
    m_kModifierMap.GetAt(pcName, pkModifier);
    return pkModifier;
}

void NiParticleSystem::InitializeNewParticle(uint16_t usIndex)
{
    NiPSysData* pkData = GetPSysData();
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pNode->m_pElement->InitializeNewParticle(pkData, usIndex);
}

void NiParticleSystem::ResetParticles()
{
    if (NiPSysData* pkData = GetPSysData())
    {
        pkData->SetActiveVertexCount(0);
        pkData->SetNumAddedParticles(0);
        pkData->SetAddedParticlesBase(0);
    }
    // Back to the unstepped mark, so the next Simulate starts with no elapsed time.
    m_fLastTime = -FLT_MAX;
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pNode->m_pElement->ResetModifier();
    // Controllers that drive modifiers carry state of their own and have to start over along with
    // them.
    for (NiTimeController* pkController = GetControllers(); pkController; pkController = pkController->GetNext())
    {
        if (NiPSysModifierCtlr* pkModifierCtlr = DynamicCast<NiPSysModifierCtlr>(pkController))
            pkModifierCtlr->ResetModifierCtlr();
    }
}

void NiParticleSystem::Simulate(float fTime)
{
    NiPSysData* pkData = GetPSysData();
    if (!pkData)
        return;
    pkData->CommitAddedParticles();
    // Time running backwards, as when an animation loops, restarts the system. A step at 0.1 after
    // one at 2.0 empties the data and then takes 0.1 as the last time. On a first step the
    // comparison is false, since no ordinary time lies below -FLT_MAX.
    if (m_bResetSystem || fTime < m_fLastTime)
    {
        ResetParticles();
        m_bResetSystem = false;
    }
    // A first step sees no elapsed time.
    if (m_fLastTime == -FLT_MAX)
        m_fLastTime = fTime;
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        if (pNode->m_pElement->GetActive())
            pNode->m_pElement->Update(fTime, pkData);
    }
    // Adds to the flags already set instead of replacing them.
    pkData->SetDirtyFlags((uint16_t)(pkData->GetDirtyFlags() | 0x0007));
    // Set only after the loop, so that during the step GetLastTime still gives the time of the
    // previous one and modifiers can work out the elapsed time.
    m_fLastTime = fTime;
}

void NiParticleSystem::RunControllersThenStep(float fTime, bool bRunControllers)
{
    NiTimeController* pkStep = nullptr;
    if (bRunControllers)
    {
        for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        {
            if (pNode->m_pElement->GetControllers())
                pNode->m_pElement->Update(fTime);
        }
        // The update controller is held back while the others run, because they may change
        // modifier values or the local transform. The world data is computed in between, and only
        // then does the particle step run.
        for (NiTimeController* p = GetControllers(); p; p = p->GetNext())
        {
            if (IsKindOf(p, &NiPSysUpdateCtlr::ms_Type))
                pkStep = p;
            else
                p->Update(fTime);
        }
    }
    UpdateWorldData();
    if (pkStep)
        pkStep->Update(fTime);
}

// ---------------------------------------------------------------------------
void NiParticleSystem::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool, bool& bRigid)
{
    // The incoming values are ignored: the system always asks for selective updates and never
    // counts as rigid.
    bSelectiveUpdate = true;
    bRigid = false;
    SetSelectiveUpdate(true);
    SetSelectiveUpdateTransforms(true);
    SetSelectiveUpdatePropertyControllers(true);
    SetSelectiveUpdateRigid(false);
}

void NiParticleSystem::UpdateDownward(float fTime, bool bRunControllers)
{
    // Gives the controllers a current world transform to work with; the second call below picks up
    // any change they made to the local one.
    UpdateWorldData();
    if (bRunControllers)
        RunControllers(fTime, true);
    UpdateWorldData();
    UpdateWorldBound();
}

void NiParticleSystem::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    // The flag is cleared for the controller run, so finding it set afterwards means that
    // something in the run set it. In that case the world data and bound are refreshed even if the
    // caller had not asked for transforms. The caller's own request is honoured last, and the flag
    // is then set again.
    const bool bTransforms = GetSelectiveUpdateTransforms();
    SetSelectiveUpdateTransforms(false);
    if (bRunControllers)
        RunControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
    {
        UpdateWorldData();
        UpdateWorldBound();
    }
    if (bTransforms)
    {
        SetSelectiveUpdateTransforms(true);
        UpdateWorldData();
        UpdateWorldBound();
    }
}

void NiParticleSystem::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    const bool bTransforms = GetSelectiveUpdateTransforms();
    // Turned off while the base class runs; the transform and bound are worked out below instead,
    // and only if the flag was set on entry.
    SetSelectiveUpdateTransforms(false);
    NiParticles::UpdateRigidDownward(fTime, bRunControllers);
    if (!bTransforms)
        return;
    SetSelectiveUpdateTransforms(true);
    UpdateWorldData();
    // A world-space system cannot use m_kWorld here, since UpdateWorldData has taken its rotation
    // and translation away.
    if (m_spGeometryData)
        m_spGeometryData->GetBound().Transform(m_bWorldSpace ? WorldSpaceBoundTransform() : m_kWorld, m_kWorldBound);
}

void NiParticleSystem::UpdateWorldData()
{
    NiParticles::UpdateWorldData();
    if (m_bWorldSpace)
    {
        // The particles already are in world positions, so placing them again would move them
        // twice. The scale found by the base class stays.
        m_kWorld.m_Translate = Point3::ZERO;
        m_kWorld.m_Rotate = Matrix3::IDENTITY;
    }
}

Transform NiParticleSystem::WorldSpaceBoundTransform() const
{
    // Built afresh from the parent because m_kWorld no longer holds the placement of a world-space
    // system. Without a parent the local transform is the whole placement.
    return m_pkParent ? Transform::Compose(m_pkParent->GetWorldTransform(), m_kLocal) : m_kLocal;
}

void NiParticleSystem::UpdateWorldBound()
{
    if (!m_spGeometryData)
        return;
    // Has to come before the bound is read, so that the bound below is the recomputed one.
    if (m_spSkin)
        m_spSkin->RecomputeModelBound(m_spGeometryData);
    const SphereBound& kBound = m_spGeometryData->GetBound();
    // Final for a system in local space; the world-space cases below overwrite it.
    kBound.Transform(m_kWorld, m_kWorldBound);
    if (!m_bWorldSpace)
        return;
    if (FindModifier(&NiPSysBoundUpdateModifier::ms_Type))
    {
        // The bound already is in world positions; only the scale is left.
        const float fScale = m_kWorld.m_fScale;
        // With a scale of 2, a centre of (1,0,0) and a radius of 3 become (2,0,0) and 6.
        m_kWorldBound = SphereBound(kBound.m_kCenter * fScale, kBound.m_fRadius * fScale);
    }
    else
        kBound.Transform(WorldSpaceBoundTransform(), m_kWorldBound);
}

// ---------------------------------------------------------------------------
void NiParticleSystem::CopyMembers(NiParticleSystem* pkDest, NiCloneContext& context)
{
    NiParticles::CopyMembers(pkDest, context);
    pkDest->m_bWorldSpace = m_bWorldSpace;
    // The name map and the modifiers' systems are settled by ProcessClone.
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pkDest->m_kModifierList.AddTail(static_cast<NiPSysModifier*>(pNode->m_pElement->CreateClone(context)));
    // The clone carries on from the same time, so its next step is not taken for a first one.
    pkDest->m_fLastTime = m_fLastTime;
    // The clone gets particle data of its own, so stepping one system leaves the particles of the
    // other alone.
    if (m_spGeometryData)
        pkDest->SetModelData(static_cast<NiGeometryData*>(m_spGeometryData->CreateClone(context)));
}

NiObject* NiParticleSystem::CreateClone(NiCloneContext& context)
{
    NiParticleSystem* pkClone = new NiParticleSystem;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiParticleSystem::ProcessClone(NiCloneContext& context)
{
    NiParticles::ProcessClone(context);
    NiObject* pkCloneObject = context.GetClone(this);
    // When the context knows no clone of this system, the map is rebuilt in place.
    NiParticleSystem* pkTarget = pkCloneObject ? static_cast<NiParticleSystem*>(pkCloneObject) : this;

    // The entries are copied out with their own key strings, because emptying the map in place
    // would end both the walk and the keys. Each copy is freed right after SetAt, so the map must
    // keep its own copy of the key.
    std::vector<std::pair<const char*, NiPSysModifier*>> kEntries;
    for (auto* pEntry = m_kModifierMap.GetFirst(); pEntry; pEntry = m_kModifierMap.GetNext(pEntry))
        kEntries.emplace_back(NiStrDup(pEntry->m_Key), pEntry->m_Value);
    if (pkTarget == this)
        m_kModifierMap.RemoveAll();
    for (auto& kEntry : kEntries)
    {
        NiObject* pkClone = context.GetClone(kEntry.second);
        // A modifier that was not cloned stays in the map as the original.
        pkTarget->m_kModifierMap.SetAt(kEntry.first, pkClone ? static_cast<NiPSysModifier*>(pkClone) : kEntry.second);
        NiContainerFree(const_cast<char*>(kEntry.first));
    }

    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pNode->m_pElement->ProcessClone(context);
    if (m_spGeometryData)
        m_spGeometryData->ProcessClone(context);
}

bool NiParticleSystem::IsEqual(const NiObject* pOther) const
{
    if (!NiParticles::IsEqual(pOther))
        return false;
    const NiParticleSystem* pkOther = static_cast<const NiParticleSystem*>(pOther);
    if (m_bWorldSpace != pkOther->m_bWorldSpace)
        return false;
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        // Modifiers are matched by name, not by position in the list. The last step time and the
        // reset flag take no part in the comparison.
        if (!pNode->m_pElement->IsEqual(pkOther->GetModifierByName(pNode->m_pElement->GetName())))
            return false;
    }
    for (auto* pEntry = m_kModifierMap.GetFirst(); pEntry; pEntry = m_kModifierMap.GetNext(pEntry))
    {
        NiPSysModifier* pkOtherModifier = nullptr;
        if (!pkOther->m_kModifierMap.GetAt(pEntry->m_Key, pkOtherModifier) ||
            !pEntry->m_Value->IsEqual(pkOtherModifier))
            return false;
    }
    return true;
}

void NiParticleSystem::AppendDebugLines(DebugLineList& lines) const
{
    NiParticles::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiParticleSystem"));
    lines.Add(DebugTextBool("World Space", m_bWorldSpace));
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pNode->m_pElement->AppendDebugLines(lines);
}

// ---------------------------------------------------------------------------
void NiParticleSystem::LoadFromStream(NiSceneStream& stream)
{
    NiParticles::LoadFromStream(stream);
    uint8_t ucWorldSpace = 0;
    stream.ReadU8(ucWorldSpace);
    m_bWorldSpace = ucWorldSpace != 0;
    // Only the ids are read here; the modifiers themselves are attached in LinkFromStream.
    stream.ReadLinkIDList();
}

void NiParticleSystem::LinkFromStream(NiSceneStream& stream)
{
    NiParticles::LinkFromStream(stream);
    RequireDataClass(stream, &NiPSysData::ms_Type);
    const uint32_t uiCount = stream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        NiObject* pkObject = stream.GetNextLinkedObject();
        // An empty link is skipped without an error, while an object of another class marks the
        // read as failed. The loop goes on in both cases, so the remaining links are still
        // consumed.
        if (!pkObject)
            continue;
        NiPSysModifier* pkModifier = DynamicCast<NiPSysModifier>(pkObject);
        if (!pkModifier)
        {
            stream.GetReader().Fail();
            continue;
        }
        // Sorts by order again, so the sequence in the file decides only between modifiers of
        // equal order. Order and name must have been loaded by now.
        AddModifier(pkModifier);
    }
}

void NiParticleSystem::PostLinkFromStream(NiSceneStream& stream)
{
    NiParticles::PostLinkFromStream(stream);
    // The data holds its instance node: a node above the system would hold
    // the system in turn, a cycle that nothing frees.
    NiMeshPSysData* pkMeshData = DynamicCast<NiMeshPSysData>(m_spGeometryData.Get());
    NiNode* pkInstances = pkMeshData ? pkMeshData->GetContainerNode() : nullptr;
    // Climbs from the parent to the root and compares nodes by identity. Without mesh data or an
    // instance node the loop does not run at all.
    for (NiNode* pkAbove = m_pkParent; pkInstances && pkAbove; pkAbove = pkAbove->GetParent())
    {
        if (pkAbove == pkInstances)
        {
            pkMeshData->SetContainerNode(nullptr);
            stream.GetReader().Fail();
            return;
        }
    }
}

bool NiParticleSystem::RegisterForSave(NiSceneStream& stream)
{
    // When the base class declines, the modifiers are not registered either.
    if (!NiParticles::RegisterForSave(stream))
        return false;
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pNode->m_pElement->RegisterForSave(stream);
    return true;
}

void NiParticleSystem::SaveToStream(NiSceneStream& stream)
{
    NiParticles::SaveToStream(stream);
    stream.WriteU8(m_bWorldSpace ? 1 : 0);
    // The count followed by one link per modifier is the list that LoadFromStream reads back.
    // Writing in list order keeps modifiers of equal order in sequence after a reload.
    stream.WriteU32(m_kModifierList.GetSize());
    for (auto* pNode = m_kModifierList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        stream.SaveLinkID(pNode->m_pElement);
}

// The loader below creates systems through the default constructor, so a loaded system starts out
// unstepped and in world space until its stream is read.
NI_IMPLEMENT_CLASS(NiParticleSystem, NiParticles)
NI_REGISTER_PARTICLE_LOADER("NiParticleSystem", NiParticleSystem)
