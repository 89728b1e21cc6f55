/*
 * Projects, culls and draws a scene from one viewpoint. UpdateWorldData derives the view axes, the
 * frustum planes and the world-to-clip matrix from the world transform; culling uses the planes,
 * projection the matrix, and ray building the axes. RenderScene opens a frame, sends the scene
 * through ProcessVisible, lets the renderer's sorter finish and then draws the screen overlays.
 * The masks of active planes are shared state during that walk: they shrink on the way down the
 * tree and are restored on the way back.
 */
#include "engine/scene/NiCamera.h"

#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiScreenTexture.h"
#include "library/foundation/CQString.h"

NI_IMPLEMENT_CLASS(NiCamera, NiAVObject)

namespace
{
constexpr uint32_t SCREEN_ARRAY_SIZE = 5;
// Points with a clip w at or below this lie behind the camera.
constexpr float MIN_CLIP_W = 0.00001f;

// Takes its argument by value, so the caller's vector is left unchanged.
Point3 Unit(Point3 kVector)
{
    kVector.Unitize();
    return kVector;
}

// The visibility step of every scene object: with a camera, its plane test.
void CameraProcessVisible(NiCamera* pkCamera, NiAVObject* pkObject)
{
    // Without a camera there are no planes to test, and only the object's own cull flag can stop
    // the visit.
    if (pkCamera)
        pkCamera->ProcessVisible(pkObject);
    else if (!pkObject->GetAppCulled())
        pkObject->OnVisible(nullptr);
}

// The comma expression installs the hook during static initialisation and yields true for the
// constant. Scene code thereby reaches the camera's culling through a function pointer; the
// constructor mentions the constant to keep it in use.
const bool s_bVisibilityInstalled = (NiAVObject::ms_pfnProcessVisible = CameraProcessVisible, true);
} // namespace

NiCamera::NiCamera()
    : m_kScreenPolygons(SCREEN_ARRAY_SIZE, SCREEN_ARRAY_SIZE), m_kScreenTextures(SCREEN_ARRAY_SIZE, SCREEN_ARRAY_SIZE)
{
    (void)s_bVisibilityInstalled;
    // Gives the axes, planes and matrix defined values before the first scene update.
    NiCamera::UpdateWorldData();
    m_kWorldBound.m_kCenter = m_kWorld.m_Translate;
}

NiCamera::~NiCamera()
{
    m_kScreenPolygons.RemoveAll();
    m_kScreenTextures.RemoveAll();
    m_spRenderer = nullptr;
    m_spScene = nullptr;
}

void NiCamera::SetRenderer(NiRenderer* pkRenderer)
{
    m_spRenderer = pkRenderer;
}

void NiCamera::SetScene(NiAVObject* pkScene)
{
    m_spScene = pkScene;
}

void NiCamera::AttachToScene(NiAVObject* pkObject)
{
    // Does nothing unless the scene is a node that can take children.
    NiNode* pkRoot = DynamicCast<NiNode>(m_spScene.Get());
    if (!pkRoot || !pkObject)
        return;
    pkRoot->AttachChild(pkObject);
    // Follows the attach, because inherited properties and effects depend on the new parent.
    pkObject->UpdateProperties();
    pkObject->UpdateEffects();
}

// Stores a frustum with its near distance raised where needed: to at least a ten-thousandth of the
// far distance, then to at least 0.1. A far distance of 5000 lifts a near of 0.2 to 0.5; a far
// distance of 500 allows 0.05, which the second limit lifts to 0.1. The planes and the matrix
// follow only at the next UpdateWorldData.
void SetCameraFrustum(const ViewFrustum& kFrustum, NiCamera* pkCamera)
{
    if (!pkCamera)
        return;
    ViewFrustum& kOwn = pkCamera->m_kViewFrustum;
    kOwn = kFrustum;
    const float fMinNear = kFrustum.m_fFar / 10000.0f;
    if (kOwn.m_fNear < fMinNear)
        kOwn.m_fNear = fMinNear;
    if (kOwn.m_fNear < 0.1f)
        kOwn.m_fNear = 0.1f;
    pkCamera->MarkScreenPolygonsChanged();
}

// ---------------------------------------------------------------------------
void NiCamera::AddScreenPolygon(NiScreenPolygon* pkPolygon)
{
    m_kScreenPolygons.Add(pkPolygon);
}

uint32_t NiCamera::GetScreenPolygonCount() const
{
    // This is the number of slots; an entry may be null, which is why the loops over this array
    // test each one.
    return m_kScreenPolygons.GetSize();
}

NiScreenPolygon* NiCamera::GetScreenPolygon(uint32_t uiIndex) const
{
    return m_kScreenPolygons.GetAt(uiIndex);
}

void NiCamera::RemoveScreenPolygon(NiScreenPolygon* pkPolygon)
{
    m_kScreenPolygons.Remove(pkPolygon);
}

void NiCamera::AddScreenTexture(NiScreenTexture* pkTexture)
{
    m_kScreenTextures.Add(pkTexture);
}

