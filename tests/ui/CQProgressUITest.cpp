// The progress bar's filled part in each direction and step, and the static
// widget that lets every event pass.
#include "library/ui/CQProgressUI.h"

#include <gtest/gtest.h>

#include <ostream>

#include "library/foundation/CQTextVariants.h"
#include "library/ui/CQStaticUI.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
struct TProgressCase
{
    const char* pszName;
    const char* pszDirection;  // null: none set
    int iStep;
    int32_t iMin, iMax, iValue;
    CQWnd::TRect rcFill;  // of the bar at (10, 20)-(210, 120); empty: nothing drawn
};

void PrintTo(const TProgressCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class ProgressFill : public WidgetTest, public ::testing::WithParamInterface<TProgressCase>
{
};

using ProgressTest = WidgetTest;

TEST_P(ProgressFill, FillsThePartOfTheValue)
{
    const TProgressCase& c = GetParam();
    CQProgressUI* pBar = TopWindow<CQProgressUI>(10, 20, 210, 120, 1);
    pBar->SetBackColor(ColorA(0, 1, 0, 1));
    if (c.pszDirection)
        pBar->SetVar(CQSID("progress_direction"), str(CQString(c.pszDirection)));
    pBar->SetStep(c.iStep);
    pBar->SetMin(c.iMin);
    pBar->SetMax(c.iMax);
    pBar->SetValue(c.iValue);
    pBar->SetText(CQStringW(u"no text"));
    RecordingDraw::Calls().clear();
    m_kDesktop.RenderTopWindows(0.0f);
    if (c.rcFill == CQWnd::TRect{})
    {
        EXPECT_TRUE(RecordingDraw::Calls().empty());
        return;
    }
    ASSERT_EQ(RecordingDraw::Calls().size(), 1u);
    EXPECT_EQ(RecordingDraw::Calls()[0].m_strWhat, "fill");
    EXPECT_EQ(RecordingDraw::Calls()[0].m_rc, c.rcFill);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressFill,
    ::testing::Values(TProgressCase{"HalfGrowsFromTheLeft", nullptr, 1, 0, 100, 50, {10, 20, 110, 120}},
                      TProgressCase{"StepThirtyCutsToNinety", "r2l", 30, 0, 100, 50, {10, 20, 100, 120}},
                      TProgressCase{"L2RGrowsFromTheRight", "l2r", 1, 0, 100, 25, {160, 20, 210, 120}},
                      TProgressCase{"T2BGrowsFromTheTop", "t2b", 1, 0, 100, 30, {10, 20, 210, 50}},
                      TProgressCase{"CapitalB2TGrowsFromTheBottom", "B2T", 1, 0, 100, 30, {10, 90, 210, 120}},
                      TProgressCase{"UnknownDirectionIsR2L", "sideways", 1, 0, 100, 50, {10, 20, 110, 120}},
                      TProgressCase{"AboveTheMaximumGoesBeyond", nullptr, 1, 0, 100, 150, {10, 20, 310, 120}},
                      TProgressCase{"OffsetRange", nullptr, 1, 100, 300, 200, {10, 20, 110, 120}},
                      TProgressCase{"StepBelowOneIsIgnored", nullptr, 0, 0, 100, 50, {10, 20, 110, 120}},
                      TProgressCase{"EmptyRangeFillsNothing", nullptr, 1, 40, 40, 50, {}}),
    [](const ::testing::TestParamInfo<TProgressCase>& info) { return info.param.pszName; });

TEST_F(ProgressTest, DirectionAndStepLiveInTheVariables)
{
    CQProgressUI* pBar = TopWindow<CQProgressUI>(0, 0, 100, 10, 1);
    EXPECT_EQ(pBar->GetDirection(), CQProgressUI::DIR_R2L);
    EXPECT_EQ(pBar->GetStep(), 1);
    pBar->SetDirection(CQProgressUI::DIR_B2T);
    CQString strText;
    ASSERT_TRUE(pBar->GetStr(strText, CQSID("progress_direction")));
    EXPECT_STREQ(strText.GetText(), "b2t");
    pBar->SetDirection(9);
    EXPECT_EQ(pBar->GetDirection(), CQProgressUI::DIR_R2L);
    pBar->SetStep(4);
    EXPECT_EQ(pBar->GetIntDefault(CQSID("progress_step"), 0), 4);
}

TEST_F(ProgressTest, AProgressBarWithAnImageCutsTheSourceTheSameWay)
{
    CQProgressUI* pBar = TopWindow<CQProgressUI>(0, 0, 200, 20, 1);
    pBar->SetTexture(CQString("bar.bmp"), 0, 0, 64, 8);
    pBar->SetValue(25);
    RecordingDraw::Calls().clear();
    m_kDesktop.RenderTopWindows(0.0f);
    ASSERT_EQ(RecordingDraw::Calls().size(), 1u);
    EXPECT_EQ(RecordingDraw::Calls()[0].m_strWhat, "image");
    EXPECT_EQ(RecordingDraw::Calls()[0].m_rc, (CQWnd::TRect{0, 0, 50, 20}));
}

TEST_F(ProgressTest, AStaticLetsEveryEventPass)
{
    CQStaticUI* pStatic = TopWindow<CQStaticUI>(0, 0, 100, 100, 1);
    for (uint32_t* pId : {&CQInput::MOUSE_LBD, &CQInput::MOUSE_MOVE, &CQInput::KEY_DOWN})
    {
        CQInput::CEvent kEvent(pId);
        EXPECT_TRUE(pStatic->OnEvent(&kEvent));
    }
}
}  // namespace
