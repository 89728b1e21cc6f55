/*
 * Exercises the basic widget through a desktop whose drawing is recorded instead of shown. The
 * tests build small widget trees with the fixture's helpers, change a property directly, by
 * variable or by loading text, and then ask for a hit, a rectangle or the draw calls of a rendered
 * frame. Drawing happens in RenderTopWindows, so a change must come before that call to appear in
 * the recorded calls.
 */
#include "library/shell/draw/CQWndUI.h"

#include <gtest/gtest.h>

#include <ostream>

#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/shell/CQEventCategory.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
using WidgetBase = WidgetTest;

// Copies the matching calls in the order they were recorded, so the result stays valid when the
// recording is cleared or grows.
std::vector<TDrawCall> CallsOf(CQWndUI* pOwner, const char* pszWhat)
{
    std::vector<TDrawCall> k;
    for (const TDrawCall& c : RecordingDraw::Calls())
        if (c.m_pOwner == pOwner && c.m_strWhat == pszWhat)
            k.push_back(c);
    return k;
}

TEST(WidgetEvents, TheThreeIdsShareOneCategoryInDeclarationOrder)
{
    EXPECT_NE(CQWndUI::ON_RECT_CHANGED & EVENT_CATEGORY_MASK, 0u);
    // Codes within the category start at 1 and follow the declaration, giving 1, 2 and 3 for rect,
    // text and font.
    EXPECT_EQ(CQWndUI::ON_RECT_CHANGED & EVENT_CODE_MASK, 1u);
    EXPECT_EQ(CQWndUI::ON_TEXT_CHANGED, CQWndUI::ON_RECT_CHANGED + 1);
    EXPECT_EQ(CQWndUI::ON_FONT_CHANGED, CQWndUI::ON_RECT_CHANGED + 2);
    EXPECT_EQ(FindEventId("CQWndUI::ON_FONT_CHANGED"), CQWndUI::ON_FONT_CHANGED);
    // Different categories keep a widget event from having the same id as an input event with the
    // same code.
    EXPECT_NE(CQWndUI::ON_RECT_CHANGED & EVENT_CATEGORY_MASK, CQInput::MOUSE_MOVE & EVENT_CATEGORY_MASK);
}

TEST_F(WidgetBase, AlphaIsInheritedFromTheParentAndIsOneAtTheTop)
{
    ProbeWidget* pTop = TopWindow(0, 0, 100, 100, 1);
    ProbeWidget* pChild = Child(pTop, 10, 10, 20, 20);
    EXPECT_FLOAT_EQ(pTop->GetAlpha(), 1.0f);
    pTop->SetAlpha(0.5f);
    // The child never gets an alpha of its own, so it reports its parent's.
    EXPECT_FLOAT_EQ(pChild->GetAlpha(), 0.5f);
    pChild->SetBackColor(ColorA(1, 0, 0, 1));
    m_kDesktop.RenderTopWindows(0.0f);
    const std::vector<TDrawCall> kFills = CallsOf(pChild, "fill");
    ASSERT_EQ(kFills.size(), 1u);
    // The fill's own alpha 1 is multiplied by the inherited 0.5.
    EXPECT_FLOAT_EQ(kFills[0].m_kColor.a, 0.5f);
}

TEST_F(WidgetBase, WidgetAtSkipsDisabledParentsAndExcludesRightAndBottomEdges)
{
    ProbeWidget* pTop = TopWindow(0, 0, 100, 50, 1);
    // The numbers are left, top, right and bottom, not a size: the child covers x 10 to 29 and y
    // 10 to 19.
    ProbeWidget* pChild = Child(pTop, 10, 10, 30, 20);
    EXPECT_EQ(pTop->WidgetAt(15, 15), pChild);
    EXPECT_EQ(pTop->WidgetAt(30, 15), pTop);    // right edge of the child
    EXPECT_EQ(pTop->WidgetAt(15, 20), pTop);    // bottom edge
    EXPECT_EQ(pTop->WidgetAt(100, 10), nullptr);
    EXPECT_EQ(pTop->WidgetAt(99, 49), pTop);
    pTop->SetEnabled(false);
    // The child is still enabled itself; its disabled parent is enough to hide it from the search.
    EXPECT_EQ(pTop->WidgetAt(15, 15), nullptr);
}

