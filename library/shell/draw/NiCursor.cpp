/*
 * Shows a picture at the mouse position by moving one alpha-blended quad in the screen camera's
 * scene. A mouse event reaches the input handler, which converts it to the render window's client
 * area and calls SetPosition; that checks the bounds and lets UpdatePosition move the quad. Both
 * picture sources end in UseTexture, which builds the quad the first time and afterwards only
 * swaps the texture. A new cursor is hidden: its quad joins the scene only through Show.
 */
#include "library/shell/draw/NiCursor.h"

#include <cstring>

#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/TexturePrefs.h"
#include "library/shell/CNiApp.h"
#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinUIDesktopWnd.h"

constinit const NiTypeRecord NiCursor::ms_Type = {"NiCursor", nullptr};
const char* const NiCursor::DEFAULT_IMAGE = "DATA/textures/cursors/DefCursor.bmp";

namespace
{
// The node's own update, then its parent's upward one.
void UpdateWithParent(NiAVObject* pkObject)
{
    pkObject->Update(0.0f);
    if (NiNode* pkParent = pkObject->GetParent())
        pkParent->UpdateUpward();
}

template <class T>
T* NewArray(uint32_t uiCount)
{
    return static_cast<T*>(NiContainerAlloc(sizeof(T) * uiCount));
}
} // namespace

NiCursor* NiCursor::Create(NiDX9Renderer* pkRenderer, int32_t iMinX, int32_t iMaxX, int32_t iMinY, int32_t iMaxY)
{
    NiCursor* pkCursor = new NiCursor(pkRenderer);
    pkCursor->SetFlags(0);
    pkCursor->SetHotSpot(0, 0);
    pkCursor->SetBounds(iMinX, iMaxX, iMinY, iMaxY);
    // The hot spot is set by now because a successful SetTexture builds the quad from it. On
    // failure no RefPtr holds the cursor yet, so it is deleted directly.
    if (!pkCursor->SetTexture(DEFAULT_IMAGE))
    {
        delete pkCursor;
        return nullptr;
    }
    return pkCursor;
}

NiCursor::NiCursor(NiDX9Renderer* pkRenderer, NiScreenSpaceCamera* pkScreenCamera)
    : m_kInput(this, CQApp::GetGlobal() ? CQApp::GetGlobal()->GetEventManager() : nullptr),
      m_spRenderer(pkRenderer),
      m_spScreenCamera(pkScreenCamera)
{
    // Create passes no camera and so gets the application's. With neither, the camera stays null:
    // Show then only counts and Draw does nothing.
    if (!m_spScreenCamera)
    {
        if (CNiApp* pApp = CNiApp::GetNiApp())
            m_spScreenCamera = pApp->GetScreenCamera();
    }
    m_kInput.Subscribe(&CQInput::MOUSE_MOVE, 0);
}

NiCursor::~NiCursor()
{
    m_spQuad = nullptr;
    m_spTexturing = nullptr;
    m_spAlpha = nullptr;
    m_spTexture = nullptr;
    m_spScreenCamera = nullptr;
    m_spRenderer = nullptr;
}

void NiCursor::AppendDebugLines(DebugLineList& lines) const
{
    lines.Add(DebugTextClassHeader("NiCursor"));
    lines.Add(DebugTextUnsigned("m_uiFlags", m_uiFlags));
    lines.Add(DebugTextUnsigned("m_uiHotSpotX", m_uiHotSpotX));
    lines.Add(DebugTextUnsigned("m_uiHotSpotY", m_uiHotSpotY));
    if (m_spTexture)
        m_spTexture->AppendDebugLines(lines);
    if (m_spQuad)
        m_spQuad->AppendDebugLines(lines);
}

