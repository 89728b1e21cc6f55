// Buildings: damage stages by health, repair by time and its price, targets
// on mission maps, eggs and their timing, the deposit a building stands on,
// the hidden environment changer, and a composite building's fade.
#include "Src/Game/Buildings/Building.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/BuildingRadars.h"
#include "Src/Game/Buildings/HiddenEnvChanger.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
class BuildingTest : public BuildingFixture
{
protected:
    Building* MakeBuilding(const char* pszId, double x, double y, int iFaction)
    {
        return CastToBuilding(Make(pszId, x, y, iFaction));
    }
    // Collects the living objects of one class on the map. Dead ones are left out because an
    // object that has died can still be on the map when a test counts. The result is a separate
    // list, so a caller may destroy the objects while going through it.
    template <class T>
    std::vector<T*> ObjectsOf()
    {
        std::vector<T*> vec;
        CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, &T::s_ClassRecord, false);
        while (CMapObject* p = it.Next())
            if (T* pObject = T::DynamicCast(p); pObject && !(pObject->GetStateBits() & CMapObject::STATE_DEAD))
                vec.push_back(pObject);
        return vec;
    }
    // Gives an empty string when there is no model or no file name, so that a comparison fails
    // with a readable message instead of reading through a null pointer.
    static std::string ModelFile(CWorldObject& kObject)
    {
        TModelData* pModel = kObject.GetModel();
        return pModel && pModel->m_strFileName.GetText() ? pModel->m_strFileName.GetText() : "";
    }
    static bool EndsWith(const std::string& str, const char* pszEnd)
    {
        const size_t n = std::strlen(pszEnd);
        // The length is compared first: for a text shorter than the ending, the unsigned
        // subtraction would wrap round to a huge start position.
        return str.size() >= n && str.compare(str.size() - n, n, pszEnd) == 0;
    }
};

// One health level and the model expected at it. The percentage is of the maximum health, and the
// model is given by the end of its file name, as EndsWith compares it.
struct StageCase
{
    const char* m_pszName;
    double m_dPercent;
    const char* m_pszModel;   // the file the model comes from
};

// The stages lie at 75, 50 and 25, and one counts only while the health is strictly below it. At
// 30 percent both 75 and 50 are above, and the smaller, 50, wins. At exactly 50 only 75 is above,
// so the first damaged model still shows.
const StageCase s_aStageCases[] = {
    {"Healthy", 100, "controltower.nif"},
    {"EightyShowsTheDefinitionsModel", 80, "controltower.nif"},
    {"ExactlySeventyFiveIsNoStage", 75, "controltower.nif"},
    {"SixtyShowsStageSeventyFive", 60, "controltower_d1.nif"},
    {"ExactlyFiftyShowsStageSeventyFive", 50, "controltower_d1.nif"},
    {"ThirtyShowsStageFifty", 30, "controltower_d2.nif"},
    {"TenShowsStageTwentyFive", 10, "controltower_d3.nif"},
};

class BuildingStageTest : public BuildingTest, public ::testing::WithParamInterface<StageCase>
{
};
}  // namespace

TEST_P(BuildingStageTest, TheStageOfTheSmallestHullAboveTheHealthShows)
{
    const StageCase& c = GetParam();
    Building* pBase = MakeBuilding("TestBase", 1000, 1000, 1);
    ASSERT_NE(pBase, nullptr);
    ASSERT_EQ(pBase->GetDamageStages().size(), 3u);
    // Down through the stages first, so that the way back is tested too.
    pBase->SetHealth(Fx(50));
    pBase->UpdateDamageStage();
    ASSERT_TRUE(EndsWith(ModelFile(*pBase), "controltower_d3.nif")) << ModelFile(*pBase);
    // The test base has 1000 health, so one percent is 10 points: the case of 75 sets exactly 750.
    pBase->SetHealth(Fx(c.m_dPercent * 10));
    pBase->UpdateDamageStage();
    EXPECT_TRUE(EndsWith(ModelFile(*pBase), c.m_pszModel)) << ModelFile(*pBase);
    // The definition's own model goes with a null stage, and each damaged model with a stage that
    // is set; one without the other fails here.
    EXPECT_EQ(pBase->GetDamageStage() == nullptr, std::strcmp(c.m_pszModel, "controltower.nif") == 0);
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Stages, BuildingStageTest, ::testing::ValuesIn(s_aStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return info.param.m_pszName; });

