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
    // With the game's objects come the action's and the console's events.
    EXPECT_EQ(strOutput, "1 CAction::CEvent\n"
                         "2 CGameConsole::CEvent\n"
                         "3 CQEventQueue::CEvent\n"
                         "4 CQMPEventQueue::CMPExitEvent\n"
                         "5 CQMPEventQueue::CMPIdleEvent\n"
                         "6 CQMPEventQueue::CMPPauseEvent\n"
                         "7 CSimMoveEvent\n");
}
