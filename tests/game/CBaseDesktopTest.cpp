// Windows built from layout files and var objects: the section of the
// layout's name, the class of "Class" or "class", the parent of "$parent",
// the fractional place of "fpos" and "fsize", and the refusals.
#include "Src/Common/CBaseDesktop.h"

#include <gtest/gtest.h>

#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"
#include "library/shell/draw/CQWndUI.h"
#include "tests/foundation/TestFilesScope.h"

// A widget that refuses to become ready.
class CRefusingTestUI : public CQWndUI
{
    QCLASS_DECLARE(CRefusingTestUI)
public:
    // Makes a window fail its initialisation on purpose, so that the clean-up can be tested.
    bool ChildrenReady() override { return false; }
};
// Registration lets a layout name this class by its text.
QCLASS_REGISTER(CRefusingTestUI, CQWndUI)

namespace
{
class LayoutTest : public ::testing::Test
{
protected:
    LayoutTest() : m_kDisk("layouts", "DATA/")
    {
        // The real and virtual sizes are equal, so no scaling enters and expected rectangles are
        // plain fractions of 1024 by 768.
        m_kDesktop.SetSize(1024, 768);
        m_kDesktop.SetVirtualSize(1024, 768);
    }
    void Layout(const char* pszFile, const char* pszText) { m_kDisk.Write(pszFile, pszText); }

    // Declared before the desktop, so the files are mounted first and the desktop is destroyed
    // while they still are.
    TestDiskFiles m_kDisk;
    CBaseDesktop m_kDesktop;
};

TEST_F(LayoutTest, TheSectionOfTheLayoutsNameBecomesATopWindowWithItsChildren)
{
    Layout("db/ui/old/panel.ini",
           "[other]\n  Class = sid: CQWndUI\n  id = int: 7\n[/]\n"
           "[panel]\n"
           "  class = str: CQWndUI\n"
           "  id = int: 5\n"
           "  fpos = float2: 0.25, 0.5\n"
           "  fsize = float2: 0.5, 0.25\n"
           "  [children]\n"
           "    [inner]\n      Class = sid: CQWndUI\n      id = int: 6\n      fpos = float2: 0.5, 0.5\n"
           "      fsize = float2: 0.125, 0.125\n    [/]\n"
           "  [/]\n"
           "[/]\n");
    CQWndUI* pWindow = m_kDesktop.LoadLayout("panel", true);
    ASSERT_NE(pWindow, nullptr);
    EXPECT_EQ(pWindow->GetId(), 5);
    // Left is 0.25 * 1024 = 256 and top 0.5 * 768 = 384; the size 512 by 192 then gives right 768
    // and bottom 576.
    EXPECT_EQ(pWindow->GetRect(), (CQWnd::TRect{256, 384, 768, 576}));
    EXPECT_EQ(m_kDesktop.GetTopWindows(), (CQUIDesktop::TWindowList{pWindow}));
    CQWndUI* pInner = pWindow->FindChild(CQSID("inner"), false);
    ASSERT_NE(pInner, nullptr);
    // The fractions of a child refer to the desktop, not to its parent: 0.5 * 1024 = 512 and 0.5 *
    // 768 = 384, with a size of 128 by 96.
    EXPECT_EQ(m_kDesktop.FindWindowById(6), pInner);
    // Children are placed in fractions too.
    EXPECT_EQ(pInner->GetRect(), (CQWnd::TRect{512, 384, 640, 480}));
    // Id 7 stands in the section whose name is not the layout's, so it must not be built although
    // it comes first in the file.
    EXPECT_EQ(m_kDesktop.FindWindowById(7), nullptr);
    CQString strLayout;
    ASSERT_TRUE(pWindow->GetStr(strLayout, CQSID("$layout")));
    EXPECT_STREQ(strLayout.GetText(), "panel");
}

TEST_F(LayoutTest, MissingFilesSectionsAndClassesGiveNoWindow)
{
    // CQText is a known kind of value but no window, so naming it as the class must be refused.
    Layout("db/ui/old/bad.ini",
           "[bad]\n  Class = sid: CQText\n[/]\n"
           "[noclass]\n  id = int: 3\n[/]\n");
    Layout("db/ui/old/noclass.ini", "[noclass]\n  id = int: 3\n[/]\n");
    Layout("db/ui/old/unknown.ini", "[unknown]\n  Class = sid: CNoSuchWidgetClass\n[/]\n");
    // The file is found, but it holds no section called "other".
    Layout("db/ui/old/other.ini", "[elsewhere]\n  Class = sid: CQWndUI\n  id = int: 3\n[/]\n");
    for (const char* pszName : {"missing", "bad", "noclass", "unknown", "other", "", "../old/bad", "old/bad"})
        EXPECT_EQ(m_kDesktop.LoadLayout(pszName, true), nullptr) << pszName;
    EXPECT_EQ(m_kDesktop.LoadLayout(nullptr, true), nullptr);
    // A refused layout must not leave a half-built window on the desktop.
    EXPECT_TRUE(m_kDesktop.GetTopWindows().empty());
}

TEST_F(LayoutTest, AWindowThatRefusesToBeReadyIsDeletedWhenInitialised)
{
    Layout("db/ui/old/refuse.ini", "[refuse]\n  Class = sid: CRefusingTestUI\n  id = int: 9\n[/]\n");
    EXPECT_EQ(m_kDesktop.LoadLayout("refuse", true), nullptr);
    EXPECT_EQ(m_kDesktop.FindWindowById(9), nullptr);
    // With false the window is not initialised, so its refusal never comes up, and it stays on the
    // desktop under its id.
    CQWndUI* pWindow = m_kDesktop.LoadLayout("refuse", false);
    ASSERT_NE(pWindow, nullptr);
    EXPECT_EQ(m_kDesktop.FindWindowById(9), pWindow);
}

TEST_F(LayoutTest, ParentAndIdComeFromTheVarObject)
{
    // The parent gets id 40, which the first number of $parent refers to. It is attached to the
    // desktop before the child is made, because the id is looked up there.
    CQWndUI* pParent = new CQWndUI;
    pParent->Create(nullptr, 0, 0, 100, 100, 40);
    pParent->SetDesktop(&m_kDesktop);
    CQVarObjectPtr spVars(new CQIni);
    static_cast<CQIni*>(spVars.Get())->ParseText("Class = sid: CQWndUI\nid = int: 41\n$parent = int2: 40, 0\n");
    CQWndUI* pChild = m_kDesktop.CreateWindowFromVars(*spVars, true);
    ASSERT_NE(pChild, nullptr);
    EXPECT_EQ(pChild->GetParent(), pParent);
    // A top window without an id still gets one, so the desktop holds it.
    CQVarObjectPtr spTop(new CQIni);
    static_cast<CQIni*>(spTop.Get())->ParseText("Class = sid: CQWndUI\n");
    CQWndUI* pTop = m_kDesktop.CreateWindowFromVars(*spTop, true);
    ASSERT_NE(pTop, nullptr);
    EXPECT_TRUE(CQUIDesktop::IsGeneratedId(pTop->GetId()));
    // New top windows are added at the end of the list.
    EXPECT_EQ(m_kDesktop.GetTopWindows().back(), pTop);
}
}  // namespace
