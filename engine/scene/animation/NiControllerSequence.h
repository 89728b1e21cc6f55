#pragma once
// One named animation clip of an actor: interpolators bound to controllers of
// the actor's scene, the clip's text keys and timing, and its playing state.
// Each update turns the frame time into the clip's key time and ease factor
// and writes them, with the clip's weight, into its slot of every blend
// interpolator it feeds.
#include <cfloat>
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiAVObject;
class NiBlendInterpolator;
class NiControllerManager;
class NiInterpController;
class NiInterpolator;
class NiSequence;
class NiStringPalette;
class NiTextKeyExtraData;
class NiTimeController;

class NiControllerSequence : public NiObject
{
    NI_DECLARE_CLASS()
public:
    enum CycleType : uint32_t
    {
        LOOP = 0,
        REVERSE = 1,
        CLAMP = 2,
    };
    enum AnimState : uint32_t
    {
        INACTIVE = 0,
        ANIMATING = 1,
        MORPHSOURCE = 3,
        MORPHDEST = 4,
        EASINGIN = 7,
        EASINGOUT = 8,
    };
    static constexpr float TIME_NOT_SET = -FLT_MAX;
    static constexpr uint8_t INVALID_SLOT = 255;
    static constexpr uint32_t INVALID_OFFSET = 0xFFFFFFFF;
    // Bytes of palette made per item for names read as texts.
    static constexpr uint32_t PALETTE_BYTES_PER_ITEM = 320;

    // The names of one item's target, as offsets into a string palette.
    struct IDTag
    {
        RefPtr<NiStringPalette> m_spPalette;
        uint32_t m_uiAVObjectNameOffset = INVALID_OFFSET;
        uint32_t m_uiPropertyTypeOffset = INVALID_OFFSET;
        uint32_t m_uiCtlrTypeOffset = INVALID_OFFSET;
        uint32_t m_uiCtlrIDOffset = INVALID_OFFSET;
        uint32_t m_uiInterpolatorIDOffset = INVALID_OFFSET;

        const char* GetAVObjectName() const { return GetText(m_uiAVObjectNameOffset); }
        const char* GetPropertyType() const { return GetText(m_uiPropertyTypeOffset); }
        const char* GetCtlrType() const { return GetText(m_uiCtlrTypeOffset); }
        const char* GetCtlrID() const { return GetText(m_uiCtlrIDOffset); }
        const char* GetInterpolatorID() const { return GetText(m_uiInterpolatorIDOffset); }
        // Appends each text to the palette and stores its offset.
        void SetNames(NiStringPalette* pkPalette, const char* pcObject, const char* pcProperty, const char* pcCtlrType,
                      const char* pcCtlrID, const char* pcInterpID);
        void CopyOffsets(const IDTag& kOther);
        bool SameAs(const IDTag& kOther) const;

    private:
        const char* GetText(uint32_t uiOffset) const;
    };

    struct InterpItem
    {
        RefPtr<NiInterpolator> m_spInterpolator;
        RefPtr<NiInterpController> m_spController;
        NiBlendInterpolator* m_pkBlender = nullptr;     // not held
        uint8_t m_ucBlendSlot = INVALID_SLOT;
    };

    NiControllerSequence();
    // uiCapacity empty items sharing a new palette of 320 bytes per item.
    NiControllerSequence(const char* pcName, uint32_t uiCapacity, uint32_t uiGrowBy);
    ~NiControllerSequence() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void ProcessClone(NiCloneContext& context) override;
    void PostLinkFromStream(NiSceneStream& stream) override;

    // Playing.
    bool Activate(NiControllerSequence* pkPartner, uint8_t ucPriority, bool bStartOver, float fWeight, float fEaseIn);
    bool Deactivate(float fEaseOut);
    void Update(float fTime, bool bUpdateInterpolators);
    float ComputeScaledTime(float fLocalTime, bool bStore);
    float GetKeyTime(const char* pcText) const;
    float FindNextKeyTime(const char* pcText, float fTime);
    float MapMorphTime(NiControllerSequence* pkOther, float fLocalTime);
    bool CrossFade(NiControllerSequence* pkDest, float fDuration, float fDestWeight);
    bool BlendFrom(const char* pcDestKey, NiControllerSequence* pkDest, float fDuration, float fSourceWeight,
                   float fDestWeight);
    bool StartMorph(NiControllerSequence* pkDest, float fDuration, float fSourceWeight, float fDestWeight);
    void AttachInterpolators(uint8_t ucPriority);
    void DetachInterpolators();

    // Binding (the manager sets the owner first).
    bool BindToManager(NiAVObject* pkRoot);
    void UnbindControllers();
    int32_t AddInterpolator(NiInterpolator* pkInterpolator, const IDTag& kTag);
    bool ConvertController(NiTimeController* pkController, const char* pcTarget);
    // A sequence made of an old sequence's (name, controller) pairs.
    static NiControllerSequence* CreateFromOldSequence(NiSequence* pkOld);

    const char* GetName() const { return m_pcName; }
    void SetName(const char* pcName);
    uint32_t GetArraySize() const { return m_uiItemCapacity; }
    uint32_t GetGrowBy() const { return m_uiItemGrowBy; }
    const InterpItem& GetItem(uint32_t uiIndex) const { return m_pkItems[uiIndex]; }
    const IDTag& GetIDTag(uint32_t uiIndex) const { return m_pkTargetNames[uiIndex]; }
    NiStringPalette* GetStringPalette() const { return m_spNamePalette; }

