/*
 * Checks how an actor's target list stores what it is told and how the choosers pick from it. The
 * tests place actors on the fixture's map, turn them into targets with At or make bare points with
 * Point, feed those to AddEnemy and AddAlly, and read back entries, expiry times and the chosen
 * actor. Fakes for the weapon and region interfaces put ranges and region answers under the test's
 * control. Random choices draw from the map's generator, so a test that predicts one has to seed
 * that generator first.
 */
#include "Src/Game/Actors/TargetList.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include "Src/Game/Actors/ActorRelations.h"
#include "library/foundation/CQRandom.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// The bits of the largest finite single-precision float. As an expiry it is a special value and
// not merely a late time: a merge may replace it by an earlier one, which it refuses for ordinary
// times.
const TFixp kMax = FixpFromBits(0x7F7FFFFFu);

// The centre is copied into the target now, so a target made before the actor moves keeps the old
// place.
CTarget At(Actor* pActor)
{
    Vec3 kCentre{};
    pActor->GetCenter(kCentre);
    return CTarget(pActor->CMapObject::GetHandle(), kCentre, TFixp{}, TFixp{});
}

// Handle 0 means a place with no object behind it, so such entries are matched by their
// coordinates.
CTarget Point(double x, double y, double z)
{
    return CTarget(0, Vec3{Fx(x), Fx(y), Fx(z)}, TFixp{}, TFixp{});
}

// With the shipped psi drainer, the one definition named "StoneGhost".
class TargetListWithDrainer : public ActorFixture
{
protected:
    // copy_file neither makes missing folders nor overwrites an existing file; it throws instead.
    // So the folders come first, and strData must not hold this definition yet.
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/units/mutants");
        std::filesystem::copy_file(strRepository + "db/units/mutants/stoneghost.dt",
                                   strData + "/db/units/mutants/stoneghost.dt");
    }
};

class FakeWeapon : public ITargetWeapon
{
public:
    CQSID GetControllerId() override { return CQSID("gun", true); }
    TFixp GetMinRange() override { return m_xMin; }
    TFixp GetRange() override { return m_xRange; }
    int GetFaceTarget() override { return 1; }
    TFixp GetLastShot() override { return TFixp{}; }
    bool IsFiredByFightState() override { return m_bFighting; }
    int GetAimingMode() override { return -1; }
    TFixp AimAt(const CTarget&) override { return TFixp{}; }
    TFixp GetMaxAimTime() override { return TFixp{}; }
    TFixp m_xMin = FixpFromInt(50);
    TFixp m_xRange = FixpFromInt(100);
    bool m_bFighting = true;
};

// Each point lies in sector 4, and that sector holds the single region 9, so a chooser that
// consults the regions gets m_Handles wherever it searches. m_iCalls counts the sector queries,
// which lets a test prove that none was made.
class FakeRegions : public IInterestRegions
{
public:
    int GetActorRegion(Actor&) override { return -1; }
    int GetSectorAt(const Vec3&) override { return 4; }
    bool IsRegionInSector(int, int) override { return true; }
    void GetSectorRegions(int iSector, std::vector<int>& out) override
    {
        ++m_iCalls;
        if (iSector == 4)
            out.push_back(9);
    }
    void GetRegionObjects(int, std::vector<uint32_t>& out) override { out = m_Handles; }
    int m_iCalls = 0;
    std::vector<uint32_t> m_Handles;
};
}  // namespace