TEST_F(BuildingTest, AHitThatLeavesItStandingSwitchesTheStage)
{
    Building* pBase = MakeBuilding("TestBase", 1000, 1000, 1);
    ASSERT_NE(pBase, nullptr);
    // The damage info is reference counted. The test holds its own reference across TakeDamage, so
    // the object cannot vanish during the call, and gives it back afterwards.
    TDamageInfo* pHit = new TDamageInfo(nullptr, Fx(700), CQSID(), nullptr);
    pHit->AddRef();
    pBase->TakeDamage(pHit);
    pHit->Release();
    ASSERT_FALSE(pBase->IsDead());
    // Only the span is checked, not the exact health: anything from 250 to below 500 of 1000
    // belongs to stage 50. UpdateDamageStage is not called here, so the hit itself must have
    // switched the model.
    EXPECT_LT(pBase->GetCurHull(), Fx(500));
    EXPECT_GE(pBase->GetCurHull(), Fx(250));
    EXPECT_EQ(pBase->GetStageModel(), CQSID("data/models/buildings/controltower_d2.nif", true));
    EXPECT_TRUE(EndsWith(ModelFile(*pBase), "controltower_d2.nif")) << ModelFile(*pBase);
}

TEST_F(BuildingTest, RepairAddsTimeTimesAThousandOverSixtyUpToTheMaximum)
{
    Building* pBase = MakeBuilding("TestBase", 1000, 1000, 1);
    Building* pPost = MakeBuilding("TestPost", 2000, 1000, 1);
    ASSERT_NE(pBase, nullptr);
    ASSERT_NE(pPost, nullptr);
    // 0.05 x 1000 / (1000 x 60 / 1000) = 0x3F555555 in binary32, whatever the
    // maximum (300 for the post): 100 + it = 0x42C9AAAB.
    for (Building* p : {pBase, pPost}) {
        p->SetHealth(Fx(100));
        EXPECT_TRUE(p->Repair(Fx(0.05)));
        // The raw bits are compared because a tolerance would hide a change in the order of the
        // operations or in the rounding. Both buildings must reach the same value although their
        // maximum health differs.
        EXPECT_EQ(p->GetCurHull().m_uBits, 0x42C9AAABu);
    }
    // One step adds about 0.83, which would give 1000.33; the result must stop at the maximum.
    pBase->SetHealth(Fx(999.5));
    pBase->Repair(Fx(0.05));
    EXPECT_EQ(pBase->GetCurHull(), Fx(1000));
    EXPECT_FALSE(pBase->NeedsRepair());
    // From nothing the first step leaves at least one point.
    pBase->SetHealth(Fx(0));
    pBase->Repair(Fx(0.05));
    EXPECT_EQ(pBase->GetCurHull(), Fx(1));
}

TEST_F(BuildingTest, WithoutMaximumHealthRepairAndStagesChangeNothing)
{
    Building* pShed = MakeBuilding("TestShed", 1000, 1000, 1);
    ASSERT_NE(pShed, nullptr);
    ASSERT_EQ(pShed->GetHull(), Fx(0));
    // With a maximum of 0 there is nothing to restore, yet Repair answers true. Neither the least
    // step of one point nor a percentage of the maximum may come into play, so health stays 0 and
    // no stage is chosen.
    EXPECT_TRUE(pShed->Repair(Fx(1)));
    EXPECT_EQ(pShed->GetCurHull(), Fx(0));
    EXPECT_EQ(pShed->GetDamageStage(), nullptr);
}

TEST_F(BuildingTest, RepairPaysTheRacesPriceForEachBlockOfHealth)
{
    Building* pBase = MakeBuilding("TestBase", 1000, 1000, 1);
    ASSERT_NE(pBase, nullptr);
    // The building answers its faction by the base type; the resources that pay for repairs are
    // reached through CFaction.
    auto* pFaction = dynamic_cast<CFaction*>(pBase->GetFactionObject());
    ASSERT_NE(pFaction, nullptr);
    // The test factions have no race: the common price, 10 per 100 health.
    EXPECT_EQ(pBase->GetRepairCost().m_iRes, 10);
    EXPECT_EQ(pBase->GetRepairHealth(), Fx(100));
    // 25 is enough for two payments of 10 and leaves 5, too little for a third. The rest of the
    // test depends on that remainder.
    pFaction->GetRes().m_iRes = 25;
    pBase->SetHealth(Fx(500));
    // 6 s of repair restore 100 health (1000/60 a second): one payment.
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(pBase->CalcRepairCost(Fx(0.05))) << i;
    EXPECT_EQ(pFaction->GetRes().m_iRes, 15);
    EXPECT_NEAR(FixpDetail::ToFloat(pBase->GetCurHull()), 600.0, 0.01);
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(pBase->CalcRepairCost(Fx(0.05))) << i;
    // The second 6 s bring the health from about 600 to about 700 and cost another 10, so 15
    // becomes 5.
    EXPECT_EQ(pFaction->GetRes().m_iRes, 5);
    // Somewhere in the next block's first step the price is due and unpaid.
    bool bRefused = false;
    // Many small additions are rounded on the way, so the step in which the third payment falls
    // due is not fixed. Five steps are allowed for the refusal to show up.
    for (int i = 0; i < 5 && !bRefused; ++i)
        bRefused = !pBase->CalcRepairCost(Fx(0.05));
    EXPECT_TRUE(bRefused);
    // A refused payment takes nothing: the 5 stay, and health stops near 700 instead of growing
    // for free.
    EXPECT_EQ(pFaction->GetRes().m_iRes, 5);
    EXPECT_LT(FixpDetail::ToFloat(pBase->GetCurHull()), 701.0f);
}

