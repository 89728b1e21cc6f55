/*
 * Lets widget tests check drawing and events as data, with no pixels made. SetUp empties a shared
 * call list and installs RecordingDraw::Make as the draw factory, so painters made through it
 * append a TDrawCall for an image, a fill or a text. Tests build widgets with TopWindow and Child,
 * feed them events from Mouse, and read the list and the probes' own records. TearDown destroys
 * the widgets and puts the former factory back.
 */
#pragma once
// A painter that records what widgets draw, widgets that record the events
// they are given, and a fixture that installs the painter and clears the
// desktop's shared pointers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQString.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CQTexture.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/ui/CQEditUI.h"

// m_uFlags and m_strText are filled for "text" only; m_pOwner is a plain pointer, good only while
// that widget lives.
struct TDrawCall
{
    std::string m_strWhat;   // "fill", "image", "text"
    CQWnd::TRect m_rc;
    ColorA m_kColor;
    uint32_t m_uFlags = 0;
    std::u16string m_strText;
    CQWndUI* m_pOwner = nullptr;
};

class RecordingTexture : public CQTexture
{
public:
    uint32_t GetWidth() const override { return 16; }
    uint32_t GetHeight() const override { return 16; }
};

class RecordingDraw : public CQWndUI::CDraw
{
public:
    // One list serves every painter, whichever widget it draws for, and outlives each test, so
    // SetUp has to clear it.
    static std::vector<TDrawCall>& Calls()
    {
        static std::vector<TDrawCall> s_kCalls;
        return s_kCalls;
    }
    static CQObject* Make() { return new RecordingDraw; }

    bool Begin() override { return true; }
    void End() override {}
    CQTexture* CreateTexture(const CQString& strFileName) override
    {
        // No file is looked for: any name that is not empty gives a 16 x 16 texture.
        return strFileName.IsEmpty() ? nullptr : new RecordingTexture;
    }
    void SetTransform(const float*) override {}
    void DrawImage(CQTexture*, int32_t, int32_t, int32_t, int32_t, int32_t iLeft, int32_t iTop, int32_t iRight,
                   int32_t iBottom, bool, const ColorA* pColor) override
    {
        // Only the target rectangle is kept; a null colour is recorded as a default ColorA.
        Calls().push_back({"image", {iLeft, iTop, iRight, iBottom}, pColor ? *pColor : ColorA(), 0, {}, m_pOwner});
    }
    void FillRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, float fR, float fG, float fB,
                  float fA) override
    {
        Calls().push_back({"fill", {iLeft, iTop, iRight, iBottom}, ColorA(fR, fG, fB, fA), 0, {}, m_pOwner});
    }
    void DrawText(const CQStringW& strText, int32_t, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom,
                  uint32_t uiFormat, CQFont*, float fR, float fG, float fB, float fA) override
    {
        Calls().push_back({"text", {iLeft, iTop, iRight, iBottom}, ColorA(fR, fG, fB, fA), uiFormat,
                           std::u16string(strText.GetText()), m_pOwner});
    }
    void DrawLine(int32_t, int32_t, int32_t, int32_t, float, float, float, float, int32_t) override {}
};

// Remembers the events it is given and answers with m_bAnswer.
template <class TBase>
class ProbeOf : public TBase
{
public:
    // Replaces the base's handling without calling it, so a ProbeEdit does not act on its events.
    // An event that is not an input event is recorded at -1, -1.
    bool OnEvent(CQEvent* pEvent) override
    {
        const CQInput::CEvent* p = CQInput::CEvent::DynamicCast(pEvent);
        m_kEvents.push_back({pEvent->GetId(), p ? p->m_iX : -1, p ? p->m_iY : -1});
        return m_bAnswer;
    }
    void OnFocus(bool bGained, CQWndUI* pOther) override { m_kFocus.push_back({bGained, pOther}); }

    struct TSeen
    {
        uint32_t m_uId;
        int32_t m_iX;
        int32_t m_iY;
    };
    std::vector<TSeen> m_kEvents;
    std::vector<std::pair<bool, CQWndUI*>> m_kFocus;
    bool m_bAnswer = false;
};
using ProbeWidget = ProbeOf<CQWndUI>;
using ProbeEdit = ProbeOf<CQEditUI>;

class WidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordingDraw::Calls().clear();
        m_pfnPreviousFactory = GetWidgetDrawFactory();
        SetWidgetDrawFactory(&RecordingDraw::Make);
        // Equal sizes make one virtual unit one screen unit, so tests can use the same numbers for
        // both.
        m_kDesktop.SetSize(1024, 768);
        m_kDesktop.SetVirtualSize(1024, 768);
    }
    void TearDown() override
    {
        m_kDesktop.DestroyAll();
        SetWidgetDrawFactory(m_pfnPreviousFactory);
        // Cleared after DestroyAll, so no pointer to a destroyed widget reaches the next test.
        g_pHoverWnd = g_pCaptureWnd = g_pFocusWnd = nullptr;
    }
    // A top window of the desktop, owned by it.
    template <class T = ProbeWidget>
    T* TopWindow(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId)
    {
        T* p = new T;
        p->Create(nullptr, iLeft, iTop, iRight, iBottom, iId);
        p->SetDesktop(&m_kDesktop);
        return p;
    }
    template <class T = ProbeWidget>
    T* Child(CQWndUI* pParent, int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom, int32_t iId = 0)
    {
        T* p = new T;
        p->Create(pParent, iLeft, iTop, iRight, iBottom, iId);
        return p;
    }
    // An input event at a screen point.
    static CQInput::CEvent Mouse(uint32_t& uId, int32_t iX, int32_t iY, float fTime = 0.0f)
    {
        // The event is built from the address of the caller's own id variable, hence the non-const
        // reference.
        CQInput::CEvent kEvent(&uId);
        kEvent.m_iX = iX;
        kEvent.m_iY = iY;
        kEvent.m_fTime = fTime;
        return kEvent;
    }

    CQUIDesktop m_kDesktop;
    TWidgetDrawFactory m_pfnPreviousFactory = nullptr;
};
