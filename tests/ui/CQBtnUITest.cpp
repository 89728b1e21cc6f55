// The push button: states from the look's row offsets, radio groups, the
// click sent to the parent, and the press-move-release path through the
// desktop.
#include "library/ui/CQBtnUI.h"

#include <gtest/gtest.h>

#include "library/foundation/CQScalarVariants.h"
#include "library/ui/CQWidgetTemplates.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
// Remembers the clicks its buttons send.
class ClickParent : public CQWndUI
{
public:
    bool OnEvent(CQEvent* pEvent) override
    {
        if (const CQBtnUI::CClickEvent* p = CQBtnUI::CClickEvent::DynamicCast(pEvent))
            m_kClicks.push_back({p->m_iButtonId, p->m_uFlags});
        return true;
    }
    std::vector<std::pair<int32_t, uint32_t>> m_kClicks;
};

class ButtonTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // Three looks: two row offsets (three states), an odd list, none.
        ASSERT_EQ(LoadWidgetTemplateText("class\tid\ttexture\tnormal_texture_coords\thi_texture_coords\t"
                                         "pushed_texture_coords\tnormal_text_color\tpushed_text_color\t"
                                         "rows_offsets\n"
                                         "CQBtnUI::CBtnLook\trows\tui/b.bmp\t0,0,100x20\t100,0,100x20\t"
                                         "200,0,100x20\t1,1,0,1\t0,0,1,1\t0,20,0,40\n"
                                         "CQBtnUI::CBtnLook\todd\tui/b.bmp\t\t\t\t\t\t0,20,0\n"
                                         "CQBtnUI::CBtnLook\tplain\tui/b.bmp\t\t\t\t\t\t\n"),
                  3);
    }
    void TearDown() override
    {
        WidgetTest::TearDown();
        ClearWidgetTemplates();
    }
    CQBtnUI* Button(CQWndUI* pParent, int32_t iLeft, int32_t iId, const char* pszLook)
    {
        CQBtnUI* p = Child<CQBtnUI>(pParent, iLeft, 0, iLeft + 100, 20, iId);
        p->m_nLook = FindLookTemplate(pszLook);
        return p;
    }
    // A click as the desktop delivers it: the button under the mouse.
    static void ClickOn(CQBtnUI* pButton, uint32_t uFlags = CQInput::FLAG_LBUTTON)
    {
        g_pHoverWnd = pButton;
        CQInput::CEvent kDown(&CQInput::MOUSE_LBD), kUp(&CQInput::MOUSE_LBU);
        kUp.m_uFlags = uFlags;
        EXPECT_FALSE(pButton->OnEvent(&kDown));
        EXPECT_TRUE(pButton->IsPushed());
        EXPECT_FALSE(pButton->OnEvent(&kUp));
        EXPECT_FALSE(pButton->IsPushed());
    }
};

TEST_F(ButtonTest, RowOffsetsGiveStatesThatCycleAndMoveTheSourceRectangle)
{
    ClickParent* pParent = TopWindow<ClickParent>(0, 0, 400, 100, 1);
    CQBtnUI* pButton = Button(pParent, 0, 2, "rows");
    EXPECT_EQ(pButton->GetStateCount(), 3);
    g_pHoverWnd = nullptr;
    EXPECT_EQ(pButton->GetTextureCoords(), (CQWnd::TRect{0, 0, 100, 20}));
    EXPECT_STREQ(pButton->GetTextureName().GetText(), "ui/b.bmp");
    const int aiStates[] = {1, 2, 0};
    for (int iState : aiStates)
    {
        ClickOn(pButton);
        EXPECT_EQ(pButton->GetState(), iState);
    }
    ClickOn(pButton);
    ClickOn(pButton);
    ASSERT_EQ(pButton->GetState(), 2);
    g_pHoverWnd = nullptr;
    // The second pair (0, 40) moves the normal rectangle 40 down.
    EXPECT_EQ(pButton->GetTextureCoords(), (CQWnd::TRect{0, 40, 100, 60}));
    // Hover takes the highlighted rectangle, the press the pushed one and its colour.
    g_pHoverWnd = pButton;
    EXPECT_EQ(pButton->GetTextureCoords(), (CQWnd::TRect{100, 40, 200, 60}));
    CQInput::CEvent kDown(&CQInput::MOUSE_LBD);
    pButton->OnEvent(&kDown);
    EXPECT_EQ(pButton->GetTextureCoords(), (CQWnd::TRect{200, 40, 300, 60}));
    EXPECT_EQ(pButton->GetTextColor(), ColorA(0, 0, 1, 1));
    EXPECT_EQ(pParent->m_kClicks.size(), 5u);
    EXPECT_EQ(pParent->m_kClicks[0], (std::pair<int32_t, uint32_t>(2, CQInput::FLAG_LBUTTON)));
}

TEST_F(ButtonTest, AnOddOffsetListAndNoLookGiveOneState)
{
    ClickParent* pParent = TopWindow<ClickParent>(0, 0, 400, 100, 1);
    CQBtnUI* pOdd = Button(pParent, 0, 2, "odd");
    CQBtnUI* pNone = Button(pParent, 100, 3, "missing");
    for (CQBtnUI* pButton : {pOdd, pNone})
    {
        EXPECT_EQ(pButton->GetStateCount(), 1);
        ClickOn(pButton);
        EXPECT_EQ(pButton->GetState(), 0);
    }
    // Without a button look the widget's own image and colour hold.
    pNone->SetTexture(CQString("own.bmp"), 1, 2, 3, 4);
    EXPECT_STREQ(pNone->GetTextureName().GetText(), "own.bmp");
    EXPECT_EQ(pNone->GetTextureCoords(), (CQWnd::TRect{1, 2, 3, 4}));
    EXPECT_EQ(pParent->m_kClicks.size(), 2u);
}

