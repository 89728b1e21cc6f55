// The running application's side of the game module's display settings:
// display modes and multisampling from the device system, rectangles and
// mode switches through the application's window, and the switches the
// application, the renderer and the scene engine hold.
#include <algorithm>
#include <cstring>

#include "Src/Common/World/EffectBudgets.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/UI/CGameUI.h"
#include "Src/Game/UI/GameModuleSettings.h"
#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/animation/NiBoneLODController.h"
#include "library/shell/CQWinAppWnd.h"
#include "platform/gpu/GpuSystem.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// The edges go in the order left, top, right, bottom; WindowRectOf reads them back in the same
// order, so the two must change together.
TDisplayRect DisplayRectOf(const CQWnd::TRect& rect)
{
    TDisplayRect out;
    out.m_aiValues[0] = rect.iLeft;
    out.m_aiValues[1] = rect.iTop;
    out.m_aiValues[2] = rect.iRight;
    out.m_aiValues[3] = rect.iBottom;
    return out;
}

CQWnd::TRect WindowRectOf(const TDisplayRect& rect)
{
    CQWnd::TRect out;
    out.iLeft = rect.m_aiValues[0];
    out.iTop = rect.m_aiValues[1];
    out.iRight = rect.m_aiValues[2];
    out.iBottom = rect.m_aiValues[3];
    return out;
}

// The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then held to the
// 32-bit range: 2147483647 plus 10 stays 2147483647 instead of wrapping to a negative budget.
int32_t AddClampedBudget(int32_t iBudget, int iDelta)
{
    const int64_t ll = static_cast<int64_t>(iBudget) + iDelta;
    return static_cast<int32_t>(std::clamp<int64_t>(ll, INT32_MIN, INT32_MAX));
}

