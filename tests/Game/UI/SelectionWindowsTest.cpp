/*
 * Checks the two drag shapes for selecting, a rectangle and a freehand lasso, without a renderer.
 * Each takes its stroke in screen pixels, Begin first and Extend for each move, and answers
 * ContainsPoint and IsSmallerThan in pixels too. Only what is placed or drawn goes through the
 * desktop's scale into virtual units, so the tests for that attach a CBaseDesktop with two
 * different sizes. The drawing test also swaps the widget draw factory for one whose lines land in
 * a shared list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Game/UI/CBaseSelectionUI.h"

namespace
{
// One DrawLine call as received; of the colour only the alpha is kept.
struct TLine
{
    int32_t iX0, iY0, iX1, iY1;
    float fA;
};

class LineRecordingDraw : public CQWndUI::CDraw
{
public:
    // Static because the test hands over only a factory function and holds no pointer to the
    // object made. The list outlives a test, so clear it before recording.
    static std::vector<TLine>& Lines()
    {
        static std::vector<TLine> s_kLines;
        return s_kLines;
    }
    static CQObject* Make() { return new LineRecordingDraw; }
    bool Begin() override { return true; }
    void End() override {}
    CQTexture* CreateTexture(const CQString&) override { return nullptr; }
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
    void DrawLine(int32_t iX0, int32_t iY0, int32_t iX1, int32_t iY1, float, float, float, float fA,
                  int32_t) override
    {
        Lines().push_back({iX0, iY0, iX1, iY1, fA});
    }
};

struct TPointCase
{
    const char* pszName;
    std::vector<CLassoSelectionUI::TPoint> kPath;
    int32_t iX, iY;
    bool bInside;
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const TPointCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class LassoContainsTest : public ::testing::TestWithParam<TPointCase>
{
};

TEST_P(LassoContainsTest, FollowsTheEvenOddRule)
{
    const TPointCase& c = GetParam();
    CLassoSelectionUI kLasso;
    // A path needs at least one point, since front() on an empty vector is undefined.
    kLasso.Begin(c.kPath.front().iX, c.kPath.front().iY);
    for (size_t i = 1; i < c.kPath.size(); ++i)
        kLasso.Extend(c.kPath[i].iX, c.kPath[i].iY);
    EXPECT_EQ(kLasso.ContainsPoint(c.iX, c.iY), c.bInside);
}

const std::vector<CLassoSelectionUI::TPoint> g_kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
// Its two lobes meet at (50, 50): left (0..50) and right (50..100).
const std::vector<CLassoSelectionUI::TPoint> g_kBowTie = {{0, 0}, {100, 100}, {100, 0}, {0, 100}};

// A ray to the right from the bow tie's (50, 20) crosses the second diagonal at x = 80 and the
// side at x = 100: two crossings, so outside. From (80, 50) it crosses only the side: one, so
// inside. A single point encloses nothing, not even itself.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LassoContainsTest,
    ::testing::Values(TPointCase{"square_centre", g_kSquare, 50, 50, true},
                      TPointCase{"square_right_of", g_kSquare, 150, 50, false},
                      TPointCase{"square_below", g_kSquare, 50, 150, false},
                      TPointCase{"square_above", g_kSquare, 50, -1, false},
                      TPointCase{"bowtie_left_lobe", g_kBowTie, 20, 50, true},
                      TPointCase{"bowtie_right_lobe", g_kBowTie, 80, 50, true},
                      TPointCase{"bowtie_top_gap", g_kBowTie, 50, 20, false},
                      TPointCase{"bowtie_bottom_gap", g_kBowTie, 50, 80, false},
                      TPointCase{"one_point", {{10, 10}}, 10, 10, false}),
    [](const ::testing::TestParamInfo<TPointCase>& info) { return std::string(info.param.pszName); });

TEST(RectSelection, ExcludesTheRightAndBottomEdgesInEitherDragDirection)
{
    // Both directions must give the same half-open square, with 0 to 99 inside on each axis,
    // whichever corner came first.
    for (const bool bReverse : {false, true})
    {
        SCOPED_TRACE(bReverse ? "dragged up and left" : "dragged down and right");
        CRectSelectionUI kRect;
        kRect.Begin(bReverse ? 100 : 0, bReverse ? 100 : 0);
        kRect.Extend(bReverse ? 0 : 100, bReverse ? 0 : 100);
        EXPECT_TRUE(kRect.ContainsPoint(0, 0));
        EXPECT_TRUE(kRect.ContainsPoint(99, 99));
        EXPECT_FALSE(kRect.ContainsPoint(100, 50));
        EXPECT_FALSE(kRect.ContainsPoint(50, 100));
        EXPECT_FALSE(kRect.ContainsPoint(-1, 50));
    }
}

TEST(RectSelection, ADragWithinTenPixelsIsAClick)
{
    // Each axis is measured on its own and the limit is inclusive: (10, 10) is a click though its
    // diagonal is about 14.1, while 11 on one axis is a drag.
    struct
    {
        int32_t iX, iY;
        bool bClick;
    } const akCases[] = {{10, 10, true}, {-10, 0, true}, {11, 0, false}, {0, -11, false}, {0, 0, true}};
    for (const auto& c : akCases)
    {
        CRectSelectionUI kRect;
        kRect.Begin(500, 500);
        kRect.Extend(500 + c.iX, 500 + c.iY);
        EXPECT_EQ(kRect.IsSmallerThan(10), c.bClick) << c.iX << "," << c.iY;
    }
}

TEST(RectSelection, PlacesItsWindowInVirtualUnits)
{
    CBaseDesktop kDesktop;
    // Both axes scale by a half: x 100..200 becomes 50..100, and y 100..301 becomes 50..150, the
    // 150.5 truncated.
    kDesktop.SetSize(2048, 1536);
    kDesktop.SetVirtualSize(1024, 768);
    CRectSelectionUI* pRect = new CRectSelectionUI;
    pRect->SetDesktop(&kDesktop);
    pRect->Begin(200, 100);
    pRect->Extend(100, 301);
    const CQWnd::TRect rc = pRect->GetRect();
    EXPECT_EQ(rc.iLeft, 50);
    EXPECT_EQ(rc.iTop, 50);
    EXPECT_EQ(rc.iRight, 100);
    EXPECT_EQ(rc.iBottom, 150);
    // Containment stays in pixels.
    EXPECT_TRUE(pRect->ContainsPoint(199, 300));
    // One pixel left of the stroke's edge at 100. The point accepted above, (199, 300), lies
    // outside the virtual rectangle, so that one could not have been used.
    EXPECT_FALSE(pRect->ContainsPoint(99, 300));
    delete pRect;
}

TEST(LassoSelection, KeepsTheLast3500PixelsOfALongStroke)
{
    CLassoSelectionUI kLasso;
    kLasso.Begin(0, 0);
    // The stroke is 5000 long, so the oldest 1500 go: points 1500 to 5000 in tens are 350
    // segments, 351 points.
    for (int32_t iX = 10; iX <= 5000; iX += 10)
        kLasso.Extend(iX, 0);
    const auto& kPath = kLasso.GetPath();
    ASSERT_FALSE(kPath.empty());
    EXPECT_EQ(kPath.front().iX, 1500);
    EXPECT_EQ(kPath.back().iX, 5000);
    EXPECT_EQ(kPath.size(), 351u);
    // The limit is inclusive here as well: a length of exactly 3500 passes.
    EXPECT_TRUE(kLasso.IsSmallerThan(3500));
    EXPECT_FALSE(kLasso.IsSmallerThan(3499));
}

TEST(LassoSelection, ExtendIgnoresAnEmptyPathAndARepeatedPoint)
{
    CLassoSelectionUI kLasso;
    // Without Begin there is no stroke to continue, so the point is dropped.
    kLasso.Extend(5, 5);
    EXPECT_TRUE(kLasso.GetPath().empty());
    kLasso.Begin(1, 2);
    kLasso.Extend(1, 2);
    kLasso.Extend(4, 6);
    kLasso.Extend(4, 6);
    ASSERT_EQ(kLasso.GetPath().size(), 2u);
    // 3-4-5 triangle: the path is exactly 5 long.
    EXPECT_TRUE(kLasso.IsSmallerThan(5));
    EXPECT_FALSE(kLasso.IsSmallerThan(4));
}

// Below two points the answer is false whatever the limit, unlike the rectangle, where a drag of
// (0, 0) counts as a click.
TEST(LassoSelection, OnePointIsNeverSmaller)
{
    CLassoSelectionUI kLasso;
    EXPECT_FALSE(kLasso.IsSmallerThan(1000000));
    kLasso.Begin(3, 3);
    EXPECT_FALSE(kLasso.IsSmallerThan(1000000));
    EXPECT_FALSE(kLasso.IsSmallerThan(0));
}

TEST(LassoSelection, DrawsThePathInVirtualUnitsThenTheClosingSegment)
{
    const TWidgetDrawFactory pfnPrevious = GetWidgetDrawFactory();
    // The factory is global, so the previous one is kept and put back at the end for later tests.
    SetWidgetDrawFactory(&LineRecordingDraw::Make);
    LineRecordingDraw::Lines().clear();
    {
        CBaseDesktop kDesktop;
        // Only x is halved; y keeps its value, so swapped axes would show.
        kDesktop.SetSize(2000, 1000);
        kDesktop.SetVirtualSize(1000, 1000);
        CLassoSelectionUI* pLasso = new CLassoSelectionUI;
        pLasso->SetDesktop(&kDesktop);
        ASSERT_TRUE(pLasso->ChildrenReady());
        pLasso->EnsureDraw();
        pLasso->SetAlpha(0.5f);
        pLasso->Begin(0, 0);
        // A lone point draws nothing, not even a closing segment.
        pLasso->Render(0.0f);
        EXPECT_TRUE(LineRecordingDraw::Lines().empty());
        pLasso->Extend(200, 0);
        pLasso->Extend(201, 300);
        pLasso->Render(0.0f);
        const auto& kLines = LineRecordingDraw::Lines();
        // Three points give two path segments and the closing one.
        ASSERT_EQ(kLines.size(), 3u);
        EXPECT_EQ(kLines[0].iX1, 100);
        EXPECT_EQ(kLines[1].iX1, 100);  // 201 pixels are 100.5 virtual units, truncated
        EXPECT_EQ(kLines[1].iY1, 300);
        EXPECT_FLOAT_EQ(kLines[1].fA, 0.5f);
        // The closing segment runs from the last point back to the first, fainter than the path:
        // its own 0.470588 times the window's 0.5, about 0.235.
        EXPECT_EQ(kLines[2].iX0, 100);
        EXPECT_EQ(kLines[2].iY0, 300);
        EXPECT_EQ(kLines[2].iX1, 0);
        EXPECT_EQ(kLines[2].iY1, 0);
        EXPECT_FLOAT_EQ(kLines[2].fA, 0.470588f * 0.5f);
        delete pLasso;
    }
    SetWidgetDrawFactory(pfnPrevious);
}
}  // namespace