uint32_t NiCamera::GetScreenTextureCount() const
{
    return m_kScreenTextures.GetSize();
}

NiScreenTexture* NiCamera::GetScreenTexture(uint32_t uiIndex) const
{
    return m_kScreenTextures.GetAt(uiIndex);
}

void NiCamera::RemoveScreenTexture(NiScreenTexture* pkTexture)
{
    m_kScreenTextures.Remove(pkTexture);
}

void NiCamera::MarkScreenPolygonsChanged()
{
    for (uint32_t i = 0; i < m_kScreenPolygons.GetSize(); i++)
    {
        // The bits are added to the present flags, so the polygon's other flags survive.
        if (NiScreenPolygon* pkPolygon = m_kScreenPolygons.GetAt(i))
            pkPolygon->SetPolygonFlags(pkPolygon->GetPolygonFlags() | NiScreenPolygon::CHANGED_MASK);
    }
}

void NiCamera::AddUserPlane(const Plane& kPlane)
{
    // Planes beyond the capacity are dropped without notice.
    if (m_uiUserPlaneCount >= MAX_USER_PLANES)
        return;
    m_akUserPlanes[m_uiUserPlaneCount] = kPlane;
    // Bit i of the mask belongs to plane i, the pairing that IsCulledByPlanes relies on. The
    // planes count only while m_bUserPlanesEnabled is set.
    m_uiActiveUserPlanes |= 1u << m_uiUserPlaneCount;
    m_uiUserPlaneCount++;
}

void NiCamera::RemoveAllUserPlanes()
{
    // The count and the mask are cleared together; the old planes stay in the array but are no
    // longer read.
    m_uiUserPlaneCount = 0;
    m_uiActiveUserPlanes = 0;
}

// ---------------------------------------------------------------------------
void NiCamera::UpdateWorldData()
{
    // The order matters: the base step yields m_kWorld, the axes are its columns, and the planes
    // and the matrix are built from those axes. Column 0 is the view direction, 1 is up and 2 is
    // right, the same order in which LookAt writes them.
    NiAVObject::UpdateWorldData();
    m_kWorldDir = m_kWorld.m_Rotate.GetColumn(0);
    m_kWorldUp = m_kWorld.m_Rotate.GetColumn(1);
    m_kWorldRight = m_kWorld.m_Rotate.GetColumn(2);
    UpdateFrustumPlanes();
    UpdateWorldToCameraMatrix();
}

void NiCamera::UpdateWorldBound()
{
    // Only the centre follows the camera; the radius is left alone.
    m_kWorldBound.m_kCenter = m_kWorld.m_Translate;
}

// Builds the six planes with normals that point into the view volume, so a negative distance in
// IsCulledByPlanes means outside. The axes must be up to date.
void NiCamera::UpdateFrustumPlanes()
{
    const Point3& P = m_kWorld.m_Translate;
    const Point3& D = m_kWorldDir;
    const Point3& U = m_kWorldUp;
    const Point3& R = m_kWorldRight;
    const ViewFrustum& F = m_kViewFrustum;

    // Near and far face each other along the view direction, each through the point at its
    // distance in front of the camera.
    m_akFrustumPlanes[NEAR_PLANE] = Plane(D, D.Dot(P + D * F.m_fNear));
    m_akFrustumPlanes[FAR_PLANE] = Plane(-D, (-D).Dot(P + D * F.m_fFar));
    if (!F.m_bOrtho)
    {
        // The four side planes pass through the camera position.
        const Point3 akNormals[4] = {Unit((D + R * F.m_fLeft).Cross(U)), Unit(U.Cross(D + R * F.m_fRight)),
                                     Unit((D + U * F.m_fTop).Cross(R)), Unit(R.Cross(D + U * F.m_fBottom))};
        // The array holds left, right, top and bottom, so those plane indices must follow one
        // another in that order. For D = (1, 0, 0), U = (0, 1, 0), R = (0, 0, 1) and a left extent
        // of -1, the left normal is (1, 0, 1) made unit length: at right angles to the edge (1, 0,
        // -1) and positive for points ahead.
        for (uint32_t i = 0; i < 4; i++)
            m_akFrustumPlanes[LEFT_PLANE + i] = Plane(akNormals[i], akNormals[i].Dot(P));
    }
    else
    {
        // In a parallel view the side planes do not meet at the camera. Their normals run along
        // the right and up axes, and each plane is placed at its extent from the camera position.
        const Point3 kLeft = Unit(D.Cross(U));
        const Point3 kRight = Unit(U.Cross(D));
        const Point3 kTop = Unit(D.Cross(R));
        const Point3 kBottom = Unit(R.Cross(D));
        m_akFrustumPlanes[LEFT_PLANE] = Plane(kLeft, kLeft.Dot(P + R * F.m_fLeft));
        m_akFrustumPlanes[RIGHT_PLANE] = Plane(kRight, kRight.Dot(P + R * F.m_fRight));
        m_akFrustumPlanes[TOP_PLANE] = Plane(kTop, kTop.Dot(P + U * F.m_fTop));
        m_akFrustumPlanes[BOTTOM_PLANE] = Plane(kBottom, kBottom.Dot(P + U * F.m_fBottom));
    }
}

