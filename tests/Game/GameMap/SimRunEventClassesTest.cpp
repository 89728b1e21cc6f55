#include <gtest/gtest.h>

#include <string>

#include "tests/TestCommand.h"

// simrun lists the event classes its program registers, with the ids every
// machine of a game gives them: 1-based positions in name order.
TEST(SimRunEventClasses, ListsTheClassesByNameOrder)
{
    const std::string strCommand = std::string(QUANDOR_SIMRUN) + " --event-classes";
    int iStatus = 0;
    const std::string strOutput = CommandOutput(strCommand, iStatus);
    ASSERT_EQ(iStatus, 0);
    // With the game's objects come the action's, the direct control's and
    // the console's events, and the LAN runs' scripted commands.
    EXPECT_EQ(strOutput, "1 CAction::CEvent\n"
                         "2 CDirectControlEvent\n"
                         "3 CGameConsole::CEvent\n"
                         "4 CQEventQueue::CEvent\n"
                         "5 CQMPEventQueue::CMPExitEvent\n"
                         "6 CQMPEventQueue::CMPIdleEvent\n"
                         "7 CQMPEventQueue::CMPPauseEvent\n"
                         "8 CSimLanCommand\n"
                         "9 CSimMoveEvent\n");
}
