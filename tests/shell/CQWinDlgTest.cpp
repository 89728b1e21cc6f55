/*
 * Runs a dialog made from a registered template through creation and its modal loop. Tests put
 * messages into m_Source before calling RunModal, which takes them in order until a command, a
 * quit message or the application ends the loop. The dialog outlives a loop and can be run again,
 * with the main window as its parent throughout.
 */
#include "library/shell/CQWinDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/shell/CQWinAppWnd.h"
#include "library/shell/CQWinButtonWnd.h"
#include "library/shell/CQWinEditWnd.h"
#include "platform/window/OSVirtualKey.h"
#include "platform/window/OSWindowSystem.h"
#include "tests/shell/ShellWindowFixture.h"

namespace
{
enum : uint32_t { DIALOG_ID = 700 };
enum : int { ID_NAME = 10, ID_TITLE = 11, ID_GO_ON = 12, ID_CHECK_PARENT = 13 };

const OSDialogItem s_aItems[] = {
    {"Edit", "", ID_NAME, OSWS_VISIBLE, {10, 10, 110, 30}},
    {"Static", "$dlg_title", ID_TITLE, OSWS_VISIBLE, {10, 40, 110, 60}},
    {"Button", "OK", OSID_OK, OSWS_VISIBLE, {10, 70, 60, 90}},
    {"Button", "Cancel", OSID_CANCEL, OSWS_VISIBLE, {70, 70, 120, 90}},
};
// The 4 has to match the number of entries in s_aItems.
const OSDialogTemplate s_Template = {"$dlg_title", 0, {0, 0, 200, 100}, s_aItems, 4};

// Records the show notifications and adds two commands that act while the modal loop is running,
// one to call EndModal(0) and one to sample the parent's enabled state.
class TestDlg : public CQWinDlg
{
public:
    void OnShow(bool bShow) override { m_Shows.push_back(bShow); }
    void OnCommand(int iId, int iCode, OSWindowHandle hControl) override
    {
        if (iId == ID_GO_ON)
            EndModal(0);
        else if (iId == ID_CHECK_PARENT)
            m_bParentEnabledInLoop = m_pParent && m_pParent->IsEnabled();
        // The base class still has to see the command, since OK and Cancel end the loop there.
        CQWinDlg::OnCommand(iId, iCode, hControl);
    }

    std::vector<bool> m_Shows;
    // Starts as true, so the test also fails if the command that samples the parent never arrives.
    bool m_bParentEnabledInLoop = true;
};

class CQWinDlgFixture : public ShellWindowFixture
{
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        OSWindowSystem::RegisterDialog(DIALOG_ID, s_Template);
        ASSERT_TRUE(m_Main.Create({0, 0, 320, 200}, 0));
        ASSERT_TRUE(m_Dialog.Create(&m_Main, DIALOG_ID));
    }

    OSWindowHandle Control(int iId) { return OSWindowSystem::GetDialogItem(m_Dialog.GetHandle(), iId); }
    // Queues the press and the release for the control itself, not the dialog, so the loop has to
    // turn Return and Escape into commands.
    void QueueKey(OSWindowHandle hWnd, uint32_t uKey)
    {
        m_Source.Queue({hWnd, OSMSG_KEY_DOWN, uKey, 0});
        m_Source.Queue({hWnd, OSMSG_KEY_UP, uKey, 0});
    }
    void QueueCommand(int iId) { m_Source.Queue({m_Dialog.GetHandle(), OSMSG_COMMAND, static_cast<uint64_t>(iId), 0}); }

    CQWinAppWnd m_Main;
    TestDlg m_Dialog;
};

TEST_F(CQWinDlgFixture, CreateWrapsTheControlsInTemplateOrderAndLocalisesThem)
{
    EXPECT_EQ(m_Dialog.GetParent(), &m_Main);
    EXPECT_TRUE(m_Dialog.GetFlags() & CQWinWnd::FLAG_DIALOG);
    // A dialog keeps a window procedure other than the one CQWinWnd shares among its windows.
    EXPECT_NE(OSWindowSystem::GetWindowProc(m_Dialog.GetHandle()), CQWinWnd::SharedWindowProc);
    EXPECT_EQ(OSWindowSystem::GetOwner(m_Dialog.GetHandle()), m_Main.GetHandle());
    ASSERT_EQ(m_Dialog.GetChildren().size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        // Children are in template order, so index i names the same control in both lists.
        EXPECT_EQ(m_Dialog.GetChildren()[static_cast<size_t>(i)]->GetHandle(), Control(s_aItems[i].iId));
        EXPECT_EQ(m_Dialog.GetControlId(Control(s_aItems[i].iId)), s_aItems[i].iId);
    }
    // Wrapped by class name; a class without a wrapper of its own gets a plain one.
    EXPECT_NE(CQWinEditWnd::DynamicCast(m_Dialog.GetChildren()[0]), nullptr);
    EXPECT_EQ(m_Dialog.GetChildren()[1]->GetClass(), &CQWinWnd::s_ClassRecord);
    EXPECT_NE(CQWinButtonWnd::DynamicCast(m_Dialog.GetChildren()[2]), nullptr);
    EXPECT_EQ(OSWindowSystem::GetText(Control(ID_TITLE)), "Dialog title");
    EXPECT_EQ(OSWindowSystem::GetText(m_Dialog.GetHandle()), "Dialog title");
    // Creation reports a show although the dialog is still hidden. It becomes visible in RunModal.
    EXPECT_EQ(m_Dialog.m_Shows, std::vector<bool>{true});
    EXPECT_FALSE(m_Dialog.IsVisible());
}