// Builds the matrix whose rows, multiplied with a world point, give clip x, y, z and w. Left and
// right, top and bottom, and near and far must differ, since their differences are divisors.
void NiCamera::UpdateWorldToCameraMatrix()
{
    const Point3& P = m_kWorld.m_Translate;
    const Point3& D = m_kWorldDir;
    const Point3& U = m_kWorldUp;
    const Point3& R = m_kWorldRight;
    const float l = m_kViewFrustum.m_fLeft;
    const float r = m_kViewFrustum.m_fRight;
    const float t = m_kViewFrustum.m_fTop;
    const float b = m_kViewFrustum.m_fBottom;
    const float n = m_kViewFrustum.m_fNear;
    const float f = m_kViewFrustum.m_fFar;
    // The camera's own position along the view direction; subtracting it from a point's gives the
    // view depth z.
    const float fDP = D.Dot(P);
    auto SetRow = [this](int iRow, const Point3& kAxis, float fW) {
        m_afWorldToCamera[iRow][0] = kAxis.x;
        m_afWorldToCamera[iRow][1] = kAxis.y;
        m_afWorldToCamera[iRow][2] = kAxis.z;
        m_afWorldToCamera[iRow][3] = fW;
    };
    // Perspective extents are slopes, measured at distance 1, while orthographic ones are world
    // units. With extents of -1 and 1, a point 4 to the right at depth 4 gets clip x 4 and w 4,
    // which is the right edge at 1.
    if (!m_kViewFrustum.m_bOrtho)
    {
        // clip x = (2x - (r + l) z) / (r - l), clip y likewise, clip z =
        // f (z - n) / (f - n), clip w = z.
        const float fInvW = 1.0f / (r - l);
        const float fInvH = 1.0f / (t - b);
        // Depth runs from 0 at the near plane to 1 at the far plane after the division by w. With
        // near 1 and far 5, a depth of 5 gives clip z 5 * 4 / 4 = 5 and w 5.
        const float fDepth = f / (f - n);
        SetRow(0, (R * 2.0f - D * (r + l)) * fInvW, -(2.0f * R.Dot(P) - (r + l) * fDP) * fInvW);
        SetRow(1, (U * 2.0f - D * (t + b)) * fInvH, -(2.0f * U.Dot(P) - (t + b) * fDP) * fInvH);
        SetRow(2, D * fDepth, -f * (n + fDP) / (f - n));
        SetRow(3, D, -fDP);
    }
    else
    {
        // clip x = (2x - (r + l)) / (r - l), clip y likewise, clip z =
        // (z - n) / (f - n), clip w = 1.
        const float fInvW = 1.0f / (r - l);
        const float fInvH = 1.0f / (t - b);
        const float fInvD = 1.0f / (f - n);
        SetRow(0, R * (2.0f * fInvW), (-2.0f * R.Dot(P) - (r + l)) * fInvW);
        SetRow(1, U * (2.0f * fInvH), (-2.0f * U.Dot(P) - (t + b)) * fInvH);
        SetRow(2, D * fInvD, (-fDP - n) * fInvD);
        // A constant w of 1 means no perspective division, and the behind-the-camera test in
        // WorldToScreen passes for ordinary points.
        SetRow(3, Point3(0, 0, 0), 1.0f);
    }
}

// ---------------------------------------------------------------------------
bool NiCamera::WorldToScreen(const Point3& kPoint, float& fX, float& fY, bool bMapOutside) const
{
    auto Row = [&](int i) {
        const float* a = m_afWorldToCamera[i];
        return a[0] * kPoint.x + a[1] * kPoint.y + a[2] * kPoint.z + a[3];
    };
    const float fW = Row(3);
    // Written as a negated comparison so that NaN is refused too. The outputs are left untouched
    // in this case.
    if (!(fW > MIN_CLIP_W))
        return false;
    const float fNX = Row(0) / fW;
    const float fNY = Row(1) / fW;
    // A point outside the view that is not to be mapped leaves with these values, in the range of
    // the clip square and not of the viewport.
    fX = fNX;
    fY = fNY;
    const bool bInside = fNX >= -1.0f && fNX <= 1.0f && fNY >= -1.0f && fNY <= 1.0f;
    if (bInside || bMapOutside)
    {
        // Maps -1 to 1 onto the port: with a port from 0 to 0.5 across, x = 0 lands at 0.25. The
        // return value still tells whether the point was inside, even when an outside point is
        // mapped.
        fX = fNX * (m_kPort.m_fRight - m_kPort.m_fLeft) * 0.5f + (m_kPort.m_fRight + m_kPort.m_fLeft) * 0.5f;
        fY = (m_kPort.m_fBottom + m_kPort.m_fTop) * 0.5f + fNY * (m_kPort.m_fTop - m_kPort.m_fBottom) * 0.5f;
    }
    return bInside;
}

