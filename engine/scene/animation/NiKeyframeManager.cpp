#include "engine/scene/animation/NiKeyframeManager.h"

#include <unordered_set>
#include <vector>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiSequence.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"

NI_IMPLEMENT_CLASS(NiKeyframeManager, NiTimeController)

namespace
{
constexpr uint32_t VERSION_SEQUENCE_LINKS = NiStreamVersion(4, 1, 0, 3);
} // namespace

// An entry read in the load pass that the link pass completes: a link to a
// sequence (files from 4.1.0.3) or an embedded clip of m targets.
struct NiKeyframeManager::PendingEntry : public CQHeapObject
{
    bool m_bEmbedded = false;
    char* m_pcName = nullptr;
    uint32_t m_uiValue = 0;
    PtrArray<char> m_kTargets;

    ~PendingEntry()
    {
        NiContainerFree(m_pcName);
        for (uint32_t i = 0; i < m_kTargets.GetSize(); i++)
            NiContainerFree(m_kTargets.GetAt(i));
    }
};

NiKeyframeManager::NiKeyframeManager() = default;

NiKeyframeManager::~NiKeyframeManager()
{
    FreePending();
    while (auto* pNode = m_kSequences.GetFirst())
    {
        NiSequence* pkSequence = pNode->m_Value;
        m_kSequences.RemoveAt(pNode->m_Key);
        pkSequence->DecRefCount();
    }
}

void NiKeyframeManager::FreePending()
{
    for (uint32_t i = 0; i < m_kPending.GetSize(); i++)
        delete m_kPending.GetAt(i);
    m_kPending.RemoveAll();
}

bool NiKeyframeManager::AcceptsTarget(NiObjectNET*) const
{
    return DynamicCast<NiAVObject>(m_pTarget) != nullptr;
}

NiSequence* NiKeyframeManager::GetSequence(const char* pcName) const
{
    NiSequence* pkSequence = nullptr;
    return m_kSequences.GetAt(pcName, pkSequence) ? pkSequence : nullptr;
}

void NiKeyframeManager::AddSequence(NiSequence* pkSequence)
{
    if (!pkSequence || !pkSequence->GetName())
        return;
    pkSequence->IncRefCount();
    // The key is the held sequence's own name: an entry of the same name
    // goes entirely before the new one comes.
    if (NiSequence* pkOld = GetSequence(pkSequence->GetName()))
    {
        m_kSequences.RemoveAt(pkSequence->GetName());
        pkOld->DecRefCount();
    }
    m_kSequences.SetAt(pkSequence->GetName(), pkSequence);
}

NiObject* NiKeyframeManager::CreateClone(NiCloneContext&)
{
    return this;
}

// ---------------------------------------------------------------------------
void NiKeyframeManager::LoadFromStream(NiSceneStream& stream)
{
    NiTimeController::LoadFromStream(stream);
    FreePending();
    const bool bLinks = stream.GetFileVersion() >= VERSION_SEQUENCE_LINKS;
    uint32_t uiCount = 0;
    // Each entry is at least its byte and a u32.
    if (!stream.ReadCount(uiCount, 5))
        return;
    for (uint32_t i = 0; i < uiCount && !stream.GetReader().HasFailed(); i++)
    {
        uint8_t ucExternal = 0;
        stream.ReadU8(ucExternal);
        char* pcName = nullptr;
        if (!bLinks || ucExternal)
            stream.ReadString(pcName);
        if (ucExternal)
        {
            char* pcPath = nullptr;
            uint32_t uiIndex = 0;
            stream.ReadString(pcPath);
            stream.ReadU32(uiIndex);
            // A file that cannot be loaded leaves its entry out.
            RefPtr<NiSequence> spLoaded = LoadOldSequenceFile(pcPath, uiIndex, pcName);
            AddSequence(spLoaded);
            NiContainerFree(pcPath);
            NiContainerFree(pcName);
            continue;
        }
        PendingEntry* pkEntry = new PendingEntry;
        pkEntry->m_pcName = pcName;
        m_kPending.Add(pkEntry);
        if (bLinks)
        {
            stream.ReadLinkID();
            continue;
        }
        pkEntry->m_bEmbedded = true;
        stream.ReadU32(pkEntry->m_uiValue);
        stream.ReadLinkID();
        uint32_t uiTargets = 0;
        if (!stream.ReadCount(uiTargets, 8))
            break;
        for (uint32_t t = 0; t < uiTargets && !stream.GetReader().HasFailed(); t++)
        {
            char* pcTarget = nullptr;
            stream.ReadString(pcTarget);
            pkEntry->m_kTargets.SetAt(t, pcTarget);
            stream.ReadLinkID();
        }
    }
}

