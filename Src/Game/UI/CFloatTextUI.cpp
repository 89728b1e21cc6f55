/*
 * Shows a text label over a world point and keeps it there while it lives. ShowFloatingText makes
 * the label under the map window, gives it point and text, then has ChildrenReady hook it to the
 * event manager. From then on the timer and camera events reach the label through its
 * CFloatTextSink, and each one runs UpdatePosition, which projects the point again and places,
 * fades or expires the label. The label owns the sink and the timer, and OnEvent deletes the label
 * on expiry, so pointers to it are short-lived.
 */
#include "Src/Game/UI/CFloatTextUI.h"

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Game/Camera/CameraController.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQFontService.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQEventCategory.h"

namespace
{
TEventEntry s_aFloatTextEvents[] = {
    {"CFloatTextUI::FT_UPDATE", &CFloatTextUI::FT_UPDATE},
};
TEventCategory s_FloatTextCategory = {0, 1, s_aFloatTextEvents};
const CQEventCategoryRegistrar s_FloatTextRegistrar(s_FloatTextCategory);

CQEventManager* FloatTextEvents()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetEventManager() : nullptr;
}

CBaseDesktop* FloatTextDesktop()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    return pApp ? pApp->GetDesktop() : nullptr;
}
}  // namespace

// Zero stands for an id not assigned yet: ChildrenReady then neither subscribes to it nor makes a
// timer, and OnEvent matches nothing against it.
uint32_t CFloatTextUI::FT_UPDATE = 0;

CFloatTextSink::CFloatTextSink(CFloatTextUI* pOwner, CQEventManager* pManager)
    : CQEventSink(pOwner, pManager), m_pLabel(pOwner)
{
}

bool CFloatTextSink::OnEvent(CQEvent* pEvent)
{
    // This call can delete the label, whose destructor deletes this sink, so no member may be read
    // after it.
    return m_pLabel ? m_pLabel->OnEvent(pEvent) : true;
}

QCLASS_REGISTER_EX(CFloatTextSink, CQEventSink, "CFloatTextSink", nullptr)

CFloatTextUI::CFloatTextUI() = default;

CFloatTextUI::~CFloatTextUI()
{
    // A queued timer would be delivered to the sink that goes with this label.
    if (m_pTimer) {
        // The manager comes from the sink, so the sink must outlive this block; the timer also
        // names it as its target.
        if (CQEventManager* pManager = m_pSink ? m_pSink->GetManager() : nullptr)
            pManager->Remove(m_pTimer);
        delete m_pTimer;
        m_pTimer = nullptr;
    }
    delete m_pSink;
    m_pSink = nullptr;
}

bool CFloatTextUI::ChildrenReady()
{
    if (!CQWndUI::ChildrenReady())
        return false;
    CQEventManager* pManager = GetEventManager();
    if (!pManager)
        return true;
    if (!m_pSink)
        m_pSink = new CFloatTextSink(this, pManager);
    if (CCameraController::CAMERA_CHANGED)
        m_pSink->Subscribe(&CCameraController::CAMERA_CHANGED, 0);
    if (FT_UPDATE)
        m_pSink->Subscribe(&FT_UPDATE, 0);
    // One timer per label, however often this runs. It names the sink, so the sink has to exist
    // first.
    if (!m_pTimer && FT_UPDATE) {
        m_pTimer = new CQEvent(&FT_UPDATE, 0.0f, PERIOD, m_pSink);
        pManager->Queue(m_pTimer);
    }
    return true;
}

bool CFloatTextUI::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    const bool bOurs = uId != 0 && (uId == FT_UPDATE || uId == CCameraController::CAMERA_CHANGED);
    if (!bOurs)
        return true;
    if (!UpdatePosition()) {
        // With a period of 0 the event does not come again; our own timer
        // is then the manager's to delete after this delivery.
        pEvent->m_fPeriod = 0.0f;
        // Clearing the pointer stops the destructor from deleting the event still being delivered.
        // When a camera change ends the label instead, the timer stays set and the destructor
        // removes and deletes it.
        if (pEvent == m_pTimer)
            m_pTimer = nullptr;
        // Nothing of the label may be touched from here on; the return value is a constant.
        delete this;
    }
    return true;
}

void CFloatTextUI::SetText(const CQString& strText)
{
    m_fStartTime = GetNow();
    CQFont* pFont = GetFont();
    const CQStringW strWide = CQStringW::FromUtf8(strText.GetText());
    const int iWidth = pFont ? pFont->GetTextWidth(strWide.GetText(), 0) : 0;
    const int iHeight = pFont ? pFont->GetHeight() : 0;
    CQWndUI::SetRect(0, 0, iWidth + 2, iHeight + 3, false);
    SetFont(pFont);
    CQWndUI::SetText(strWide);
    // The rectangle still sits at the origin, so the label stays hidden until UpdatePosition has
    // placed it.
    SetShown(false);
}

