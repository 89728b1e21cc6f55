// The scroll bar: its parts on a 4:3 screen, the events it sends its parent
// and the thumb's position and drag.
#include "library/ui/CQScrollUI.h"

#include <gtest/gtest.h>

#include "tests/ui/WidgetFixture.h"

namespace
{
// Remembers the scroll events of its bar; may set the position on EV_POS.
class ScrollParent : public CQWndUI
{
public:
    bool OnEvent(CQEvent* pEvent) override
    {
        const CQScrollUI::CScrollEvent* p = CQScrollUI::CScrollEvent::DynamicCast(pEvent);
        if (!p)
            return true;
        m_kEvents.push_back({p->GetId(), p->m_iHorizontal, p->m_iVertical});
        if (m_pSetOnPos && p->GetId() == CQScrollUI::EV_POS)
            m_pSetOnPos->SetPos(p->m_iVertical);
        return false;
    }
    struct TSeen
    {
        uint32_t m_uId;
        int32_t m_iH, m_iV;
    };
    std::vector<TSeen> m_kEvents;
    CQScrollUI* m_pSetOnPos = nullptr;
};

class ScrollTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // A 4:3 screen whose virtual size equals it.
        m_kDesktop.SetSize(640, 480);
        m_kDesktop.SetVirtualSize(640, 480);
        m_pParent = TopWindow<ScrollParent>(0, 0, 640, 480, 1);
    }
    CQScrollUI* Bar(int32_t iL, int32_t iT, int32_t iR, int32_t iB, bool bVertical)
    {
        CQScrollUI* p = new CQScrollUI;
        p->Create(m_pParent, iL, iT, iR, iB, 2, bVertical);
        return p;
    }
    // Pixels of a part.
    static double Px(float f, int iSize) { return double(f) * iSize; }
    void Mouse(uint32_t& ruId, CQScrollUI* pBar, int32_t iX, int32_t iY, bool bExpect)
    {
        g_pHoverWnd = pBar;
        CQInput::CEvent kEvent(&ruId);
        kEvent.m_iX = iX;
        kEvent.m_iY = iY;
        EXPECT_EQ(pBar->OnEvent(&kEvent), bExpect);
    }

    ScrollParent* m_pParent = nullptr;
};

TEST_F(ScrollTest, AVerticalBarHasSquareArrowsAndThumb)
{
    CQScrollUI* pBar = Bar(100, 100, 120, 300, true);
    const CQScrollUI::TPartRect& kPrev = pBar->GetPartRect(CQScrollUI::PART_PREV);
    const CQScrollUI::TPartRect& kNext = pBar->GetPartRect(CQScrollUI::PART_NEXT);
    const CQScrollUI::TPartRect& kTrack = pBar->GetPartRect(CQScrollUI::PART_TRACK);
    const CQScrollUI::TPartRect& kThumb = pBar->GetPartRect(CQScrollUI::PART_THUMB);
    EXPECT_NEAR(Px(kPrev.fTop, 480), 100.0, 1e-3);
    EXPECT_NEAR(Px(kPrev.fBottom - kPrev.fTop, 480), 20.0, 1e-3);
    EXPECT_NEAR(Px(kPrev.fRight - kPrev.fLeft, 640), 20.0, 1e-3);
    EXPECT_NEAR(Px(kNext.fTop, 480), 280.0, 1e-3);
    EXPECT_NEAR(Px(kThumb.fBottom - kThumb.fTop, 480), 20.0, 1e-3);
    EXPECT_NEAR(Px(kTrack.fTop, 480), 120.0, 1e-3);
    EXPECT_NEAR(Px(kTrack.fBottom, 480), 280.0, 1e-3);
}

TEST_F(ScrollTest, AHorizontalBarsArrowsAreTheAspectSquaredWide)
{
    CQScrollUI* pBar = Bar(100, 100, 300, 120, false);
    const CQScrollUI::TPartRect& kPrev = pBar->GetPartRect(CQScrollUI::PART_PREV);
    EXPECT_NEAR(Px(kPrev.fRight - kPrev.fLeft, 640), 20.0 * 16.0 / 9.0, 1e-3);
    EXPECT_NEAR(Px(kPrev.fBottom - kPrev.fTop, 480), 20.0, 1e-3);
    const CQScrollUI::TPartRect& kNext = pBar->GetPartRect(CQScrollUI::PART_NEXT);
    EXPECT_NEAR(Px(kNext.fRight, 640), 300.0, 1e-3);
}

TEST_F(ScrollTest, ArrowsAndTrackSendLineAndPageOnlyWhenReleasedOverThePressedPart)
{
    CQScrollUI* pBar = Bar(100, 100, 120, 300, true);
    pBar->SetRange(10);
    // Next pressed, released over previous: nothing.
    Mouse(CQInput::MOUSE_LBD, pBar, 110, 290, false);
    Mouse(CQInput::MOUSE_LBU, pBar, 110, 105, true);
    EXPECT_TRUE(m_pParent->m_kEvents.empty());
    Mouse(CQInput::MOUSE_LBD, pBar, 110, 290, false);
    Mouse(CQInput::MOUSE_LBU, pBar, 110, 290, false);
    Mouse(CQInput::MOUSE_LBD, pBar, 110, 105, false);
    Mouse(CQInput::MOUSE_LBU, pBar, 110, 105, false);
    // The track below the thumb pages forward.
    Mouse(CQInput::MOUSE_LBD, pBar, 110, 200, false);
    Mouse(CQInput::MOUSE_LBU, pBar, 110, 200, false);
    ASSERT_EQ(m_pParent->m_kEvents.size(), 3u);
    EXPECT_EQ(m_pParent->m_kEvents[0].m_uId, CQScrollUI::EV_LINE);
    EXPECT_EQ(m_pParent->m_kEvents[0].m_iV, 1);
    EXPECT_EQ(m_pParent->m_kEvents[0].m_iH, -1);
    EXPECT_EQ(m_pParent->m_kEvents[1].m_iV, -1);
    EXPECT_EQ(m_pParent->m_kEvents[2].m_uId, CQScrollUI::EV_PAGE);
    EXPECT_EQ(m_pParent->m_kEvents[2].m_iV, 1);
    // The bar did not move itself.
    EXPECT_EQ(pBar->GetPos(), 0);
    // Not the hover widget: no part is hit and the press passes.
    g_pHoverWnd = nullptr;
    CQInput::CEvent kDown(&CQInput::MOUSE_LBD);
    kDown.m_iX = 110;
    kDown.m_iY = 290;
    EXPECT_TRUE(pBar->OnEvent(&kDown));
}

