#pragma once
// A clip of older animation files: a named list of target names and whole
// controllers plus text keys. It animates nothing itself; controller
// sequences are made from it.
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"

class NiSceneStream;
class NiTextKeyExtraData;
class NiTimeController;

class NiSequence : public NiObject
{
    NI_DECLARE_CLASS()
public:
    static constexpr uint32_t INITIAL_TARGETS = 12;

    NiSequence();
    ~NiSequence() override;

    // The sequence itself: it is only read, never played.
    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;

    // The name is copied into the next index and the controller stored there.
    uint32_t AddTarget(NiTimeController* pkController, const char* pcTarget);

    const char* GetName() const { return m_pcName; }
    void SetName(const char* pcName);
    uint32_t GetTargetCount() const { return m_kTargetNames.GetSize(); }
    const char* GetTargetName(uint32_t uiIndex) const { return m_kTargetNames.GetAt(uiIndex); }
    NiTimeController* GetControllerAt(uint32_t uiIndex) const { return m_kControllers.GetAt(uiIndex); }
    NiTextKeyExtraData* GetTextKeys() const { return m_spTextKeyData; }
    void SetTextKeys(NiTextKeyExtraData* pkKeys);
    uint32_t GetValue() const { return m_uiValue; }
    void SetValue(uint32_t uiValue) { m_uiValue = uiValue; }

private:
    char* m_pcName = nullptr;
    PtrArray<char> m_kTargetNames{INITIAL_TARGETS, INITIAL_TARGETS};
    RefArray<NiTimeController> m_kControllers{INITIAL_TARGETS, INITIAL_TARGETS};
    RefPtr<NiTextKeyExtraData> m_spTextKeyData;
    uint32_t m_uiValue = 0;
};

using NiSequencePtr = RefPtr<NiSequence>;

// The old sequence at a top-object index of a loaded file (from 4.1.0.3 on
// an NiSequence, before that one made of the file's sequence stream helper);
// a given name replaces the sequence's. Null when there is none.
RefPtr<NiSequence> LoadOldSequence(NiSceneStream& stream, uint32_t uiIndex, const char* pcName);
// The same from a file of its own; null when it cannot be opened or read.
RefPtr<NiSequence> LoadOldSequenceFile(const char* pcPath, uint32_t uiIndex, const char* pcName);
