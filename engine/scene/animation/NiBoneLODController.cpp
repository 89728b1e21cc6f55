/*
 * Switches a skeleton and its skinned geometry between levels of detail. SetLOD does the
 * switching, from three tables: bones per level, geometry and skin pairs per level, and a flat
 * list of the geometries to hide. Update calls it when the shared ms_iGlobalLOD asks for another
 * level. Loading sizes the tables in LoadFromStream, fills them in LinkFromStream and applies the
 * stored level in PostLinkFromStream; cloning likewise copies the numbers in CreateClone, then
 * maps the tables and applies the level in ProcessClone.
 */
#include "engine/scene/animation/NiBoneLODController.h"

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiObjectsEqual.h"

NI_IMPLEMENT_CLASS(NiBoneLODController, NiTimeController)

int32_t NiBoneLODController::ms_iGlobalLOD = -1;

NiBoneLODController::NiBoneLODController() = default;

NiBoneLODController::~NiBoneLODController() = default;

bool NiBoneLODController::AcceptsTarget(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiNode>(pkTarget) != nullptr;
}

// Only stores the tables: no bone or geometry changes until a SetLOD call that moves to a
// different level. Every geometry named in kSkins should also be in kSkinnedGeometries, since
// SetLOD hides only what that list holds and would otherwise leave it showing after its level is
// left.
void NiBoneLODController::SetLevels(uint32_t uiNumLODs, std::vector<BoneSet> kBones, std::vector<SkinSet> kSkins,
                                    std::vector<NiGeometry*> kSkinnedGeometries)
{
    m_uiNumLODs = uiNumLODs;
    m_kBoneLevels = std::move(kBones);
    m_kSkinLevels = std::move(kSkins);
    m_kSkinnedGeometries = std::move(kSkinnedGeometries);
}

// Returns true only when the level changed; each refusal comes before anything is touched. Level
// -1 is accepted as a state of its own: no listed bone is updated selectively and every listed
// geometry stays culled.
bool NiBoneLODController::SetLOD(int32_t iLOD)
{
    if (m_uiNumLODs == 0 || iLOD == m_iLOD)
        return false;
    if (iLOD != -1 && (iLOD < 0 || (uint32_t)iLOD >= m_uiNumLODs))
        return false;
    // The file gives the level count and the two level arrays apart; a level
    // they do not hold would be read past their ends.
    if (iLOD >= 0 && ((size_t)iLOD >= m_kBoneLevels.size() || (size_t)iLOD >= m_kSkinLevels.size()))
        return false;

    for (size_t uiLevel = 0; uiLevel < m_kBoneLevels.size(); uiLevel++)
    {
        // A level keeps its own bones and those of all higher indices. With three levels and iLOD
        // 1, set 0 is switched off and sets 1 and 2 on; iLOD 0 switches all three on. A bone
        // listed in several sets ends with the setting of the last one.
        const bool bAnimated = iLOD != -1 && uiLevel >= (size_t)iLOD;
        for (NiAVObject* pkBone : m_kBoneLevels[uiLevel])
        {
            if (pkBone)
                pkBone->SetSelectiveUpdate(bAnimated);
        }
    }
    // Everything is hidden first and the chosen level shown afterwards. In the other order, a
    // geometry used by the new level would end up culled, as it is in this list too.
    for (NiGeometry* pkGeometry : m_kSkinnedGeometries)
    {
        if (!pkGeometry)
            continue;
        pkGeometry->SetAppCulled(true);
        pkGeometry->SetSelectiveUpdate(false);
    }
    if (iLOD != -1)
    {
        for (const SkinPair& kPair : m_kSkinLevels[(size_t)iLOD])
        {
            if (!kPair.m_pkGeometry)
                continue;
            kPair.m_pkGeometry->SetAppCulled(false);
            kPair.m_pkGeometry->SetSelectiveUpdate(true);
            // The same geometry can appear in several levels with a different skin instance in
            // each, so the instance is set again at every switch.
            kPair.m_pkGeometry->SetSkinInstance(kPair.m_spSkinInstance);
        }
    }
    m_iLOD = iLOD;
    return true;
}

