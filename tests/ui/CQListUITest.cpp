// The list widget: items laid out from the top item, selection by clicks
// with its posted event, scrolling by items.
#include "library/ui/CQListUI.h"

#include <gtest/gtest.h>

#include <memory>

#include "library/shell/CQApp.h"
#include "tests/ui/WidgetFixture.h"

namespace
{
class ListTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The items post their selection changes through the application's events.
        m_pApp = std::make_unique<CQApp>();
        m_pApp->CreateEventManager();
    }
    void TearDown() override
    {
        WidgetTest::TearDown();
        m_pApp->Shutdown();
        m_pApp.reset();
    }
    // A list 100 high at y 50 with five items 30 high.
    CQListUI* List()
    {
        CQListUI* pList = TopWindow<CQListUI>(10, 50, 210, 150, 1);
        for (int i = 0; i < 5; ++i)
        {
            CQListUI::CItemUI* pItem = new CQListUI::CItemUI;
            pItem->Create(pList, 30, 100 + i);
        }
        return pList;
    }
    int QueuedSelChanges()
    {
        CQEventManager* pManager = m_pApp->GetEventManager();
        int iCount = 0;
        auto it = pManager->GetQueueBegin();
        for (int i = 0; i < pManager->GetQueueCount(); ++i, ++it)
            iCount += (*it)->GetId() == CQListUI::LIST_SELCHANGE ? 1 : 0;
        return iCount;
    }
    void ClickAt(int32_t iX, int32_t iY, float fTime)
    {
        CQInput::CEvent kMove = Mouse(CQInput::MOUSE_MOVE, iX, iY, fTime);
        m_kDesktop.DispatchInput(&kMove);
        CQInput::CEvent kDown = Mouse(CQInput::MOUSE_LBD, iX, iY, fTime + 0.1f);
        m_kDesktop.DispatchInput(&kDown);
        CQInput::CEvent kUp = Mouse(CQInput::MOUSE_LBU, iX, iY, fTime + 0.2f);
        m_kDesktop.DispatchInput(&kUp);
    }

    std::unique_ptr<CQApp> m_pApp;
};

TEST_F(ListTest, ItemsFillTheListFromTheTopAndThoseThatReachTheBottomAreHidden)
{
    CQListUI* pList = List();
    EXPECT_EQ(pList->GetChildCount(), 5);
    EXPECT_EQ(pList->GetItemCount(), 3);
    const int32_t aiTops[] = {50, 80, 110};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(pList->ItemAt(i)->IsShown());
        EXPECT_EQ(pList->ItemAt(i)->GetRect(), (CQWnd::TRect{10, aiTops[i], 210, aiTops[i] + 30}));
    }
    EXPECT_FALSE(pList->ItemAt(3)->IsShown());
    EXPECT_FALSE(pList->ItemAt(4)->IsShown());
    EXPECT_EQ(pList->ItemAt(-1), nullptr);
    EXPECT_EQ(pList->ItemAt(5), nullptr);
    EXPECT_EQ(pList->IndexOfItem(pList), -1);
}

TEST_F(ListTest, ScrollingByTwoPutsTheThirdItemOnTopAndTheEndStopsIt)
{
    CQListUI* pList = List();
    pList->ScrollBy(2);
    EXPECT_EQ(pList->GetTop(), 2);
    EXPECT_EQ(pList->GetTopItem(), pList->ItemAt(2));
    EXPECT_EQ(pList->ItemAt(2)->GetRect().iTop, 50);
    EXPECT_FALSE(pList->ItemAt(0)->IsShown());
    EXPECT_FALSE(pList->ItemAt(1)->IsShown());
    EXPECT_EQ(pList->GetItemCount(), 3);
    pList->ScrollBy(10);
    EXPECT_EQ(pList->GetTop(), 4);
    EXPECT_EQ(pList->GetItemCount(), 1);
    pList->ScrollBy(-3);
    EXPECT_EQ(pList->GetTop(), 4);
    pList->ScrollToItem(pList->ItemAt(0));
    pList->ScrollToLast(1);
    EXPECT_EQ(pList->GetTop(), 4);
}

TEST_F(ListTest, AClickSelectsOneItemColoursItAndPostsOneChange)
{
    CQListUI* pList = List();
    CQListUI::CItemUI* pFirst = pList->ItemAt(0);
    CQListUI::CItemUI* pSecond = pList->ItemAt(1);
    pList->Select(pFirst, true);
    const int iBefore = QueuedSelChanges();
    ClickAt(20, 85, 1.0f);   // inside the second item
    EXPECT_TRUE(pSecond->IsSelected());
    EXPECT_FALSE(pFirst->IsSelected());
    EXPECT_EQ(pList->GetSelectedItem(), pSecond);
    EXPECT_EQ(pSecond->GetTextColor(), ColorA(1, 0, 0, 1));
    EXPECT_EQ(pFirst->GetTextColor(), ColorA(1, 1, 1, 1));
    EXPECT_EQ(QueuedSelChanges() - iBefore, 1);
    CQEventManager* pManager = m_pApp->GetEventManager();
    auto it = pManager->GetQueueBegin();
    std::advance(it, pManager->GetQueueCount() - 1);
    const CQListUI::CSelChangeEvent* pEvent = CQListUI::CSelChangeEvent::DynamicCast(*it);
    ASSERT_NE(pEvent, nullptr);
    EXPECT_EQ(pEvent->m_pItem, pSecond);
}

TEST_F(ListTest, AChildInsideAnItemThatIsNoItemSelectsNothing)
{
    CQListUI* pList = List();
    CQListUI::CItemUI* pItem = pList->ItemAt(0);
    ProbeWidget* pInner = Child<ProbeWidget>(pItem, 20, 55, 60, 75, 50);
    pInner->m_bAnswer = true;
    ClickAt(30, 60, 1.0f);
    EXPECT_FALSE(pItem->IsSelected());
    EXPECT_EQ(pList->GetSelectedItem(), nullptr);
    EXPECT_EQ(QueuedSelChanges(), 0);
}
}  // namespace
