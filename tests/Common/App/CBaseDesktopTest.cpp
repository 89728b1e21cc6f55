// Windows built from layout files and var objects: the section of the
// layout's name, the class of "Class" or "class", the parent of "$parent",
// the fractional place of "fpos" and "fsize", and the refusals.
#include "Src/Common/App/CBaseDesktop.h"

#include <gtest/gtest.h>

#include "Src/Common/Data/WidgetTemplateHook.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"
#include "library/shell/draw/CQWndUI.h"
#include "library/ui/CQWidgetTemplates.h"
#include "tests/foundation/TestFilesScope.h"

// A widget that refuses to become ready.
class CRefusingTestUI : public CQWndUI
{
    QCLASS_DECLARE(CRefusingTestUI)
public:
    // Initialising a window asks this, and the answer false gets the window deleted. Loading or
    // copying without initialising still works, and the tests use that.
    bool ChildrenReady() override { return false; }
};
QCLASS_REGISTER(CRefusingTestUI, CQWndUI)

namespace
{
class LayoutTest : public ::testing::Test
{
protected:
    LayoutTest() : m_kDisk("layouts", "DATA/")
    {
        // The real and the virtual size are equal, so the fractions in the layouts turn into
        // pixels without further scaling.
        m_kDesktop.SetSize(1024, 768);
        m_kDesktop.SetVirtualSize(1024, 768);
    }
    void Layout(const char* pszFile, const char* pszText) { m_kDisk.Write(pszFile, pszText); }