// The object keeps no state of its own. Its calls look up the application, the window or the
// device system afresh, so they follow these as they come and go; setters that need the
// application drop the value when there is none.
class CAppDisplaySettings : public IGameDisplaySettings
{
public:
    // Modes are appended and the list is not cleared first, so a caller that wants only these
    // passes an empty one. Without a device system the list stays as it was.
    void EnumModes(std::vector<TDisplayMode>& out) override
    {
        GpuSystem* pSystem = NiDX9Renderer::GetD3D9();
        if (!pSystem)
            return;
        // The system lists the primary display's modes; 24 colour bits are
        // kept in 32-bit pixels.
        const uint32_t uCount = pSystem->GetAdapterModeCount(0, GpuFmt::X8R8G8B8);
        for (uint32_t i = 0; i < uCount; ++i) {
            GpuDisplayMode kMode;
            // A mode that cannot be read is skipped, so the list may grow by fewer than uCount
            // entries.
            if (pSystem->EnumAdapterModes(0, GpuFmt::X8R8G8B8, i, &kMode) != GpuErr::OK)
                continue;
            TDisplayMode mode;
            mode.m_iWidth = static_cast<int>(kMode.Width);
            mode.m_iHeight = static_cast<int>(kMode.Height);
            mode.m_iBits = kMode.Format == GpuFmt::X8R8G8B8 ? 32 : 16;
            out.push_back(mode);
        }
    }
    TDisplayRect GetFullscreenRect() override { return App() ? DisplayRectOf(App()->GetVideoRect()) : TDisplayRect(); }
    void SetFullscreenRect(const TDisplayRect& rect) override
    {
        if (App())
            App()->SetVideoRect(WindowRectOf(rect));
    }
    TDisplayRect GetWindowedRect() override { return App() ? DisplayRectOf(App()->GetDesktopRect()) : TDisplayRect(); }
    // What the settings call the windowed rectangle is the application's desktop rectangle, for
    // reading and for writing.
    void SetWindowedRect(const TDisplayRect& rect) override
    {
        if (App())
            App()->SetDesktopRect(WindowRectOf(rect));
    }
    bool IsFullscreen() override { return App() && App()->IsFullscreen(); }
    // This goes straight to the main window and works without the application; the stored windowed
    // and fullscreen rectangles are not touched here.
    void MoveWindow(const TDisplayRect& rect) override
    {
        if (CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd())
            pMain->Move(WindowRectOf(rect));
    }
    void SwitchVideoMode(bool bFullscreen) override
    {
        if (App())
            App()->SetVideoMode(bFullscreen ? 1 : 0);
    }
    // Only the windowed case does work; for fullscreen the window is left as it is.
    void LayoutWindow(bool bWindowed) override
    {
        CQWinAppWnd* pMain = CQWinAppWnd::GetMainWnd();
        if (!App() || !pMain)
            return;
        if (bWindowed) {
            // The client area's size is passed on with its origin at zero, so a client area of 800
            // by 600 gives the application 0, 0, 800, 600 wherever the window stands on the
            // desktop.
            const CQWnd::TRect client = pMain->GetClientRect();
            App()->ResizeWindowed({0, 0, client.Width(), client.Height()});
            pMain->Show(true);
            pMain->Invalidate(nullptr);
        }
    }
    void SetVSync(bool bOn) override
    {
        if (App())
            App()->SetVSync(bOn ? 1 : 0);
    }
    void SetTextureDetail(int) override {}
    void SetShaderDetail(const char* pszDetail) override
    {
        NiD3DShaderCacheState& state = GetShaderCacheState();
        // The copy leaves room for the terminator, which strncpy does not write when it cuts a
        // long text; the next statement sets it. A null detail counts as "0". The text is in place
        // before the device is reset, and it is kept even when there is no application to reset
        // one.
        std::strncpy(state.m_acDetail, pszDetail ? pszDetail : "0", sizeof(state.m_acDetail) - 1);
        state.m_acDetail[sizeof(state.m_acDetail) - 1] = '\0';
        if (App())
            App()->ResetDevice();
    }
    void SetForcedLOD(int iIndex) override { NiBoneLODController::SetGlobalLOD(iIndex); }
    void SetReflections(bool) override {}
    void SetPostprocess(bool bOn) override
    {
        if (App())
            App()->SetOffscreenTarget(bOn);
    }
    void SetAnisotropy(int iValue) override
    {
        if (App())
            App()->SetAnisotropy(iValue);
    }
    // Without a renderer the answer is a fixed 4. With one it is the limit in the shader cache
    // state, raised to at least 1: a stored 0 gives 1, a stored 16 gives 16.
    int GetMaxAnisotropy() override
    {
        if (!App() || !App()->GetRenderer())
            return 4;
        return static_cast<int>(std::max<uint32_t>(GetShaderCacheState().m_uiMaxAnisotropy, 1));
    }
    void SetMultiGpuMode(int iMode) override
    {
        if (App())
            App()->SetMultiGpu(iMode != 0);
    }
    bool SetShadowLevel(int) override { return false; }
    void EnableShadows(bool bOn) override
    {
        if (App())
            App()->EnableShadows(bOn);
    }
    // The colour format and the depth-stencil format must both accept the sample count, because a
    // render target and its depth buffer are used with the same multisampling. A missing device
    // system or either refusal gives false.
    bool SupportsMultisample(int iSamples, bool bWindowed) override
    {
        GpuSystem* pSystem = NiDX9Renderer::GetD3D9();
        return pSystem &&
               pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::X8R8G8B8, bWindowed,
                                                   static_cast<uint32_t>(iSamples), nullptr) == GpuErr::OK &&
               pSystem->CheckDeviceMultiSampleType(0, GpuDevType::HAL, GpuFmt::D24S8, bWindowed,
                                                   static_cast<uint32_t>(iSamples), nullptr) == GpuErr::OK;
    }
    // The amounts are added to the current budgets, not set, so calling twice adds twice and a
    // negative amount lowers them. The attachment amount moves both the attachment budget and its
    // limit, which keeps their distance unless one of them is clamped.
    void AddEffectBudgets(int iImpacts, int iAttachments) override
    {
        TEffectBudgets& budgets = GetEffectBudgets();
        budgets.m_iImpactEffects = AddClampedBudget(budgets.m_iImpactEffects, iImpacts);
        budgets.m_iAttachmentEffects = AddClampedBudget(budgets.m_iAttachmentEffects, iAttachments);
        budgets.m_iAttachmentLimit = AddClampedBudget(budgets.m_iAttachmentLimit, iAttachments);
    }
    // The interface is resized to the renderer's target size, which need not be the window's size.
    // Both the interface and the renderer must exist, otherwise nothing happens.
    void MapBaseToScreen(bool) override
    {
        CGameUI* pUI = App() ? App()->GetGameUI() : nullptr;
        NiDX9Renderer* pRenderer = App() ? App()->GetRenderer() : nullptr;
        if (pUI && pRenderer)
            pUI->Resize(static_cast<int32_t>(pRenderer->GetTargetWidth()), static_cast<int32_t>(pRenderer->GetTargetHeight()));
    }

private:
    static CGameApp* App() { return CGameApp::GetGameApp(); }
};
}  // namespace

// Callers must check for null, which is returned as long as no application exists. The object is
// made once, at the first call, and shared by later ones.
IGameDisplaySettings* GetAppDisplaySettings()
{
    static CAppDisplaySettings s_kSettings;
    return CGameApp::GetGameApp() ? &s_kSettings : nullptr;
}
