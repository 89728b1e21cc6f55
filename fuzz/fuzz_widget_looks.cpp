// Feeds the input to the widget toolkit: the bytes before the first NUL as
// a look table (button and scroll looks), the rest as an ini of widget
// properties that every widget class of the toolkit loads; then each widget
// draws on a painter that draws nothing and takes a few input events.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/foundation/CQIni.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CQTexture.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/ui/CQBtnUI.h"
#include "library/ui/CQEditUI.h"
#include "library/ui/CQListUI.h"
#include "library/ui/CQProgressUI.h"
#include "library/ui/CQScrollUI.h"
#include "library/ui/CQStaticUI.h"
#include "library/ui/CQWidgetTemplates.h"

namespace
{
// NullTexture and NullDraw replace the graphics side, so the widgets run their drawing code
// without a device. Events and the painter factory are registered once per process. Each input
// then loads its looks, opens a fresh desktop and sends six widget classes in turn through
// Exercise, all reading the same property ini. The looks are cleared only after that desktop is
// gone.
class NullTexture : public CQTexture
{
public:
    uint32_t GetWidth() const override { return 8; }
    uint32_t GetHeight() const override { return 8; }
};

class NullDraw : public CQWndUI::CDraw
{
public:
    static CQObject* Make() { return new NullDraw; }
    bool Begin() override { return true; }
    void End() override {}
    CQTexture* CreateTexture(const CQString& strName) override
    {
        // An empty name gives no texture, so the widgets meet both outcomes of a texture request.
        return strName.IsEmpty() ? nullptr : new NullTexture;
    }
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

template <class T>
void Exercise(CQUIDesktop& desktop, CQIni& props, int32_t iId)
{
    T* pWidget = new T;
    pWidget->Create(nullptr, 0, 0, 200, 100, iId);
    pWidget->SetDesktop(&desktop);
    // The widget already has its desktop when the properties load, and ChildrenReady follows the
    // load, before the first drawing.
    pWidget->Load(props);
    pWidget->ChildrenReady();
    desktop.RenderTopWindows(0.75f);
    // Move, press, move, release make up a drag; a character and a key release follow. The table
    // holds the addresses of the ids because CEvent takes a pointer.
    static uint32_t* const s_apIds[] = {&CQInput::MOUSE_MOVE, &CQInput::MOUSE_LBD, &CQInput::MOUSE_MOVE,
                                        &CQInput::MOUSE_LBU, &CQInput::KEY_CHAR, &CQInput::KEY_UP};
    int i = 0;
    for (uint32_t* pId : s_apIds)
    {
        CQInput::CEvent event(pId, 272 + (i % 3));
        event.m_iX = 10 + 40 * i;
        event.m_iY = 5 + 15 * i;
        event.m_cChar = char16_t(u'a' + i);
        // The increment has to stay in the last use of i, since the lines above need the old
        // value. The fifth event (i = 4) has code 273, position 170,65, character 'e' and time 4.
        event.m_fTime = float(i++);
        desktop.DispatchInput(&event);
    }
    desktop.RenderTopWindows(1.25f);
    delete pWidget;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static bool s_bReady = false;
    if (!s_bReady)
    {
        CQInput::RegisterKeyEvents();
        CQInput::RegisterMouseEvents();
        SetWidgetDrawFactory(&NullDraw::Make);
        s_bReady = true;
    }
    const char* pText = reinterpret_cast<const char*>(pData);
    // The input need not contain a NUL, so the search is bounded by uSize. For the five bytes
    // "ab", NUL, "cd" the split is 2: the looks are "ab" and the properties "cd". Without a NUL
    // the properties are empty.
    const size_t uSplit = strnlen(pText, uSize);
    const std::string strLooks(pText, uSplit);
    const std::string strProps = uSplit < uSize ? std::string(pText + uSplit + 1, uSize - uSplit - 1) : std::string();
    LoadWidgetTemplateText(strLooks.c_str());
    {
        // The inner block ends the life of the desktop and the ini before the templates are
        // cleared below.
        CQUIDesktop desktop;
        desktop.SetSize(640, 480);
        desktop.SetVirtualSize(320, 240);
        CQVarObjectPtr spProps(new CQIni);
        CQIni& props = *static_cast<CQIni*>(spProps.Get());
        props.ParseText(strProps.c_str());
        Exercise<CQBtnUI>(desktop, props, 1);
        Exercise<CQEditUI>(desktop, props, 2);
        Exercise<CQListUI>(desktop, props, 3);
        Exercise<CQScrollUI>(desktop, props, 4);
        Exercise<CQProgressUI>(desktop, props, 5);
        Exercise<CQStaticUI>(desktop, props, 6);
        desktop.DestroyAll();
    }
    // These globals outlive the desktop. Left alone, they could carry a pointer to a deleted
    // widget into the next input.
    g_pHoverWnd = g_pCaptureWnd = g_pFocusWnd = nullptr;
    ClearWidgetTemplates();
    return 0;
}
