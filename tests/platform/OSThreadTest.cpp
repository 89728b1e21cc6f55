// Threads started with a stack size and below the normal priority.
#include "platform/os/OSThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace
{
// Filled in by the started thread and read by the starter only after the join, which is why the
// first two fields can be plain.
struct TThreadReport
{
    size_t uStackBytes = 0;
    int iNice = 0;
    std::atomic<bool> bRan {false};
};

void ReportThread(void* pContext)
{
    TThreadReport* pReport = static_cast<TThreadReport*>(pContext);
    // Both queries concern the calling thread, so they have to run here and not in the test body.
    pReport->uStackBytes = OSGetThreadStackSize();
    pReport->iNice = OSGetThreadNice();
    pReport->bRan = true;
}
}  // namespace

TEST(OSThreadTest, StackSizeAndLowerPriorityApplyToTheNewThreadOnly)
{
    const int iMainNice = OSGetThreadNice();
    TThreadReport report;
    OSThreadOptions options;
    // No multiple of a 4096-byte page: 366 pages fall short, so at least 367, or 1503232 bytes,
    // are needed.
    options.m_uStackBytes = 1500000;
    options.m_bBelowNormal = true;
    OSThread* pThread = OSStartThread(&ReportThread, &report, options);
    ASSERT_NE(pThread, nullptr);
    OSJoinThread(pThread);
    ASSERT_TRUE(report.bRan);
    // Whole pages at least as large as asked for.
    EXPECT_GE(report.uStackBytes, 1500000u);
    EXPECT_LT(report.uStackBytes, 1500000u + 65536u);
    // Linux caps the nice value at 19, so a starter that is already low cannot go down by the full
    // step.
    EXPECT_EQ(report.iNice, std::min(19, iMainNice + OS_THREAD_BELOW_NORMAL_NICE));
    EXPECT_EQ(OSGetThreadNice(), iMainNice);
}

TEST(OSThreadTest, DefaultThreadKeepsThePriorityOfItsStarter)
{
    TThreadReport report;
    OSThread* pThread = OSStartThread(&ReportThread, &report);
    ASSERT_NE(pThread, nullptr);
    OSJoinThread(pThread);
    ASSERT_TRUE(report.bRan);
    EXPECT_EQ(report.iNice, OSGetThreadNice());
    EXPECT_GT(report.uStackBytes, 0u);
}

TEST(OSThreadTest, NoRoutineStartsNoThread)
{
    EXPECT_EQ(OSStartThread(nullptr, nullptr, OSThreadOptions()), nullptr);
}
