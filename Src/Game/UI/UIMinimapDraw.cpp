// uiminimap's presentation: the layer texture and its camera, the squares
// and circle quads, drawing the layers, the pings and the camera marker.
#include <algorithm>
#include <cmath>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/Minimap.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/UI/UIMinimap.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/shell/draw/CNiTexture.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "library/shell/draw/CQUIDraw.h"

namespace
{
// Puts the minimap on screen in two stages. The collected squares and the range circles form a
// small scene that is rendered off screen into the layer texture; Draw then stacks terrain, fog,
// that layer, the pings and the turned camera marker over the widget's rectangle. CreateLayer has
// to run first, since rebuilding and rendering the layer return early without its geometry, camera
// and texture. The layer's scene is measured in layer pixels, the draw calls in the interface's
// virtual units, and only the marker's turn in real screen pixels.
BaseMap* MinimapDrawMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

NiDX9Renderer* MinimapRenderer()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetRenderer() : nullptr;
}

// A source texture from the texture cache, or null (never a stand-in).
NiTexture* MinimapSourceTexture(const char* pszFile)
{
    NiTexture* pkTexture = GetTexture(pszFile, TEXTURE_NO_SUBSTITUTE);
    return ::DynamicCast<NiSourceTexture>(pkTexture) ? pkTexture : nullptr;
}
}  // namespace

bool uiminimap::Create(const CQSID& kName, uiwnd* pParent, lua_State* pState)
{
    if (!uiwnd::Create(kName, pParent, pState))
        return false;
    m_spMarkerTexture = MinimapSourceTexture(MARKER_TEXTURE);
    // The result is not needed: without a layer texture the widget still works, and Draw leaves
    // the object layer out.
    CreateLayer();
    return true;
}

// Camera and squares are made even when there is no renderer, so RebuildObjectLayer can still
// collect squares; m_spLayer alone tells whether there is something to render into.
bool uiminimap::CreateLayer()
{
    if (NiDX9Renderer* pkRenderer = MinimapRenderer()) {
        TexturePrefs kPrefs;
        kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_TRUE32;
        kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
        // The layer lies over terrain and fog, so its texture needs graded alpha: what no square
        // or circle covers must stay transparent.
        kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
        m_spLayer = NiRenderedTexture::Create(kPrefs, LAYER_SIZE, LAYER_SIZE, pkRenderer);
    }
    m_spLayerCamera = new NiScreenSpaceCamera;
    m_spLayerCamera->SetScene(new NiNode);
    m_spSquares = new NiScreenGeometry(NewScreenData());
    AssignMaterial(m_spSquares, "_Misc_DrawRectsMinimap", 0);
    m_spLayerCamera->AttachToScene(m_spSquares);
    // Property and effect state is handed down the scene graph only on request, so the attached
    // squares need this before their first render.
    if (NiAVObject* pkRoot = m_spLayerCamera->GetScene()) {
        pkRoot->UpdateProperties();
        pkRoot->UpdateEffects();
    }
    return m_spLayer != nullptr;
}

void uiminimap::ReleaseLayer()
{
    // Circles go first, because DropRangeQuad reaches the scene root through m_spLayerCamera,
    // which is cleared below. The entries stay in m_lstCircles, without quad and texture.
    for (TRangeCircle& kCircle : m_lstCircles)
        DropRangeQuad(kCircle);
    m_spSquares = nullptr;
    m_spLayerCamera = nullptr;
    m_spLayer = nullptr;
    for (CQTexture*& pTexture : m_apTextures) {
        if (pTexture)
            pTexture->Release();
        pTexture = nullptr;
    }
}

