#pragma once
// The interior of the scene hierarchy: an AV object with an array of children
// (slots may be empty) and the list of dynamic effects attached to it. Runs
// the downward and upward passes of its subtree and merges the bounds.
#include <cstdint>

#include "engine/scene/NiAVObject.h"

class NiDynamicEffect;

class NiNode : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    explicit NiNode(uint32_t uiCapacity = 0);
    ~NiNode() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void UpdateControllers(float fTime) override;
    void CaptureModelBound() override;
    void PropagateTransform(const Matrix3& kRotate, const Point3& kTranslate, bool bInParentSpace) override;
    NiAVObject* GetObjectByName(const char* pcName) override;
    void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid) override;
    void UpdateDownward(float fTime, bool bRunControllers) override;
    void UpdateSelectedDownward(float fTime, bool bRunControllers) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdatePropertiesDownward(NiPropertySet* pkSet) override;
    void UpdateEffectsDownward(NiEffectSet* pkSet) override;
    void UpdateWorldBound() override;
    void OnVisible(NiCamera* pkCamera) override;
    void ReleaseRendererData(NiRenderer* pkRenderer) override;

    // A child of another node is moved here. Null and this node's own
    // ancestors (which would make a cycle) are refused.
    virtual void AttachChild(NiAVObject* pkChild, bool bFirstEmpty = false);
    virtual RefPtr<NiAVObject> DetachChild(NiAVObject* pkChild);
    virtual RefPtr<NiAVObject> DetachChildAt(uint32_t uiIndex);
    // The previous child of the slot, held; null at or beyond the used size.
    virtual RefPtr<NiAVObject> SetAt(uint32_t uiIndex, NiAVObject* pkChild);
    virtual void UpdateUpward();

    // Used size of the child array (empty slots included) and non-null count.
    uint32_t GetArrayCount() const { return m_kChildren.GetSize(); }
    uint32_t GetChildCount() const { return m_kChildren.GetEffectiveSize(); }
    uint32_t GetCapacity() const { return m_kChildren.GetAllocatedSize(); }
    NiAVObject* GetAt(uint32_t uiIndex) const { return m_kChildren.GetAt(uiIndex); }

    // The properties in force at this node: the parent's, or the defaults at a
    // root, with this node's pushed in.
    RefPtr<NiPropertySet> GetPropertySet();
    // The effects in force at this node (none at a root without effects).
    RefPtr<NiEffectSet> GetEffectSet();
    // The list holds no references; each effect lists this node as affected
    // while it is here, and a destroyed effect takes itself off.
    void AttachEffect(NiDynamicEffect* pkEffect);
    void DetachEffect(NiDynamicEffect* pkEffect);
    void DetachAllEffects();
    const PtrList<NiDynamicEffect>& GetEffectList() const { return m_kEffectList; }

    const SphereBound& GetModelBound() const { return m_kModelBound; }

protected:
    // Every node subclass's CreateClone calls this on its new node.
    void CopyMembers(NiNode* pkDest, NiCloneContext& context);
    // A non-empty bound merged into the world bound.
    void TakeInBound(const SphereBound& kBound);
    // This node or one of its ancestors.
    bool IsSelfOrAncestor(const NiAVObject* pkObject) const;
    // Converts a transform given in the parent's space into this node's.
    void ToLocalSpace(Matrix3& kRotate, Point3& kTranslate) const;

    RefArray<NiAVObject> m_kChildren;
    PtrList<NiDynamicEffect> m_kEffectList;
    SphereBound m_kModelBound;
};

using NiNodePtr = RefPtr<NiNode>;