void NiBoneLODController::Update(float)
{
    // A global level of -1 leaves each controller at the level it has.
    if (ms_iGlobalLOD == -1 || ms_iGlobalLOD == m_iLOD)
        return;
    int32_t iLOD = ms_iGlobalLOD;
    // A global level past the end means the last level here: with 3 levels, 5 becomes 2. This lets
    // controllers with different level counts follow one global number. Values below -1 are not
    // clamped and SetLOD refuses them.
    if (m_uiNumLODs > 0 && iLOD >= 0 && (uint32_t)iLOD >= m_uiNumLODs)
        iLOD = (int32_t)m_uiNumLODs - 1;
    if (iLOD != m_iLOD)
        SetLOD(iLOD);
}

// ---------------------------------------------------------------------------
void NiBoneLODController::LoadFromStream(NiSceneStream& kStream)
{
    // Reads in exactly the order SaveToStream writes. Sets are sized here with null entries, and
    // those sizes later tell LinkFromStream how many links to take.
    NiTimeController::LoadFromStream(kStream);
    kStream.ReadI32(m_iLOD);
    kStream.ReadU32(m_uiNumLODs);
    NiStreamReader& kReader = kStream.GetReader();
    // Each set is read as its count and its links; the links resolve when
    // linking, in the order written.
    uint32_t uiLevels = 0;
    kStream.ReadCount(uiLevels, 4);
    m_kBoneLevels.assign(uiLevels, BoneSet());
    for (BoneSet& kSet : m_kBoneLevels)
    {
        uint32_t uiCount = 0;
        if (!kStream.ReadCount(uiCount, 4))
            break;
        kSet.assign(uiCount, nullptr);
        for (uint32_t i = 0; i < uiCount; i++)
            kStream.ReadLinkID();
    }
    uiLevels = 0;
    kStream.ReadCount(uiLevels, 4);
    // After a failed read the count is not used, so no sets are made and the loop below does not
    // run.
    m_kSkinLevels.assign(kReader.HasFailed() ? 0 : uiLevels, SkinSet());
    for (SkinSet& kSet : m_kSkinLevels)
    {
        uint32_t uiCount = 0;
        if (!kStream.ReadCount(uiCount, 8))
            break;
        kSet.assign(uiCount, SkinPair());
        // A pair is two links, geometry and then skin instance, so 3 pairs read 6 link IDs.
        for (uint32_t i = 0; i < 2 * uiCount; i++)
            kStream.ReadLinkID();
    }
    uint32_t uiGeometries = 0;
    kStream.ReadCount(uiGeometries, 4);
    m_kSkinnedGeometries.assign(kReader.HasFailed() ? 0 : uiGeometries, nullptr);
    for (uint32_t i = 0; i < m_kSkinnedGeometries.size(); i++)
        kStream.ReadLinkID();
    // A partly read table is dropped whole. With the level arrays empty, SetLOD refuses any stored
    // level from 0 up, and the controller stays at -1 after PostLinkFromStream.
    if (kReader.HasFailed())
    {
        m_kBoneLevels.clear();
        m_kSkinLevels.clear();
        m_kSkinnedGeometries.clear();
    }
}

// Takes one linked object for each link ID read, in the same order. An object that is missing or
// of the wrong class still uses up its place and leaves a null, which SetLOD skips; passing over
// it without taking it would shift all later links.
void NiBoneLODController::LinkFromStream(NiSceneStream& kStream)
{
    NiTimeController::LinkFromStream(kStream);
    for (BoneSet& kSet : m_kBoneLevels)
    {
        for (NiAVObject*& pkBone : kSet)
            pkBone = DynamicCast<NiAVObject>(kStream.GetNextLinkedObject());
    }
    for (SkinSet& kSet : m_kSkinLevels)
    {
        for (SkinPair& kPair : kSet)
        {
            // Geometry before skin instance, as SaveToStream writes them; these must stay two
            // separate statements in this order.
            kPair.m_pkGeometry = DynamicCast<NiGeometry>(kStream.GetNextLinkedObject());
            kPair.m_spSkinInstance = DynamicCast<NiSkinInstance>(kStream.GetNextLinkedObject());
        }
    }
    for (NiGeometry*& pkGeometry : m_kSkinnedGeometries)
        pkGeometry = DynamicCast<NiGeometry>(kStream.GetNextLinkedObject());
}