// Slots are 0 terrain, 1 fog, 2 object layer, 3 marker. The wrapper is kept as long as the slot is
// asked for the same texture; a null texture empties the slot and gives null. The caller borrows
// the result, as the slot holds the reference.
CQTexture* uiminimap::WrapTexture(int iSlot, NiTexture* pkTexture)
{
    CQTexture*& pWrapper = m_apTextures[iSlot];
    CNiTexture* pHeld = pWrapper ? CNiTexture::DynamicCast(pWrapper) : nullptr;
    if (!pHeld || pHeld->GetTexture() != pkTexture) {
        if (pWrapper)
            pWrapper->Release();
        pWrapper = pkTexture ? new CNiTexture(pkTexture) : nullptr;
        if (pWrapper)
            pWrapper->AddRef();
    }
    return pWrapper;
}

NiTexture* uiminimap::LoadRangeTexture()
{
    return MinimapSourceTexture(RANGE_TEXTURE);
}

void uiminimap::MakeRangeQuad(TRangeCircle& kCircle)
{
    // Without a texture or a camera the circle simply stays without a quad, and PlaceRangeCircle
    // then skips it.
    if (!kCircle.m_spTexture || !m_spLayerCamera)
        return;
    // The corner is half the size away from the centre: a circle 64 wide centred at 128 starts at
    // 96 and ends at 160.
    NiScreenGeometry* pkQuad = MakeScreenQuad(kCircle.m_fX - kCircle.m_fWidth / 2.0f,
                                              kCircle.m_fY - kCircle.m_fHeight / 2.0f, kCircle.m_fWidth,
                                              kCircle.m_fHeight, 0.0f, 0.0f, 1.0f, 1.0f);
    pkQuad->AttachProperty(MakeTexturing(kCircle.m_spTexture));
    AssignMaterial(pkQuad, "_Misc_TransparentRadar", 0);
    kCircle.m_spQuad = pkQuad;
    m_spLayerCamera->AttachToScene(pkQuad);
    if (NiAVObject* pkRoot = m_spLayerCamera->GetScene())
        pkRoot->UpdateWorldBound();
}

void uiminimap::PlaceRangeCircle(TRangeCircle& kCircle)
{
    if (!kCircle.m_spQuad)
        return;
    // Depth 1000 keeps the circles apart from the squares, which RebuildObjectLayer puts at 500.
    // The Update that follows carries the new translation into the world transform.
    kCircle.m_spQuad->SetTranslate(Point3(kCircle.m_fX, kCircle.m_fY, 1000.0f));
    kCircle.m_spQuad->Update(0.0f);
}

void uiminimap::DropRangeQuad(TRangeCircle& kCircle)
{
    NiNode* pkRoot = m_spLayerCamera ? ::DynamicCast<NiNode>(m_spLayerCamera->GetScene()) : nullptr;
    if (pkRoot && kCircle.m_spQuad)
        pkRoot->DetachChild(kCircle.m_spQuad);
    // Both references are dropped even if there was no root to detach from. With the texture gone,
    // MakeRangeQuad does nothing for this circle until it is given one again.
    kCircle.m_spQuad = nullptr;
    kCircle.m_spTexture = nullptr;
}

void uiminimap::RebuildObjectLayer()
{
    if (!m_spSquares)
        return;
    auto* pkData = static_cast<NiScreenGeometryData*>(m_spSquares->GetModelData());
    // Emptied before anything is collected, so a failed collection does not leave the previous
    // squares in the data.
    pkData->RemoveAll();
    if (NiDX9Renderer* pkRenderer = MinimapRenderer())
        pkRenderer->PrecacheGeometry(m_spSquares);
    if (!CollectObjectSquares(m_vecSquares))
        return;
    // The list order is kept: an object's black border is added just before its coloured square.
    for (const TSquare& kSquare : m_vecSquares) {
        // Taken over by the element.
        ColorA* pkColors = static_cast<ColorA*>(NiContainerAlloc(sizeof(ColorA) * 4));
        for (int i = 0; i < 4; ++i)
            pkColors[i] = ColorA(kSquare.m_afColor[0], kSquare.m_afColor[1], kSquare.m_afColor[2], kSquare.m_afColor[3]);
        pkData->AddRect(float(kSquare.m_iLeft), float(kSquare.m_iTop), float(kSquare.m_iSize),
                        float(kSquare.m_iSize), pkColors, nullptr, 0);
    }
    pkData->Rebuild();
    m_spSquares->SetTranslate(Point3(0.0f, 0.0f, 500.0f));
    if (NiAVObject* pkRoot = m_spLayerCamera->GetScene())
        pkRoot->UpdateWorldBound();
}