    // Declared before the desktop, so the disk goes after it: members are destroyed in reverse
    // order.
    TestDiskFiles m_kDisk;
    CBaseDesktop m_kDesktop;
};

TEST_F(LayoutTest, TheSectionOfTheLayoutsNameBecomesATopWindowWithItsChildren)
{
    // The [other] section comes first in the file, so taking simply the first section would build
    // the wrong window.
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
    // The place is 0.25 x 1024 = 256 and 0.5 x 768 = 384. The size is 512 x 192, which gives right
    // 768 and bottom 576.
    EXPECT_EQ(pWindow->GetRect(), (CQWnd::TRect{256, 384, 768, 576}));
    EXPECT_EQ(m_kDesktop.GetTopWindows(), (CQUIDesktop::TWindowList{pWindow}));
    CQWndUI* pInner = pWindow->FindChild(CQSID("inner"), false);
    ASSERT_NE(pInner, nullptr);
    EXPECT_EQ(m_kDesktop.FindWindowById(6), pInner);
    // Children are placed in fractions too.
    EXPECT_EQ(pInner->GetRect(), (CQWnd::TRect{512, 384, 640, 480}));
    EXPECT_EQ(m_kDesktop.FindWindowById(7), nullptr);
    CQString strLayout;
    // The window carries the name of its layout as a variable.
    ASSERT_TRUE(pWindow->GetStr(strLayout, CQSID("$layout")));
    EXPECT_STREQ(strLayout.GetText(), "panel");
}

TEST_F(LayoutTest, MissingFilesSectionsAndClassesGiveNoWindow)
{
    Layout("db/ui/old/bad.ini",
           "[bad]\n  Class = sid: CQText\n[/]\n"
           "[noclass]\n  id = int: 3\n[/]\n");
    Layout("db/ui/old/noclass.ini", "[noclass]\n  id = int: 3\n[/]\n");
    Layout("db/ui/old/unknown.ini", "[unknown]\n  Class = sid: CNoSuchWidgetClass\n[/]\n");
    // The file has the right name but no section called [other], so its valid window is not used.
    Layout("db/ui/old/other.ini", "[elsewhere]\n  Class = sid: CQWndUI\n  id = int: 3\n[/]\n");
    for (const char* pszName : {"missing", "bad", "noclass", "unknown", "other", "", "../old/bad", "old/bad"})
        EXPECT_EQ(m_kDesktop.LoadLayout(pszName, true), nullptr) << pszName;
    EXPECT_EQ(m_kDesktop.LoadLayout(nullptr, true), nullptr);
    // A refused layout must not leave a window behind with the desktop either.
    EXPECT_TRUE(m_kDesktop.GetTopWindows().empty());
}

TEST_F(LayoutTest, AWindowThatRefusesToBeReadyIsDeletedWhenInitialised)
{
    Layout("db/ui/old/refuse.ini", "[refuse]\n  Class = sid: CRefusingTestUI\n  id = int: 9\n[/]\n");
    EXPECT_EQ(m_kDesktop.LoadLayout("refuse", true), nullptr);
    // The window was made before it refused, so its id has to be gone from the desktop as well.
    EXPECT_EQ(m_kDesktop.FindWindowById(9), nullptr);
    // Without initialising, the question is not asked: the window stays and can be found by its
    // id.
    CQWndUI* pWindow = m_kDesktop.LoadLayout("refuse", false);
    ASSERT_NE(pWindow, nullptr);
    EXPECT_EQ(m_kDesktop.FindWindowById(9), pWindow);
}

TEST_F(LayoutTest, ParentAndIdComeFromTheVarObject)
{
    CQWndUI* pParent = new CQWndUI;
    // The parent has its id 40 and its desktop before the child is built, because "$parent" names
    // it by that id.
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
    // The id comes from the range the desktop generates, which keeps it apart from ids written in
    // layouts.
    EXPECT_TRUE(CQUIDesktop::IsGeneratedId(pTop->GetId()));
    EXPECT_EQ(m_kDesktop.GetTopWindows().back(), pTop);
}

class DuplicateTest : public LayoutTest
{
protected:
    // A top window 40 holding a panel 50 (a static widget) with a child 51.
    CQWndUI* MakePanel()
    {
        CQWndUI* pTop = new CQWndUI;
        pTop->Create(nullptr, 0, 0, 1000, 700, 40);
        pTop->SetDesktop(&m_kDesktop);
        CQVarObjectPtr spVars(new CQIni);
        static_cast<CQIni*>(spVars.Get())
            ->ParseText("Class = sid: CRefusingTestUI\nid = int: 50\npos = lrect: 10, 20, 110, 220\n"
                        "$parent = int2: 40, 0\n"
                        "[children]\n  [inner]\n    Class = sid: CQWndUI\n    id = int: 51\n"
                        "    pos = lrect: 15, 25, 35, 45\n  [/]\n[/]\n");
        // The panel's class refuses to be ready, so it must not be initialised here; passing true
        // would delete it.
        return m_kDesktop.CreateWindowFromVars(*spVars, false);
    }
};

TEST_F(DuplicateTest, ACopyMovesBy50AndTakesFreshIdsOrZero)
{
    CQWndUI* pPanel = MakePanel();
    ASSERT_NE(pPanel, nullptr);
    // Both rounds copy the same panel and expect the same place, so the shift counts from the
    // original and not from the last copy.
    for (const bool bNewIds : {true, false})
    {
        SCOPED_TRACE(bNewIds ? "new ids" : "ids 0");
        // Not initialised: a class that refuses ChildrenReady is still copied.
        CQWndUI* pCopy = m_kDesktop.DuplicateWindow(pPanel, bNewIds);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_STREQ(pCopy->GetClass()->m_pszName, "CRefusingTestUI");
        EXPECT_EQ(pCopy->GetParent(), pPanel->GetParent());
        EXPECT_EQ(pCopy->GetRect(), (CQWnd::TRect{60, 70, 160, 270}));
        CQWndUI* pInner = pCopy->FindChild(CQSID("inner"), false);
        ASSERT_NE(pInner, nullptr);
        // Child positions are absolute, so the child has to move by the same 50 as its parent: 15,
        // 25 becomes 65, 75. Otherwise it would stay where the original's child is.
        EXPECT_EQ(pInner->GetRect(), (CQWnd::TRect{65, 75, 85, 95}));
        for (CQWndUI* p : {pCopy, pInner})
        {
            if (bNewIds)
            {
                EXPECT_TRUE(CQUIDesktop::IsGeneratedId(p->GetId()));
                // A fresh id must also be known to the desktop and lead to the copy, not to the
                // original.
                EXPECT_EQ(m_kDesktop.FindWindowById(p->GetId()), p);
            }
            else
                EXPECT_EQ(p->GetId(), 0);
        }
        if (bNewIds) {
            // This is checked only for fresh ids, since in the other round both ids are 0.
            EXPECT_NE(pCopy->GetId(), pInner->GetId());
        }
    }
    // The original is untouched.
    EXPECT_EQ(pPanel->GetRect(), (CQWnd::TRect{10, 20, 110, 220}));
    // Id 51 still leads to the original's child, because no copy takes over an id.
    EXPECT_EQ(m_kDesktop.FindWindowById(51), pPanel->FindChild(CQSID("inner"), false));
}

TEST_F(DuplicateTest, ATopWindowOrNoneIsNotCopied)
{
    CQWndUI* pPanel = MakePanel();
    ASSERT_NE(pPanel, nullptr);
    // The panel's parent is top window 40, which has no parent to put a copy in.
    EXPECT_EQ(m_kDesktop.DuplicateWindow(pPanel->GetParent(), true), nullptr);
    EXPECT_EQ(m_kDesktop.DuplicateWindow(nullptr, true), nullptr);
    EXPECT_EQ(m_kDesktop.GetTopWindows().size(), 1u);
}

TEST_F(DuplicateTest, PositionsAtTheIntLimitSaturate)
{
    CQWndUI* pTop = new CQWndUI;
    pTop->Create(nullptr, 0, 0, 10, 10, 40);
    pTop->SetDesktop(&m_kDesktop);
    CQVarObjectPtr spVars(new CQIni);
    static_cast<CQIni*>(spVars.Get())
        ->ParseText("Class = sid: CQWndUI\npos = lrect: 2147483600, 0, 2147483647, 10\n$parent = int2: 40, 0\n");
    CQWndUI* pFar = m_kDesktop.CreateWindowFromVars(*spVars, false);
    ASSERT_NE(pFar, nullptr);
    CQWndUI* pCopy = m_kDesktop.DuplicateWindow(pFar, false);
    ASSERT_NE(pCopy, nullptr);
    // Left is 2147483600 + 50, beyond the largest int, so it stops at 2147483647 instead of
    // wrapping to a negative place. Right is there already, so the width shrinks from 47 to 0. Top
    // and bottom move normally, from 0 and 10 to 50 and 60.
    EXPECT_EQ(pCopy->GetRect(), (CQWnd::TRect{2147483647, 50, 2147483647, 60}));
}
}  // namespace

TEST(BaseDesktop, TheDatabaseLoadsTheToolkitsWidgetTemplates)
{
    // Nothing in this test sets the loader, so it must already be in place before the test begins.
    EXPECT_EQ(GetWidgetTemplateLoader(), &LoadWidgetTemplates);
}