TEST_F(ActorFixture, EntriesMergeByHandleOrExactPointAndNeverNameTheOwner)
{
    Actor* pOwner = Make("soldier", 1000, 1000, 1);
    Actor* pEnemy = Make("soldier", 1500, 1000, 2);
    ASSERT_TRUE(pOwner && pEnemy);
    CTargetList* pList = pOwner->GetTargetList(true);
    ASSERT_NE(pList, nullptr);
    pList->AddEnemy(At(pEnemy), FixpFromInt(5), true);
    pList->AddEnemy(At(pEnemy), FixpFromInt(3), true);
    ASSERT_EQ(pList->GetEnemies().size(), 1u);
    EXPECT_EQ(pList->GetEnemies().front().m_fExpire, FixpFromInt(5));
    pList->AddEnemy(At(pEnemy), FixpFromInt(8), true);
    EXPECT_EQ(pList->GetEnemies().front().m_fExpire, FixpFromInt(8));
    pList->Clear();
    // A stored "never" is replaced even by an earlier time.
    pList->AddEnemy(At(pEnemy), kMax, true);
    pList->AddEnemy(At(pEnemy), FixpFromInt(2), true);
    EXPECT_EQ(pList->GetEnemies().front().m_fExpire, FixpFromInt(2));
    // Points match bit for bit only: +0 and -0 are two entries.
    pList->AddAlly(Point(1, 2, 3), FixpFromInt(4));
    pList->AddAlly(Point(1, 2, 3), FixpFromInt(6));
    // 0x40400001 is the next float above 3, whose bits are 0x40400000, so this point differs from
    // the first by one bit.
    pList->AddAlly(CTarget(0, Vec3{Fx(1), Fx(2), FixpFromBits(0x40400001u)}, TFixp{}, TFixp{}), FixpFromInt(4));
    pList->AddAlly(Point(0, 0, 0), FixpFromInt(4));
    // Negating zero flips just the sign bit. The four entries are the merged (1, 2, 3), its
    // one-bit neighbour, +0 and -0.
    pList->AddAlly(CTarget(0, Vec3{-Fx(0), Fx(0), Fx(0)}, TFixp{}, TFixp{}), FixpFromInt(4));
    EXPECT_EQ(pList->GetAllies().size(), 4u);
    EXPECT_EQ(pList->GetAllies().front().m_fExpire, FixpFromInt(6));
    pList->AddEnemy(At(pOwner), FixpFromInt(5), true);
    EXPECT_EQ(pList->FindEnemy(pOwner->CMapObject::GetHandle()), nullptr);
    EXPECT_EQ(pList->GetEnemies().size(), 1u);
}

// The entry counters are static and shared by the lists, so the test compares with the values read
// before its own adds and not with zero.
TEST_F(ActorFixture, EntriesLapseAtTheirTimeAndCountTheLocalPlayersObjects)
{
    m_Services.m_iLocalSlot = 2;
    Actor* pOwner = Make("soldier", 1000, 1000, 1);
    Actor* pEnemy = Make("soldier", 1500, 1000, 2);
    ASSERT_TRUE(pOwner && pEnemy);
    const int iLocalBefore = CTargetList::s_nLocalPlayerEntries;
    const int iSlotBefore = CTargetList::GetSlotEntries(2);
    CTargetList* pList = pOwner->GetTargetList(true);
    pList->AddEnemy(At(pEnemy), FixpFromInt(4), true);
    pList->AddEnemy(Point(5, 5, 0), FixpFromInt(6), true);
    EXPECT_EQ(CTargetList::s_nLocalPlayerEntries, iLocalBefore + 1);
    EXPECT_EQ(CTargetList::GetSlotEntries(2), iSlotBefore + 1);
    // An entry lapses when the time reaches its expiry, not after it: at 4 the enemy stored until
    // 4 goes, and the point stored until 6 stays. The counters must come back down with it.
    pList->RemoveExpired(FixpFromInt(4));
    ASSERT_EQ(pList->GetEnemies().size(), 1u);
    EXPECT_EQ(pList->GetEnemies().front().m_kTarget.m_uHandle, 0u);
    EXPECT_EQ(CTargetList::s_nLocalPlayerEntries, iLocalBefore);
    EXPECT_EQ(CTargetList::GetSlotEntries(2), iSlotBefore);
    // A gone object is dropped before it lapses.
    pList->AddEnemy(At(pEnemy), FixpFromInt(40), true);
    End(pEnemy);
    pList->RemoveExpired(FixpFromInt(5));
    EXPECT_EQ(pList->GetEnemies().size(), 1u);
}

