/*
 * Checks who deletes what: the desktop its top windows, the main window its object selection
 * widget, the reloader the objects it holds. Counting subclasses add one to a test's local counter
 * as they are destroyed, so the totals show a leak or a second deletion. Lookup by name through a
 * widget tree is covered as well. A counter has to outlive the objects that point at it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Src/Game/App/CGameAppWnd.h"
#include "Src/Game/Data/CObjectReloader.h"
#include "Src/Game/UI/CGameDesktop.h"
#include "Src/Game/UI/CObjSelUI.h"
#include "library/shell/draw/CQWndUI.h"

namespace
{
// Counts the destructions of its kind.
template <class TBase>
class Counted : public TBase
{
public:
    explicit Counted(int* piDeleted) : m_piDeleted(piDeleted) {}
    // The override compiles only if TBase's destructor is virtual, which deletion through a base
    // pointer needs too.
    ~Counted() override { ++*m_piDeleted; }

private:
    int* m_piDeleted;
};

class GameDesktopTest : public ::testing::Test
{
protected:
    // Builds a parentless window and puts it on the desktop's list, from which DestroyAll deletes
    // it.
    CQWndUI* TopWindow(const char* pszName, int* piDeleted)
    {
        CQWndUI* p = new Counted<CQWndUI>(piDeleted);
        p->Create(nullptr, 0, 0, 10, 10, 0);
        p->SetName(CQSID(pszName));
        p->SetDesktop(&m_kDesktop);
        m_kDesktop.AddTopWindow(p);
        return p;
    }

    CGameDesktop m_kDesktop;
};

TEST_F(GameDesktopTest, DestroyAllSparesOnlyTheKeptWidget)
{
    int iDeleted = 0;
    TopWindow("a", &iDeleted);
    CQWndUI* pKept = TopWindow("kept", &iDeleted);
    TopWindow("c", &iDeleted);
    m_kDesktop.SetKeptWidget(pKept);
    m_kDesktop.DestroyAll();
    EXPECT_EQ(iDeleted, 2);
    ASSERT_EQ(m_kDesktop.GetTopWindows().size(), 1u);
    EXPECT_EQ(m_kDesktop.GetTopWindows()[0], pKept);

    // A top window without an id deleted on its own leaves the list.
    delete TopWindow("d", &iDeleted);
    EXPECT_EQ(m_kDesktop.GetTopWindows().size(), 1u);

    m_kDesktop.SetKeptWidget(nullptr);
    m_kDesktop.DestroyAll();
    // The first DestroyAll took a and c, d was deleted by hand, and the kept window goes now that
    // nothing protects it.
    EXPECT_EQ(iDeleted, 4);
    EXPECT_TRUE(m_kDesktop.GetTopWindows().empty());
}

TEST_F(GameDesktopTest, FindWidgetSearchesTheTreeAndTheVisibleFormWantsItShown)
{
    int iDeleted = 0;
    CQWndUI* pTop = TopWindow("top", &iDeleted);
    CQWndUI* pChild = new CQWndUI;
    pChild->Create(pTop, 0, 0, 5, 5, 0);
    pChild->SetName(CQSID("console"));
    pChild->SetShown(true);

    EXPECT_EQ(FindWidget(CQSID("console")), pChild);
    EXPECT_EQ(FindVisibleWidget(CQSID("console")), pChild);
    pChild->SetShown(false);
    EXPECT_EQ(FindWidget(CQSID("console")), pChild);
    EXPECT_EQ(FindVisibleWidget(CQSID("console")), nullptr);
    EXPECT_EQ(FindWidget(CQSID("none")), nullptr);
    // The desktop outlives this body but iDeleted does not, so the counting window has to go here.
    m_kDesktop.DestroyAll();
}

TEST(ObjSelUI, RegistersWithTheMainWindowWhichDeletesIt)
{
    int iDeleted = 0;
    {
        CGameAppWnd kMain;
        CObjSelUI* pFirst = new CObjSelUI;
        ASSERT_TRUE(pFirst->Create(nullptr, 0, 0, 10, 10, 0));
        EXPECT_EQ(kMain.GetObjSelUI(), pFirst);
        // A deleted widget leaves no dangling registration behind.
        delete pFirst;
        EXPECT_EQ(kMain.GetObjSelUI(), nullptr);

        // Left to kMain, which deletes it at the end of the block.
        CObjSelUI* pSecond = new Counted<CObjSelUI>(&iDeleted);
        ASSERT_TRUE(pSecond->Create(nullptr, 0, 0, 10, 10, 0));
        EXPECT_EQ(kMain.GetObjSelUI(), pSecond);
    }
    EXPECT_EQ(iDeleted, 1);
}

TEST(ObjectReloader, ClearAndDestructionDeleteTheHeldObjectsOnce)
{
    int iDeleted = 0;
    {
        CObjectReloader kReloader;
        kReloader.Add(new Counted<CQObject>(&iDeleted));
        kReloader.Add(new Counted<CQObject>(&iDeleted));
        // A null is dropped, so three calls to Add leave a count of two.
        kReloader.Add(nullptr);
        EXPECT_EQ(kReloader.GetCount(), 2u);
        kReloader.Clear();
        EXPECT_EQ(iDeleted, 2);
        EXPECT_EQ(kReloader.GetCount(), 0u);
        kReloader.Add(new Counted<CQObject>(&iDeleted));
    }
    // Two from Clear and one from the destructor, which finds only the object added since.
    EXPECT_EQ(iDeleted, 3);
    CQObject* pMade = CreateObjectByName("CObjectReloader");
    ASSERT_NE(pMade, nullptr);
    EXPECT_EQ(CObjectReloader::DynamicCast(pMade)->GetCount(), 0u);
    delete pMade;
}
}  // namespace
