// The "NET" lines of movement: destinations, path requests and move starts
// under the movement log, arrivals under the object log in a multiplayer
// game, none while the logs are off or for a silent object.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/SyncLog.h"
#include "library/foundation/CQLog.h"
#include "tests/Common/Map/MoveBehaviorFixture.h"

namespace
{
// Answers the play mode query for every test of the fixture unless a test installs another. The
// arrival test uses 1 for the game that logs and 0 for its single player row.
int LogTestMultiplayer()
{
    return 1;
}

class MovementLogTest : public MoveBehaviorFixture
{
protected:
    // Lines() reads memory, not the log file, so both the channel's ring flag and the global ring
    // switch are set. The former play mode query is kept for TearDown to put back.
    void SetUp() override
    {
        MoveBehaviorFixture::SetUp();
        BuildMesh();
        LogOpen("NET", "movement-log.log", 64);
        LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
        LogSetRingBuffer(true);
        m_pfnPlayMode = SetPlayModeQuery(&LogTestMultiplayer);
    }
    // The query, the debug option, the switches and the channel outlive a single test, so all are
    // put back here, whether or not the test changed them. Otherwise the next test would start
    // with logs already on.
    void TearDown() override
    {
        SetPlayModeQuery(m_pfnPlayMode);
        SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
        ResetSyncLogSwitches();
        LogOpen("NET", nullptr, 0);
        MoveBehaviorFixture::TearDown();
    }
    // The ring's lines since the last call, without the channel prefix.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        const TLogChannel* pChannel = LogFindChannel("NET");
        // Reading starts at m_uRingNext and wraps, which yields the oldest line first. With 64
        // slots and a next slot of 3 the order is 3 to 63, then 0 to 2. The checks on lines[0] to
        // lines[3] depend on it.
        for (uint32_t i = 0; pChannel && pChannel->m_ppRingLines && i < pChannel->m_uRingLines; ++i) {
            const char* psz = pChannel->m_ppRingLines[(pChannel->m_uRingNext + i) % pChannel->m_uRingLines];
            // Slots not yet written are null or empty and are skipped. The prefix is cut only
            // where it stands at the very start; its length is 5.
            if (psz && *psz)
                out.push_back(std::string(psz).rfind("NET: ", 0) == 0 ? std::string(psz).substr(5) : psz);
        }
        // A ring of another size starts empty.
        m_uRing = m_uRing == 64 ? 65 : 64;
        // The size alternates between 64 and 65, so each call asks for another size than the one
        // before and leaves an empty ring. The ring flag is set again after the channel is
        // reopened.
        LogOpen("NET", "movement-log.log", m_uRing);
        LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
        LogSetRingBuffer(true);
        return out;
    }
    // A match means the line begins with the text; rfind from position 0 can find it nowhere else.
    static bool Has(const std::vector<std::string>& lines, const std::string& strStart)
    {
        for (const std::string& s : lines)
            if (s.rfind(strStart, 0) == 0)
                return true;
        return false;
    }
    // Orders a move to a bare point, with no range to stop short in and no timeout. The result is
    // StartMove's own, and the tests take null as a started move.
    const char* Order(CGameObject* p, double x, double y, RecordingMoveState* pState)
    {
        TMoveOrder kOrder;
        kOrder.m_kPoint = MoveV(x, y, 50);
        kOrder.m_xMinRange = g_fixpZero;
        kOrder.m_xMaxRange = g_fixpZero;
        kOrder.m_xTimeout = g_fixpZero;
        return StartMove(*p, kOrder, pState);
    }
    TPlayModeQuery m_pfnPlayMode = nullptr;
    uint32_t m_uRing = 64;
};
}  // namespace