TEST_F(BuildingTest, OnMissionMapsANegativeAttackableIsNeitherTargetedNorSelected)
{
    Building* pBunker = MakeBuilding("TestBunker", 1000, 1000, 1);
    Building* pBase = MakeBuilding("TestBase", 2000, 1000, 1);
    ASSERT_NE(pBunker, nullptr);
    ASSERT_NE(pBase, nullptr);
    // An unset "attackable" is -1 too: mission buildings that may be
    // attacked say so.
    pBase->SetVar(K("attackable"), int_(1));
    // The kind is changed on a map that already holds the buildings, so both answers must follow
    // the map's present kind. On a skirmish map the bunker's negative value has no effect.
    m_pMap->SetKind(K("skirmish"));
    EXPECT_TRUE(pBunker->IsTargetable());
    EXPECT_TRUE(pBunker->IsSelectable());
    for (const char* pszKind : {"mission", "special_location"}) {
        m_pMap->SetKind(K(pszKind));
        EXPECT_FALSE(pBunker->IsTargetable()) << pszKind;
        EXPECT_FALSE(pBunker->IsSelectable()) << pszKind;
        EXPECT_TRUE(pBase->IsTargetable()) << pszKind;
        EXPECT_TRUE(pBase->IsSelectable()) << pszKind;
    }
}

TEST_F(BuildingTest, OnMissionMapsNoEggsAreLaid)
{
    // The kind has to be set before the hatchery is made, because its first egg time is already
    // settled when Make returns.
    m_pMap->SetKind(K("mission"));
    Building* pHatchery = MakeBuilding("TestHatchery", 1000, 1000, 1);
    ASSERT_NE(pHatchery, nullptr);
    // These are the bits of the largest finite float, which stands for "never" as an egg time.
    EXPECT_EQ(pHatchery->GetNextEggTime().m_uBits, 0x7F7FFFFFu);
    pHatchery->UpdatePhase2(Fx(1000));
    EXPECT_TRUE(pHatchery->GetEggs().empty());
    // Eggs are actors too, so a single actor on the map, the hatchery itself, shows that none was
    // laid.
    EXPECT_TRUE(ObjectsOf<Actor>().size() == 1u);
}

TEST_F(BuildingTest, EggTimesAreDrawnFromTheRangeOverTheRate)
{
    // Two generators with the same seed: the map draws from one, and the test repeats the draws on
    // the other to predict the results. This holds only while scheduling an egg takes exactly one
    // number.
    CQMTRandom kRandom;
    kRandom.Seed(4242);
    CQMTRandom kOracle;
    kOracle.Seed(4242);
    m_pMap->ScriptRandom(&kRandom);
    // The clock is set before the hatchery is made, since the first wait is counted from the time
    // of its creation.
    m_pMap->SetLogicTime(Fx(100));
    Building* pHatchery = MakeBuilding("TestHatchery", 1000, 1000, 1);
    ASSERT_NE(pHatchery, nullptr);
    // The first wait is drawn at rate 1; at rate 2 the next one is.
    const uint32_t uFirst = kOracle.Next();
    // The remainder over 1000001 divided by a million gives a share from 0 to 1, both ends
    // included. The wait is thus 20 to 40 s and the first egg is due between 120 and 140.
    EXPECT_NEAR(FixpDetail::ToFloat(pHatchery->GetNextEggTime()), 100 + 20 + (uFirst % 1000001) / 1e6 * 20, 1e-3);
    // Changing the rate must not draw a number. If it did, the second prediction below would be
    // one draw behind.
    pHatchery->SetEggsRate(Fx(2));
    m_pMap->SetLogicTime(Fx(110));
    pHatchery->ScheduleNextEgg();
    const uint32_t uSecond = kOracle.Next();
    // The rate divides the whole wait, so at rate 2 the 20 to 40 s become 10 to 20 s.
    const double dWait = (20 + (uSecond % 1000001) / 1e6 * 20) / 2;
    const double dNext = FixpDetail::ToFloat(pHatchery->GetNextEggTime());
    EXPECT_NEAR(dNext, 110 + dWait, 1e-3);
    EXPECT_GE(dNext - 110, 10.0 - 1e-3);
    EXPECT_LE(dNext - 110, 20.0 + 1e-3);
    // Rate 4 halves what is left to wait.
    m_pMap->SetLogicTime(Fx(112));
    pHatchery->SetEggsRate(Fx(4));
    // Only the time still ahead is scaled, by the old rate over the new one. If the egg were due
    // at 126, the 14 s left at 112 would become 7, and the egg would come at 119.
    EXPECT_NEAR(FixpDetail::ToFloat(pHatchery->GetNextEggTime()), 112 + (dNext - 112) / 2, 1e-3);
    // The generator is a local of this test, so the map must let go of it before it goes out of
    // scope.
    m_pMap->ScriptRandom(nullptr);
}