TEST_F(ActorFixture, ChoosersKeepListOrderOnTiesAndDrawOnlyBetweenSeveral)
{
    Actor* pOwner = Make("soldier", 1000, 1000, 1);
    Actor* pFirst = Make("soldier", 1000, 1300, 2);
    Actor* pSecond = Make("soldier", 1300, 1000, 2);
    ASSERT_TRUE(pOwner && pFirst && pSecond);
    CTargetList* pList = pOwner->GetTargetList(true);
    pList->AddEnemy(At(pFirst), kMax, true);
    pList->AddEnemy(At(pSecond), kMax, true);
    Vec3 kCentre{};
    pOwner->GetPos(kCentre);
    TFixp xDistance{};
    // A range of -1 sets no upper limit. Both enemies are exactly 300 away, so the earlier entry
    // wins.
    EXPECT_EQ(FindNearestListedEnemy(*pList, kCentre, xDistance, FixpFromInt(-1), TFixp{}), pFirst);
    EXPECT_EQ(xDistance, Fx(300));

    CQMTRandom* pRandom = m_pMap->GetRandom();
    pRandom->Seed(77);
    // After seeding with 77 again, the next draw must equal this value, unless a chooser has
    // consumed a draw in between.
    const uint32_t uFirstDraw = pRandom->Next();
    // One candidate within range 350 of a centre near the second: no draw.
    pRandom->Seed(77);
    const Vec3 kNearSecond{Fx(1600), Fx(1000), Fx(0)};
    EXPECT_EQ(FindListedEnemy(*pList, kNearSecond, FixpFromInt(350), TFixp{}), pSecond);
    EXPECT_EQ(pRandom->Next(), uFirstDraw);
    pRandom->Seed(77);
    // Two candidates cost one draw, and its remainder by their number is the index in list order,
    // so an odd draw means the second enemy.
    EXPECT_EQ(FindListedEnemy(*pList, kCentre, FixpFromInt(-1), TFixp{}), (uFirstDraw % 2) ? pSecond : pFirst);
    EXPECT_NE(pRandom->Next(), uFirstDraw);
}

// pRegional stands nearest, at 200, but is never put in the list, so it can be chosen only through
// the regions. pNear is 400 away and pFar 1600.
TEST_F(TargetListWithDrainer, TheAIChooserRanksByPriorityDrainAndRegions)
{
    Actor* pOwner = Make("soldier", 1000, 1000, 1);
    Actor* pNear = Make("soldier", 1000, 1400, 2);
    Actor* pFar = Make("soldier", 1000, 2600, 2);
    Actor* pRegional = Make("soldier", 1200, 1000, 2);
    ASSERT_TRUE(pOwner && pNear && pFar && pRegional);
    CTargetList* pList = pOwner->GetTargetList(true);
    pList->AddEnemy(At(pNear), kMax, true);
    pList->AddEnemy(At(pFar), kMax, true);
    Vec3 kCentre{};
    pOwner->GetPos(kCentre);
    EXPECT_EQ(ChooseEnemyAI(*pList, kCentre, FixpFromInt(-1), TFixp{}), pNear);
    pFar->SetVar(CQSID("target_priority", true), int_(2));
    pNear->SetVar(CQSID("target_priority", true), int_(1));
    EXPECT_EQ(ChooseEnemyAI(*pList, kCentre, FixpFromInt(-1), TFixp{}), pFar);
    pFar->SetVar(CQSID("target_priority", true), int_(0));
    pNear->SetVar(CQSID("target_priority", true), int_(0));

    // Range -69 asks the regions first; any other negative range does not.
    FakeRegions kRegions;
    kRegions.m_Handles = {pRegional->CMapObject::GetHandle()};
    IInterestRegions::SetCurrent(&kRegions);
    EXPECT_EQ(ChooseEnemyAI(*pList, kCentre, FixpFromInt(-2), TFixp{}), pNear);
    EXPECT_EQ(kRegions.m_iCalls, 0);
    EXPECT_EQ(ChooseEnemyAI(*pList, kCentre, FixpFromInt(-69), TFixp{}), pRegional);
    EXPECT_EQ(kRegions.m_iCalls, 1);
    // kRegions is a local object, so the global pointer to it has to be cleared before the test
    // returns. The checks since SetCurrent are EXPECTs, which do not return early; a failing
    // ASSERT there would skip this line.
    IInterestRegions::SetCurrent(nullptr);

    // The drainer prefers power at or above its drain over nearness.
    Actor* pGhost = Make("StoneGhost", 1000, 1000, 1);
    ASSERT_NE(pGhost, nullptr);
    // With a drain of 50, the near enemy's 40 falls short and the far one's 60 is enough, so the
    // far one wins at four times the distance.
    pGhost->SetVar(K("drain_psi_amount"), fixp(FixpFromInt(50)));
    CTargetList* pGhostList = pGhost->GetTargetList(true);
    pNear->SetVar(CQSID("battery", true), fixp(FixpFromInt(40)));
    pFar->SetVar(CQSID("battery", true), fixp(FixpFromInt(60)));
    pGhostList->AddEnemy(At(pNear), kMax, true);
    pGhostList->AddEnemy(At(pFar), kMax, true);
    EXPECT_EQ(ChooseEnemyAI(*pGhostList, kCentre, FixpFromInt(-1), TFixp{}), pFar);
}