bool NiCamera::ViewportToFrustum(float fViewX, float fViewY, float& fFrustumX, float& fFrustumY) const
{
    const ViewFrustum& F = m_kViewFrustum;
    // A linear map from port to frustum extents: with a port from 0 to 1 and extents from -0.5 to
    // 0.5, 0.75 becomes 0.25. The results are written for points outside the port as well; the
    // return value tells them apart, with the edges counted as inside.
    fFrustumX = F.m_fLeft + (fViewX - m_kPort.m_fLeft) / (m_kPort.m_fRight - m_kPort.m_fLeft) * (F.m_fRight - F.m_fLeft);
    fFrustumY = F.m_fBottom + (fViewY - m_kPort.m_fBottom) / (m_kPort.m_fTop - m_kPort.m_fBottom) * (F.m_fTop - F.m_fBottom);
    return m_kPort.m_fLeft <= fViewX && fViewX <= m_kPort.m_fRight && m_kPort.m_fBottom <= fViewY &&
           fViewY <= m_kPort.m_fTop;
}

bool NiCamera::FrustumPointToRay(float fFrustumX, float fFrustumY, Point3& kOrigin, Point3& kDirection) const
{
    const Point3& P = m_kWorld.m_Translate;
    // An orthographic view has parallel rays, so the point shifts the origin. In a perspective
    // view the rays start at the camera and the point tilts the direction, because the extents are
    // slopes at distance 1.
    if (m_kViewFrustum.m_bOrtho)
    {
        kDirection = Unit(m_kWorldDir);
        kOrigin = P + m_kWorldRight * fFrustumX + m_kWorldUp * fFrustumY;
    }
    else
    {
        kOrigin = P;
        kDirection = Unit(m_kWorldDir + m_kWorldRight * fFrustumX + m_kWorldUp * fFrustumY);
    }
    return true;
}

// Chains the conversions from pixel to viewport, to frustum and to ray. It fails without a
// renderer, for a pixel the renderer cannot convert and for one outside this camera's port; the
// outputs are then unchanged.
bool NiCamera::ScreenPointToRay(uint32_t uiX, uint32_t uiY, Point3& kOrigin, Point3& kDirection) const
{
    if (!m_spRenderer)
        return false;
    float fViewX = 0.0f;
    float fViewY = 0.0f;
    if (!m_spRenderer->PixelToViewport(uiX, uiY, fViewX, fViewY))
        return false;
    float fFrustumX = 0.0f;
    float fFrustumY = 0.0f;
    if (!ViewportToFrustum(fViewX, fViewY, fFrustumX, fFrustumY))
        return false;
    return FrustumPointToRay(fFrustumX, fFrustumY, kOrigin, kDirection);
}

// Turns the camera toward a target while keeping its position. It returns false and changes
// nothing when the target is at the camera or kUp gives no usable right axis, as when it runs
// along the view line.
bool NiCamera::LookAt(const Point3& kTarget, const Point3& kUp)
{
    Point3 kBack = m_kWorld.m_Translate - kTarget;
    if (kBack.Dot(kBack) < 1e-10f)
        return false;
    kBack.Unitize();
    const Point3 kRight = Point3::UnitCross(kUp, kBack);
    // A proper unit vector has a squared length of 1, so 0.5 separates it clearly from a
    // degenerate result near 0.
    if (kRight.Dot(kRight) < 0.5f)
        return false;
    const Point3 kNewUp = Unit(kBack.Cross(kRight));
    if (kNewUp.Dot(kNewUp) < 0.5f)
        return false;
    Matrix3 kRotate;
    // The columns are direction, up and right, as UpdateWorldData reads them back.
    kRotate.SetColumns(-kBack, kNewUp, kRight);
    // The wanted rotation is a world rotation. Multiplying by the transpose of the parent's
    // removes the parent's part, so composing parent and local gives kRotate again. The parent's
    // world transform must therefore be current.
    if (m_pkParent)
        m_kLocal.m_Rotate = Matrix3::TransposeTimes(m_pkParent->GetWorldRotate(), kRotate);
    else
        m_kLocal.m_Rotate = kRotate;
    // Refreshes the axes, planes and matrix at once, so the camera can be used without waiting for
    // a scene update.
    UpdateWorldData();
    UpdateWorldBound();
    return true;
}

