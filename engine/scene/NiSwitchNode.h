#pragma once
// A node that shows and updates one child: the active index names it. With
// update-only-active clear it behaves as a plain node.
#include <cstdint>

#include "engine/scene/NiNode.h"

class NiSwitchNode : public NiNode
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        UPDATE_ONLY_ACTIVE_MASK = 0x0001,
    };

    NiSwitchNode();
    ~NiSwitchNode() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void UpdateControllers(float fTime) override;
    void CaptureModelBound() override;
    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdateWorldBound() override;
    void OnVisible(NiCamera* pkCamera) override;

    void AttachChild(NiAVObject* pkChild, bool bFirstEmpty = false) override;
    RefPtr<NiAVObject> DetachChild(NiAVObject* pkChild) override;
    RefPtr<NiAVObject> DetachChildAt(uint32_t uiIndex) override;
    RefPtr<NiAVObject> SetAt(uint32_t uiIndex, NiAVObject* pkChild) override;

    // -1 for none.
    void SetIndex(int32_t iIndex) { m_iIndex = iIndex; }
    int32_t GetIndex() const { return m_iIndex; }
    // Null when the index is negative or at or beyond the used size.
    NiAVObject* GetActiveChild() const;
    bool GetUpdateOnlyActiveChild() const { return (m_usSwitchFlags & UPDATE_ONLY_ACTIVE_MASK) != 0; }
    void SetUpdateOnlyActiveChild(bool bOnly)
    {
        m_usSwitchFlags = (uint16_t)(bOnly ? (m_usSwitchFlags | UPDATE_ONLY_ACTIVE_MASK)
                                           : (m_usSwitchFlags & ~UPDATE_ONLY_ACTIVE_MASK));
    }
    uint32_t GetUpdateStamp() const { return m_uiUpdateStamp; }
    // The time of the last single-child pass; 0 before the first.
    float GetLastUpdateTime() const { return m_fLastUpdateTime; }
    // The update stamp at which a child was last brought up to date.
    uint32_t GetChildStamp(uint32_t uiIndex) const { return uiIndex < m_uiStampSize ? m_puiChildStamps[uiIndex] : 0; }
    // Brings a child that missed updates up to date with the last time.
    void RefreshChild(uint32_t uiIndex);

private:
    void SetChildStamp(uint32_t uiIndex, uint32_t uiStamp);
    void ClearChildStamp(uint32_t uiIndex);
    // Runs the own controllers and world data of the single-child passes and
    // remembers the time for late updates of inactive children.
    void BeginActiveUpdate(float fTime, bool bRunControllers, bool bPropertyControllers, bool bWorldData);
    void AfterDetach();

    uint16_t m_usSwitchFlags = UPDATE_ONLY_ACTIVE_MASK;
    int32_t m_iIndex = -1;
    float m_fLastUpdateTime = 0.0f;
    uint32_t m_uiUpdateStamp = 1;
    uint32_t* m_puiChildStamps = nullptr;
    uint32_t m_uiStampSize = 0;
    uint32_t m_uiStampCapacity = 0;
    bool m_bLastRunControllers = true;
};

using NiSwitchNodePtr = RefPtr<NiSwitchNode>;
