/*
 * Builds the fog overlay of a map's minimap, keeps the handles of the actors to be marked and
 * finds the ground point that the main camera looks at. The fog and camera calls need a remembered
 * map, held as a plain pointer that must stay valid while it is set. The fog texture is created by
 * the first update that can do so and refilled in place afterwards. The ground point comes from
 * the four corner rays of the view, with RayPlaneIntersect along the line of sight as the
 * fallback. The map reaches all this through IMapMinimap, whose implementation is installed during
 * static initialisation.
 */
#include "Src/Common/Models/Minimap.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapMinimap.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"

CMinimap::CMinimap() = default;

CMinimap::~CMinimap()
{
    m_lstActors.clear();
}

NiTexture* CMinimap::GetMapPicture() const
{
    return m_spMapPicture;
}

NiSourceTexture* CMinimap::GetFogTexture() const
{
    return m_spFogTexture;
}

// Stores the handle and not the pointer, so the list does not keep the actor alive. Adding an
// actor twice stores two entries, and one RemoveActor drops both.
void CMinimap::AddActor(CMapObject* pActor)
{
    if (pActor)
        m_lstActors.push_back(pActor->GetHandle());
}

void CMinimap::RemoveActor(CMapObject* pActor)
{
    if (pActor)
        m_lstActors.remove(pActor->GetHandle());
}

namespace
{
// The minimap's maker for the map, installed before main.
class CMapMinimap : public IMapMinimap
{
public:
    CMinimap* CreateMinimap() override
    {
        CMinimap* pMinimap = new CMinimap;
        // This reference belongs to the caller, who gives it back through ReleaseMinimap.
        pMinimap->AddRef();
        return pMinimap;
    }

    void ReleaseMinimap(CMinimap& kMinimap) override { kMinimap.Release(); }

    void AddMinimapActor(CMinimap& kMinimap, CMapObject* pActor) override { kMinimap.AddActor(pActor); }

    void RemoveMinimapActor(CMinimap& kMinimap, CMapObject* pActor) override { kMinimap.RemoveActor(pActor); }
};

CMapMinimap s_MapMinimap;
// The comma expression makes the installation part of a static's initialiser, which is what runs
// it before main.
const bool s_bMapMinimapInstalled = (IMapMinimap::SetCurrent(&s_MapMinimap), true);
}  // namespace

void CMinimap::UpdateFogTexture()
{
    if (!m_pMap || !m_pMap->GetFogDisplay())
        return;
    const int W = m_pMap->GetCellsX();
    const int H = m_pMap->GetCellsY();
    if (W <= 0 || H <= 0)
        return;
    // Created once, with the size of the map at that moment; later updates sample whatever map is
    // set into that same size.
    if (!m_spFogTexture) {
        NiPixelLayout kLayout;
        if (!NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RGBA, 32, kLayout))
            return;
        // Each side is capped on its own: 200 by 100 cells give a texture of 128 by 100.
        NiPixelData* pPixels = NiPixelData::Create(static_cast<uint32_t>(std::min<int>(W, MAX_FOG_TEXTURE_SIDE)),
                                                   static_cast<uint32_t>(std::min<int>(H, MAX_FOG_TEXTURE_SIDE)),
                                                   kLayout, 1);
        if (!pPixels)
            return;
        TexturePrefs kPrefs;
        // The pixel data has a single level, and the loop below fills only that one.
        kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
        m_spFogTexture = NiSourceTexture::Create(kPrefs, pPixels);
        if (!m_spFogTexture)
            return;
    }
    NiPixelData* pPixels = m_spFogTexture->GetPixelData();
    uint8_t* pucOut = pPixels ? pPixels->GetPixels() : nullptr;
    if (!pucOut)
        return;
    const int tw = static_cast<int>(pPixels->GetWidth());
    const int th = static_cast<int>(pPixels->GetHeight());
    const uint8_t* pucFog = m_pMap->GetFogDisplay();
    const int iStride = m_pMap->GetRowStride();
    // Without the fog of war the display holds nothing to show.
    const bool bFog = m_pMap->HasFogOfWar();
    // Row 0 is the map's far y edge.
    for (int i = 0; i < th; ++i)
        for (int j = 0; j < tw; ++j) {
            // Nearest-cell sampling: with 256 cells over 128 texels, column 127 reads cell 254. As
            // j stays below tw, x stays below W.
            const int x = j * W / tw;
            // The rows are flipped: with 128 cells and rows, row 0 reads y = 127 and row 127 reads
            // y = 0.
            const int y = (th - 1 - i) * H / th;
            uint8_t* p = pucOut + 4 * (i * tw + j);
            // The colour is black throughout; the fog value goes into the alpha alone.
            p[0] = p[1] = p[2] = 0;
            p[3] = bFog ? pucFog[y * iStride + x] : 0;
        }
    pPixels->MarkAsChanged();
}