TEST_F(WidgetBase, TheLastAddedChildIsFoundFirstAndDrawnLastUntilSentToBack)
{
    ProbeWidget* pTop = TopWindow(0, 0, 100, 100, 1);
    ProbeWidget* pA = Child(pTop, 0, 0, 50, 50);
    ProbeWidget* pB = Child(pTop, 20, 20, 70, 70);
    pA->SetBackColor(ColorA(1, 0, 0, 1));
    pB->SetBackColor(ColorA(0, 1, 0, 1));
    // The point lies in both children, 0..50 and 20..70, so the order of the search decides.
    EXPECT_EQ(pTop->WidgetAt(30, 30), pB);
    m_kDesktop.RenderTopWindows(0.0f);
    // The window has no back colour, so the frame holds just the two children's fills.
    ASSERT_EQ(RecordingDraw::Calls().size(), 2u);
    EXPECT_EQ(RecordingDraw::Calls().back().m_pOwner, pB);

    // One call reverses both orders, keeping the widget that is drawn on top the one that is hit.
    pB->SendToBack();
    RecordingDraw::Calls().clear();
    EXPECT_EQ(pTop->WidgetAt(30, 30), pA);
    m_kDesktop.RenderTopWindows(0.0f);
    EXPECT_EQ(RecordingDraw::Calls().back().m_pOwner, pA);
}

TEST_F(WidgetBase, FposIsAFractionOfTheVirtualSizeAndKeepsTheSize)
{
    ProbeWidget* pTop = TopWindow(10, 20, 110, 70, 1);
    ASSERT_TRUE(pTop->SetVar(CQSID("fpos"), FLOAT2(0.5f, 0.5f)));
    // The virtual size is 1024 x 768: half of it is 512, 384, and the unchanged size of 100 x 50
    // gives the right and bottom edges 612 and 434.
    EXPECT_EQ(pTop->GetRect(), (CQWnd::TRect{512, 384, 612, 434}));
    FLOAT2 kBack;
    ASSERT_TRUE(pTop->GetVar(CQSID("fpos"), kBack));
    EXPECT_FLOAT_EQ(kBack.m_afValues[0], 0.5f);
    ASSERT_TRUE(pTop->SetVar(CQSID("lsize"), int2(30, 40)));
    // Setting the size leaves the top-left corner: 512 + 30 = 542 and 384 + 40 = 424.
    EXPECT_EQ(pTop->GetRect(), (CQWnd::TRect{512, 384, 542, 424}));
    // Id and class are refused as variables, and the id stays the one given at creation.
    EXPECT_FALSE(pTop->SetVar(CQSID("id"), int_(7)));
    EXPECT_FALSE(pTop->SetVar(CQSID("class"), str(CQString("CQEditUI"))));
    EXPECT_EQ(pTop->GetId(), 1);
}

