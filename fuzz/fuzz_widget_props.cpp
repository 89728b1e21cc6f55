// Feeds the input as ini text to a widget's load: properties, children of
// any registered class, alignment, colours and looks; the widget tree is
// then saved, its property bag read back, drawn with a painter that draws
// nothing, hit-tested and deleted with its desktop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/foundation/CQIni.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CQTexture.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/ui/CQWidgetTemplates.h"

namespace
{
// The painter factory and two fixed look templates are set up once and shared by the inputs. Each
// input becomes one ini, which is used twice: a top window loads it whole, then single values are
// cloned from it and set on the same window. Drawing and the hit test come last, so they work on
// the state left by both steps. The ini is released only after the desktop is gone.
class NullTexture : public CQTexture
{
public:
    uint32_t GetWidth() const override { return 1; }
    uint32_t GetHeight() const override { return 1; }
};

class NullDraw : public CQWndUI::CDraw
{
public:
    bool Begin() override { return true; }
    void End() override {}
    CQTexture* CreateTexture(const CQString&) override { return new NullTexture; }
    void SetTransform(const float*) override {}
    void DrawImage(CQTexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool,
                   const ColorA*) override
    {
    }
    void FillRect(int32_t, int32_t, int32_t, int32_t, float, float, float, float) override {}
    void DrawText(const CQStringW&, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, CQFont*, float, float,
                  float, float) override
    {
    }
    void DrawLine(int32_t, int32_t, int32_t, int32_t, float, float, float, float, int32_t) override {}
};

CQObject* MakeNullDraw()
{
    return new NullDraw;
}

// Property names tried one by one after the load; a key the ini does not hold is skipped.
const char* const s_apszKeys[] = {"pos", "id", "name", "class", "lpos", "lsize", "fpos", "fsize", "texture",
                                  "texturecoords", "tiled", "textkey", "text_color", "font", "backcolor", "look"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static bool s_bReady = false;
    if (!s_bReady)
    {
        SetWidgetDrawFactory(&MakeNullDraw);
        // A tab-separated table: a header row, then a button look with id "btn" and a scroll look
        // with id "bar".
        LoadWidgetTemplateText("class\tid\nCQBtnUI::CBtnLook\tbtn\nCQScrollUI::CScrollLook\tbar\n");
        // The templates live for the run; freed before the leak check.
        std::atexit(ClearWidgetTemplates);
        s_bReady = true;
    }
    // Inputs above 65,536 bytes are skipped; one of exactly that size still runs.
    if (uSize > (1u << 16))
        return 0;
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    CQIni* pIni = new CQIni;
    // This reference is held by hand and given back after the inner block, so the ini stays valid
    // for Load and the CloneVar calls.
    pIni->AddRef();
    pIni->ParseText(strText.c_str());
    {
        CQUIDesktop kDesktop;
        kDesktop.SetSize(1280, 1024);
        kDesktop.SetVirtualSize(1024, 768);
        CQWndUI* pTop = new CQWndUI;
        pTop->Create(nullptr, 0, 0, 100, 100, 1);
        pTop->SetDesktop(&kDesktop);
        pTop->Load(*pIni);
        pTop->ChildrenReady();
        CQVarList* pSaved = new CQVarList;
        pSaved->AddRef();
        // The saved list is not inspected; the call is there to run the save code over whatever
        // tree the input produced.
        pTop->Save(*pSaved);
        pSaved->Release();
        for (const char* pszKey : s_apszKeys)
        {
            // CloneVar returns a copy that belongs to this loop, or null. SetVar takes it by
            // reference, so it is deleted here afterwards.
            CQVariant* pValue = pIni->CloneVar(CQSID(pszKey));
            if (pValue)
            {
                pTop->SetVar(CQSID(pszKey), *pValue);
                delete pValue;
            }
        }
        kDesktop.RenderTopWindows(0.0f);
        (void)kDesktop.WindowAt(50, 50);
    }
    pIni->Release();
    // The windows these globals may point to are gone with the desktop, so they are reset before
    // the next input.
    g_pHoverWnd = g_pCaptureWnd = g_pFocusWnd = nullptr;
    return 0;
}