void NiBoneLODController::PostLinkFromStream(NiSceneStream& kStream)
{
    NiTimeController::PostLinkFromStream(kStream);
    // SetLOD returns at once when asked for the level already in m_iLOD, so a stored 2 would never
    // reach the bones. Starting from -1 makes it apply, and this waits until linking has filled
    // the tables.
    const int32_t iStored = m_iLOD;
    m_iLOD = -1;
    SetLOD(iStored);
}

bool NiBoneLODController::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiTimeController::RegisterForSave(kStream))
        return false;
    // A geometry carries the skin instance of the current level, so those of the other levels have
    // to be registered from here to be saved. Bones and geometries are only written as links.
    for (const SkinSet& kSet : m_kSkinLevels)
    {
        for (const SkinPair& kPair : kSet)
        {
            if (kPair.m_spSkinInstance)
                kPair.m_spSkinInstance->RegisterForSave(kStream);
        }
    }
    return true;
}

void NiBoneLODController::SaveToStream(NiSceneStream& kStream)
{
    NiTimeController::SaveToStream(kStream);
    kStream.WriteI32(m_iLOD);
    kStream.WriteU32(m_uiNumLODs);
    // Each table is written as a count followed by its sets, each with its own count. Empty sets
    // and null entries are written too, so that positions survive loading.
    kStream.WriteU32((uint32_t)m_kBoneLevels.size());
    for (const BoneSet& kSet : m_kBoneLevels)
    {
        kStream.WriteU32((uint32_t)kSet.size());
        for (NiAVObject* pkBone : kSet)
            kStream.SaveLinkID(pkBone);
    }
    kStream.WriteU32((uint32_t)m_kSkinLevels.size());
    for (const SkinSet& kSet : m_kSkinLevels)
    {
        kStream.WriteU32((uint32_t)kSet.size());
        for (const SkinPair& kPair : kSet)
        {
            kStream.SaveLinkID(kPair.m_pkGeometry);
            kStream.SaveLinkID(kPair.m_spSkinInstance);
        }
    }
    kStream.WriteU32((uint32_t)m_kSkinnedGeometries.size());
    for (NiGeometry* pkGeometry : m_kSkinnedGeometries)
        kStream.SaveLinkID(pkGeometry);
}

bool NiBoneLODController::IsEqual(const NiObject* pOther) const
{
    // Has to pass before the cast, which relies on the class matching.
    if (!NiTimeController::IsEqual(pOther))
        return false;
    const NiBoneLODController& kOther = *static_cast<const NiBoneLODController*>(pOther);
    // Equal table sizes are settled first because the loops below index both controllers by this
    // one's sizes. Entries are compared position by position, so the same bones in another order
    // count as different.
    if (m_iLOD != kOther.m_iLOD || m_uiNumLODs != kOther.m_uiNumLODs ||
        m_kBoneLevels.size() != kOther.m_kBoneLevels.size() || m_kSkinLevels.size() != kOther.m_kSkinLevels.size() ||
        m_kSkinnedGeometries.size() != kOther.m_kSkinnedGeometries.size())
        return false;
    for (size_t i = 0; i < m_kBoneLevels.size(); i++)
    {
        const BoneSet& kA = m_kBoneLevels[i];
        const BoneSet& kB = kOther.m_kBoneLevels[i];
        if (kA.size() != kB.size())
            return false;
        for (size_t j = 0; j < kA.size(); j++)
        {
            if (!NiObjectsEqual(kA[j], kB[j]))
                return false;
        }
    }
    for (size_t i = 0; i < m_kSkinLevels.size(); i++)
    {
        const SkinSet& kA = m_kSkinLevels[i];
        const SkinSet& kB = kOther.m_kSkinLevels[i];
        if (kA.size() != kB.size())
            return false;
        for (size_t j = 0; j < kA.size(); j++)
        {
            if (!NiObjectsEqual(kA[j].m_pkGeometry, kB[j].m_pkGeometry) ||
                !NiObjectsEqual(kA[j].m_spSkinInstance, kB[j].m_spSkinInstance))
                return false;
        }
    }
    for (size_t i = 0; i < m_kSkinnedGeometries.size(); i++)
    {
        if (!NiObjectsEqual(m_kSkinnedGeometries[i], kOther.m_kSkinnedGeometries[i]))
            return false;
    }
    return true;
}