TEST_F(BuildingTest, AnEggTextOfAnotherCountChangesNothingAndNoTextMeansNever)
{
    Building* pOdd = MakeBuilding("TestHatcheryOdd", 1000, 1000, 1);
    Building* pBase = MakeBuilding("TestBase", 2000, 1000, 1);
    ASSERT_NE(pOdd, nullptr);
    ASSERT_NE(pBase, nullptr);
    EXPECT_EQ(pOdd->GetNextEggTime().m_uBits, 0x7F7FFFFFu);
    EXPECT_EQ(pBase->GetNextEggTime().m_uBits, 0x7F7FFFFFu);
    // "Never" must survive a change of rate bit for bit; scaling it like an ordinary wait would
    // give a different number.
    pOdd->SetEggsRate(Fx(2));
    EXPECT_EQ(pOdd->GetNextEggTime().m_uBits, 0x7F7FFFFFu);
}

TEST_F(BuildingTest, AHatcheryLaysItsEggsUpToItsMaximum)
{
    m_pMap->SetLogicTime(Fx(0));
    Building* pHatchery = MakeBuilding("TestHatchery", 3000, 3000, 2);
    ASSERT_NE(pHatchery, nullptr);
    // Four rounds for a maximum of two eggs, so that the later rounds try to go beyond it. Each
    // round steps just past the next egg time, and the map's clock and the update get the same
    // time.
    for (int i = 0; i < 4; ++i) {
        const TFixp xAfter = pHatchery->GetNextEggTime() + Fx(0.05);
        m_pMap->SetLogicTime(xAfter);
        pHatchery->UpdatePhase2(xAfter);
    }
    ASSERT_EQ(pHatchery->GetEggs().size(), 2u);
    // The hatchery keeps its eggs as handles, so each is looked up before use. An egg has the
    // hatchery's faction and carries the hatchery's handle in "parent".
    for (uint32_t hEgg : pHatchery->GetEggs()) {
        Actor* pEgg = Actor::DynamicCast(FindObjectByID(hEgg));
        ASSERT_NE(pEgg, nullptr);
        EXPECT_EQ(pEgg->GetDefinitionId(), K("TestEgg"));
        EXPECT_EQ(pEgg->GetFaction(), 2);
        EXPECT_EQ(pEgg->GetIntDefault(K("parent"), 0), static_cast<int>(pHatchery->GetHandle()));
    }
    // The draw is random, so the test asks only that the picked handle is one from the list.
    const uint32_t hPicked = pHatchery->PickEgg();
    EXPECT_NE(std::find(pHatchery->GetEggs().begin(), pHatchery->GetEggs().end(), hPicked),
              pHatchery->GetEggs().end());
    // The hatchery's end takes its eggs with it.
    pHatchery->Die();
    for (uint32_t hEgg : std::vector<uint32_t>(pHatchery->GetEggs())) {
        Actor* pEgg = Actor::DynamicCast(FindObjectByID(hEgg));
        // An egg may already be gone from the object table or still be there and marked dead; both
        // count as taken along.
        EXPECT_TRUE(!pEgg || pEgg->IsDead());
    }
}