// Works as a counter, not a switch: from 1, two hide calls give -1, and two show calls are needed
// before the quad appears again. The count changes even when there is no scene root or quad to act
// on.
int32_t NiCursor::Show(bool bShow)
{
    m_iShowCount += bShow ? 1 : -1;
    NiNode* pkRoot = m_spScreenCamera ? DynamicCast<NiNode>(m_spScreenCamera->GetScene()) : nullptr;
    if (!pkRoot || !m_spQuad)
        return m_iShowCount;
    if (m_iShowCount <= 0)
    {
        if (m_spQuad->GetParent() == pkRoot)
            pkRoot->DetachChild(m_spQuad);
    }
    else if (m_spQuad->GetParent() != pkRoot)
        m_spScreenCamera->AttachToScene(m_spQuad);
    UpdateWithParent(pkRoot);
    return m_iShowCount;
}

void NiCursor::SetBounds(int32_t iMinX, int32_t iMaxX, int32_t iMinY, int32_t iMaxY)
{
    m_iMinX = iMinX;
    m_iMaxX = iMaxX;
    m_iMinY = iMinY;
    m_iMaxY = iMaxY;
}

// With bounds 0 to 800 and 0 to 600, a request for (900, 50) from (10, 10) moves to (10, 50): X is
// refused, Y is taken.
bool NiCursor::SetPosition(float, int32_t iX, int32_t iY)
{
    bool bChanged = false;
    if (iX != m_iX && iX >= m_iMinX && iX < m_iMaxX)
    {
        m_iX = iX;
        bChanged = true;
    }
    if (iY != m_iY && iY >= m_iMinY && iY < m_iMaxY)
    {
        m_iY = iY;
        bChanged = true;
    }
    if (!bChanged)
        return false;
    UpdatePosition();
    return true;
}

bool NiCursor::Move(float, int32_t iDX, int32_t iDY)
{
    // Compared in 64 bits so that a huge step cannot wrap back inside.
    auto Takes = [](int32_t iAt, int32_t iStep, int32_t iMin, int32_t iMax) {
        const int64_t iTo = int64_t(iAt) + iStep;
        // Only the limit in the direction of travel is tested, so a cursor left outside by
        // SetBounds can still step back in. With a maximum of 800, 790 plus 9 passes and 790 plus
        // 10 does not.
        return iStep > 0 ? iTo < iMax : iTo >= iMin;
    };
    bool bChanged = false;
    if (iDX != 0 && Takes(m_iX, iDX, m_iMinX, m_iMaxX))
    {
        m_iX += iDX;
        bChanged = true;
    }
    if (iDY != 0 && Takes(m_iY, iDY, m_iMinY, m_iMaxY))
    {
        m_iY += iDY;
        bChanged = true;
    }
    if (!bChanged)
        return false;
    UpdatePosition();
    return true;
}

void NiCursor::Draw(void*)
{
    if (m_spScreenCamera)
        m_spScreenCamera->RenderScene();
}

bool NiCursor::UpdatePosition()
{
    // Without a quad the new position is not lost: it is already in m_iX and m_iY, from which
    // BuildQuad places the quad.
    if (!m_spQuad)
        return false;
    m_spQuad->SetTranslate(Point3(float(m_iX), float(m_iY), 0.0f));
    UpdateWithParent(m_spQuad);
    return true;
}

bool NiCursor::SetTexture(const char* pcPath)
{
    return UseTexture(NiSourceTexture::CreateFromFile(pcPath, TexturePrefs(), false));
}

bool NiCursor::SetPicture(const uint8_t* pRGBA)
{
    NiPixelLayout kRGBA;
    if (!pRGBA || !NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RGBA, 32, kRGBA))
        return false;
    RefPtr<NiPixelData> spPixels = new NiPixelData(QUAD_SIZE, QUAD_SIZE, kRGBA);
    if (!spPixels->GetPixels())
        return false;
    // The caller must supply 32 * 32 * 4 = 4096 bytes.
    std::memcpy(spPixels->GetPixels(), pRGBA, size_t(QUAD_SIZE) * QUAD_SIZE * 4);
    return UseTexture(NiSourceTexture::Create(TexturePrefs(), spPixels));
}

