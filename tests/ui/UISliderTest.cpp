// The scripted slider and scroll bar: dragging the thumb with and without a
// step, empty ranges, the arrows at the ends, the script functions and a
// track of no length, worked by hand.
#include "tests/ui/UIScriptFixture.h"

#include "library/ui/UIButton.h"
#include "library/ui/UISlider.h"

namespace
{
// A scroll bar S at 100, 100: arrows of 20 x 20 at its ends (100..120 and
// 280..300), the slider 140..260 x 100..120 with a 20-wide thumb, so the
// thumb travels 100 units from its left edge at 140.
std::string ScrollBar(const char* pszRange, const char* pszSliderSize = "{120, 20}")
{
    // The arguments are spliced in as Lua table text, so a caller writes the braces too, as in {0,
    // 10, 1} for minimum, maximum and step. OnScroll is defined last because S has to exist first.
    // It adds the value and a space to log, so the expected logs end in a space.
    return std::string("DESKTOP = uiwnd {}\n"
                       "log = ''\n"
                       "S = uiscroll { hidden = false, mouse = true, size = {200, 20}, anchors = { TOPLEFT = {'TOPLEFT', 100, 100} },\n"
                       "  UpBtn = uibtn { size = {20, 20}, anchors = { TOPLEFT = {'TOPLEFT', 0, 0} } },\n"
                       "  DownBtn = uibtn { size = {20, 20}, anchors = { TOPRIGHT = {'TOPRIGHT', 0, 0} } },\n"
                       "  Slider = uislider { range = ") +
           pszRange + ", size = " + pszSliderSize +
           ", anchors = { TOPLEFT = {'TOPLEFT', 40, 0} },\n"
           "    ThumbBtn = uibtn { size = {20, 20}, anchors = { LEFT = {'LEFT', 0, 0} } } } }\n"
           "function S:OnScroll() log = log .. argPos .. ' ' end\n";
}

class UISlider : public UIScriptFixture
{
protected:
    // Call this first in a test: ThumbLeft and the checks read m_pSlider, which is null until the
    // lookup here.
    void LoadBar(const char* pszRange, const char* pszSliderSize = "{120, 20}")
    {
        LoadScript(ScrollBar(pszRange, pszSliderSize));
        m_pUI->Render(0.0f);
        m_pSlider = uislider::DynamicCast(Element("S.Slider"));
        ASSERT_NE(m_pSlider, nullptr);
        ASSERT_NE(m_pSlider->GetThumb(), nullptr);
    }
    float ThumbLeft() const { return m_pSlider->GetThumb()->GetRect().fLeft; }
    // Leaves the button down so that a test can check the state in mid-drag; the test then sends
    // MOUSE_LBU itself. Y 110 is the middle of the bar, which spans 100..120.
    void Drag(int iFromX, int iToX)
    {
        Send(Mouse(CQInput::MOUSE_MOVE, iFromX, 110));
        Send(Mouse(CQInput::MOUSE_LBD, iFromX, 110));
        Send(Mouse(CQInput::MOUSE_MOVE, iToX, 110));
    }
    void ClickAt(int iX, int iY)
    {
        Send(Mouse(CQInput::MOUSE_MOVE, iX, iY));
        Send(Mouse(CQInput::MOUSE_LBD, iX, iY));
        Send(Mouse(CQInput::MOUSE_LBU, iX, iY));
    }

    uislider* m_pSlider = nullptr;
};
}  // namespace

TEST_F(UISlider, ASteppedDragSnapsTheValueWhileTheThumbFollowsThePointerAndSnapsOnRelease)
{
    LoadBar("{0, 10, 1}");
    EXPECT_FLOAT_EQ(ThumbLeft(), 140.0f);
    EXPECT_FLOAT_EQ(m_pSlider->GetTrack(), 100.0f);
    Drag(150, 187);   // 37 of the 100 units
    EXPECT_TRUE(m_pSlider->IsDragging());
    // The press at 150 holds the thumb 10 units from its left edge, so the pointer at 187 puts
    // that edge at 177. 37 of 100 units over a range of 10 is 3.7, which the step of 1 rounds to
    // 4.
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 4.0f);
    EXPECT_FLOAT_EQ(ThumbLeft(), 177.0f);
    Send(Mouse(CQInput::MOUSE_LBU, 187, 110));
    EXPECT_FALSE(m_pSlider->IsDragging());
    EXPECT_FLOAT_EQ(ThumbLeft(), 180.0f);
    // The press itself logs nothing: it would have added a 0.
    EXPECT_EQ(Eval("log"), "4 4 ");
    EXPECT_EQ(Eval("argPos"), "nil");
    EXPECT_EQ(Eval("S:GetPos()"), "4");
    // Dragged past the end: the thumb stops at the track's end, the value at the maximum.
    Drag(185, 400);
    EXPECT_FLOAT_EQ(ThumbLeft(), 240.0f);
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 10.0f);
    Send(Mouse(CQInput::MOUSE_LBU, 400, 110));
}

TEST_F(UISlider, AStepOfZeroKeepsTheValueContinuous)
{
    LoadBar("{0, 1, 0}");
    Drag(150, 187);
    EXPECT_NEAR(m_pSlider->GetPos(), 0.37, 1e-6);
    Send(Mouse(CQInput::MOUSE_LBU, 187, 110));
    EXPECT_NEAR(m_pSlider->GetPos(), 0.37, 1e-6);
    EXPECT_FLOAT_EQ(ThumbLeft(), 177.0f);
}

