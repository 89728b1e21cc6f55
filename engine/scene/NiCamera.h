#pragma once
// A view of the scene: where it sits and looks (its world transform), what it
// sees (a view frustum and a viewport of the render target) and how the scene
// is culled against it. It draws a scene root and overlays through the
// renderer, projects points to the screen and turns pixels into pick rays.
//
// Camera axes are the columns of the world rotation: 0 the view direction,
// 1 up, 2 right. Camera coordinates of a world point p are x = right.(p - P),
// y = up.(p - P), z = dir.(p - P), P the camera position.
#include <cstdint>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiPlane.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiViewFrustum.h"

class NiScreenPolygon;
class NiScreenTexture;

class NiCamera : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        FRUSTUM_PLANES = 6,
        MAX_USER_PLANES = 16,
        ALL_FRUSTUM_PLANES = 0x3F,
    };
    // Frustum plane indices (and bits of the active-plane mask).
    enum : uint32_t
    {
        NEAR_PLANE = 0,
        FAR_PLANE = 1,
        LEFT_PLANE = 2,
        RIGHT_PLANE = 3,
        TOP_PLANE = 4,
        BOTTOM_PLANE = 5,
    };

    NiCamera();
    ~NiCamera() override;

    static NiObject* CreateForStream();
    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    void UpdateWorldData() override;
    void UpdateWorldBound() override;
    void ReleaseRendererData(NiRenderer* pkRenderer) override;

    // Draws the scene root, then the screen polygons and textures.
    virtual void RenderScene();

    NiRenderer* GetRenderer() const { return m_spRenderer; }
    void SetRenderer(NiRenderer* pkRenderer);
    NiAVObject* GetScene() const { return m_spScene; }
    void SetScene(NiAVObject* pkScene);
    // A child of the scene root (a node), with its properties and effects
    // brought up to date.
    void AttachToScene(NiAVObject* pkObject);

    const ViewFrustum& GetViewFrustum() const { return m_kViewFrustum; }
    friend void SetCameraFrustum(const ViewFrustum& kFrustum, NiCamera* pkCamera);
    const NiViewport& GetViewPort() const { return m_kPort; }
    void SetViewPort(const NiViewport& kPort) { m_kPort = kPort; }
    float GetLODAdjust() const { return m_fLODAdjust; }
    void SetLODAdjust(float fAdjust) { m_fLODAdjust = fAdjust; }
    uint16_t GetCameraFlags() const { return m_usCameraFlags; }
    void SetCameraFlags(uint16_t usFlags) { m_usCameraFlags = usFlags; }

    const Point3& GetWorldDirection() const { return m_kWorldDir; }
    const Point3& GetWorldUpVector() const { return m_kWorldUp; }
    const Point3& GetWorldRightVector() const { return m_kWorldRight; }
    // Rows give clip x, y, z and w of the homogeneous world point.
    const float (&GetWorldToCameraMatrix() const)[4][4] { return m_afWorldToCamera; }

    // Screen overlays, drawn in index order after the scene.
    void AddScreenPolygon(NiScreenPolygon* pkPolygon);
    uint32_t GetScreenPolygonCount() const;
    NiScreenPolygon* GetScreenPolygon(uint32_t uiIndex) const;
    void RemoveScreenPolygon(NiScreenPolygon* pkPolygon);
    void AddScreenTexture(NiScreenTexture* pkTexture);
    uint32_t GetScreenTextureCount() const;
    NiScreenTexture* GetScreenTexture(uint32_t uiIndex) const;
    void RemoveScreenTexture(NiScreenTexture* pkTexture);
    // Every polygon's data must be rebuilt by the renderer.
    void MarkScreenPolygonsChanged();

    // Planes: normals point into the visible volume.
    const Plane& GetFrustumPlane(uint32_t uiIndex) const { return m_akFrustumPlanes[uiIndex]; }
    uint32_t GetActivePlanes() const { return m_uiActivePlanes; }
    void SetActivePlanes(uint32_t uiPlanes) { m_uiActivePlanes = uiPlanes; }
    // Ignored once sixteen are set.
    void AddUserPlane(const Plane& kPlane);
    void RemoveAllUserPlanes();
    uint32_t GetUserPlaneCount() const { return m_uiUserPlaneCount; }
    const Plane& GetUserPlane(uint32_t uiIndex) const { return m_akUserPlanes[uiIndex]; }
    uint32_t GetActiveUserPlanes() const { return m_uiActiveUserPlanes; }
    bool GetUserPlanesEnabled() const { return m_bUserPlanesEnabled; }
    void SetUserPlanesEnabled(bool bEnabled) { m_bUserPlanesEnabled = bEnabled; }

    void UpdateFrustumPlanes();
    void UpdateWorldToCameraMatrix();

    // Projects to viewport fractions. False, outputs untouched, behind the
    // camera; false with the outputs in normalised form (or mapped, with
    // bMapOutside) outside the frustum.
    bool WorldToScreen(const Point3& kPoint, float& fX, float& fY, bool bMapOutside = false) const;
    // Pixel (origin top left) -> world ray; false without a renderer, on an
    // empty target or outside the viewport.
    bool ScreenPointToRay(uint32_t uiX, uint32_t uiY, Point3& kOrigin, Point3& kDirection) const;
    bool ViewportToFrustum(float fViewX, float fViewY, float& fFrustumX, float& fFrustumY) const;
    bool FrustumPointToRay(float fFrustumX, float fFrustumY, Point3& kOrigin, Point3& kDirection) const;
    // Turns the camera to look at the target; false, nothing changed, for a
    // target at the camera or an up vector along the view.
    bool LookAt(const Point3& kTarget, const Point3& kUp);

    void ClearViewport(uint32_t uiFlags);
    void DisplayFrame();

    // The cull test of the visibility pass: true when a plane rejects the
    // bound; planes that hold it wholly are switched off for the subtree.
    bool IsCulledByPlanes(const NiAVObject* pkObject);
    // Culls the object against the active planes and runs its OnVisible;
    // the plane masks are as before afterwards.
    void ProcessVisible(NiAVObject* pkObject);
    // Whether the object would pass the cull test; masks unchanged.
    bool IsVisible(const NiAVObject* pkObject);

