// The sync log's target lines follow the network-log switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Movement/MoveTarget.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQString.h"

namespace
{
// Checks that DumpSyncTarget writes to the NET ring only while NETDEBUG_DESTROY_LOGS is on. The
// helper copies the ring's non-empty lines in slot order from m_uRingNext on, and gives an empty
// list when the channel or its ring is absent. The test dumps with the option off, then on, and
// compares the text line by line.
std::vector<std::string> SyncTargetRingLines()
{
    std::vector<std::string> lines;
    const TLogChannel* pChannel = LogFindChannel("NET");
    for (uint32_t i = 0; pChannel && pChannel->m_ppRingLines && i < pChannel->m_uRingLines; ++i) {
        // With 8 slots and m_uRingNext at 5 the slots are read 5, 6, 7, 0 to 4, so older lines
        // come first.
        const char* psz = pChannel->m_ppRingLines[(pChannel->m_uRingNext + i) % pChannel->m_uRingLines];
        if (psz && *psz)
            lines.push_back(psz);
    }
    return lines;
}

TEST(SyncTargetLog, TargetLinesOnlyWithNetworkLogs)
{
    LogOpen("NET", "sync-target-net.log", 8);
    LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
    LogSetRingBuffer(true);
    const Vec3 kPoint{FixpFromInt(3), FixpFromInt(-2), FixpFromInt(0)};
    const CTarget kTarget(0, kPoint, FixpFromInt(0), FixpFromInt(0));
    DumpSyncTarget(&kTarget);
    DumpSyncTarget(nullptr);
    EXPECT_TRUE(SyncTargetRingLines().empty());

    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    DumpSyncTarget(nullptr);
    DumpSyncTarget(&kTarget);
    // 0x7FFFF0 is the 8388592 of the expected text.
    const CTarget kGone(0x7FFFF0u, kPoint, FixpFromInt(0), FixpFromInt(0));
    DumpSyncTarget(&kGone);
    const std::vector<std::string> lines = SyncTargetRingLines();
    // The option outlives the test, so it is put back before the comparison; the lines are string
    // copies by now.
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    LogOpen("NET", nullptr, 0);
    // The coordinates as the deterministic texts write them.
    const std::string strPos = std::string("Pos: (") + FixpToText(kPoint.x).GetText() + ", " +
                               FixpToText(kPoint.y).GetText() + ", " + FixpToText(kPoint.z).GetText() + ")";
    const std::vector<std::string> expected = {
        "NET: Target(NULL)\r\n",
        "NET: Target(0): " + strPos + "\r\n",
        "NET: OBJ: NULL\r\n",
        "NET: Target(8388592): " + strPos + "\r\n",
        "NET: OBJ: NULL\r\n",
    };
    EXPECT_EQ(lines, expected);
}
}  // namespace