// ---------------------------------------------------------------------------
bool NiCamera::IsCulledByPlanes(const NiAVObject* pkObject)
{
    const SphereBound& kBound = pkObject->GetWorldBound();
    const float fRadius = kBound.m_fRadius;
    // Returns true when the plane rejects the bound; clears the plane's bit
    // when the bound lies wholly on its inner side.
    auto TestPlane = [&](const Plane& kPlane, uint32_t uiBit, uint32_t& uiMask) {
        const float fDistance = kPlane.Distance(kBound.m_kCenter);
        // Touching a plane from outside counts as outside. With radius 2, a distance of -2 or less
        // rejects the object, 2 or more clears the plane's bit, and values between keep the plane
        // active for the children.
        if (fDistance <= -fRadius)
            return true;
        if (fDistance >= fRadius)
            uiMask &= ~uiBit;
        return false;
    };
    for (uint32_t i = 0; i < FRUSTUM_PLANES; i++)
    {
        const uint32_t uiBit = 1u << i;
        // The member mask itself is changed here, even when a later plane rejects the object, so
        // callers must save both masks first and restore them afterwards.
        if ((m_uiActivePlanes & uiBit) && TestPlane(m_akFrustumPlanes[i], uiBit, m_uiActivePlanes))
            return true;
    }
    if (m_bUserPlanesEnabled)
    {
        for (uint32_t j = 0; j < m_uiUserPlaneCount; j++)
        {
            const uint32_t uiBit = 1u << j;
            if ((m_uiActiveUserPlanes & uiBit) && TestPlane(m_akUserPlanes[j], uiBit, m_uiActiveUserPlanes))
                return true;
        }
    }
    return false;
}

void NiCamera::ProcessVisible(NiAVObject* pkObject)
{
    if (!pkObject || pkObject->GetAppCulled())
        return;
    // No plane is left to test, which means that an enclosing bound was wholly inside; the object
    // is visited without a test.
    if (m_uiActivePlanes == 0 && (m_uiActiveUserPlanes == 0 || !m_bUserPlanesEnabled))
    {
        pkObject->OnVisible(this);
        return;
    }
    // Planes a bound lies inside are switched off for its subtree only.
    const uint32_t uiSavedPlanes = m_uiActivePlanes;
    const uint32_t uiSavedUserPlanes = m_uiActiveUserPlanes;
    // OnVisible leads down to the children, which are tested against the reduced masks. The masks
    // are put back afterwards, so the object's siblings start from the same planes as it did.
    if (!IsCulledByPlanes(pkObject))
        pkObject->OnVisible(this);
    m_uiActivePlanes = uiSavedPlanes;
    m_uiActiveUserPlanes = uiSavedUserPlanes;
}

bool NiCamera::IsVisible(const NiAVObject* pkObject)
{
    if (!pkObject || pkObject->GetAppCulled())
        return false;
    // The answer depends on the current masks: during a walk, planes already passed by an
    // enclosing bound are not tested again.
    if (m_uiActivePlanes == 0 && (m_uiActiveUserPlanes == 0 || !m_bUserPlanesEnabled))
        return true;
    const uint32_t uiSavedPlanes = m_uiActivePlanes;
    const uint32_t uiSavedUserPlanes = m_uiActiveUserPlanes;
    // Runs the same test as ProcessVisible without visiting the object; restoring the masks keeps
    // the query free of side effects.
    const bool bCulled = IsCulledByPlanes(pkObject);
    m_uiActivePlanes = uiSavedPlanes;
    m_uiActiveUserPlanes = uiSavedUserPlanes;
    return !bCulled;
}

// ---------------------------------------------------------------------------
void NiCamera::RenderScene()
{
    // Without a renderer nothing is drawn, overlays included.
    NiRenderer* pkRenderer = m_spRenderer;
    if (!pkRenderer)
        return;
    pkRenderer->SetCameraData(m_kWorld.m_Translate, m_kWorldDir, m_kWorldUp, m_kWorldRight, m_kViewFrustum, m_kPort);
    pkRenderer->BeginFrame();
    // A radius of 0 marks an empty scene. The frame is still opened and closed around it, and the
    // overlays are drawn.
    if (m_spScene && m_spScene->GetWorldBound().m_fRadius != 0.0f)
    {
        // The smart pointer keeps the sorter alive while the renderer has none set, so that it can
        // be put back below.
        NiAccumulatorPtr spSorter = pkRenderer->GetSorter();
        // A sorter busy with another camera is bypassed: geometry draws at once.
        if (spSorter && !spSorter->StartAccumulating(this))
            pkRenderer->SetSorter(nullptr);
        ProcessVisible(m_spScene);
        // The renderer is asked again instead of using spSorter: after a bypass it has none, and
        // the other camera's accumulation must not be finished here.
        if (NiAccumulator* pkSorter = pkRenderer->GetSorter())
            pkSorter->FinishAccumulating();
        pkRenderer->SetSorter(spSorter);
    }
    // The overlays come after the sorter has drawn its geometry, so they are laid over the scene.
    DrawScreenPolygons();
    DrawScreenTextures();
    pkRenderer->EndFrame();
}

void NiCamera::DrawScreenPolygons()
{
    // Uses the renderer without a test, since RenderScene has already returned when there is none.
    for (uint32_t i = 0; i < m_kScreenPolygons.GetSize(); i++)
    {
        if (NiScreenPolygon* pkPolygon = m_kScreenPolygons.GetAt(i))
        {
            m_spRenderer->SetCurrentProperties(pkPolygon->GetPropertySet());
            // Clears the effects so that those set for scene geometry do not carry over to the
            // overlay.
            m_spRenderer->SetCurrentEffects(nullptr);
            m_spRenderer->DrawScreenPolygon(pkPolygon);
        }
    }
}