    float GetSequenceWeight() const { return m_fSequenceWeight; }
    // Clamped below at 0.
    void SetWeight(float fWeight) { m_fSequenceWeight = fWeight < 0.0f ? 0.0f : fWeight; }
    NiTextKeyExtraData* GetTextKeys() const { return m_spTextKeyData; }
    void SetTextKeys(NiTextKeyExtraData* pkKeys);
    uint32_t GetCycleType() const { return m_eCycle; }
    void SetCycleType(uint32_t eCycle) { m_eCycle = eCycle; }
    float GetFrequency() const { return m_fFrequency; }
    void SetFrequency(float f) { m_fFrequency = f; }
    float GetPhase() const { return m_fPhase; }
    void SetPhase(float f) { m_fPhase = f; }
    float GetBeginKeyTime() const { return m_fFirstKeyTime; }
    float GetEndKeyTime() const { return m_fFinalKeyTime; }
    void SetKeyTimes(float fBegin, float fEnd)
    {
        m_fFirstKeyTime = fBegin;
        m_fFinalKeyTime = fEnd;
    }
    float GetLastTime() const { return m_fLastTime; }
    float GetLastKeyTime() const { return m_fLastKeyTime; }
    float GetOffset() const { return m_fOffset; }
    // The local time is the update's time plus the offset.
    void SetOffset(float fOffset) { m_fOffset = fOffset; }
    float GetEaseStartTime() const { return m_fEaseStartTime; }
    float GetEaseEndTime() const { return m_fEaseEndTime; }
    float GetHeldTime() const { return m_fHeldTime; }
    // The ease factor of the last update that ran (1 outside eases).
    float GetEaseFactor() const { return m_fLastEaseFactor; }
    AnimState GetState() const { return (AnimState)m_eState; }
    NiControllerManager* GetOwner() const { return m_pkManager; }
    void SetOwner(NiControllerManager* pkManager) { m_pkManager = pkManager; }
    NiControllerSequence* GetSyncPartner() const { return m_pkSyncPartner; }
    const char* GetAccumRootName() const { return m_pcRootMotionName; }
    void SetAccumRootName(const char* pcName);
    NiAVObject* GetAccumRoot() const { return m_pkRootMotionObject; }

private:
    // Items and tags of the capacity, empty; the old arrays are freed.
    void AllocateItems(uint32_t uiCapacity);
    void FreeItems();
    // The local time that gives a key time at this sequence's frequency and
    // phase; a paused (frequency 0) sequence keeps its last local time.
    float LocalTimeOfKey(float fKeyTime) const;
    bool MorphKeysCorrespond(const NiControllerSequence* pkPartner) const;
    bool PartnerChainReaches(const NiControllerSequence* pkStart) const;
    void WriteBlendValues(float fEaseFactor, float fKeyTime);
    // Stable reorder of items and tags by blend-interpolator address.
    void SortItemsByBlender();
    void LoadItemsCurrent(NiSceneStream& stream, uint32_t uiCount);
    void LoadOldItems(NiSceneStream& stream);
    void ConvertOldItems();

    char* m_pcName = nullptr;
    uint32_t m_uiItemCapacity = 0;
    uint32_t m_uiItemGrowBy = 0;
    InterpItem* m_pkItems = nullptr;
    IDTag* m_pkTargetNames = nullptr;
    float m_fSequenceWeight = 1.0f;
    RefPtr<NiTextKeyExtraData> m_spTextKeyData;
    uint32_t m_eCycle = LOOP;
    float m_fFrequency = 1.0f;
    float m_fPhase = 0.0f;
    float m_fFirstKeyTime = FLT_MAX;
    float m_fFinalKeyTime = -FLT_MAX;
    float m_fLastTime = TIME_NOT_SET;
    float m_fLastUnwrappedTime = TIME_NOT_SET;
    float m_fLastKeyTime = TIME_NOT_SET;
    NiControllerManager* m_pkManager = nullptr;     // not held
    uint32_t m_eState = INACTIVE;
    float m_fOffset = TIME_NOT_SET;
    float m_fEaseStartTime = TIME_NOT_SET;
    float m_fEaseEndTime = TIME_NOT_SET;
    float m_fHeldTime = TIME_NOT_SET;
    float m_fLastEaseFactor = 1.0f;
    NiControllerSequence* m_pkSyncPartner = nullptr;    // not held
    char* m_pcRootMotionName = nullptr;
    NiAVObject* m_pkRootMotionObject = nullptr;         // not held
    RefPtr<NiStringPalette> m_spNamePalette;

    // Files before 10.1.0.104: each item's controller, kept from the load
    // until the post-link conversion.
    RefPtr<NiTimeController>* m_pspOldControllers = nullptr;
    uint32_t m_uiOldControllerCount = 0;
};

using NiControllerSequencePtr = RefPtr<NiControllerSequence>;

class NiSceneStream;
// The sequence at a top-object index of a loaded animation file (old
// sequences converted); null when there is none.
NiControllerSequencePtr LoadSequenceFromStream(NiSceneStream& stream, uint32_t uiIndex);
