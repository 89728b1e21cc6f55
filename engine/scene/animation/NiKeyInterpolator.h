#pragma once
// The common part of the one-channel key interpolators (bool, float, Point3,
// colour, quaternion): a held key data object, a value that is both the pose
// (used without keys) and the cache of the last result, and the key cursor
// handed to the key search. It has no class record of its own: to the scene
// the classes derive from NiKeyBasedInterpolator.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/animation/NiInterpolator.h"

// TDerived: the concrete class; TValue: the cached value; TData: its key data.
template <class TDerived, class TValue, class TData>
class NiTKeyInterpolator : public NiKeyBasedInterpolator
{
public:
    NiTKeyInterpolator();
    explicit NiTKeyInterpolator(TData* pkData);
    ~NiTKeyInterpolator() override;

    NiObject* CreateClone(NiCloneContext& kContext) override;
    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void CollapseConstantKeys() override;
    void ExtendToTimeRange(float fStart, float fEnd) override;
    NiInterpolator* CloneForTimeRange(float fStart, float fEnd) override;

    // Every channel index answers as channel 0.
    uint16_t GetChannelCount() const override { return 1; }
    uint32_t GetKeyCount(uint16_t) const override;
    uint32_t GetKeyKind(uint16_t) const override;
    uint32_t GetKeyContent(uint16_t) const override;
    AnimKey* GetKeys(uint16_t) const override;
    uint8_t GetKeySize(uint16_t) const override;
    bool IsConstant(uint16_t) const override;

    // Drops the key data and makes the value the pose.
    void SetPoseValue(const TValue& kValue);
    const TValue& GetValue() const { return m_kValue; }
    TData* GetKeyData() const { return m_spData; }
    void SetKeyData(TData* pkData);
    uint32_t GetKeyCursor() const { return m_uiKeyCursor; }

protected:
    // Steps of every update: the cached value at the time when it is not the
    // time of the last update, and true when it is valid (m_fLastTime then
    // moves to the time). bSameTime reports the cache hit.
    bool Refresh(float fTime, bool& bSameTime);
    // The keys' value at the time into m_kValue (key data with keys present).
    virtual void SampleKeys(float fTime);
    void CopyMembersTo(NiTKeyInterpolator& kClone, NiCloneContext& kContext) const;

    TValue m_kValue;
    RefPtr<TData> m_spData;
    uint32_t m_uiKeyCursor = 0;
};
