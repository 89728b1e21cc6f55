// Layout text, as a layout file holds it, made into windows of the desktop:
// the whole text and each of its sections through CreateWindowFromVars,
// initialised and not, then every window made and its children duplicated
// with and without new ids, and the desktop emptied.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/App/CBaseDesktop.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQVarObject.h"
#include "library/shell/draw/CQWndUI.h"

namespace
{
void DuplicateTree(CBaseDesktop& kDesktop, CQWndUI* pWindow, int iDepth, int& iBudget)
{
    if (!pWindow || iDepth > 8 || --iBudget < 0)
        return;
    const CQWndUI::TChildList kChildren = pWindow->GetChildren();
    for (CQWndUI* pChild : kChildren)
    {
        kDesktop.DuplicateWindow(pChild, (iBudget & 1) != 0);
        DuplicateTree(kDesktop, pChild, iDepth + 1, iBudget);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1 << 16)
        return 0;
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    CQVarObjectPtr spIni(new CQIni);
    static_cast<CQIni*>(spIni.Get())->ParseText(strText.data(), strText.data() + strText.size());
    CBaseDesktop kDesktop;
    kDesktop.SetSize(1024, 768);
    kDesktop.SetVirtualSize(1024, 768);
    kDesktop.CreateWindowFromVars(*spIni, (uSize & 1) != 0);
    CQVarIterator* pChain = nullptr;
    spIni->CreateIterator(pChain);
    // The chain frees itself only when walked to its end.
    for (int i = 0; pChain; ++i)
    {
        CQVarObjectPtr spSection = pChain->GetVarObject();
        CQVarIterator::NextVisible(pChain);
        if (spSection && i < 16)
            kDesktop.CreateWindowFromVars(*spSection, (i & 1) != 0);
    }
    // Windows that refused ChildrenReady are deleted; the rest belong to the
    // desktop, which holds every one it made as a top window or a child.
    int iBudget = 64;
    for (CQWndUI* pTop : CQUIDesktop::TWindowList(kDesktop.GetTopWindows()))
    {
        kDesktop.DuplicateWindow(pTop, true);
        DuplicateTree(kDesktop, pTop, 0, iBudget);
    }
    kDesktop.DestroyAll();
    return 0;
}
