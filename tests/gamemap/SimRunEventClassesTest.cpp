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
    EXPECT_EQ(strOutput, "1 CQEventQueue::CEvent\n"
                         "2 CQMPEventQueue::CMPExitEvent\n"
                         "3 CQMPEventQueue::CMPIdleEvent\n"
                         "4 CQMPEventQueue::CMPPauseEvent\n"
                         "5 CSimMoveEvent\n");
}