bool NiCursor::UseTexture(NiSourceTexture* pkTexture)
{
    if (!pkTexture)
        return false;
    m_spTexture = pkTexture;
    // The property must exist before BuildQuad attaches it. It is kept for later textures, so the
    // quad picks up a new base texture without being rebuilt.
    if (!m_spTexturing)
        m_spTexturing = new NiTexturingProperty;
    m_spTexturing->SetBaseTexture(m_spTexture);
    m_spTexturing->SetBaseFilterMode(0);
    m_spTexturing->SetApplyMode(0);
    if (!m_spQuad)
        BuildQuad();
    m_uiImageWidth = m_spTexture->GetWidth();
    m_uiImageHeight = m_spTexture->GetHeight();
    UpdateWithParent(m_spQuad);
    m_spQuad->UpdateProperties();
    return true;
}

void NiCursor::BuildQuad()
{
    if (!m_spAlpha)
    {
        m_spAlpha = new NiAlphaProperty;
        m_spAlpha->SetFlags(uint16_t(m_spAlpha->GetFlags() | NiAlphaProperty::ALPHA_BLEND_MASK));
    }
    // The corners are offset so that the hot spot sits at the quad's origin, the point
    // SetTranslate puts at the mouse. A hot spot of (4, 2) gives corners from (-4, -2) to (28,
    // 30).
    const float fLeft = -float(m_uiHotSpotX);
    const float fTop = -float(m_uiHotSpotY);
    const float fRight = float(QUAD_SIZE) - float(m_uiHotSpotX);
    const float fBottom = float(QUAD_SIZE) - float(m_uiHotSpotY);
    Point2* pkCorners = NewArray<Point2>(4);
    pkCorners[0] = Point2(fLeft, fTop);
    pkCorners[1] = Point2(fLeft, fBottom);
    pkCorners[2] = Point2(fRight, fBottom);
    pkCorners[3] = Point2(fRight, fTop);
    Point2* pkTexture = NewArray<Point2>(4);
    // Same corner order as above: top left, bottom left, bottom right, top right. The full 0 to 1
    // range stretches an image of another size over the quad.
    pkTexture[0] = Point2(0.0f, 0.0f);
    pkTexture[1] = Point2(0.0f, 1.0f);
    pkTexture[2] = Point2(1.0f, 1.0f);
    pkTexture[3] = Point2(1.0f, 0.0f);
    RefPtr<NiScreenGeometryData> spData = new NiScreenGeometryData;
    spData->SetPixelAccurate(true);
    spData->AddPolygon(pkCorners, pkTexture, 1);
    spData->Rebuild();
    m_spQuad = new NiScreenGeometry(spData);
    m_spQuad->AttachProperty(m_spTexturing);
    m_spQuad->AttachProperty(m_spAlpha);
    m_spQuad->SetTranslate(Point3(float(m_iX), float(m_iY), 0.0f));
}

bool NiCursor::InputHandler::OnEvent(CQEvent* pEvent)
{
    const CQInput::CEvent* pkMouse = dynamic_cast<const CQInput::CEvent*>(pEvent);
    if (!pkMouse)
        return true;
    int iX = pkMouse->m_iX;
    int iY = pkMouse->m_iY;
    // Input positions are in the main window's client area; the window
    // system's screen adds the main window's own position.
    CNiApp* pApp = CNiApp::GetNiApp();
    if (pApp && pApp->GetRenderWindow())
    {
        // For example, client (30, 40) in a main window whose client area starts at screen (100,
        // 50) is screen (130, 90), and (20, 10) in a render window starting at (110, 80).
        if (CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd())
            pMain->ClientToScreen(iX, iY);
        pApp->GetRenderWindow()->ScreenToClient(iX, iY);
    }
    m_pkCursor->SetPosition(0.0f, iX, iY);
    return true;
}