TEST_F(ActorFixture, TheFightStatesTargetStaysBeyondRangeButNotInsideMinRange)
{
    Actor* pOwner = Make("soldier", 1000, 1000, 1);
    Actor* pFarAway = Make("soldier", 1000, 1500, 2);
    Actor* pClose = Make("soldier", 1020, 1000, 2);
    ASSERT_TRUE(pOwner && pFarAway && pClose);
    FakeWeapon kWeapon;
    struct Case
    {
        const char* m_pszName;
        Actor* m_pCandidate;
        bool m_bCurrent;
        bool m_bFighting;
        bool m_bAccepted;
    };
    // The far candidate stands at 500 against a range of 100, the close one at 20 against a
    // minimum of 50. Rows one, three and four show that being the current target and being fired
    // by the fight state are both needed to pass the maximum range; row two shows that they do not
    // lift the minimum.
    const Case aCases[] = {{"current target far beyond range", pFarAway, true, true, true},
                           {"current target inside min range", pClose, true, true, false},
                           {"other target beyond range", pFarAway, false, true, false},
                           {"current target without the fight state", pFarAway, true, false, false}};
    for (const Case& c : aCases) {
        // When the candidate is not the current target, the record is filled from another actor
        // and its handle then cleared, so it names no object.
        CopyTargetRecord(pOwner->GetAttackTarget(), c.m_bCurrent ? At(c.m_pCandidate) : At(pClose));
        if (!c.m_bCurrent)
            pOwner->GetAttackTarget().m_uHandle = 0;
        kWeapon.m_bFighting = c.m_bFighting;
        TTargetBest kBest;
        EXPECT_EQ(EvaluateTarget(pOwner, &kWeapon, At(c.m_pCandidate), kBest), c.m_bAccepted) << c.m_pszName;
        EXPECT_EQ(kBest.m_bHas, c.m_bAccepted) << c.m_pszName;
    }
}

TEST(TargetJitter, FivePairsMatchTheirWorkedValues)
{
    // ((a * 214013 + 2531011) ^ b) * -335050395 mod 2^32, bits 16 to 30,
    // mod 301, minus 300; worked out separately.
    struct Case
    {
        uint32_t m_hObject;
        uint32_t m_hOwner;
        int m_iJitter;
    };
    // For the pair 1 and 2: 1 * 214013 + 2531011 is 2745024, the exclusive or with 2 gives
    // 2745026, and the product modulo 2^32 is 2251180170. Its bits 16 to 30 are 1582, which leaves
    // 77 modulo 301, and 77 - 300 is -223. By this formula a jitter lies between -300 and 0.
    const Case aCases[] = {{1u, 2u, -223},
                           {0x10000005u, 0x10000009u, -165},
                           {12345u, 678u, -298},
                           {0x0FFFFFFFu, 1u, -34},
                           {7u, 7u, -27}};
    for (const Case& c : aCases)
        EXPECT_EQ(TargetHandleJitter(c.m_hObject, c.m_hOwner), c.m_iJitter) << c.m_hObject << " " << c.m_hOwner;
}

