#pragma once
// A node with two children split by a plane: child 0 on the positive side,
// child 1 on the negative side. It hands them to the camera back to front.
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPlane.h"

class NiBSPNode : public NiNode
{
    NI_DECLARE_CLASS()
public:
    NiBSPNode();
    ~NiBSPNode() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void PropagateTransform(const Matrix3& kRotate, const Point3& kTranslate, bool bInParentSpace) override;
    void UpdateWorldData() override;
    void OnVisible(NiCamera* pkCamera) override;

    const Plane& GetModelPlane() const { return m_kModelPlane; }
    void SetModelPlane(const Plane& kPlane) { m_kModelPlane = kPlane; }
    const Plane& GetWorldPlane() const { return m_kWorldPlane; }

    // The camera's world position and world view direction; set by the
    // camera classes. Without it the children are handed over in index order.
    static void (*ms_pfnCameraView)(const NiCamera* pkCamera, Point3& kLocation, Point3& kDirection);

private:
    Plane m_kModelPlane{Point3(0.0f, 0.0f, 0.0f), 0.0f};
    Plane m_kWorldPlane{Point3(0.0f, 0.0f, 0.0f), 0.0f};
};

using NiBSPNodePtr = RefPtr<NiBSPNode>;