// The drawing flags of a text for loaded alignments.
struct TAlignCase
{
    const char* pszName;
    const char* pszKeys;
    uint32_t uFlags;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TAlignCase; without it a failing case would be printed as raw bytes.
void PrintTo(const TAlignCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class WidgetAlign : public WidgetTest, public ::testing::WithParamInterface<TAlignCase>
{
};

TEST_P(WidgetAlign, LoadedAlignmentGivesTheTextFlags)
{
    const TAlignCase& c = GetParam();
    CQIni* pIni = new CQIni;
    pIni->AddRef();
    pIni->ParseText(c.pszKeys);
    ProbeWidget* pTop = TopWindow(0, 0, 200, 40, 1);
    ASSERT_TRUE(pTop->Load(*pIni));
    pTop->SetText(CQStringW(u"OK"));
    m_kDesktop.RenderTopWindows(0.0f);
    const std::vector<TDrawCall> kTexts = CallsOf(pTop, "text");
    ASSERT_EQ(kTexts.size(), 1u);
    EXPECT_EQ(kTexts[0].m_uFlags, c.uFlags);
    // Alignment is left to the flags: the text gets the whole widget rectangle in every case.
    EXPECT_EQ(kTexts[0].m_rc, (CQWnd::TRect{0, 0, 200, 40}));
    pIni->Release();
}

// A missing horizontal key gives 0x11 and a missing vertical key 0x4, as the first and last cases
// show. The names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WidgetAlign,
    ::testing::Values(TAlignCase{"RightAloneCentresVertically", "horz_align = char: 2\n", 0x12 | 0x4},
                      TAlignCase{"LeftTop", "horz_align = char: 1\nvert_align = char: 4\n", 0x10},
                      TAlignCase{"CentreBottom", "horz_align = char: 3\nvert_align = char: 5\n", 0x11 | 0x8},
                      TAlignCase{"NoneGivenIsCentred", "", 0x11 | 0x4}),
    [](const ::testing::TestParamInfo<TAlignCase>& info) { return info.param.pszName; });

TEST_F(WidgetBase, ChildrenAreLoadedByNameOrNumberAndGeneratedIdsAreNotSaved)
{
    CQIni* pIni = new CQIni;
    pIni->AddRef();
    pIni->ParseText(
        "pos = lrect: 0,0,300x200\n"
        "id = int: 5\n"
        "backcolor = colora: 0,0,1,1\n"
        "[children]\n"
        "  [#3]\n"
        "    class = str: CQWndUI\n"
        "    pos = lrect: 10,10,20x20\n"
        "    id = int: 30\n"
        "  [/]\n"
        "  [ok]\n"
        "    Class = sid: CQEditUI\n"
        "    pos = lrect: 40,10,20x20\n"
        "    id = int: 31\n"
        "  [/]\n"
        "  [noclass]\n"
        "    pos = lrect: 0,0,1x1\n"
        "  [/]\n"
        "[/]\n");
    // Starts with an empty rectangle and id 0; both come from the loaded text.
    CQWndUI* pTop = TopWindow<CQWndUI>(0, 0, 0, 0, 0);
    ASSERT_TRUE(pTop->Load(*pIni));
    pIni->Release();
    EXPECT_EQ(pTop->GetRect(), (CQWnd::TRect{0, 0, 300, 200}));
    EXPECT_EQ(m_kDesktop.FindWindowById(5), pTop);
    // Three sections are loaded but the one without a class makes no widget. The class may be
    // given as str or sid, and its key in either case.
    ASSERT_EQ(pTop->GetChildren().size(), 2u);
    CQWndUI* pNumbered = pTop->GetChildren()[0];
    EXPECT_TRUE(pNumbered->GetName().IsNull());
    // The lrect text is a position and a size: 10,10,20x20 ends at 30, 30.
    EXPECT_EQ(pNumbered->GetRect(), (CQWnd::TRect{10, 10, 30, 30}));
    CQWndUI* pNamed = pTop->FindChild(CQSID("ok"), false);
    ASSERT_NE(pNamed, nullptr);
    EXPECT_NE(CQEditUI::DynamicCast(pNamed), nullptr);
    EXPECT_EQ(m_kDesktop.FindWindowById(31), pNamed);

    // A generated child stays out of the saved children.
    CQWndUI* pGenerated = Child<CQWndUI>(pTop, 0, 0, 5, 5);
    // A child made without an id gets a generated one, and that marks it as not to be saved.
    EXPECT_TRUE(CQUIDesktop::IsGeneratedId(pGenerated->GetId()));
    CQVarList* pSaved = new CQVarList;
    pSaved->AddRef();
    ASSERT_TRUE(pTop->Save(*pSaved));
    CQVarObjectPtr spChildren = pSaved->GetChild(CQSID("children"), false);
    ASSERT_TRUE(spChildren);
    int iCount = 0;
    CQVarIterator* pChain = nullptr;
    spChildren->CreateIterator(pChain);
    // The iterator becomes null after the last visible entry, which ends the count.
    for (; pChain; CQVarIterator::NextVisible(pChain))
        ++iCount;
    EXPECT_EQ(iCount, 2);
    EXPECT_TRUE(spChildren->GetChild(CQSID("ok"), false));
    // The unnamed child is saved under its id 30, not under the #3 it was loaded from.
    EXPECT_TRUE(spChildren->GetChild(CQSID::FromNumber(30), false));
    float afBack[4];
    ASSERT_TRUE(pSaved->GetColorA(CQSID("backcolor"), afBack));
    EXPECT_FLOAT_EQ(afBack[2], 1.0f);
    pSaved->Release();
}

TEST_F(WidgetBase, ABackColourOfNearlyNoAlphaIsNotDrawn)
{
    ProbeWidget* pTop = TopWindow(0, 0, 10, 10, 1);
    // The two alphas bracket the limit below which no fill is drawn: 0.00005 is under it, 0.0002
    // over it.
    pTop->SetBackColor(ColorA(1, 1, 1, 0.00005f));
    m_kDesktop.RenderTopWindows(0.0f);
    EXPECT_TRUE(CallsOf(pTop, "fill").empty());
    pTop->SetBackColor(ColorA(1, 1, 1, 0.0002f));
    m_kDesktop.RenderTopWindows(0.0f);
    EXPECT_EQ(CallsOf(pTop, "fill").size(), 1u);
}

TEST_F(WidgetBase, ATextureIsDrawnInPlaceOfTheBackColour)
{
    ProbeWidget* pTop = TopWindow(0, 0, 10, 10, 1);
    pTop->SetBackColor(ColorA(1, 0, 0, 1));
    ASSERT_TRUE(pTop->SetVar(CQSID("texture"), str(CQString("a.bmp"))));
    m_kDesktop.RenderTopWindows(0.0f);
    EXPECT_TRUE(CallsOf(pTop, "fill").empty());
    EXPECT_EQ(CallsOf(pTop, "image").size(), 1u);
}

TEST_F(WidgetBase, SuspendedInputComesBackAsItWas)
{
    ProbeWidget* pTop = TopWindow(0, 0, 10, 10, 1);
    pTop->SetEnabled(false);
    pTop->SuspendInput();
    pTop->ResumeInput();
    // Resuming restores the state from before the suspension instead of simply enabling, and
    // leaves no $was_enabled variable behind.
    EXPECT_FALSE(pTop->IsEnabled());
    EXPECT_FALSE(pTop->HasVar(CQSID("$was_enabled")));
    pTop->SetEnabled(true);
    pTop->SuspendInput();
    EXPECT_FALSE(pTop->IsEnabled());
    pTop->ResumeInput();
    EXPECT_TRUE(pTop->IsEnabled());
}

TEST_F(WidgetBase, FindChildSearchesDepthFirst)
{
    ProbeWidget* pTop = TopWindow(0, 0, 10, 10, 1);
    ProbeWidget* pA = Child(pTop, 0, 0, 1, 1);
    ProbeWidget* pDeep = Child(pA, 0, 0, 1, 1);
    ProbeWidget* pB = Child(pTop, 0, 0, 1, 1);
    pDeep->SetName(CQSID("x"));
    pB->SetName(CQSID("x"));
    // Without the deep search only direct children count. With it, the first child's subtree is
    // searched before the second child, so pDeep wins over pB.
    EXPECT_EQ(pTop->FindChild(CQSID("x"), false), pB);
    EXPECT_EQ(pTop->FindChild(CQSID("x"), true), pDeep);
    pDeep->SetName(CQSID("deep"));
    EXPECT_EQ(m_kDesktop.FindWindowByName(CQSID("deep"), false), pDeep);
    EXPECT_EQ(m_kDesktop.FindWindowByName(CQSID("nobody"), true), nullptr);
}

TEST_F(WidgetBase, MovingAParentMovesItsChildren)
{
    ProbeWidget* pTop = TopWindow(0, 0, 100, 100, 1);
    ProbeWidget* pChild = Child(pTop, 10, 10, 20, 30);
    pTop->SetRect(5, 7, 105, 107, true);
    // With true the children shift by the parent's own offset, here 5, 7; with false they stay
    // where they are while the parent moves back.
    EXPECT_EQ(pChild->GetRect(), (CQWnd::TRect{15, 17, 25, 37}));
    pTop->SetRect(0, 0, 100, 100, false);
    EXPECT_EQ(pChild->GetRect(), (CQWnd::TRect{15, 17, 25, 37}));
}

TEST_F(WidgetBase, ATransformBringsThePointIntoTheWidgetsSpace)
{
    ProbeWidget* pTop = TopWindow(0, 0, 10, 10, 1);
    // Scaled by 2 and moved by (100, 50): the widget covers 100..120, 50..70.
    const float afMatrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 100, 50, 0, 1};
    pTop->SetTransform(afMatrix);
    EXPECT_EQ(pTop->WidgetAt(5, 5), nullptr);
    // The point is taken back through the matrix: (110 - 100) / 2 = 5 and (60 - 50) / 2 = 5,
    // inside the 10 x 10 widget. For x = 121 the result is 10.5, outside.
    EXPECT_EQ(pTop->WidgetAt(110, 60), pTop);
    EXPECT_EQ(pTop->WidgetAt(121, 60), nullptr);
}

