#pragma once
// An old time controller that keeps named old sequences, some of them loaded
// from files of their own. It animates nothing; its sequences are converted.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiTimeController.h"

class NiSequence;

class NiKeyframeManager : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiKeyframeManager();
    ~NiKeyframeManager() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;

    void Update(float) override {}
    bool AcceptsTarget(NiObjectNET* pTarget) const override;

    NiSequence* GetSequence(const char* pcName) const;
    uint32_t GetSequenceCount() const { return m_kSequences.GetCount(); }
    // Held under the sequence's own name (a nameless one is not kept).
    void AddSequence(NiSequence* pkSequence);

private:
    struct PendingEntry;
    void FreePending();
    bool LeadsBack(NiSequence* pkSequence) const;

    // Keys are the sequences' own names; each value holds a reference.
    StringMap<NiSequence*> m_kSequences{37, false};
    // From the load to the link pass.
    PtrArray<PendingEntry> m_kPending;
};