TEST_F(UISlider, AFractionalStepSnapsToItsMultiples)
{
    LoadBar("{0, 2, 0.25}");
    Drag(150, 187);   // 0.74 of 2 snaps to 0.75
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 0.75f);
    Send(Mouse(CQInput::MOUSE_LBU, 187, 110));
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 0.75f);
    // The exact place for 0.75 of 2 is 37.5 units; cut to a whole unit, it equals the place the
    // drag had reached.
    EXPECT_FLOAT_EQ(ThumbLeft(), 140.0f + 37.0f);   // trunc(0.75 * 100) / 2 = 37
}

TEST_F(UISlider, AnEmptyRangeIgnoresDragsAndSetPos)
{
    // Minimum equals maximum, so the range is 0 and a value's share of it cannot be worked out by
    // division.
    LoadBar("{5, 5, 1}");
    Drag(150, 187);
    Send(Mouse(CQInput::MOUSE_LBU, 187, 110));
    EXPECT_FLOAT_EQ(ThumbLeft(), 140.0f);
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 5.0f);
    Exec("S:SetPos(3)");
    EXPECT_EQ(Eval("S:GetPos()"), "5");
    EXPECT_EQ(Eval("log"), "");
}

TEST_F(UISlider, TheDownArrowAtTheMaximumKeepsTheValueAndStillCallsOnScroll)
{
    LoadBar("{0, 10, 1}");
    Exec("S:SetPos(10)");
    EXPECT_FLOAT_EQ(ThumbLeft(), 240.0f);
    ClickAt(290, 110);
    // The first 10 comes from SetPos, the second from the arrow, although the value could not
    // rise.
    EXPECT_EQ(Eval("log"), "10 10 ");
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 10.0f);
    ClickAt(110, 110);
    EXPECT_EQ(Eval("log"), "10 10 9 ");
    EXPECT_FLOAT_EQ(ThumbLeft(), 230.0f);
}

TEST_F(UISlider, AClickOnTheTrackCentresTheThumbOnThePointer)
{
    LoadBar("{0, 10, 1}");
    ClickAt(240, 110);   // 240 - 140 - 10 = 90 of 100
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 9.0f);
    EXPECT_FLOAT_EQ(ThumbLeft(), 230.0f);
    // Press and release together give one call here, where the stepped drag above logs two.
    EXPECT_EQ(Eval("log"), "9 ");
}

TEST_F(UISlider, SetMinMaxRangeSetsTheValueToTheMinimumAndKeepsTheStepWithoutAFourthArgument)
{
    LoadBar("{0, 10, 2}");
    Exec("S:SetPos(6)");
    // SetPos(6) has logged a 6; clearing it lets the empty log below show that SetMinMaxRange does
    // not call OnScroll.
    Exec("log = ''");
    Exec("S:SetMinMaxRange(1, 20)");
    EXPECT_EQ(Eval("table.concat({S:GetMinMaxRange()}, ' ')"), "1 20 2");
    EXPECT_EQ(Eval("S:GetPos()"), "1");
    EXPECT_FLOAT_EQ(ThumbLeft(), 140.0f + 60.0f);   // where 6 of 10 put it
    EXPECT_EQ(Eval("log"), "");
    // The colon passes S as the first argument, so 0.5 is the fourth and replaces the step of 2.
    Exec("S:SetMinMaxRange(0, 1, 0.5)");
    EXPECT_EQ(Eval("table.concat({S:GetMinMaxRange()}, ' ')"), "0 1 0.5");
}

TEST_F(UISlider, ATrackOfNoLengthGivesTheMinimum)
{
    LoadBar("{3, 8, 1}", "{20, 20}");
    EXPECT_FLOAT_EQ(m_pSlider->GetTrack(), 0.0f);
    // Slider and thumb are both 20 wide, so the travel is 0. Offsets below, at and above zero must
    // all give the minimum.
    for (float fOffset : {-5.0f, 0.0f, 7.0f})
        EXPECT_FLOAT_EQ(m_pSlider->PosFromOffset(fOffset), 3.0f) << fOffset;
    // SetPos stores the value without deriving it from the thumb, so 6 holds although the thumb
    // cannot move. The drag below works from the thumb's offset and so falls back to 3.
    Exec("S:SetPos(6)");
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 6.0f);
    EXPECT_FLOAT_EQ(ThumbLeft(), 140.0f);
    Drag(150, 170);
    EXPECT_FLOAT_EQ(m_pSlider->GetPos(), 3.0f);
    EXPECT_FLOAT_EQ(ThumbLeft(), 140.0f);
    Send(Mouse(CQInput::MOUSE_LBU, 170, 110));
}

TEST_F(UISlider, AVerticalSliderMovesItsThumbAlongY)
{
    LoadScript("DESKTOP = uiwnd {}\n"
               "V = uislider { hidden = false, vertical = true, range = {0, 4, 1}, size = {20, 120},\n"
               "  anchors = { TOPLEFT = {'TOPLEFT', 0, 0} },\n"
               "  ThumbBtn = uibtn { size = {20, 20}, anchors = { TOP = {'TOP', 0, 0} } } }\n");
    m_pUI->Render(0.0f);
    uislider* pSlider = uislider::DynamicCast(Element("V"));
    ASSERT_NE(pSlider, nullptr);
    ASSERT_NE(pSlider->GetThumb(), nullptr);
    // The travel is the slider's height less the thumb's, 120 - 20.
    pSlider->SetPos(1);   // 1 of 4 over 100 units
    EXPECT_FLOAT_EQ(pSlider->GetThumb()->GetRect().fTop, 25.0f);
    EXPECT_FLOAT_EQ(pSlider->GetThumb()->GetRect().fLeft, 0.0f);
}