TEST_F(ActorFixture, TwoHundredActorsChooseAlikeInEveryBuild)
{
    // Placement has its own generator, apart from the map's. x and y are drawn in separate
    // statements because C++ does not fix the order in which call arguments are evaluated.
    DeterminismDraw kDraw(1234);
    std::vector<Actor*> vecActors;
    for (int i = 0; i < 200; ++i) {
        const int iX = kDraw.Next() % 6000 + 100;
        const int iY = kDraw.Next() % 6000 + 100;
        const int iFaction = 1 + i % 3;
        Actor* pActor = Make(i % 2 ? "soldier" : "critter", iX, iY, iFaction);
        ASSERT_NE(pActor, nullptr);
        vecActors.push_back(pActor);
    }
    m_pMap->GetRandom()->Seed(99);
    DeterminismRecord kRecord;
    for (int iRound = 0; iRound < 3; ++iRound) {
        m_pMap->SetLogicTime(FixpFromInt(iRound));
        for (Actor* pActor : vecActors) {
            // The sight refresh: every other actor within 1500 is seen for 2 s.
            CTargetList* pList = pActor->GetTargetList(true);
            pList->RemoveExpired(FixpFromInt(iRound));
            Vec3 kPos{};
            pActor->GetPos(kPos);
            for (Actor* pOther : vecActors) {
                if (pOther == pActor || DistanceToObjectEdge(kPos, *pOther) > FixpFromInt(1500))
                    continue;
                if (IsEnemy(pActor, pOther))
                    pList->AddEnemy(At(pOther), FixpFromInt(iRound + 2), true);
                else
                    pList->AddAlly(At(pOther), FixpFromInt(iRound + 2));
            }
            TFixp xNearest{};
            // The search range of 1200 is shorter than the sight range of 1500, so a list can hold
            // enemies while this finds none.
            Actor* pNearest = FindNearestListedEnemy(*pList, kPos, xNearest, FixpFromInt(1200), TFixp{});
            // Double-precision oracle of the nearest edge distance (sizes are 0).
            double dBest = std::numeric_limits<double>::infinity();
            for (const TTargetEntry& kEntry : pList->GetEnemies()) {
                Actor* pOther = CastToActor(ResolveHandle(kEntry.m_kTarget.m_uHandle));
                Vec3 kOther{};
                pOther->GetPos(kOther);
                const double dx = FixpToDouble(kOther.x) - FixpToDouble(kPos.x);
                const double dy = FixpToDouble(kOther.y) - FixpToDouble(kPos.y);
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d <= 1200.0 && d < dBest)
                    dBest = d;
            }
            if (pNearest)
                EXPECT_NEAR(FixpToDouble(xNearest), dBest, 1e-3 * dBest + 1e-3);
            else
                EXPECT_EQ(dBest, std::numeric_limits<double>::infinity());
            Actor* pChosen = ChooseEnemyAI(*pList, kPos, FixpFromInt(1500), FixpFromInt(120));
            Actor* pRandom = FindListedEnemy(*pList, kPos, FixpFromInt(-1), TFixp{});
            kRecord.Add("nearest", pNearest ? pNearest->CMapObject::GetHandle() : 0u);
            kRecord.Add("distance", xNearest.m_uBits);
            kRecord.Add("chosen", pChosen ? pChosen->CMapObject::GetHandle() : 0u);
            kRecord.Add("random", pRandom ? pRandom->CMapObject::GetHandle() : 0u);
            // An actor can list at most 199 others, so the ally count stays below 1000 and both
            // can be read back: 12 enemies and 7 allies give 12007.
            kRecord.Add("entries", static_cast<int>(pList->GetEnemies().size() * 1000 + pList->GetAllies().size()));
        }
    }
    // Shows whether the same number of draws was consumed, even where the recorded choices agree.
    kRecord.Add("next_draw", m_pMap->GetRandom()->Next());
    WriteDeterminism(kRecord);
}