namespace
{
// The mean of the points where the four corner rays of the camera's view
// meet the ground plane z = 0, in double precision; false when one of them
// does not point down (the horizon is in view).
bool ViewFootprintCentre(const NiCamera& kCamera, float* pfOut)
{
    const ViewFrustum& F = kCamera.GetViewFrustum();
    const Point3& P = kCamera.GetWorldTranslate();
    const Point3& D = kCamera.GetWorldDirection();
    const Point3& U = kCamera.GetWorldUpVector();
    const Point3& R = kCamera.GetWorldRightVector();
    double adSum[2] = {0.0, 0.0};
    for (const float fX : {F.m_fLeft, F.m_fRight})
        for (const float fY : {F.m_fBottom, F.m_fTop}) {
            // An orthographic view's rays are parallel, from the corners of
            // its near rectangle.
            const double x = fX, y = fY;
            const double o[3] = {F.m_bOrtho ? P.x + x * R.x + y * U.x : P.x, F.m_bOrtho ? P.y + x * R.y + y * U.y : P.y,
                                 F.m_bOrtho ? P.z + x * R.z + y * U.z : P.z};
            // In a perspective view the frustum's sides are offsets at unit distance, so adding
            // them to the view direction gives the ray through that corner.
            const double d[3] = {F.m_bOrtho ? D.x : D.x + x * R.x + y * U.x,
                                 F.m_bOrtho ? D.y : D.y + x * R.y + y * U.y,
                                 F.m_bOrtho ? D.z : D.z + x * R.z + y * U.z};
            // Written as a negation so that a NaN fails as well. A ray that starts below the
            // ground is refused too.
            if (!(d[2] < 0.0) || o[2] < 0.0)
                return false;
            // From a height of 50 with d[2] = -0.5, t is 100, and a d[0] of 0.2 then moves the
            // point by 20 in x.
            const double t = -o[2] / d[2];
            adSum[0] += o[0] + t * d[0];
            adSum[1] += o[1] + t * d[1];
        }
    pfOut[0] = static_cast<float>(adSum[0] / 4.0);
    pfOut[1] = static_cast<float>(adSum[1] / 4.0);
    pfOut[2] = 0.0f;
    return true;
}
}  // namespace

bool CMinimap::GetCameraGroundPoint(float* pfOut) const
{
    IMapHost* pHost = IMapHost::GetCurrent();
    NiCamera* pkCamera = m_pMap && pHost ? pHost->GetMainCamera() : nullptr;
    if (!pkCamera)
        return false;
    // The marker, a trapezium centred in its texture, stands over the middle
    // of the ground the view shows.
    if (ViewFootprintCentre(*pkCamera, pfOut))
        return true;
    // Else where its line of sight meets the ground ahead of it.
    const Point3& kPos = pkCamera->GetWorldTranslate();
    const Point3& kDir = pkCamera->GetWorldDirection();
    const float afStart[3] = {kPos.x, kPos.y, kPos.z};
    // The far second point keeps shallow views above the parallel limit of RayPlaneIntersect: a
    // direction z of -0.001 gives -1000 here, where a unit step would give -0.001 and be refused.
    const float afSecond[3] = {kPos.x + 1.0e6f * kDir.x, kPos.y + 1.0e6f * kDir.y, kPos.z + 1.0e6f * kDir.z};
    // The plane through (0, 0, 0), (100, 0, 0) and (100, 100, 0).
    const float afNormal[3] = {0.0f, 0.0f, 1.0f};
    return RayPlaneIntersect(afStart, afSecond, afNormal, 0.0f, pfOut);
}

bool RayPlaneIntersect(const float* pfStart, const float* pfSecond, const float* pfNormal, float fDistance,
                       float* pfOut)
{
    const float d[3] = {pfSecond[0] - pfStart[0], pfSecond[1] - pfStart[1], pfSecond[2] - pfStart[2]};
    const float fDenom = pfNormal[0] * d[0] + pfNormal[1] * d[1] + pfNormal[2] * d[2];
    // The difference is not normalised, so this limit depends on how far apart the two points are.
    if (std::fabs(fDenom) < 0.01f)
        return false;
    const float fStart = pfNormal[0] * pfStart[0] + pfNormal[1] * pfStart[1] + pfNormal[2] * pfStart[2];
    // Measured in steps from the first point to the second: heights 10 and -10 over the plane z =
    // 0 give -10 / -20 = 0.5. Values above 1 are accepted, as the ray does not end at the second
    // point.
    const float t = -(fStart - fDistance) / fDenom;
    if (t < 0.0f)
        return false;
    for (int i = 0; i < 3; ++i)
        pfOut[i] = pfStart[i] + t * d[i];
    return true;
}

QCLASS_REGISTER(CMinimap, CQVarList)
