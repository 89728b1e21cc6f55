// CMapPingController's presentation half: registration with the minimap,
// the sound, and the model drawn on the minimap.
#include <cfloat>

#include "Src/Common/App/BaseAppHelpers.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/UIMinimap.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTimeController.h"
#include "library/shell/draw/CQUIDraw.h"

namespace
{
// Borrowed, not owned; while it is null, IHost::Get falls back to its own static default host.
CMapPingController::IHost* s_pPingHost = nullptr;

CGameUI* PingGameUI()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetGameUI() : nullptr;
}
}  // namespace

uiminimap* CMapPingController::IHost::GetMinimap()
{
    CGameUI* pUI = PingGameUI();
    return pUI ? uiminimap::DynamicCast(pUI->GetMinimap()) : nullptr;
}

void CMapPingController::IHost::PlaySound(const char* pszFile, int iKind)
{
    if (CGameUI* pUI = PingGameUI())
        pUI->PlaySound(pszFile, iKind);
}

CMapPingController::IHost& CMapPingController::IHost::Get()
{
    static IHost s_kDefault;
    return s_pPingHost ? *s_pPingHost : s_kDefault;
}

// The host must outlive its use here: set another one, or null for the default, before it is
// destroyed.
void CMapPingController::IHost::SetCurrent(IHost* pHost)
{
    s_pPingHost = pHost;
}

CMapPingController::~CMapPingController()
{
    // An owner destroyed without detaching its controllers leaves the ping
    // listed: the minimap must not draw it after this.
    if (uiminimap* pMinimap = IHost::Get().GetMinimap())
        pMinimap->RemovePing(this);
    ReleaseModel();
}

// Undoes what DrawOnMinimap set up and leaves m_pModel null, so a second call does nothing and a
// later draw loads the model afresh.
void CMapPingController::ReleaseModel()
{
    if (!m_pModel)
        return;
    // The root has to leave the draw it was attached to before the model is given back. The UI
    // remembered in m_pDrawUI is used for that, so it must still exist here.
    if (NiNode* pkRoot = m_pModel->GetRoot()) {
        NiTimeController::StopAnimations(pkRoot);
        if (CQUI::Draw* pDraw = m_pDrawUI ? m_pDrawUI->GetDraw() : nullptr)
            pDraw->DetachObject(pkRoot);
    }
    if (g_Data)
        g_Data->ReleaseModel(m_pModel);
    else
        CData::DestroyModelInstance(m_pModel);
    m_pModel = nullptr;
}

// A map object as owner lists the ping and plays the sound. Another non-null owner is ignored once
// a model is loaded; in the remaining cases the ping is unlisted, the model released and the owner
// stored.
void CMapPingController::SetOwner(CWorldObject* pOwner)
{
    IHost& kHost = IHost::Get();
    if (CMapObject::DynamicCast(pOwner)) {
        CController::SetOwner(pOwner);
        if (uiminimap* pMinimap = kHost.GetMinimap())
            pMinimap->AddPing(this);
        kHost.PlaySound(SOUND_FOLDER, 8);
        return;
    }
    if (pOwner && m_pModel)
        return;
    // m_pOwner is still the previous owner here, which is why the base call comes last.
    if (CMapObject::DynamicCast(m_pOwner))
        if (uiminimap* pMinimap = kHost.GetMinimap())
            pMinimap->RemovePing(this);
    ReleaseModel();
    CController::SetOwner(pOwner);
}

void CMapPingController::DrawOnMinimap(CQUI* pUI, float fLeft, float fTop, float fRight, float fBottom,
                                       float fWorldWidth, float fWorldHeight)
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    float fX = FLT_MAX, fY = FLT_MAX;
    if (pOwner) {
        const Vec3& kPos = pOwner->GetPosition();
        fX = FixpDetail::ToFloat(kPos.x);
        fY = FixpDetail::ToFloat(kPos.y);
    }
    CQUI::Draw* pDraw = pUI ? pUI->GetDraw() : nullptr;
    if (!pDraw || fWorldWidth <= 0.0f || fWorldHeight <= 0.0f)
        return;
    const float fRatio =
        pUI->GetRealWidth() > 0 ? float(pUI->GetVirtualWidth()) / float(pUI->GetRealWidth()) : 1.0f;
    // World y grows upwards and screen y downwards, hence the subtraction from fBottom. With fLeft
    // 100, fRight 300, world width 1000 and x 250 the virtual position is 150; at a virtual width
    // of 1600 over a real 800 the ratio is 2 and fScreenX is 75.
    const float fScreenX = (fLeft + (fRight - fLeft) * fX / fWorldWidth) / fRatio;
    const float fScreenY = (fBottom - (fBottom - fTop) * fY / fWorldHeight) / fRatio;
    // The model is loaded by the first draw that gets this far; if that fails, the next draw tries
    // again.
    if (!m_pModel) {
        m_pDrawUI = pUI;
        CQVarObjectPtr spSection = g_Data ? g_Data->GetSection(CQSID("MapPings", true)) : CQVarObjectPtr();
        CQString strFile;
        if (spSection && spSection->GetStr(strFile, m_sidKind) && !strFile.IsEmpty())
            if (TModelData* pCached = g_Data->GetModel(strFile.GetText()))
                m_pModel = pCached->Clone(128);
        // The scale has to be read before AttachObject uses it; without an entry m_fScale keeps
        // its value.
        if (CQVarObjectPtr spKind = spSection ? spSection->GetChild(m_sidKind, false) : CQVarObjectPtr()) {
            float fScale = 0.0f;
            if (GetVarFloat(spKind.Get(), fScale, CQSID("scale", true)))
                m_fScale = fScale;
        }
        if (NiNode* pkRoot = m_pModel ? m_pModel->GetRoot() : nullptr) {
            pDraw->AttachObject(pkRoot, fScreenX, fScreenY, m_fScale);
            // From the animation's beginning.
            NiTimeController::StopAnimations(pkRoot);
            NiTimeController::StartAnimations(pkRoot);
        }
    }
    if (NiNode* pkRoot = m_pModel ? m_pModel->GetRoot() : nullptr)
        pDraw->PlaceObject(pkRoot, fScreenX, fScreenY, m_fScale);
}