// Renders the layer's scene into m_spLayer and puts the renderer back as found: the background
// colour is restored, and a scene that was open is closed first and opened again at the end. With
// bRestoreTarget the target goes back to the application's off-screen texture, otherwise null is
// set.
void uiminimap::RenderObjectLayer(bool bRestoreTarget)
{
    NiDX9Renderer* pkRenderer = MinimapRenderer();
    if (!pkRenderer || !m_spLayer || !m_spLayerCamera || pkRenderer->IsDeviceLost())
        return;
    // A target changes only between scenes.
    const bool bInScene = pkRenderer->IsInScene();
    if (bInScene)
        pkRenderer->EndFrame();
    if (pkRenderer->SetRenderTarget(m_spLayer)) {
        m_spLayerCamera->SetRenderer(pkRenderer);
        m_spLayerCamera->FitToRenderTarget();
        if (NiAVObject* pkRoot = m_spLayerCamera->GetScene())
            pkRoot->Update(0.0f);
        // The clear uses the background colour, so it is saved and swapped for transparent black;
        // any other alpha would cover terrain and fog wherever there is no square.
        ColorA kBackground;
        pkRenderer->GetBackgroundColor(kBackground);
        pkRenderer->SetBackgroundColorA(ColorA(0.0f, 0.0f, 0.0f, 0.0f));
        pkRenderer->BeginFrame();
        pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
        m_spLayerCamera->RenderScene();
        pkRenderer->EndFrame();
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        NiRenderedTexture* pkOwn = pApp ? pApp->GetOffscreenTexture() : nullptr;
        pkRenderer->SetRenderTarget(bRestoreTarget ? pkOwn : nullptr);
        pkRenderer->SetBackgroundColorA(kBackground);
    }
    // Done even if the target could not be set, since the caller still expects its scene to be
    // open.
    if (bInScene)
        pkRenderer->BeginFrame();
}