void NiKeyframeManager::LinkFromStream(NiSceneStream& stream)
{
    NiTimeController::LinkFromStream(stream);
    for (uint32_t i = 0; i < m_kPending.GetSize(); i++)
    {
        PendingEntry* pkEntry = m_kPending.GetAt(i);
        if (!pkEntry->m_bEmbedded)
        {
            AddSequence(DynamicCast<NiSequence>(stream.GetNextLinkedObject()));
            continue;
        }
        RefPtr<NiSequence> spSequence = new NiSequence;
        spSequence->SetName(pkEntry->m_pcName);
        spSequence->SetValue(pkEntry->m_uiValue);
        spSequence->SetTextKeys(DynamicCast<NiTextKeyExtraData>(stream.GetNextLinkedObject()));
        for (uint32_t t = 0; t < pkEntry->m_kTargets.GetSize(); t++)
            spSequence->AddTarget(DynamicCast<NiTimeController>(stream.GetNextLinkedObject()),
                                  pkEntry->m_kTargets.GetAt(t));
        AddSequence(spSequence);
    }
    FreePending();
}

// Whether the sequence's controllers, their next links and the sequences of
// the managers met on the way reach this manager again.
bool NiKeyframeManager::LeadsBack(NiSequence* pkSequence) const
{
    std::unordered_set<const NiTimeController*> kSeen;
    std::vector<NiSequence*> kSequences{pkSequence};
    while (!kSequences.empty())
    {
        NiSequence* pkNext = kSequences.back();
        kSequences.pop_back();
        for (uint32_t t = 0; t < pkNext->GetTargetCount(); t++)
        {
            // Chains not yet checked for loops stop at a controller seen before.
            for (NiTimeController* p = pkNext->GetControllerAt(t); p && kSeen.insert(p).second; p = p->GetNext())
            {
                if (p == this)
                    return true;
                if (NiKeyframeManager* pkManager = DynamicCast<NiKeyframeManager>(p))
                {
                    for (auto* pNode = pkManager->m_kSequences.GetFirst(); pNode;
                         pNode = pkManager->m_kSequences.GetNext(pNode))
                        kSequences.push_back(pNode->m_Value);
                }
            }
        }
    }
    return false;
}

void NiKeyframeManager::PostLinkFromStream(NiSceneStream& stream)
{
    NiTimeController::PostLinkFromStream(stream);
    // A damaged file can hand a sequence this manager (or a manager holding
    // it) as a target's controller: a loop of references no release frees.
    // Such a sequence is dropped and the load fails.
    std::vector<const char*> kLooping;
    for (auto* pNode = m_kSequences.GetFirst(); pNode; pNode = m_kSequences.GetNext(pNode))
    {
        if (LeadsBack(pNode->m_Value))
            kLooping.push_back(pNode->m_Key);
    }
    for (const char* pcName : kLooping)
    {
        NiSequence* pkSequence = GetSequence(pcName);
        m_kSequences.RemoveAt(pcName);
        pkSequence->DecRefCount();
    }
    if (!kLooping.empty())
        stream.GetReader().Fail();
}

bool NiKeyframeManager::RegisterForSave(NiSceneStream& stream)
{
    if (!NiTimeController::RegisterForSave(stream))
        return false;
    for (auto* pNode = m_kSequences.GetFirst(); pNode; pNode = m_kSequences.GetNext(pNode))
        pNode->m_Value->RegisterForSave(stream);
    return true;
}

// The sequences are saved as links (the record of files from 4.1.0.3), so
// that a saved file loads again.
void NiKeyframeManager::SaveToStream(NiSceneStream& stream)
{
    NiTimeController::SaveToStream(stream);
    stream.WriteU32(m_kSequences.GetCount());
    for (auto* pNode = m_kSequences.GetFirst(); pNode; pNode = m_kSequences.GetNext(pNode))
    {
        stream.WriteU8(0);
        stream.SaveLinkID(pNode->m_Value);
    }
}

NI_REGISTER_ANIMATION_LOADER("NiKeyframeManager", NiKeyframeManager)