TEST_F(ButtonTest, AGroupSetsTheClickedButtonAndClearsItsSiblingsOnly)
{
    ClickParent* pParent = TopWindow<ClickParent>(0, 0, 500, 100, 1);
    CQBtnUI* apGroup[3];
    for (int i = 0; i < 3; ++i)
    {
        apGroup[i] = Button(pParent, i * 100, 10 + i, "rows");
        apGroup[i]->SetVar(CQSID("btn_group"), int_(5));
    }
    CQBtnUI* pOther = Button(pParent, 300, 20, "rows");
    pOther->SetVar(CQSID("btn_group"), int_(6));
    pOther->SetState(2);
    apGroup[0]->SetState(1);
    ClickOn(apGroup[1]);
    EXPECT_EQ(apGroup[0]->GetState(), 0);
    EXPECT_EQ(apGroup[1]->GetState(), 1);
    EXPECT_EQ(apGroup[2]->GetState(), 0);
    EXPECT_EQ(pOther->GetState(), 2);
    ClickOn(apGroup[1]);
    EXPECT_EQ(apGroup[1]->GetState(), 1);   // a radio button stays set
}

TEST_F(ButtonTest, AGroupWithoutOffsetsStaysAtStateZeroButStillSendsTheClick)
{
    ClickParent* pParent = TopWindow<ClickParent>(0, 0, 400, 100, 1);
    CQBtnUI* pA = Button(pParent, 0, 2, "plain");
    CQBtnUI* pB = Button(pParent, 100, 3, "plain");
    pA->SetVar(CQSID("btn_group"), int_(1));
    pB->SetVar(CQSID("btn_group"), int_(1));
    pA->SetState(1);
    EXPECT_EQ(pA->GetState(), 0);
    ClickOn(pB, CQInput::FLAG_LBUTTON | CQInput::FLAG_SHIFT);
    EXPECT_EQ(pA->GetState(), 0);
    EXPECT_EQ(pB->GetState(), 0);
    ASSERT_EQ(pParent->m_kClicks.size(), 1u);
    EXPECT_EQ(pParent->m_kClicks[0], (std::pair<int32_t, uint32_t>(3, CQInput::FLAG_LBUTTON | CQInput::FLAG_SHIFT)));
}

TEST_F(ButtonTest, AButtonWithoutParentIgnoresClicks)
{
    CQBtnUI* pButton = TopWindow<CQBtnUI>(0, 0, 100, 20, 1);
    pButton->m_nLook = FindLookTemplate("rows");
    ClickOn(pButton);
    EXPECT_EQ(pButton->GetState(), 0);
}

TEST_F(ButtonTest, PressMoveOffAndReleaseThroughTheDesktopClicks)
{
    ClickParent* pParent = TopWindow<ClickParent>(0, 0, 400, 100, 1);
    CQBtnUI* pButton = Button(pParent, 0, 2, "rows");
    uint32_t& uMove = CQInput::MOUSE_MOVE;
    CQInput::CEvent kMove = Mouse(uMove, 10, 10, 1.0f);
    m_kDesktop.DispatchInput(&kMove);
    ASSERT_EQ(g_pHoverWnd, pButton);
    CQInput::CEvent kDown = Mouse(CQInput::MOUSE_LBD, 10, 10, 2.0f);
    m_kDesktop.DispatchInput(&kDown);
    EXPECT_TRUE(pButton->IsPushed());
    // Off the button onto its parent: the pushed button keeps the move, so it stays the hover widget.
    CQInput::CEvent kAway = Mouse(uMove, 300, 80, 3.0f);
    EXPECT_FALSE(m_kDesktop.DispatchInput(&kAway));
    EXPECT_EQ(g_pHoverWnd, pButton);
    CQInput::CEvent kUp = Mouse(CQInput::MOUSE_LBU, 300, 80, 4.0f);
    m_kDesktop.DispatchInput(&kUp);
    EXPECT_EQ(pParent->m_kClicks.size(), 1u);
    EXPECT_EQ(pButton->GetState(), 1);
    // Not pushed: a move passes to the widget under the mouse.
    CQInput::CEvent kLater = Mouse(uMove, 300, 80, 5.0f);
    m_kDesktop.DispatchInput(&kLater);
    EXPECT_EQ(g_pHoverWnd, pParent);
}

TEST(ButtonEvents, TheClickHasACategoryOfItsOwn)
{
    EXPECT_EQ(CQBtnUI::BUTTON_CLICKED & EVENT_CODE_MASK, 1u);
    EXPECT_NE(CQBtnUI::BUTTON_CLICKED & EVENT_CATEGORY_MASK, CQWndUI::ON_RECT_CHANGED & EVENT_CATEGORY_MASK);
    CQBtnUI::CClickEvent kEvent(7, CQSID("ok"), 3);
    EXPECT_EQ(kEvent.GetId(), CQBtnUI::BUTTON_CLICKED);
}
}  // namespace
