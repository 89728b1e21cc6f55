#pragma once
// The transform key interpolator: three key channels of one NiTransformData
// (0 translation, 1 rotation, 2 scale), one part of the value each; a part
// whose channel has no keys keeps the pose's.
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiQuatTransform.h"
#include "engine/scene/animation/NiTransformData.h"

class NiTransformInterpolator : public NiKeyBasedInterpolator
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        POSITION = 0,
        ROTATION = 1,
        SCALE = 2,
    };

    NiTransformInterpolator() = default;
    explicit NiTransformInterpolator(NiTransformData* pkData) : m_spKeyData(pkData) {}
    explicit NiTransformInterpolator(const NiQuatTransform& kPose) : m_kPoseTransform(kPose) {}
    ~NiTransformInterpolator() override;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // False when every part of the value is absent; at the time of the last
    // update the cached value. Inline and final, so that blends of these
    // entries can call it directly.
    bool UpdateTransform(float fTime, NiObjectNET*, NiQuatTransform& kValue) final
    {
        const bool bValid = UpdatePose(fTime) != nullptr;
        kValue = m_kPoseTransform;
        return bValid;
    }
    // The same update, its value read in place: null when every part is
    // absent.
    const NiQuatTransform* UpdatePose(float fTime)
    {
        if (NeedsKeys(fTime))
            UpdateKeys(fTime);
        return StampPose(fTime);
    }
    // The two halves of UpdatePose, for callers that update many: whether
    // the keys are sampled at the time, and the value once they were.
    bool NeedsKeys(float fTime) const { return fTime != m_fLastTime && m_spKeyData; }
    const NiQuatTransform* StampPose(float fTime)
    {
        if (m_kPoseTransform.IsFullyInvalid())
            return nullptr;
        if (fTime != m_fLastTime)
            m_fLastTime = fTime;
        return &m_kPoseTransform;
    }
    bool IsTransformValue() const override { return true; }
    // Changes the shared data in place: channels without keys, with one key
    // or with equal linear or step keys are cleared into the pose.
    void CollapseConstantKeys() override;
    void GetKeyTimeRange(float& fBegin, float& fEnd) const override;
    void ExtendToTimeRange(float fStart, float fEnd) override;
    NiInterpolator* CloneForTimeRange(float fStart, float fEnd) override;

    uint16_t GetChannelCount() const override { return 3; }
    uint32_t GetKeyCount(uint16_t usChannel) const override;
    uint32_t GetKeyKind(uint16_t usChannel) const override;
    uint32_t GetKeyContent(uint16_t usChannel) const override;
    AnimKey* GetKeys(uint16_t usChannel) const override;
    uint8_t GetKeySize(uint16_t usChannel) const override;
    bool IsConstant(uint16_t usChannel) const override;

    const NiQuatTransform& GetPoseTransform() const { return m_kPoseTransform; }
    void SetPoseTransform(const NiQuatTransform& kPose) { m_kPoseTransform = kPose; }
    NiTransformData* GetKeyData() const { return m_spKeyData; }
    void SetKeyData(NiTransformData* pkData);

private:
    // The channel of an index, null without data or for another index.
    const NiKeyChannel* Channel(uint16_t usChannel) const;
    // The keyed parts of the pose at the time.
    void UpdateKeys(float fTime);

    NiQuatTransform m_kPoseTransform;
    RefPtr<NiTransformData> m_spKeyData;
    uint32_t m_uiTranslateKeyCursor = 0;
    uint32_t m_uiRotateKeyCursor = 0;
    uint32_t m_uiScaleKeyCursor = 0;
};