TEST_F(BuildingTest, ABuildingTakesTheDepositAndGivesItBackWhenDestroyed)
{
    // The deposit must be on the map before the first building is made, because the building takes
    // it while it is being set up.
    CMapObject* pDeposit = CMapObject::Create(K("Xenolite"), Vec3{Fx(1500), Fx(1500), Fx(0)}, 0, nullptr, "",
                                              nullptr, 0);
    ASSERT_NE(CXenolite::DynamicCast(pDeposit), nullptr);
    ASSERT_EQ(ObjectsOf<CXenolite>().size(), 1u);
    Building* pFirst = MakeBuilding("TestPost", 1500, 1500, 1);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(pFirst->IsOnDeposit());
    // The deposit is no longer found as a living object of its own while a building has it.
    EXPECT_TRUE(ObjectsOf<CXenolite>().empty());
    // A building far away has no deposit; one on the spot takes it over.
    Building* pFar = MakeBuilding("TestPost", 2500, 1500, 1);
    ASSERT_NE(pFar, nullptr);
    EXPECT_FALSE(pFar->IsOnDeposit());
    // No deposit object is left on this spot, so the second building can get it only from the
    // first, which must lose it in the same step.
    Building* pSecond = MakeBuilding("TestPost", 1500, 1500, 1);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_TRUE(pSecond->IsOnDeposit());
    EXPECT_FALSE(pFirst->IsOnDeposit());

    // The building is moved 200 away before it dies. The starter must still appear at 1500, where
    // the deposit was, and not where the building ended.
    pSecond->SetPos(Vec3{Fx(1700), Fx(1500), Fx(0)});
    pSecond->Die();
    const std::vector<CXenoliteStarter*> vecStarters = ObjectsOf<CXenoliteStarter>();
    ASSERT_EQ(vecStarters.size(), 1u);
    EXPECT_EQ(vecStarters[0]->GetPosition().x, Fx(1500));
    EXPECT_EQ(vecStarters[0]->GetPosition().y, Fx(1500));
    pFirst->Die();
    EXPECT_EQ(ObjectsOf<CXenoliteStarter>().size(), 1u) << "the first gave its deposit away";
    // ObjectsOf has finished its walk over the map before this loop starts, so destroying the
    // starters does not disturb it.
    for (CXenoliteStarter* p : ObjectsOf<CXenoliteStarter>())
        DestroyMapObject(p);
}

TEST_F(BuildingTest, AnEnvChangerBlockGivesAHiddenChangerThatAnswersTheOwnersHidden)
{
    Building* pSeer = MakeBuilding("TestSeer", 1000, 1000, 1);
    ASSERT_NE(pSeer, nullptr);
    auto* pChanger = CHiddenEnvChanger::DynamicCast(pSeer->GetHiddenEnvChanger());
    ASSERT_NE(pChanger, nullptr);
    EXPECT_EQ(pChanger->GetOwnerHandle(), pSeer->GetHandle());
    // The value is written to the building and read from its changer, both when it is set and when
    // it is taken back.
    pSeer->SetVar(K("hidden"), int_(1));
    int_ kHidden;
    ASSERT_TRUE(pChanger->GetVar(K("hidden"), kHidden));
    EXPECT_EQ(kHidden.m_iValue, 1);
    pSeer->SetVar(K("hidden"), int_(0));
    ASSERT_TRUE(pChanger->GetVar(K("hidden"), kHidden));
    EXPECT_EQ(kHidden.m_iValue, 0);
    // A building whose definition has no changer block gets none.
    EXPECT_EQ(MakeBuilding("TestBase", 2000, 1000, 1)->GetHiddenEnvChanger(), nullptr);
}

TEST_F(BuildingTest, ACompositeFadeRunsFromStartToEnd)
{
    auto* pComposite = CompositeBuilding::DynamicCast(Make("TestComposite", 1000, 1000, 1));
    ASSERT_NE(pComposite, nullptr);
    RefPtr<NiNode> spPart = new NiNode;
    RefPtr<NiMaterialProperty> spMaterial = new NiMaterialProperty;
    spPart->AttachProperty(spMaterial);
    // One handle goes with two parts, the second of which has no node. A fade must pass over the
    // missing node and still keep that part's alpha up to date.
    pComposite->AddParts({77u}, {{spPart, 1.0f}, {nullptr, 0.0f}});
    ASSERT_EQ(pComposite->GetPartHandles().size(), 1u);
    ASSERT_EQ(pComposite->GetParts().size(), 2u);
    m_pMap->SetLogicTime(Fx(10));
    // The material's revision goes up with each alpha passed to it. Counting from here shows how
    // often the fade really touched the material.
    const uint32_t uRevision = spMaterial->GetRevisionID();
    // A fade of 2 s from 0 to 1 that starts at the map's time, 10. The starting alpha is applied
    // at once, without waiting for the first update.
    pComposite->StartFade(2.0f, 0.0f, 1.0f);
    EXPECT_TRUE(pComposite->IsFading());
    EXPECT_EQ(spMaterial->GetAlpha(), 0.0f);
    EXPECT_EQ(spMaterial->GetRevisionID(), uRevision + 1);
    pComposite->UpdateFade(10.0f);
    EXPECT_EQ(spMaterial->GetRevisionID(), uRevision + 1) << "an unchanged alpha is not passed on";
    // One of the two seconds has passed: (11 - 10) / 2 = 0.5. The part without a node must record
    // the same value.
    pComposite->UpdateFade(11.0f);
    EXPECT_EQ(spMaterial->GetAlpha(), 0.5f);
    EXPECT_EQ(pComposite->GetParts()[1].m_fAlpha, 0.5f);
    pComposite->UpdateFade(12.0f);
    EXPECT_EQ(spMaterial->GetAlpha(), 1.0f);
    EXPECT_TRUE(pComposite->IsFading()) << "the end itself is still inside the fade";
    // Past the end the alpha stays at 1 instead of growing to 1.25, and only now does the fade
    // count as over.
    pComposite->UpdateFade(12.5f);
    EXPECT_EQ(spMaterial->GetAlpha(), 1.0f);
    EXPECT_FALSE(pComposite->IsFading());
    // Three changes in all, to 0, 0.5 and 1. The updates at 10 and 12.5 brought no new alpha and
    // must not raise the revision.
    EXPECT_EQ(spMaterial->GetRevisionID(), uRevision + 3);
}