void NiCamera::DrawScreenTextures()
{
    for (uint32_t i = 0; i < m_kScreenTextures.GetSize(); i++)
    {
        if (NiScreenTexture* pkTexture = m_kScreenTextures.GetAt(i))
            m_spRenderer->DrawScreenTexture(pkTexture);
    }
}

void NiCamera::ClearViewport(uint32_t uiFlags)
{
    if (m_spRenderer)
        m_spRenderer->ClearBuffer(&m_kPort, uiFlags);
}

void NiCamera::DisplayFrame()
{
    if (m_spRenderer)
        m_spRenderer->DisplayFrame();
}

void NiCamera::ReleaseRendererData(NiRenderer* pkRenderer)
{
    NiAVObject::ReleaseRendererData(pkRenderer);
    // With a null renderer only the base class's step runs.
    if (!pkRenderer)
        return;
    if (NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(GetPropertyByType(NiProperty::MATERIAL)))
        pkRenderer->ReleaseMaterial(pkMaterial);
    for (uint32_t i = 0; i < m_kScreenPolygons.GetSize(); i++)
    {
        if (NiScreenPolygon* pkPolygon = m_kScreenPolygons.GetAt(i))
            pkRenderer->ReleaseScreenPolygonData(pkPolygon);
    }
    for (uint32_t i = 0; i < m_kScreenTextures.GetSize(); i++)
    {
        if (NiScreenTexture* pkTexture = m_kScreenTextures.GetAt(i))
            pkRenderer->ReleaseScreenTextureData(pkTexture);
    }
}

// ---------------------------------------------------------------------------
NiObject* NiCamera::CreateForStream()
{
    return new NiCamera;
}

void NiCamera::CopyMembers(NiCamera* pkDest, NiCloneContext& context)
{
    NiAVObject::CopyMembers(pkDest, context);
    // The derived data is copied along with its sources, so the clone can project and cull like
    // the original before its first UpdateWorldData.
    pkDest->m_usCameraFlags = m_usCameraFlags;
    for (int i = 0; i < 4; i++)
    {
        for (int j = 0; j < 4; j++)
            pkDest->m_afWorldToCamera[i][j] = m_afWorldToCamera[i][j];
    }
    pkDest->m_kWorld.m_Translate = m_kWorld.m_Translate;
    pkDest->m_kWorldDir = m_kWorldDir;
    pkDest->m_kWorldUp = m_kWorldUp;
    pkDest->m_kWorldRight = m_kWorldRight;
    pkDest->m_kViewFrustum = m_kViewFrustum;
    pkDest->m_kPort = m_kPort;
    pkDest->m_fLODAdjust = m_fLODAdjust;
    for (uint32_t i = 0; i < FRUSTUM_PLANES; i++)
        pkDest->m_akFrustumPlanes[i] = m_akFrustumPlanes[i];
    // The overlays are shared, in the same slots.
    pkDest->m_kScreenPolygons.RemoveAll();
    // Sized before the entries are set by index, so empty slots and room to grow carry over as
    // well.
    pkDest->m_kScreenPolygons.SetSize(m_kScreenPolygons.GetAllocatedSize());
    pkDest->m_kScreenPolygons.SetGrowBy(m_kScreenPolygons.GetGrowBy());
    for (uint32_t i = 0; i < m_kScreenPolygons.GetSize(); i++)
        pkDest->m_kScreenPolygons.SetAt(i, m_kScreenPolygons.GetAt(i));
    pkDest->m_kScreenTextures.RemoveAll();
    pkDest->m_kScreenTextures.SetSize(m_kScreenTextures.GetAllocatedSize());
    pkDest->m_kScreenTextures.SetGrowBy(m_kScreenTextures.GetGrowBy());
    for (uint32_t i = 0; i < m_kScreenTextures.GetSize(); i++)
        pkDest->m_kScreenTextures.SetAt(i, m_kScreenTextures.GetAt(i));
    // A clone starts without scene, renderer and user planes; SetScene and SetRenderer must be
    // called before it can render.
    pkDest->m_spScene = nullptr;
    pkDest->m_spRenderer = nullptr;
    // All frustum planes start active, even if the source is cloned in the middle of a culling
    // walk.
    pkDest->m_uiActivePlanes = ALL_FRUSTUM_PLANES;
    pkDest->RemoveAllUserPlanes();
}

NiObject* NiCamera::CreateClone(NiCloneContext& context)
{
    NiCamera* pkClone = new NiCamera;
    CopyMembers(pkClone, context);
    return pkClone;
}

void NiCamera::ProcessClone(NiCloneContext& context)
{
    NiAVObject::ProcessClone(context);
    // The clone shares these overlays, and their own clone step is passed on from here.
    for (uint32_t i = 0; i < m_kScreenPolygons.GetSize(); i++)
    {
        if (NiScreenPolygon* pkPolygon = m_kScreenPolygons.GetAt(i))
            pkPolygon->ProcessClone(context);
    }
    for (uint32_t i = 0; i < m_kScreenTextures.GetSize(); i++)
    {
        if (NiScreenTexture* pkTexture = m_kScreenTextures.GetAt(i))
            pkTexture->ProcessClone(context);
    }
}