void CFloatTextUI::SetPosition(const float afPoint[3])
{
    m_fStartTime = GetNow();
    for (int i = 0; i < 3; ++i)
        m_afPoint[i] = afPoint[i];
}

bool CFloatTextUI::UpdatePosition()
{
    const float fNow = GetNow();
    // The comparison is strict: at exactly one second the label is still placed, with alpha 0 and
    // the full rise of 30.
    if (m_fStartTime + LIFETIME < fNow)
        return false;
    const float t = fNow - m_fStartTime;
    SetAlpha(1.0f - t);
    const float fRise = RISE * t;
    float fX = 0.0f, fY = 0.0f;
    const bool bSeen = Project(m_afPoint, fX, fY);
    int32_t iVirtualW = 0, iVirtualH = 0, iScreenW = 0, iScreenH = 0;
    GetVirtualSize(iVirtualW, iVirtualH);
    GetScreenSize(iScreenW, iScreenH);
    const int32_t iVX = int32_t(float(iVirtualW) * fX);
    // Project's y grows upwards and the window's downwards, hence the flip; subtracting the rise
    // moves the label up. With a virtual height of 600, fY 0.75 and half a second gone: 600 - 450
    // - 15 = 135.
    const int32_t iVY = int32_t(float(iVirtualH) - float(iVirtualH) * fY - fRise);
    // Virtual units become screen pixels: 400 of 800 on a 1600 wide screen gives 800. The 64-bit
    // product cannot overflow, and a virtual size of 0 gives 0 instead of a division by zero.
    const int32_t iPX = iVirtualW > 0 ? int32_t(int64_t(iScreenW) * iVX / iVirtualW) : 0;
    const int32_t iPY = iVirtualH > 0 ? int32_t(int64_t(iScreenH) * iVY / iVirtualH) : 0;
    const TRect kOld = GetRect();
    const int32_t iWidth = kOld.Width(), iHeight = kOld.Height();
    // Centred on the point, keeping the size SetText measured: a 42 wide label at x 800 runs from
    // 779 to 821.
    const int32_t iLeft = iPX - iWidth / 2, iTop = iPY - iHeight / 2;
    CQWndUI::SetRect(iLeft, iTop, iLeft + iWidth, iTop + iHeight, false);
    // Out of view only hides the label; it keeps ageing and shows again if the camera brings the
    // point back in time.
    SetShown(bSeen);
    return true;
}

CQEventManager* CFloatTextUI::GetEventManager()
{
    return FloatTextEvents();
}

float CFloatTextUI::GetNow()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetTime() : 0.0f;
}

bool CFloatTextUI::Project(const float afPoint[3], float& fX, float& fY)
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    NiCamera* pkCamera = pApp ? pApp->GetCamera() : nullptr;
    return pkCamera && pkCamera->WorldToScreen(Point3(afPoint[0], afPoint[1], afPoint[2]), fX, fY);
}

void CFloatTextUI::GetVirtualSize(int32_t& iWidth, int32_t& iHeight)
{
    CQUIDesktop* pDesktop = GetDesktop() ? GetDesktop() : FloatTextDesktop();
    iWidth = pDesktop ? pDesktop->GetVirtualWidth() : 0;
    iHeight = pDesktop ? pDesktop->GetVirtualHeight() : 0;
}

void CFloatTextUI::GetScreenSize(int32_t& iWidth, int32_t& iHeight)
{
    CQUIDesktop* pDesktop = GetDesktop() ? GetDesktop() : FloatTextDesktop();
    iWidth = pDesktop ? pDesktop->GetWidth() : 0;
    iHeight = pDesktop ? pDesktop->GetHeight() : 0;
}

CFloatTextUI* ShowFloatingText(const CQString& strText, const float afPoint[3])
{
    CBaseDesktop* pDesktop = FloatTextDesktop();
    CQWndUI* pMap = pDesktop ? pDesktop->FindWindowByName(CQSID("map", true), true) : nullptr;
    if (!pMap)
        return nullptr;
    CFloatTextUI* pLabel = new CFloatTextUI;
    // The 1 by 1 size is temporary, as SetText measures the real one.
    if (!pLabel->Create(pMap, 0, 0, 1, 1, 0)) {
        delete pLabel;
        return nullptr;
    }
    pLabel->SetPosition(afPoint);
    pLabel->SetText(strText);
    pLabel->ChildrenReady();
    // The label deletes itself once expired, so a caller must not keep this pointer beyond its
    // lifetime.
    return pLabel;
}

QCLASS_REGISTER(CFloatTextUI, CQWndUI)