// The order of the calls is the order of the layers, bottom to top. Without a terrain picture
// nothing is drawn at all, and every picture takes the widget's effective alpha.
void uiminimap::Draw(float fTime)
{
    BaseMap* pMap = MinimapDrawMap();
    CMinimap* pMinimap = pMap ? pMap->GetMinimap() : nullptr;
    NiTexture* pkTerrain = pMinimap ? pMinimap->GetMapPicture() : nullptr;
    CQUI::Draw* pDraw = m_pUI ? m_pUI->GetDraw() : nullptr;
    if (m_iVisibility == UI_HIDDEN || !pkTerrain || !pDraw)
        return;
    const ColorA kColor(1.0f, 1.0f, 1.0f, GetEffectiveAlpha());
    const TRect& r = m_kRect;
    CQTexture* pTerrain = WrapTexture(0, pkTerrain);
    pDraw->DrawImage(m_iDrawHandle, pTerrain, 0, 0, int32_t(pTerrain->GetWidth()), int32_t(pTerrain->GetHeight()),
                     r.fLeft, r.fTop, r.fRight, r.fBottom, false, nullptr, &kColor, false, nullptr);
    // The time starts at -3, so with a period of 2 even a draw at time 0 refreshes the fog. After
    // a refresh at 10.0 the next comes with the first draw later than 12.0.
    if (fTime > m_fFogRefreshTime + FOG_PERIOD) {
        pMinimap->UpdateFogTexture();
        m_fFogRefreshTime = fTime;
    }
    if (NiTexture* pkFog = pMinimap->GetFogTexture()) {
        CQTexture* pFog = WrapTexture(1, pkFog);
        pDraw->DrawImage(m_aiDrawCache[0], pFog, 0, 0, int32_t(pFog->GetWidth()), int32_t(pFog->GetHeight()),
                         r.fLeft, r.fTop, r.fRight, r.fBottom, false, nullptr, &kColor, true, nullptr);
    }
    if (m_spLayer) {
        CQTexture* pLayer = WrapTexture(2, m_spLayer);
        pDraw->DrawImage(m_aiDrawCache[1], pLayer, 0, 0, LAYER_SIZE, LAYER_SIZE, r.fLeft, r.fTop, r.fRight,
                         r.fBottom, false, nullptr, &kColor, false, nullptr);
    }
    // The pings come after this test too, so they also need the marker texture.
    if (!m_spMarkerTexture)
        return;
    float fWidth = 0.0f, fHeight = 0.0f;
    GetWorldSize(fWidth, fHeight);
    // A copy is walked, so a ping that leaves or joins m_lstPings while it draws does not break
    // the loop.
    const std::vector<CMapPingController*> vecPings = m_lstPings;
    for (CMapPingController* pPing : vecPings)
        pPing->DrawOnMinimap(m_pUI, r.fLeft, r.fTop, r.fRight, r.fBottom, fWidth, fHeight);

    IMapHost* pHost = IMapHost::GetCurrent();
    NiCamera* pkCamera = pHost ? pHost->GetMainCamera() : nullptr;
    if (!pkCamera)
        return;
    const Point3 kView = pkCamera->GetWorldDirection();
    // Only the ground part of the view direction counts. A camera looking straight down has length
    // 0 there and is taken to face +y, which also avoids dividing by zero.
    const float fLength = std::sqrt(kView.x * kView.x + kView.y * kView.y);
    const float fDirY = fLength > 0.0f ? kView.y / fLength : 1.0f;
    const float fDirX = fLength > 0.0f ? kView.x / fLength : 0.0f;
    // The angle runs from world +y, which is up on the minimap. Since acos covers only half a
    // turn, a negative x takes the other half: direction (1, 0) gives 90 degrees, (-1, 0) gives
    // 270. The clamp keeps rounding from pushing the argument past 1, where acos has no result.
    float fAngle = std::acos(std::clamp(fDirY, -1.0f, 1.0f));
    if (fDirX < 0.0f)
        fAngle = 2.0f * 3.14159265358979f - fAngle;
    const int32_t iW = int32_t(m_spMarkerTexture->GetWidth()), iH = int32_t(m_spMarkerTexture->GetHeight());
    const float fRatio = m_pUI->GetRealWidth() > 0
                             ? float(m_pUI->GetVirtualWidth()) / float(m_pUI->GetRealWidth())
                             : 1.0f;
    // The matrix works in real pixels while the marker is kept in virtual units: with 1600 virtual
    // over 800 real the ratio is 2, and a marker at 300 turns about pixel 150.
    const float fPx = float(m_iMarkerX) / fRatio, fPy = float(m_iMarkerY) / fRatio;
    const float fCos = std::cos(fAngle), fSin = std::sin(fAngle);
    // Translation by -p, the turn about z, translation by +p, in screen
    // pixels: the draw object's 4 x 4 matrix of row vectors (p' = p M).
    const float afTransform[16] = {fCos,  fSin, 0.0f, 0.0f, -fSin, fCos, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                   fPx - fPx * fCos + fPy * fSin, fPy - fPx * fSin - fPy * fCos, 0.0f, 1.0f};
    pDraw->SetTransform(afTransform);
    CQTexture* pMarker = WrapTexture(3, m_spMarkerTexture);
    const float fLeft = float(m_iMarkerX - iW / 2), fTop = float(m_iMarkerY - iH / 2);
    pDraw->DrawImage(m_aiDrawCache[2], pMarker, 0, 0, iW, iH, fLeft, fTop, fLeft + float(iW), fTop + float(iH),
                     false, nullptr, &kColor, false, nullptr);
    // Reset at once, or whatever is drawn next would be turned as well.
    pDraw->SetTransform(nullptr);
}