namespace
{
// These versions decide which fields a camera record has. LoadFromStream and LinkFromStream must
// apply the same tests, or the links would be handed out to the wrong members.
constexpr uint32_t VERSION_OWN_CAMERA_FLAGS = NiStreamVersion(10, 0, 1, 2);
constexpr uint32_t VERSION_ORTHO_FLAG = NiStreamVersion(10, 0, 1, 5);
constexpr uint32_t VERSION_SCREEN_TEXTURES = NiStreamVersion(4, 1, 0, 4);
constexpr uint32_t VERSION_EXTRA_LIST_FIRST = NiStreamVersion(10, 0, 1, 7);
constexpr uint32_t VERSION_EXTRA_LIST_LAST = NiStreamVersion(10, 0, 1, 14);
} // namespace

// Reads the fields in the order SaveToStream writes them, with branches for older files. Links are
// only noted here; LinkFromStream collects them later in the same order: scene, polygons, textures
// and the extra list.
void NiCamera::LoadFromStream(NiSceneStream& stream)
{
    NiAVObject::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    if (uiVersion >= VERSION_OWN_CAMERA_FLAGS)
        stream.ReadU16(m_usCameraFlags);
    else
        m_usCameraFlags = (uint16_t)((stream.m_usSavedAVFlags >> 6) & 0x1FF);
    float afFrustum[6] = {};
    stream.ReadFloats(afFrustum, 6);
    m_kViewFrustum.m_fLeft = afFrustum[0];
    m_kViewFrustum.m_fRight = afFrustum[1];
    m_kViewFrustum.m_fTop = afFrustum[2];
    m_kViewFrustum.m_fBottom = afFrustum[3];
    m_kViewFrustum.m_fNear = afFrustum[4];
    m_kViewFrustum.m_fFar = afFrustum[5];
    // Files from before this flag keep 0 here and load as perspective cameras.
    uint8_t ucOrtho = 0;
    if (uiVersion >= VERSION_ORTHO_FLAG)
        stream.ReadU8(ucOrtho);
    m_kViewFrustum.m_bOrtho = ucOrtho != 0;
    float afPort[4] = {};
    stream.ReadFloats(afPort, 4);
    m_kPort = NiViewport{afPort[0], afPort[1], afPort[2], afPort[3]};
    stream.ReadFloat(m_fLODAdjust);
    stream.ReadLinkID();
    stream.ReadLinkIDList();
    if (uiVersion >= VERSION_SCREEN_TEXTURES)
        stream.ReadLinkIDList();
    // A few versions carry one more list; it has to be read so that what follows is found at the
    // right place.
    if (uiVersion >= VERSION_EXTRA_LIST_FIRST && uiVersion <= VERSION_EXTRA_LIST_LAST)
        stream.ReadLinkIDList();
}

void NiCamera::LinkFromStream(NiSceneStream& stream)
{
    NiAVObject::LinkFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    m_spScene = DynamicCast<NiAVObject>(stream.GetNextLinkedObject());
    // A camera that were its own scene would hold itself and never be freed.
    if (m_spScene == this)
        m_spScene = nullptr;
    // The stream hands out links one after another, so each list takes exactly as many as its
    // count says. A link to another type turns into null through the cast.
    const uint32_t uiPolygons = stream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiPolygons; i++)
        m_kScreenPolygons.Add(DynamicCast<NiScreenPolygon>(stream.GetNextLinkedObject()));
    if (uiVersion >= VERSION_SCREEN_TEXTURES)
    {
        const uint32_t uiTextures = stream.GetNextLinkCount();
        for (uint32_t i = 0; i < uiTextures; i++)
            m_kScreenTextures.Add(DynamicCast<NiScreenTexture>(stream.GetNextLinkedObject()));
    }
    if (uiVersion >= VERSION_EXTRA_LIST_FIRST && uiVersion <= VERSION_EXTRA_LIST_LAST)
    {
        // Links of the extra list are fetched and dropped, so that later requests do not receive
        // them by mistake.
        const uint32_t uiDropped = stream.GetNextLinkCount();
        for (uint32_t i = 0; i < uiDropped; i++)
            stream.GetNextLinkedObject();
    }
}

bool NiCamera::RegisterForSave(NiSceneStream& stream)
{
    // A false from the base class ends the walk here, and neither the scene nor the overlays are
    // registered through this camera.
    if (!NiAVObject::RegisterForSave(stream))
        return false;
    // Covers the objects whose link IDs SaveToStream writes: the scene and both overlay lists.
    if (m_spScene)
        m_spScene->RegisterForSave(stream);
    for (uint32_t i = 0; i < m_kScreenPolygons.GetSize(); i++)
    {
        if (NiScreenPolygon* pkPolygon = m_kScreenPolygons.GetAt(i))
            pkPolygon->RegisterForSave(stream);
    }
    for (uint32_t i = 0; i < m_kScreenTextures.GetSize(); i++)
    {
        if (NiScreenTexture* pkTexture = m_kScreenTextures.GetAt(i))
            pkTexture->RegisterForSave(stream);
    }
    return true;
}

