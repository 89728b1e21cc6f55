#pragma once
// Every object placed in the scene hierarchy: a local transform relative to
// its parent, the world transform and world bound computed from it, render
// properties, an optional collision object, and the update passes that run
// controllers and carry transforms, bounds, properties and effects down.
#include <cstdint>

#include "engine/scene/NiBound.h"
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiTransform.h"

class NiCamera;
class NiCollisionObject;
class NiEffectSet;
class NiNode;
class NiProperty;
class NiPropertySet;
class NiRenderer;

class NiAVObject : public NiObjectNET
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        APP_CULLED_MASK = 0x0001,
        SELECTIVE_UPDATE_MASK = 0x0002,
        SELECTIVE_XFORMS_MASK = 0x0004,
        SELECTIVE_PROP_CONTROLLER_MASK = 0x0008,
        SELECTIVE_RIGID_MASK = 0x0010,
    };

    NiAVObject();
    ~NiAVObject() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    virtual void UpdateControllers(float fTime);
    virtual void CaptureModelBound();
    // Moves a transform into the vertex data below (geometry) or hands it to
    // the children (nodes); with bInParentSpace the transform is given in the
    // parent's space.
    virtual void PropagateTransform(const Matrix3& kRotate, const Point3& kTranslate, bool bInParentSpace);
    // Exact, case-sensitive; null for a null text.
    virtual NiAVObject* GetObjectByName(const char* pcName);
    virtual void SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid);
    virtual void UpdateDownward(float fTime, bool bRunControllers);
    virtual void UpdateSelectedDownward(float fTime, bool bRunControllers);
    virtual void UpdateRigidDownward(float fTime, bool bRunControllers);
    virtual void UpdatePropertiesDownward(NiPropertySet* pkSet);
    virtual void UpdateEffectsDownward(NiEffectSet* pkSet);
    virtual void UpdateWorldData();
    virtual void UpdateWorldBound();
    virtual void OnVisible(NiCamera* pkCamera);
    // What the renderer holds for the object (its material) is given back by
    // the renderer's classes, which override this.
    virtual void ReleaseRendererData(NiRenderer* pkRenderer);

    // The downward pass, then the parent's upward bound pass.
    void Update(float fTime, bool bRunControllers = true);
    void UpdateSelected(float fTime, bool bRunControllers = true);
    // The selective dispatch without the upward step.
    void UpdateSelectedChild(float fTime, bool bRunControllers);
    void UpdateProperties();
    void UpdateEffects();
    void RunControllers(float fTime, bool bPropertyControllers);

    // The visibility step a camera runs for one object: nothing for an
    // app-culled object, else its OnVisible. A camera with culling planes
    // installs its own test here.
    static void ProcessVisible(NiCamera* pkCamera, NiAVObject* pkObject);
    static void (*ms_pfnProcessVisible)(NiCamera* pkCamera, NiAVObject* pkObject);

    // Properties, newest first.
    void AttachProperty(NiProperty* pkProperty);
    NiProperty* GetPropertyByType(int32_t iType) const;
    RefPtr<NiProperty> RemovePropertyByType(int32_t iType);
    void DetachAllProperties();
    const RefList<NiProperty>& GetPropertyList() const { return m_kProperties; }

    NiCollisionObject* GetCollisionObject() const { return m_spCollisionObject; }
    // Binds the pair both ways.
    void SetCollisionObject(NiCollisionObject* pkObject);

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    bool GetAppCulled() const { return (m_usFlags & APP_CULLED_MASK) != 0; }
    void SetAppCulled(bool bCulled) { SetBit(APP_CULLED_MASK, bCulled); }
    bool GetSelectiveUpdate() const { return (m_usFlags & SELECTIVE_UPDATE_MASK) != 0; }
    bool GetSelectiveUpdateTransforms() const { return (m_usFlags & SELECTIVE_XFORMS_MASK) != 0; }
    bool GetSelectiveUpdatePropertyControllers() const { return (m_usFlags & SELECTIVE_PROP_CONTROLLER_MASK) != 0; }
    bool GetSelectiveUpdateRigid() const { return (m_usFlags & SELECTIVE_RIGID_MASK) != 0; }
    void SetSelectiveUpdate(bool b) { SetBit(SELECTIVE_UPDATE_MASK, b); }
    void SetSelectiveUpdateTransforms(bool b) { SetBit(SELECTIVE_XFORMS_MASK, b); }
    void SetSelectiveUpdatePropertyControllers(bool b) { SetBit(SELECTIVE_PROP_CONTROLLER_MASK, b); }
    void SetSelectiveUpdateRigid(bool b) { SetBit(SELECTIVE_RIGID_MASK, b); }
    // Sets the selective-update flag here and on every parent: an update
    // from any of them reaches this object.
    void SetSelectiveUpdateUpward();

    NiNode* GetParent() const { return m_pkParent; }

    // The setters write the local transform; world data change on the next
    // update.
    const Transform& GetLocalTransform() const { return m_kLocal; }
    void SetLocalTransform(const Transform& kLocal) { m_kLocal = kLocal; }
    const Matrix3& GetRotate() const { return m_kLocal.m_Rotate; }
    void SetRotate(const Matrix3& kRotate) { m_kLocal.m_Rotate = kRotate; }
    const Point3& GetTranslate() const { return m_kLocal.m_Translate; }
    void SetTranslate(const Point3& kTranslate) { m_kLocal.m_Translate = kTranslate; }
    float GetScale() const { return m_kLocal.m_fScale; }
    void SetScale(float fScale) { m_kLocal.m_fScale = fScale; }

    const Transform& GetWorldTransform() const { return m_kWorld; }
    const Matrix3& GetWorldRotate() const { return m_kWorld.m_Rotate; }
    const Point3& GetWorldTranslate() const { return m_kWorld.m_Translate; }
    float GetWorldScale() const { return m_kWorld.m_fScale; }
    // For objects that follow another node's place (audio sources).
    void SetWorldTranslate(const Point3& kTranslate) { m_kWorld.m_Translate = kTranslate; }
    const SphereBound& GetWorldBound() const { return m_kWorldBound; }
    void SetWorldBound(const SphereBound& kBound) { m_kWorldBound = kBound; }

protected:
    // Every subclass's CreateClone calls this on its new object.
    void CopyMembers(NiAVObject* pkDest, NiCloneContext& context);
    void SetBit(uint16_t usMask, bool bSet) { m_usFlags = (uint16_t)(bSet ? (m_usFlags | usMask) : (m_usFlags & ~usMask)); }
    bool HasPropertyControllers() const;
    bool HasTransformController() const;

    friend class NiNode;
    // Files before 5.0.0.19: the collision object made from the old fields,
    // which reads the old bounding volume itself.
    void ConvertOldCollision(NiSceneStream& stream, uint16_t usMode, bool bHasVolume, bool bMoving);
    void SetParent(NiNode* pkParent) { m_pkParent = pkParent; }

    uint16_t m_usFlags = SELECTIVE_RIGID_MASK;
    NiNode* m_pkParent = nullptr;   // not held
    SphereBound m_kWorldBound;
    Transform m_kLocal;
    Transform m_kWorld;
    RefList<NiProperty> m_kProperties;
    RefPtr<NiCollisionObject> m_spCollisionObject;
};

using NiAVObjectPtr = RefPtr<NiAVObject>;
