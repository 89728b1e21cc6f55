#include <gtest/gtest.h>

#include <cstdint>

#include "tools/simrun/SimLan.h"

// A LAN machine that ends its steps polls on while its queue exits, so that
// a machine still behind gets its last events; whatever tick the exit began
// at (even, odd, just before the counter wraps).
TEST(SimLanExitWait, WaitsWhileTheQueueExitsUpToTheSpan)
{
    const uint32_t kSpan = 14000;
    for (const uint32_t uStart : {2u, 17019996u, 17383465u, 0xFFFFFFFEu, 0xFFFFFFFFu})
    {
        TSimLanExitWait kWait;
        EXPECT_FALSE(kWait.Waiting(uStart, true, kSpan)) << "not begun";
        kWait.Begin(uStart);
        EXPECT_TRUE(kWait.IsBegun());
        EXPECT_TRUE(kWait.Waiting(uStart, true, kSpan)) << uStart;
        EXPECT_TRUE(kWait.Waiting(uStart + 5, true, kSpan)) << uStart;
        EXPECT_TRUE(kWait.Waiting(uStart + kSpan - 1, true, kSpan)) << uStart;
        EXPECT_FALSE(kWait.Waiting(uStart + kSpan, true, kSpan)) << uStart;
        EXPECT_FALSE(kWait.Waiting(uStart + 5, false, kSpan)) << "the queue's exit ended";
    }
}