TEST_F(BuildingTest, ABuildingIsAsVisibleAsTheClearestCornerOfItsFootprint)
{
    // The portal's block reaches 150 either way along x.
    Building* pBase = MakeBuilding("TestPost", 1100, 1100, 1);
    ASSERT_NE(pBase, nullptr);
    uint8_t* pucFog = m_pMap->GetFogDisplay();
    ASSERT_NE(pucFog, nullptr);
    const int n = m_iMapCells * m_iMapCells;
    // 255 in every cell is full fog, which makes the building invisible until the test clears
    // single cells.
    std::fill(pucFog, pucFog + n, uint8_t(255));
    EXPECT_EQ(pBase->GetVisibility(), 0.0f);
    // A cell two cells east, far beyond every corner, changes nothing.
    pucFog[m_pMap->CellToIndex(m_pMap->PointToCell(1900.0f, 1100.0f))] = 0;
    EXPECT_EQ(pBase->GetVisibility(), 0.0f);
    ASSERT_GT(pBase->GetModel()->m_afExtents[0], 100.0f);
    // The cell under the eastern corners, clear of the centre's cell.
    const float fCorner = 1100.0f + pBase->GetModel()->m_afExtents[0];
    // If corner and centre lay in the same cell, the last check could pass by looking at the
    // centre alone.
    ASSERT_NE(m_pMap->PointToCell(fCorner, 1100.0f).x, m_pMap->PointToCell(1100.0f, 1100.0f).x);
    for (float fy : {1100.0f - pBase->GetModel()->m_afExtents[1], 1100.0f + pBase->GetModel()->m_afExtents[1]})
        pucFog[m_pMap->CellToIndex(m_pMap->PointToCell(fCorner, fy))] = 51;
    // The other corners are still under full fog, so the clearest value must win rather than an
    // average: 1 - 51 / 255 = 0.8.
    EXPECT_FLOAT_EQ(pBase->GetVisibility(), 0.8f);
}

TEST_F(BuildingTest, TheDefaultBuildingsLoadWithTheirStagesAndPrices)
{
    for (const char* pszId : {"ControlTower", "Temple", "Portal"}) {
        Building* p = MakeBuilding(pszId, 1000, 1000, 1);
        ASSERT_NE(p, nullptr) << pszId;
        EXPECT_STREQ(p->GetClass()->m_pszName, "Building");
        EXPECT_NE(p->GetModel(), nullptr) << pszId;
        ASSERT_EQ(p->GetDamageStages().size(), 3u) << pszId;
        EXPECT_EQ(p->GetDamageStages()[0].m_iHull, 75);
        EXPECT_EQ(p->GetDamageStages()[1].m_iHull, 50);
        EXPECT_EQ(p->GetDamageStages()[2].m_iHull, 25);
        EXPECT_EQ(p->GetIntDefault(K("give_res"), 0), 20) << pszId;
        // Each building is ended before the next is made, since all three are placed on the same
        // spot.
        End(p);
    }
    // Race 2 has its own price, 8 for 80 health, in place of the common 10 for 100. The race is
    // set before the building of that faction is made.
    m_pMap->GetFaction(2)->SetRace(2);
    Building* pMutant = MakeBuilding("Temple", 1000, 1000, 2);
    ASSERT_NE(pMutant, nullptr);
    EXPECT_EQ(pMutant->GetRepairCost().m_iRes, 8);
    EXPECT_EQ(pMutant->GetRepairHealth(), Fx(80));
    Actor* pWall = Make("Wall", 2000, 1000, 1);
    ASSERT_NE(pWall, nullptr);
    EXPECT_STREQ(pWall->GetClass()->m_pszName, "CWall");
    // The changer is made without being started, because only the class that its definition leads
    // to is checked here.
    CMapObject* pChanger = CMapObject::Create(K("HiddenEnvChanger"), Vec3{Fx(10), Fx(10), Fx(0)}, 0, nullptr, "",
                                              nullptr, CMapObject::CREATE_NO_START);
    EXPECT_NE(CHiddenEnvChanger::DynamicCast(pChanger), nullptr);
    DestroyMapObject(pChanger);
}