void NiCamera::SaveToStream(NiSceneStream& stream)
{
    // Writes the current layout only: own flags, the projection byte and both overlay lists,
    // without the extra list of the older versions.
    NiAVObject::SaveToStream(stream);
    stream.WriteU16(m_usCameraFlags);
    const float afFrustum[6] = {m_kViewFrustum.m_fLeft,   m_kViewFrustum.m_fRight, m_kViewFrustum.m_fTop,
                                m_kViewFrustum.m_fBottom, m_kViewFrustum.m_fNear,  m_kViewFrustum.m_fFar};
    stream.WriteFloats(afFrustum, 6);
    stream.WriteU8(m_kViewFrustum.m_bOrtho ? 1 : 0);
    const float afPort[4] = {m_kPort.m_fLeft, m_kPort.m_fRight, m_kPort.m_fTop, m_kPort.m_fBottom};
    stream.WriteFloats(afPort, 4);
    stream.WriteFloat(m_fLODAdjust);
    stream.SaveLinkID(m_spScene);
    // The count includes null slots, and the loop writes a link for each slot, so count and links
    // agree on reading.
    stream.WriteU32(m_kScreenPolygons.GetSize());
    for (uint32_t i = 0; i < m_kScreenPolygons.GetSize(); i++)
        stream.SaveLinkID(m_kScreenPolygons.GetAt(i));
    stream.WriteU32(m_kScreenTextures.GetSize());
    for (uint32_t i = 0; i < m_kScreenTextures.GetSize(); i++)
        stream.SaveLinkID(m_kScreenTextures.GetAt(i));
}

bool NiCamera::IsEqual(const NiObject* pOther) const
{
    if (!NiAVObject::IsEqual(pOther))
        return false;
    const NiCamera* pkOther = static_cast<const NiCamera*>(pOther);
    const ViewFrustum& A = m_kViewFrustum;
    const ViewFrustum& B = pkOther->m_kViewFrustum;
    // Floats are compared exactly, without tolerance. The scene and the renderer take no part in
    // the comparison.
    if (A.m_fLeft != B.m_fLeft || A.m_fRight != B.m_fRight || A.m_fTop != B.m_fTop || A.m_fBottom != B.m_fBottom ||
        A.m_fNear != B.m_fNear || A.m_fFar != B.m_fFar)
        return false;
    const NiViewport& kA = m_kPort;
    const NiViewport& kB = pkOther->m_kPort;
    if (kA.m_fLeft != kB.m_fLeft || kA.m_fRight != kB.m_fRight || kA.m_fTop != kB.m_fTop ||
        kA.m_fBottom != kB.m_fBottom || m_fLODAdjust != pkOther->m_fLODAdjust)
        return false;
    // Generic over both array types. Overlays must match slot by slot: a null only matches a null,
    // and two objects are compared by content, so separate but equal overlays pass.
    auto SameEntries = [](const auto& kOurs, const auto& kTheirs) {
        if (kOurs.GetSize() != kTheirs.GetSize())
            return false;
        for (uint32_t i = 0; i < kOurs.GetSize(); i++)
        {
            const NiObject* pA = kOurs.GetAt(i);
            const NiObject* pB = kTheirs.GetAt(i);
            if ((pA == nullptr) != (pB == nullptr) || (pA && !pA->IsEqual(pB)))
                return false;
        }
        return true;
    };
    return SameEntries(m_kScreenPolygons, pkOther->m_kScreenPolygons) &&
           SameEntries(m_kScreenTextures, pkOther->m_kScreenTextures);
}

void NiCamera::AppendDebugLines(DebugLineList& lines) const
{
    NiAVObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiCamera"));
    CQString kText;
    m_kViewFrustum.DebugText(kText);
    // The list gets a copy of its own, because kText is reused below and destroyed on return.
    lines.Add(NiStrDup(kText.GetText()));
    lines.Add(DebugTextFormat("%s = (L=%g,R=%g,T=%g,B=%g)", "m_kPort", (double)m_kPort.m_fLeft,
                              (double)m_kPort.m_fRight, (double)m_kPort.m_fTop, (double)m_kPort.m_fBottom));
    const struct
    {
        const char* m_pcName;
        const Point3& m_kAxis;
    } akAxes[] = {{"m_kWorldDir", m_kWorldDir}, {"m_kWorldUp", m_kWorldUp}, {"m_kWorldRight", m_kWorldRight}};
    for (const auto& kAxis : akAxes)
    {
        // Emptied for each axis so that a line does not carry the text of the one before.
        kText = "";
        kAxis.m_kAxis.DebugText(kAxis.m_pcName, kText);
        lines.Add(NiStrDup(kText.GetText()));
    }
}

NI_REGISTER_LOADER_FN("NiCamera", NiCamera::CreateForStream)