TEST_F(CQWinDlgFixture, AFailedCreationShowsTheErrorAndReturnsFalse)
{
    CQWinDlg missing;
    // No template is registered under 999. The message box has no owner even though a parent was
    // passed.
    EXPECT_FALSE(missing.Create(&m_Main, 999));
    ASSERT_EQ(m_Source.m_MessageBoxes.size(), 1u);
    EXPECT_EQ(m_Source.m_MessageBoxes[0].hOwner, nullptr);
    EXPECT_EQ(m_Source.m_MessageBoxes[0].strCaption, "Error");
    EXPECT_EQ(m_Source.m_MessageBoxes[0].strText,
              "CreateDialog failed with error 1813: The specified resource type cannot be found.");
    EXPECT_EQ(missing.GetHandle(), nullptr);
}

TEST_F(CQWinDlgFixture, ReturnAndEscapeInAControlEndTheLoopWithOkAndCancel)
{
    QueueKey(Control(ID_NAME), VK_RETURN);
    EXPECT_EQ(m_Dialog.RunModal(), OSID_OK);
    EXPECT_TRUE(m_Dialog.IsVisible());
    QueueKey(Control(ID_NAME), VK_ESCAPE);
    EXPECT_EQ(m_Dialog.RunModal(), OSID_CANCEL);
    // The dialog lives on after its loops.
    EXPECT_TRUE(OSWindowSystem::IsWindow(m_Dialog.GetHandle()));
    // The one true comes from creation, and the two runs add one false each.
    EXPECT_EQ(m_Dialog.m_Shows, (std::vector<bool>{true, false, false}));
}

TEST_F(CQWinDlgFixture, EndModalZeroGoesOnAndTheParentIsDisabledMeanwhile)
{
    // If EndModal(0) ended the loop, the parent check and OK behind it would not be reached. The
    // result OSID_OK and the single message left over show that the loop went on and stopped at
    // OK.
    QueueCommand(ID_GO_ON);
    QueueCommand(ID_CHECK_PARENT);
    QueueCommand(OSID_OK);
    QueueCommand(OSID_CANCEL);
    EXPECT_EQ(m_Dialog.RunModal(), OSID_OK);
    EXPECT_FALSE(m_Dialog.m_bParentEnabledInLoop);
    EXPECT_TRUE(m_Main.IsEnabled());
    EXPECT_EQ(m_Source.GetQueuedCount(), 1);  // Cancel is still queued
}

TEST_F(CQWinDlgFixture, AnEmptyQueueStepsTheApplication)
{
    QueueCommand(OSID_CANCEL);
    // This message lies behind Cancel, so the first run ends without reaching it and without a
    // step.
    m_Source.Queue({nullptr, OSMSG_NONE, 0, 0});
    m_App.m_iSteps = 0;
    EXPECT_EQ(m_Dialog.RunModal(), OSID_CANCEL);
    EXPECT_EQ(m_App.m_iSteps, 0);

    // Nothing queued: the loop steps until the application quits.
    EXPECT_EQ(m_Dialog.RunModal(), -1);
    EXPECT_GT(m_App.m_iSteps, 0);
}

TEST_F(CQWinDlgFixture, QuitEndsTheLoopWithMinusOneAndIsPostedAgain)
{
    // Quit comes before OK, so the loop returns -1 and OK has no say in the result. The quit
    // message is posted anew with 0, and the 7 is not carried over.
    m_Source.PostQuit(7);
    QueueCommand(OSID_OK);
    EXPECT_EQ(m_Dialog.RunModal(), -1);
    OSMessage msg;
    ASSERT_TRUE(m_Source.PeekMessage(msg));
    EXPECT_EQ(msg.uMessage, OSMSG_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
}
}  // namespace