void NiBoneLODController::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBoneLODController"));
    lines.Add(DebugTextFormat("%s = %d", "m_iLOD", (int)m_iLOD));
    lines.Add(DebugTextUnsigned("m_uiNumLODs", m_uiNumLODs));
}

// ---------------------------------------------------------------------------
NiObject* NiBoneLODController::CreateClone(NiCloneContext& kContext)
{
    NiBoneLODController* pkClone = new NiBoneLODController;
    CopyMembers(pkClone, kContext);
    // Only the numbers are copied here; the tables stay empty until ProcessClone. The level count
    // is needed by then, because SetLOD refuses everything while it is 0.
    pkClone->m_iLOD = m_iLOD;
    pkClone->m_uiNumLODs = m_uiNumLODs;
    return pkClone;
}


void NiBoneLODController::ProcessClone(NiCloneContext& kContext)
{
    NiTimeController::ProcessClone(kContext);
    NiBoneLODController* pkClone = static_cast<NiBoneLODController*>(kContext.GetClone(this));
    if (!pkClone || pkClone == this)
        return;
    pkClone->m_kBoneLevels.assign(m_kBoneLevels.size(), BoneSet());
    for (size_t i = 0; i < m_kBoneLevels.size(); i++)
    {
        for (NiAVObject* pkBone : m_kBoneLevels[i])
            pkClone->m_kBoneLevels[i].push_back(kContext.CloneOrSelf(pkBone));
    }
    pkClone->m_kSkinLevels.assign(m_kSkinLevels.size(), SkinSet());
    for (size_t i = 0; i < m_kSkinLevels.size(); i++)
    {
        for (const SkinPair& kPair : m_kSkinLevels[i])
        {
            SkinPair kClonePair;
            kClonePair.m_pkGeometry = kContext.CloneOrSelf(kPair.m_pkGeometry);
            if (NiSkinInstance* pkSkin = kPair.m_spSkinInstance)
            {
                // A skin instance the clone already made (for its geometry)
                // is shared, so that the geometry and this level agree.
                if (NiObject* pkMade = kContext.GetClone(pkSkin))
                    kClonePair.m_spSkinInstance = static_cast<NiSkinInstance*>(pkMade);
                else
                {
                    // Both cloning steps are run for the instance, in the order this class uses
                    // itself: the copy is made first, then ProcessClone is called on the original.
                    kClonePair.m_spSkinInstance = static_cast<NiSkinInstance*>(pkSkin->CreateClone(kContext));
                    pkSkin->ProcessClone(kContext);
                }
            }
            // Added even when its members are null, so the clone's sets keep the size and
            // positions of the source.
            pkClone->m_kSkinLevels[i].push_back(kClonePair);
        }
    }
    pkClone->m_kSkinnedGeometries.clear();
    for (NiGeometry* pkGeometry : m_kSkinnedGeometries)
        pkClone->m_kSkinnedGeometries.push_back(kContext.CloneOrSelf(pkGeometry));
    // CreateClone already copied the level, which would make SetLOD return without doing anything.
    // Resetting to -1 first applies it to the mapped bones and geometries; if the source itself is
    // at -1, nothing is touched.
    pkClone->m_iLOD = -1;
    pkClone->SetLOD(m_iLOD);
}

NI_REGISTER_ANIMATION_LOADER("NiBoneLODController", NiBoneLODController)