protected:
    // Every subclass's CreateClone calls this on its new camera.
    void CopyMembers(NiCamera* pkDest, NiCloneContext& context);
    void DrawScreenPolygons();
    void DrawScreenTextures();

    uint16_t m_usCameraFlags = 0;
    float m_afWorldToCamera[4][4] = {};
    Point3 m_kWorldDir;
    Point3 m_kWorldUp;
    Point3 m_kWorldRight;
    ViewFrustum m_kViewFrustum;
    NiViewport m_kPort;
    RefPtr<NiAVObject> m_spScene;
    RefArray<NiScreenPolygon> m_kScreenPolygons;
    RefArray<NiScreenTexture> m_kScreenTextures;
    RefPtr<NiRenderer> m_spRenderer;
    bool m_bUserPlanesEnabled = true;
    Plane m_akFrustumPlanes[FRUSTUM_PLANES];
    uint32_t m_uiActivePlanes = ALL_FRUSTUM_PLANES;
    Plane m_akUserPlanes[MAX_USER_PLANES];
    uint32_t m_uiActiveUserPlanes = 0;
    uint32_t m_uiUserPlaneCount = 0;
    float m_fLODAdjust = 1.0f;
};

using NiCameraPtr = RefPtr<NiCamera>;

// Gives the camera the frustum with near raised to at least far / 10000 and
// then to at least 0.1. Planes and matrix follow at the next world update.
void SetCameraFrustum(const ViewFrustum& kFrustum, NiCamera* pkCamera);