TEST_F(ScrollTest, SetPosClampsToTheRangeAndDoesNothingWithoutOne)
{
    CQScrollUI* pBar = Bar(100, 100, 120, 300, true);
    const float fStart = pBar->GetPartRect(CQScrollUI::PART_THUMB).fTop;
    pBar->SetPos(50);
    EXPECT_EQ(pBar->GetPos(), 0);
    EXPECT_EQ(pBar->GetPartRect(CQScrollUI::PART_THUMB).fTop, fStart);
    pBar->SetRange(100);
    pBar->SetPos(150);
    EXPECT_EQ(pBar->GetPos(), 100);
    EXPECT_NEAR(Px(pBar->GetPartRect(CQScrollUI::PART_THUMB).fBottom, 480), 280.0, 1e-3);
    pBar->SetPos(-5);
    EXPECT_EQ(pBar->GetPos(), 0);
    pBar->SetPos(50);
    EXPECT_NEAR(Px(pBar->GetPartRect(CQScrollUI::PART_THUMB).fTop, 480), 120.0 + 70.0, 1e-3);
}

TEST_F(ScrollTest, DraggingPastTheEndKeepsTheThumbThereAndReportsTheRange)
{
    CQScrollUI* pBar = Bar(100, 100, 120, 300, true);
    pBar->SetRange(100);
    // Grab the thumb 5 pixels below its top.
    Mouse(CQInput::MOUSE_LBD, pBar, 110, 125, false);
    Mouse(CQInput::MOUSE_MOVE, pBar, 110, 195, false);
    ASSERT_EQ(m_pParent->m_kEvents.size(), 1u);
    EXPECT_EQ(m_pParent->m_kEvents[0].m_uId, CQScrollUI::EV_POS);
    // Thumb top 190: 70 of the 140 pixels of room.
    EXPECT_NEAR(m_pParent->m_kEvents[0].m_iV, 50, 1);
    Mouse(CQInput::MOUSE_MOVE, pBar, 110, 470, false);
    EXPECT_EQ(m_pParent->m_kEvents.back().m_iV, 100);
    EXPECT_NEAR(Px(pBar->GetPartRect(CQScrollUI::PART_THUMB).fBottom, 480), 280.0, 1e-3);
    // Release: the thumb sends nothing more.
    Mouse(CQInput::MOUSE_LBU, pBar, 110, 470, true);
    EXPECT_EQ(m_pParent->m_kEvents.size(), 2u);
    // Without a pressed thumb a move passes.
    Mouse(CQInput::MOUSE_MOVE, pBar, 110, 200, true);
}

TEST_F(ScrollTest, APositionSetWhileHandlingADragIsStoredButTheThumbFollowsTheMouse)
{
    CQScrollUI* pBar = Bar(100, 100, 120, 300, true);
    pBar->SetRange(100);
    m_pParent->m_pSetOnPos = pBar;
    Mouse(CQInput::MOUSE_LBD, pBar, 110, 125, false);
    Mouse(CQInput::MOUSE_MOVE, pBar, 110, 195, false);
    ASSERT_EQ(m_pParent->m_kEvents.size(), 1u);
    EXPECT_EQ(pBar->GetPos(), m_pParent->m_kEvents[0].m_iV);
    EXPECT_NEAR(pBar->GetPos(), 50, 1);
    EXPECT_NEAR(Px(pBar->GetPartRect(CQScrollUI::PART_THUMB).fTop, 480), 190.0, 1e-3);
}

TEST_F(ScrollTest, WithoutALookThePartsAreFilledRectangles)
{
    CQScrollUI* pBar = Bar(100, 120, 120, 300, true);
    RecordingDraw::Calls().clear();
    m_kDesktop.RenderTopWindows(0.0f);
    std::vector<TDrawCall> kFills;
    for (const TDrawCall& c : RecordingDraw::Calls())
        if (c.m_pOwner == pBar && c.m_strWhat == "fill")
            kFills.push_back(c);
    ASSERT_EQ(kFills.size(), 4u);
    // Fractions back to pixels, truncated: within a pixel of the square.
    EXPECT_EQ(kFills[0].m_rc.iLeft, 100);
    EXPECT_EQ(kFills[0].m_rc.iTop, 120);
    EXPECT_EQ(kFills[0].m_rc.iRight, 120);
    EXPECT_NEAR(kFills[0].m_rc.iBottom, 140, 1);
    EXPECT_EQ(kFills[1].m_rc.iBottom, 300);
    EXPECT_LT(kFills[2].m_kColor.a, kFills[3].m_kColor.a);   // the track is fainter than the thumb
}
}  // namespace