TEST_F(MovementLogTest, DestinationPathAndStartLinesFollowTheMovementSwitch)
{
    CGameObject* p = Unit(1000, 1000, 40);
    RecordingMoveState kState;
    // Logs off: nothing, whatever the switches say.
    ApplySyncLogSwitches(true, true, true, false);
    ASSERT_EQ(Order(p, 2000, 3000, &kState), nullptr);
    Step(p, 0.1);
    // Besides checking for silence, this call empties the ring for the next phase.
    EXPECT_TRUE(Lines().empty());

    // The switches applied above still hold, so this option alone makes the lines appear.
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    // At 200 units a cell the map ends at 6400, so x 9000 lies outside while y 1500 is kept.
    ASSERT_EQ(Order(p, 9000, 1500, &kState), nullptr);
    std::vector<std::string> lines = Lines();
    const std::string strHandle = std::to_string(p->GetHandle());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Move dest outside map: 0:runner(" + strHandle +
                            "), pt: (9000,1500,50), h: 0, prg ???.???:???\r\n");
    // The map is 32 cells wide: the point is clamped to 6399.
    EXPECT_EQ(lines[1], "CGroundUnitBehavior::SetDest:tgt.m_ptTarget -> (6399, 1500, 50)\r\n");
    // The start line shows the point as ordered, not the clamped one. The order names no object,
    // hence the NULL line after it.
    EXPECT_EQ(lines[2], "CMoveAS::Start: -> (9000, 1500, 50)\r\n");
    EXPECT_EQ(lines[3], "OBJ: NULL\r\n");
    // The order alone gave exactly four lines and no path request; that line comes with the first
    // step.
    Step(p, 0.1);
    lines = Lines();
    const auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& s) { return s.rfind("FindPath: (", 0) == 0; });
    ASSERT_NE(it, lines.end()) << (lines.empty() ? std::string("no lines") : lines[0]);
    EXPECT_NE(it->find(") -> (6399, 1500, 50), r: "), std::string::npos) << *it;

    // The movement switch off: no movement lines.
    ApplySyncLogSwitches(true, true, false, false);
    // The debug option is still on, so the silence here is due to the third switch alone.
    ASSERT_EQ(Order(p, 2000, 2000, &kState), nullptr);
    Step(p, 0.1);
    lines = Lines();
    EXPECT_FALSE(Has(lines, "CGroundUnitBehavior::SetDest"));
    EXPECT_FALSE(Has(lines, "CMoveAS::Start"));
    EXPECT_FALSE(Has(lines, "FindPath"));
    End(p);
}

TEST_F(MovementLogTest, ArrivalLinesNeedTheObjectSwitchAMultiplayerGameAndASyncedOwner)
{
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    // The first row meets every condition and each later row breaks just one, so a failing row
    // points at its condition.
    struct TCase
    {
        const char* m_pszName;
        bool m_bObjects;
        int m_iPlayMode;
        bool m_bSilent;
        bool m_bLine;
    } aCases[] = {
        {"all on", true, 1, false, true},
        {"object log off", false, 1, false, false},
        {"single player", true, 0, false, false},
        {"silent owner", true, 1, true, false},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        ApplySyncLogSwitches(true, c.m_bObjects, false, false);
        // A lambda without captures can become a plain function pointer, and it can still read a
        // static. The initializer runs only once, so the mode is assigned anew for each row.
        static int s_iMode = 1;
        s_iMode = c.m_iPlayMode;
        SetPlayModeQuery([]() { return s_iMode; });
        CGameObject* p = Unit(1000, 1000, 50, MOVEMENT_HOVER);
        // Bit 0 of the state word makes the owner silent. It is cleared again before End.
        if (c.m_bSilent)
            p->SetStateWord(p->GetStateWord() | 1u);
        p->SetFixp(CQSID("hover_altitude", true), FixpFromInt(0));
        RecordingMoveState kState;
        auto* a = static_cast<CArriveBehavior*>(Mover(p).GetBehavior(MOVEBEHAVIOR_ARRIVE, false));
        a->SetActive(true);
        Mover(p).SetActive(true);
        a->m_pState = &kState;
        // This time shows up as the [2.50] at the head of the arrival line.
        m_pMap->SetLogicTime(MoveX(2.5));
        // The point on the unit's edge: arrived at once.
        a->SetDest(CTarget(0, MoveV(1050, 1000, 50), g_fixpZero, g_fixpZero));
        // Throws away what the setup logged, so that only the lines of Update are looked at.
        Lines();
        a->Update(Mover(p));
        // The arrival itself must happen in every row, so a missing line cannot come from a unit
        // that never arrived.
        ASSERT_EQ(kState.m_Results, (std::vector<std::string>{""}));
        std::vector<std::string> arrivals;
        for (const std::string& s : Lines())
            if (s.find("ARRIVE") != std::string::npos)
                arrivals.push_back(s);
        if (c.m_bLine) {
            ASSERT_EQ(arrivals.size(), 1u);
            // The distance counts from the unit's edge: 1050 - 1000 - 50 = 0.
            EXPECT_EQ(arrivals[0], "[2.50] ARRIVE: runner(" + std::to_string(p->GetHandle()) + "), dist 0.00\r\n");
        } else {
            EXPECT_TRUE(arrivals.empty());
        }
        if (c.m_bSilent)
            p->SetStateWord(p->GetStateWord() & ~1u);
        End(p);
    }
}