namespace
{
// Stands in for the radars and only notes each call with its building and range, in order, so that
// a test can check both the number of calls and their values.
class RecordingRadars : public IBuildingRadars
{
public:
    void SetRadarRange(Building& kBuilding, TFixp xRange) override { m_vecSet.push_back({&kBuilding, xRange}); }
    std::vector<std::pair<Building*, TFixp>> m_vecSet;
};
}  // namespace

// A non-zero "radar_range" lists the building once among its faction's radar
// units and gives its radar each new range; 0 does neither, and the value
// is stored either way.
TEST_F(BuildingTest, ARadarRangeListsTheBuildingOnceAndSetsItsRadar)
{
    RecordingRadars kRadars;
    // Set before the buildings are made, so that a call during their creation would be recorded
    // too and would fail the check for an empty list.
    IBuildingRadars::SetCurrent(&kRadars);
    Building* pBase = MakeBuilding("TestBase", 1000, 1000, 1);
    Building* pStray = MakeBuilding("TestShed", 2000, 1000, 0);
    ASSERT_NE(pBase, nullptr);
    ASSERT_NE(pStray, nullptr);
    auto* pFaction = dynamic_cast<CFaction*>(pBase->GetFactionObject());
    ASSERT_NE(pFaction, nullptr);
    // Counts entries instead of searching for one, since a building listed twice must fail. The
    // list is read anew with each call.
    const auto Listed = [&] {
        const auto& lst = pFaction->GetRadarUnits();
        return std::count(lst.begin(), lst.end(), pBase);
    };
    EXPECT_TRUE(pBase->SetVar(K("radar_range"), int_(0)));
    EXPECT_EQ(Listed(), 0);
    EXPECT_TRUE(kRadars.m_vecSet.empty());
    pBase->SetVar(K("radar_range"), int_(1500));
    // The first range comes as a whole number and the second as a fixed-point value; both kinds
    // must be accepted. The second sets the radar again but must not list the building again.
    pBase->SetVar(K("radar_range"), fixp(Fx(2000)));
    EXPECT_EQ(Listed(), 1);
    ASSERT_EQ(kRadars.m_vecSet.size(), 2u);
    EXPECT_EQ(kRadars.m_vecSet[0], std::make_pair(pBase, Fx(1500)));
    EXPECT_EQ(kRadars.m_vecSet[1], std::make_pair(pBase, Fx(2000)));
    fixp kStored;
    ASSERT_TRUE(pBase->GetVar(K("radar_range"), kStored));
    EXPECT_EQ(kStored.m_xValue, Fx(2000));
    // A building of faction 0 must have its radar set like the others.
    pStray->SetVar(K("radar_range"), int_(700));
    ASSERT_EQ(kRadars.m_vecSet.size(), 3u);
    EXPECT_EQ(kRadars.m_vecSet[2], std::make_pair(pStray, Fx(700)));
    // The recorder is a local object and must not stay the current one after the test.
    IBuildingRadars::SetCurrent(nullptr);
}

// A building builds its hole outline when it starts and answers it through
// the map object's holes slot; a plain actor keeps none. The main building's
// box is 300 x 300 (half extents 0.75 cells, raised to 1) around (1000,
// 1000), cell (5, 5): the square from (4, 4) to (6, 6), counter-clockwise
// from the point of smallest x and largest y.
TEST_F(BuildingTest, ABuildingAnswersItsHoleOutlineAPlainActorNone)
{
    Building* pBase = MakeBuilding("TestBase", 1000, 1000, 1);
    Actor* pStander = Make("TestStander", 2000, 1000, 1);
    ASSERT_NE(pBase, nullptr);
    ASSERT_NE(pStander, nullptr);
    ASSERT_NE(pBase->GetHoles(), nullptr);
    // In cells, a half extent of 1 around (5, 5) gives 4 to 6 on both axes. Points are compared
    // one by one, so the starting corner and the direction count as well as the shape.
    const float afExpected[4][2] = {{4.0f, 6.0f}, {4.0f, 4.0f}, {6.0f, 4.0f}, {6.0f, 6.0f}};
    const std::vector<TNavPoint>& vecOutline = *pBase->GetHoles();
    ASSERT_EQ(vecOutline.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(vecOutline[i].x, afExpected[i][0]) << i;
        EXPECT_FLOAT_EQ(vecOutline[i].y, afExpected[i][1]) << i;
    }
    EXPECT_EQ(pStander->GetHoles(), nullptr);
    bool bEmpty = true;
    // The answer tells whether the object keeps an outline at all, and bEmpty whether that outline
    // has no points.
    EXPECT_TRUE(IMapObjectServices::Get().GetHoles(*pBase, bEmpty));
    EXPECT_FALSE(bEmpty);
    // An emptied outline is still an outline: the call goes on answering true, and only bEmpty
    // changes. The plain actor, which keeps none, gets false.
    pBase->GetHoles()->clear();
    EXPECT_TRUE(IMapObjectServices::Get().GetHoles(*pBase, bEmpty));
    EXPECT_TRUE(bEmpty);
    EXPECT_FALSE(IMapObjectServices::Get().GetHoles(*pStander, bEmpty));
    EXPECT_TRUE(bEmpty);
}