// Through merging and repeated adds, refreshes and lapses, the entry found for
// an object is always the first one of the list naming it, and the list
// holds what a plain list of the same operations holds.
TEST_F(ActorFixture, TheFirstEntryNamingAnObjectIsFoundThroughAddsAndLapses)
{
    Actor* pOwner = Make("soldier", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    std::vector<Actor*> vecEnemies;
    for (int i = 0; i < 70; ++i) {
        vecEnemies.push_back(Make("soldier", 1100 + 10 * i, 1200, 2));
        ASSERT_NE(vecEnemies.back(), nullptr);
    }
    CTargetList* pList = pOwner->GetTargetList(true);
    struct TModel
    {
        uint32_t m_hObject;
        int m_iExpire;
    };
    std::vector<TModel> vecModel;
    std::mt19937 kDraw(113);
    for (int iStep = 1; iStep <= 3000; ++iStep) {
        const uint32_t uWhich = kDraw() % 100;
        const uint32_t uActor = kDraw() % static_cast<uint32_t>(vecEnemies.size());
        const int iExpire = iStep + static_cast<int>(kDraw() % 60);
        const uint32_t hObject = vecEnemies[uActor]->CMapObject::GetHandle();
        auto itFirst = std::find_if(vecModel.begin(), vecModel.end(),
                                    [&](const TModel& k) { return k.m_hObject == hObject; });
        // Values 0 to 39 merge, 40 to 69 refresh, 70 to 84 add a duplicate and 85 to 99 lapse. A
        // refresh of an unlisted object becomes a merging add, so in the refresh branch itFirst
        // points at an entry. push_back and erase_if can invalidate itFirst, so no branch uses it
        // afterwards.
        if (uWhich < 40 || (uWhich < 70 && itFirst == vecModel.end())) {
            // A merging add (the look-around's and the alerts').
            pList->AddEnemy(At(vecEnemies[uActor]), FixpFromInt(iExpire), true);
            if (itFirst == vecModel.end())
                vecModel.push_back({hObject, iExpire});
            else
                itFirst->m_iExpire = std::max(itFirst->m_iExpire, iExpire);
        } else if (uWhich < 70) {
            EXPECT_TRUE(pList->RefreshEnemy(hObject, FixpFromInt(iExpire)));
            itFirst->m_iExpire = std::max(itFirst->m_iExpire, iExpire);
        } else if (uWhich < 85) {
            // A second entry for the same object (a remembered attacker).
            pList->AddEnemy(At(vecEnemies[uActor]), FixpFromInt(iExpire), false);
            vecModel.push_back({hObject, iExpire});
        } else {
            pList->RemoveExpired(FixpFromInt(iStep));
            std::erase_if(vecModel, [&](const TModel& k) { return iStep >= k.m_iExpire; });
        }
        ASSERT_EQ(pList->GetEnemies().size(), vecModel.size()) << iStep;
        size_t i = 0;
        for (const TTargetEntry& kEntry : pList->GetEnemies()) {
            EXPECT_EQ(kEntry.m_kTarget.m_uHandle, vecModel[i].m_hObject) << iStep;
            EXPECT_EQ(kEntry.m_fExpire, FixpFromInt(vecModel[i].m_iExpire)) << iStep;
            ++i;
        }
        // Looks up each enemy and not just the one touched, since a lapse can remove a first entry
        // and make a later duplicate the one to be found.
        for (Actor* pEnemy : vecEnemies) {
            const uint32_t h = pEnemy->CMapObject::GetHandle();
            auto it = std::find_if(vecModel.begin(), vecModel.end(), [&](const TModel& k) { return k.m_hObject == h; });
            TTargetEntry* pFound = pList->FindEnemy(h);
            ASSERT_EQ(pFound != nullptr, it != vecModel.end()) << iStep;
            if (pFound) {
                EXPECT_EQ(pFound->m_fExpire, FixpFromInt(it->m_iExpire)) << iStep;
            }
        }
        // A failed EXPECT does not leave the loop, so this stops at the first bad step instead of
        // repeating the mismatch thousands of times.
        if (HasFailure())
            break;
    }
    EXPECT_GT(vecModel.size(), 20u);
    pList->Clear();
    EXPECT_EQ(pList->FindEnemy(vecEnemies[0]->CMapObject::GetHandle()), nullptr);
    EXPECT_FALSE(pList->RefreshEnemy(vecEnemies[0]->CMapObject::GetHandle(), FixpFromInt(1)));
}
