#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// simrun lists the event classes its program registers, with the ids every
// machine of a game gives them: 1-based positions in name order.
TEST(SimRunEventClasses, ListsTheClassesByNameOrder)
{
    const std::string strCommand = std::string(QUANDOR_SIMRUN) + " --event-classes";
    FILE* pPipe = popen(strCommand.c_str(), "r");
    ASSERT_NE(pPipe, nullptr);
    std::string strOutput;
    char acBuffer[1024];
    size_t n = 0;
    while ((n = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
        strOutput.append(acBuffer, n);
    ASSERT_EQ(pclose(pPipe), 0);
    // With the game's objects comes the console's event.
    EXPECT_EQ(strOutput, "1 CGameConsole::CEvent\n"
                         "2 CQEventQueue::CEvent\n"
                         "3 CQMPEventQueue::CMPExitEvent\n"
                         "4 CQMPEventQueue::CMPIdleEvent\n"
                         "5 CQMPEventQueue::CMPPauseEvent\n"
                         "6 CSimMoveEvent\n");
}