// A base under attack that lays eggs and is repaired: health, egg times and
// the eggs' places must be the same bits in every build.
TEST_F(BuildingTest, ABaseUnderAttackWithEggsAndRepairsIsDeterministic)
{
    CQMTRandom kRandom;
    // Eggs and hits draw from separate generators with fixed seeds, so every run gets the same
    // numbers.
    kRandom.Seed(2718);
    m_pMap->ScriptRandom(&kRandom);
    DeterminismDraw kDraw(99);
    Building* pHatchery = MakeBuilding("TestHatchery", 2000, 2000, 1);
    Building* pBase = MakeBuilding("TestBase", 3000, 2000, 1);
    ASSERT_NE(pHatchery, nullptr);
    ASSERT_NE(pBase, nullptr);
    // Rate 4 shortens the waits of 20 to 40 s to 5 to 10 s. The run lasts 1000 x 0.05 = 50 s, so
    // both eggs are laid well before its end.
    pHatchery->SetEggsRate(Fx(4));
    auto* pFaction = dynamic_cast<CFaction*>(pBase->GetFactionObject());
    ASSERT_NE(pFaction, nullptr);
    pFaction->GetRes().m_iRes = 1000;
    TFixp xTime = g_fixpZero;
    uint64_t uSum = 0;
    for (int iStep = 0; iStep < 1000; ++iStep) {
        // Time is built up by repeated addition, so its rounding is part of what is compared
        // between builds.
        xTime = xTime + Fx(0.05);
        m_pMap->SetLogicTime(xTime);
        const std::pair<int, int> kHit = kDraw.WholeAndFraction(20);
        const TFixp xHit = FixpFromInt(std::abs(kHit.first)) + FixpFromInt(kHit.second) / FixpFromInt(32768);
        // Hit, stage, repair and the two updates keep this order in every step. Another order
        // would give other values, and the recorded results would no longer match.
        pBase->SetHealth(pBase->GetCurHull() - xHit);
        pBase->UpdateDamageStage();
        pBase->CalcRepairCost(Fx(0.05));
        pHatchery->UpdatePhase2(xTime);
        pBase->UpdatePhase2(xTime);
        // Mixes the bits of every step into one number, where the order counts and overflow simply
        // wraps in the unsigned type. A difference that has evened out by the last step still
        // shows in the sum.
        uSum = uSum * 31u + pBase->GetCurHull().m_uBits;
        uSum = uSum * 31u + pHatchery->GetNextEggTime().m_uBits;
    }
    DeterminismRecord kRecord;
    // Health, egg times and places are recorded as raw bits, since printed decimals could hide a
    // difference in the last place.
    kRecord.Add("health", pBase->GetCurHull().m_uBits);
    kRecord.Add("next_egg", pHatchery->GetNextEggTime().m_uBits);
    kRecord.Add("eggs", static_cast<int>(pHatchery->GetEggs().size()));
    kRecord.Add("res", pFaction->GetRes().m_iRes);
    for (uint32_t hEgg : pHatchery->GetEggs())
        if (Actor* pEgg = Actor::DynamicCast(FindObjectByID(hEgg))) {
            kRecord.Add("egg_x", pEgg->GetPosition().x.m_uBits);
            kRecord.Add("egg_y", pEgg->GetPosition().y.m_uBits);
        }
    kRecord.Add("sum", uSum);
    WriteDeterminism(kRecord);
    // These checks make sure that the run did what it is meant to cover: the hatchery reached its
    // maximum of two eggs, and at least one repair was paid for.
    EXPECT_EQ(pHatchery->GetEggs().size(), 2u);
    EXPECT_LT(pFaction->GetRes().m_iRes, 1000);
    // The map must not keep a pointer to the local generator after the test.
    m_pMap->ScriptRandom(nullptr);
}