TEST_F(WidgetBase, MarkupRunsAreDrawnWithShadowsAndTheirColours)
{
    ProbeWidget* pTop = TopWindow(0, 0, 200, 40, 1);
    // Left and top alignment puts the first run at x = 0, so its shadow must start at 1.
    pTop->SetAlign(CQWndUI::ALIGN_LEFT, CQWndUI::ALIGN_TOP);
    pTop->SetText(CQStringW(u"a<color=255,0,0>b"));
    m_kDesktop.RenderTopWindows(0.0f);
    const std::vector<TDrawCall> kTexts = CallsOf(pTop, "text");
    // Each run: its shadow (black, half alpha, one pixel down and right), then the run.
    ASSERT_EQ(kTexts.size(), 4u);
    EXPECT_EQ(kTexts[0].m_strText, u"a");
    EXPECT_EQ(kTexts[0].m_kColor, ColorA(0, 0, 0, 0.5f));
    EXPECT_EQ(kTexts[0].m_rc.iLeft, 1);
    EXPECT_EQ(kTexts[1].m_kColor, ColorA(1, 1, 1, 1));
    EXPECT_EQ(kTexts[3].m_strText, u"b");
    // The tag itself is not drawn; it colours the run after it, while the run before keeps the
    // default white.
    EXPECT_EQ(kTexts[3].m_kColor, ColorA(1, 0, 0, 1));
}
}  // namespace
