// The skirmish and mission starts over the recording world stand-in: the
// xenolite search, commanders and special buildings, start objects, mob
// spawners, the artifact limit, shared vision, the scene set-up's physics
// and mesh, and the state dump of a start on the writer's 64 x 64 map.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/Terrain/MapWorldFake.h"
#include "tests/DeterminismRecord.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// Gives the tests a way to write m_sidKind directly, so a map built by hand can act as any kind
// without being loaded from a map file.
class StartMap : public CMap
{
public:
    void SetKind(const char* pszKind) { m_sidKind = CQSID(pszKind, true); }
};

// A record's entries as "handle=definition", in the record's order.
std::vector<std::string> Entries(const CQVarList* pRecord)
{
    std::vector<std::string> vecOut;
    if (!pRecord)
        return {"<none>"};
    CQVarIterator* pChain = nullptr;
    // CreateIterator is not callable on a const list, hence the cast; the walk itself only reads.
    const_cast<CQVarList*>(pRecord)->CreateIterator(pChain);
    while (pChain)
    {
        sid kValue;
        pChain->GetVar(kValue);
        vecOut.push_back(pChain->GetName().GetText().GetText() + std::string("=") + kValue.m_Sid.GetText().GetText());
        // Moves pChain on in place; the loop ends once it has become null.
        CQVarIterator::NextVisible(pChain);
    }
    return vecOut;
}

// One terrain set, "Default", that every map binds to.
class StartHost : public FakeMapHost
{
public:
    CQString GetCurrentMapPath() override { return CQString(m_strMapPath.c_str()); }
    int GetTerrainSetCount() override { return 1; }
    bool GetTerrainSetAt(int iIndex, CQString& strName, int& iKind) override
    {
        // The outputs are filled for any index, and only the return value says whether the set
        // exists, so index 1 still yields "Default" but returns false.
        strName = "Default";
        iKind = 1;
        return iIndex == 0;
    }
    bool FindTerrainSet(const char* pszName, int iKind) override
    {
        // A null name is compared as an empty string and so does not match; building a std::string
        // from null would be undefined.
        return iKind == 1 && std::string(pszName ? pszName : "") == "Default";
    }
    bool ApplyTerrainSet(int, const char*) override { return true; }
    std::string m_strMapPath;
};

// Fills the world that both fixtures share. The start code finds these definitions by name, so
// renaming one here breaks the tests that look it up with OfDefinition.
void DefineStartWorld(FakeWorld& kWorld)
{
    kWorld.Define("Xenolite", "CXenolite Prop");
    kWorld.Define("Commander", "Actor Unit");
    kWorld.Define("HighPriest", "Actor Unit");
    kWorld.Define("Master", "Actor Unit");
    kWorld.Define("ControlTower", "Building Actor");
    kWorld.Define("Temple", "Building Actor");
    kWorld.Define("Portal", "Building Actor");
    kWorld.Define("Den", "Actor");
    kWorld.Define("Wolf", "Actor Unit");
    kWorld.Define("Bear", "Actor Unit");
    kWorld.Define("Relic", "artifact");
    kWorld.Define("Scout", "Actor Unit");
    CQVarList* pSpawns = new CQVarList;
    // The true creates the "mobs" child; the next line passes false because the child exists by
    // then, so Wolf and Bear land in the same list.
    pSpawns->GetChild(CQSID("mobs", true), true)->SetInt(CQSID("Wolf", true), 1);
    pSpawns->GetChild(CQSID("mobs", true), false)->SetInt(CQSID("Bear", true), 1);
    // The spawner's entry is keyed by its definition name. The pair 3, 3 leaves no room for a
    // random count, which is why the spawner test can demand exactly three mobs.
    pSpawns->SetVar(CQSID("Den", true), int2(3, 3));
    kWorld.m_Database["mob_spawns"] = CQVarObjectPtr(pSpawns);
}

// Fixture for starts on a map built in memory. The host becomes current in the constructor, before
// SetUp creates the map, and is cleared in the destructor body, while m_Host still exists.
class GameMapStartTest : public testing::Test
{
protected:
    GameMapStartTest() { IMapHost::SetCurrent(&m_Host); }
    ~GameMapStartTest() override { IMapHost::SetCurrent(nullptr); }
    void SetUp() override
    {
        DefineStartWorld(m_World);
        m_pMap = new StartMap;
        m_pMap->AddRef();
        ASSERT_TRUE(m_pMap->AllocTerrainArrays(16, 64, 64));
        m_pMap->CreateFactions();
    }
    void TearDown() override
    {
        // The objects were placed on this map, so the world is unfiled while the map is still
        // held; StartAndDump keeps the same order.
        m_World.Unfile();
        // The map is null when a test has already released it, as the scene set-up test does.
        if (m_pMap)
            m_pMap->Release();
    }
    // Gives faction i a race and a start position in world units, with z at zero. Race 0 means the
    // faction takes no part in a skirmish start.
    CBaseFaction& Faction(int i, int iRace, float x, float y)
    {
        CBaseFaction* pFaction = m_pMap->GetFaction(static_cast<uint8_t>(i));
        pFaction->SetRace(static_cast<uint8_t>(iRace));
        pFaction->SetStartPos(Vec3{MapX(x), MapX(y), g_fixpZero});
        return *pFaction;
    }

    StartHost m_Host;
    FakeWorld m_World;
    // Holds the one reference taken in SetUp.
    StartMap* m_pMap = nullptr;
    // The input of both starts. Its m_apStartData is indexed by faction number minus one, so
    // faction 3 uses slot 2.
    TMapStartObjects m_Start;
};

TEST_F(GameMapStartTest, AXenoliteWithin2000UnitsIsKeptAndOneFartherAwayIsReplaced)
{
    // Clears the race of all twelve factions, so that only those set up below take part.
    for (int i = 1; i <= 12; i++)
        m_pMap->GetFaction(static_cast<uint8_t>(i))->SetRace(0);
    Faction(1, 1, 3000.0f, 3000.0f);
    Faction(2, 2, 9000.0f, 9000.0f);
    // The two xenolites lie 1999 and 2001 units from their faction's start along x, one unit to
    // either side of the 2000 limit.
    FakeWorldObject* pNear = m_World.Place(*m_pMap, "Xenolite", 3000.0f + 1999.0f, 3000.0f);
    FakeWorldObject* pFar = m_World.Place(*m_pMap, "Xenolite", 9000.0f + 2001.0f, 9000.0f);

    m_pMap->StartSkirmish(m_Start);

    const auto vecXenolites = m_World.OfDefinition("Xenolite");
    // Two placed plus one created makes three: the far xenolite stays in the world, and "replaced"
    // means that faction 2 gets a new one. Index 2 relies on OfDefinition listing objects in
    // creation order.
    ASSERT_EQ(vecXenolites.size(), 3u);
    FakeWorldObject* pNew = vecXenolites[2];
    EXPECT_EQ(MapF(pNew->GetPosition().x), 9000.0f);
    EXPECT_EQ(MapF(pNew->GetPosition().y), 9000.0f);
    // Its cell (45, 45) and the rectangle around it are occupied.
    uint32_t* puFlags = m_pMap->GetFlags();
    // Flags are stored row by row, so cell (x, y) is at x + y * S.
    const int S = m_pMap->GetRowStride();
    // The occupied square reaches five cells each way from 45, so 40 and 50 are its last cells
    // inside, while 51 in x and 39 in y are the first outside.
    EXPECT_NE(puFlags[40 + 40 * S] & 0x400u, 0u);
    EXPECT_NE(puFlags[50 + 50 * S] & 0x400u, 0u);
    EXPECT_EQ(puFlags[51 + 45 * S] & 0x400u, 0u);
    EXPECT_EQ(puFlags[45 + 39 * S] & 0x400u, 0u);

    const auto vecTowers = m_World.OfDefinition("ControlTower");
    ASSERT_EQ(vecTowers.size(), 1u);
    // The tower stands at the kept xenolite, x 4999, and not at the start position, x 3000.
    EXPECT_EQ(MapF(vecTowers[0]->GetPosition().x), MapF(pNear->GetPosition().x));
    EXPECT_EQ(vecTowers[0]->GetFactionIndex(), 1);
    const auto vecTemples = m_World.OfDefinition("Temple");
    ASSERT_EQ(vecTemples.size(), 1u);
    // Faction 2's temple goes to the new xenolite at 9000; the far one at 11001 is not used.
    EXPECT_EQ(MapF(vecTemples[0]->GetPosition().x), 9000.0f);
    EXPECT_NE(MapF(vecTemples[0]->GetPosition().x), MapF(pFar->GetPosition().x));

    // The commanders stand 750 units toward -y (no free place found).
    const auto vecCommanders = m_World.OfDefinition("Commander");
    ASSERT_EQ(vecCommanders.size(), 1u);
    // Start y 3000 less 750 gives 2250.
    EXPECT_EQ(MapF(vecCommanders[0]->GetPosition().y), 2250.0f);
    ASSERT_EQ(m_World.OfDefinition("HighPriest").size(), 1u);
    EXPECT_EQ(m_World.OfDefinition("HighPriest")[0]->GetFactionIndex(), 2);
    // Stops the test here if no search was made, since reading element 0 of an empty list would be
    // undefined.
    ASSERT_FALSE(m_World.m_FreeSearches.empty());
    EXPECT_EQ(m_World.m_FreeSearches[0], (std::pair<float, float>(100.0f, 300.0f)));
}

TEST_F(GameMapStartTest, FactionsWithoutRaceGetNothingAndBuildingsTurnNeutral)
{
    for (int i = 1; i <= 12; i++)
        m_pMap->GetFaction(static_cast<uint8_t>(i))->SetRace(0);
    Faction(3, 0, 3000.0f, 3000.0f);
    // Faction 5 has race 0 like the rest, so its Portal is the building that must turn neutral,
    // faction 0.
    FakeWorldObject* pBuilding = m_World.Place(*m_pMap, "Portal", 6000.0f, 6000.0f, 5);
    CQVarList kScouts;
    kScouts.SetInt(CQSID("Scout", true), 2);
    // Slot 2 belongs to faction 3. Only the address is stored, so kScouts has to stay in scope
    // until the second start below.
    m_Start.m_apStartData[2] = &kScouts;
    m_pMap->StartSkirmish(m_Start);
    // The one live object is the Portal placed above: a start position and start objects do not
    // count without a race.
    EXPECT_EQ(m_World.Live().size(), 1u);
    EXPECT_EQ(pBuilding->GetFactionIndex(), 0);

    // With a race the start objects come at the start position.
    Faction(3, 3, 3000.0f, 3000.0f);
    m_pMap->StartSkirmish(m_Start);
    const auto vecScouts = m_World.OfDefinition("Scout");
    // The value 2 under "Scout" is the number of objects to create.
    ASSERT_EQ(vecScouts.size(), 2u);
    EXPECT_EQ(vecScouts[1]->GetFactionIndex(), 3);
    EXPECT_EQ(MapF(vecScouts[1]->GetPosition().x), 3000.0f);
    EXPECT_EQ(m_World.OfDefinition("Master").size(), 1u);
}

TEST_F(GameMapStartTest, AThreeThreeSpawnerAlwaysSplitsThreeMobsBetweenTheDrawnKinds)
{
    for (int i = 1; i <= 12; i++)
        m_pMap->GetFaction(static_cast<uint8_t>(i))->SetRace(0);
    for (uint32_t uSeed = 1; uSeed <= 8; uSeed++)
    {
        SCOPED_TRACE(uSeed);
        // Eight seeds vary the draw between Wolf and Bear, while the total has to stay at three.
        m_pMap->GetRandomQuiet()->Seed(uSeed);
        FakeWorldObject* pDen = m_World.Place(*m_pMap, "Den", 5000.0f, 7000.0f);
        m_pMap->StartSkirmish(m_Start);
        int nMobs = 0;
        // Ids grow with creation, so anything with a higher id than the den was made by the start.
        for (FakeWorldObject* p : m_World.Live())
            if (p->m_iId > pDen->m_iId)
            {
                EXPECT_TRUE(p->m_strDefinition == "Wolf" || p->m_strDefinition == "Bear") << p->m_strDefinition;
                // Spawned mobs belong to faction 12, the last slot.
                EXPECT_EQ(p->GetFactionIndex(), 12);
                EXPECT_EQ(MapF(p->GetPosition().x), 5000.0f);
                nMobs++;
            }
        EXPECT_EQ(nMobs, 3);
        // Empties the world for the next seed; a den left over would spawn again and raise the
        // count.
        m_World.Unfile();
        m_World.m_Objects.clear();
    }
}

// Runs both starts on every kind, so a start that ignores the map's kind shows up as an extra or a
// missing object. A mission ends with no tower, relic or commander, a special location with a
// commander only, and a skirmish with one of each.
TEST_F(GameMapStartTest, MissionAndSkirmishStartsKeepToTheirKinds)
{
    struct TCase
    {
        const char* m_pszKind;
        bool m_bSkirmish;
    };
    for (const TCase& k : {TCase{"mission", false}, TCase{"special_location", false}, TCase{"skirmish", true}})
    {
        SCOPED_TRACE(k.m_pszKind);
        m_pMap->SetKind(k.m_pszKind);
        // With a limit of 0 the mission start removes the relic, whose drop_id is -1. The skirmish
        // keeps it, because the limit is applied by the mission start alone.
        m_pMap->SetInt(CQSID("max_generic_artifacts", true), 0);
        for (int i = 1; i <= 12; i++)
            m_pMap->GetFaction(static_cast<uint8_t>(i))->SetRace(0);
        Faction(1, 1, 3000.0f, 3000.0f);
        // Faction 1 has to count as a player's, since the special location gives its commander to
        // the player.
        m_World.m_PlayerFactions = {1};
        FakeWorldObject* pRelic = m_World.Place(*m_pMap, "Relic", 4000.0f, 4000.0f);
        pRelic->SetInt(CQSID("drop_id", true), -1);
        m_pMap->StartSkirmish(m_Start);
        m_pMap->StartMission(m_Start);
        EXPECT_EQ(m_World.OfDefinition("ControlTower").size(), k.m_bSkirmish ? 1u : 0u);
        EXPECT_EQ(m_World.OfDefinition("Relic").size(), k.m_bSkirmish ? 1u : 0u);
        // The special location's player gets a commander at the start.
        EXPECT_EQ(m_World.OfDefinition("Commander").size(),
                  std::string(k.m_pszKind) == "mission" ? 0u : 1u);
        m_World.Unfile();
        m_World.m_Objects.clear();
    }
}

TEST_F(GameMapStartTest, NoGenericArtifactsAllowedRemovesOnlyThoseWithoutADropId)
{
    m_pMap->SetKind("mission");
    m_pMap->SetInt(CQSID("max_generic_artifacts", true), 0);
    // Only -1 marks a generic artifact. The relics at 0, 2 and 3 go, while those with ids 4 and 0
    // stay, so 0 is a valid drop id.
    int aiDrops[] = {-1, 4, -1, -1, 0};
    std::vector<FakeWorldObject*> vecRelics;
    for (int i = 0; i < 5; i++)
    {
        vecRelics.push_back(m_World.Place(*m_pMap, "Relic", 1000.0f * static_cast<float>(i + 1), 2000.0f));
        vecRelics.back()->SetInt(CQSID("drop_id", true), aiDrops[i]);
    }
    // This relic has no drop_id key at all, and a missing key is not treated as -1, so it
    // survives.
    FakeWorldObject* pPlain = m_World.Place(*m_pMap, "Relic", 8000.0f, 2000.0f);
    m_pMap->StartMission(m_Start);
    // The pointers can still be read after the start because the fake keeps ended objects and just
    // marks them.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(vecRelics[i]->m_bEnded, aiDrops[i] == -1) << i;
    EXPECT_FALSE(pPlain->m_bEnded);

    // A limit of 1 keeps exactly one of three.
    m_pMap->SetInt(CQSID("max_generic_artifacts", true), 1);
    // The earlier generic relics have ended, so these three are the only ones the limit of 1 has
    // to deal with.
    for (int i = 0; i < 3; i++)
        m_World.Place(*m_pMap, "Relic", 500.0f, 500.0f * static_cast<float>(i + 1))
            ->SetInt(CQSID("drop_id", true), -1);
    m_pMap->StartMission(m_Start);
    int nLeft = 0;
    // Relics with ids 4 and 0 are still live, and so is the plain one, so the sum counts just
    // those equal to -1. The default of 9 keeps the plain relic out. Which of the three survives
    // is left open.
    for (FakeWorldObject* p : m_World.OfDefinition("Relic"))
        nLeft += p->GetIntDefault(CQSID("drop_id", true), 9) == -1;
    EXPECT_EQ(nLeft, 1);
}

TEST_F(GameMapStartTest, AMissionSharesTheVisionOfTheLocalTeamUnlessAFactionRefuses)
{
    m_pMap->SetKind("mission");
    // Factions 2, 3 and 4 form team 1 and the others team 2, so only 3 and 4 are candidates for
    // sharing with local faction 2.
    for (int i = 1; i <= 12; i++)
        m_pMap->GetFaction(static_cast<uint8_t>(i))->SetTeam(i == 2 || i == 3 || i == 4 ? 1 : 2);
    m_pMap->GetFaction(3)->SetInt(CQSID("shared_vision", true), 0);
    m_Start.m_ucLocalFaction = 2;
    m_pMap->StartMission(m_Start);
    // Faction 4 is added; 3 refuses; 2 is the local player's own.
    EXPECT_EQ(m_pMap->GetViewingMask(), 0x8);
}

TEST_F(GameMapStartTest, WithoutDefinitionsAStartCreatesNothing)
{
    IMapWorld::SetCurrent(nullptr);
    Faction(1, 1, 3000.0f, 3000.0f);
    m_pMap->StartSkirmish(m_Start);
    m_pMap->StartMission(m_Start);
    m_pMap->InitScene();
    // Makes the fake current again before the checks and TearDown.
    IMapWorld::SetCurrent(&m_World);
    EXPECT_TRUE(m_World.Live().empty());
    // The mesh comes from the map's own data, so it is built even with no world.
    EXPECT_NE(m_pMap->GetNavMesh(), nullptr);
}

TEST_F(GameMapStartTest, TheSceneSetUpStartsPhysicsAndBuildsTheMeshUnlessABaseMap)
{
    // Vertex 7 gets terrain 24 and its neighbour 8 does not, which shows that the 0x1000 flag
    // follows the terrain of each vertex.
    m_pMap->GetTerrains()[7] = 24;
    m_pMap->InitScene();
    EXPECT_NE(m_pMap->GetFlags()[7] & 0x1000u, 0u);
    EXPECT_EQ(m_pMap->GetFlags()[8] & 0x1000u, 0u);
    EXPECT_EQ(m_World.m_Physics, (std::vector<std::string>{"start"}));
    ASSERT_NE(m_pMap->GetNavMesh(), nullptr);
    // This has to drop the last reference, because "end" is expected as soon as the map is
    // destroyed. The pointer is then cleared so that TearDown does not release it again.
    m_pMap->Release();
    m_pMap = nullptr;
    EXPECT_EQ(m_World.m_Physics, (std::vector<std::string>{"start", "end"}));
}

// ------------------------------------------------------------ state dump

TEST_F(GameMapStartTest, InitialForcesHoldLiveUnitsOfPlayerFactionsAndFollowNamedGroups)
{
    m_World.Define("Tank", "Actor Unit");
    m_World.Define("Wall", "Building Actor");
    m_World.m_PlayerFactions = {1, 3};
    FakeWorldObject* pTank = m_World.Place(*m_pMap, "Tank", 1000.0f, 1000.0f, 1);
    FakeWorldObject* pDead = m_World.Place(*m_pMap, "Tank", 1100.0f, 1000.0f, 1);
    FakeWorldObject* pWall = m_World.Place(*m_pMap, "Wall", 1200.0f, 1000.0f, 1);
    FakeWorldObject* pOther = m_World.Place(*m_pMap, "Tank", 1300.0f, 1000.0f, 2);
    // Belongs to faction 1 but is left out of its unit list below, so it can enter the record only
    // through the named group.
    FakeWorldObject* pLater = m_World.Place(*m_pMap, "Tank", 1400.0f, 1000.0f, 1);
    m_World.m_Dead.insert(pDead->m_iId);
    for (FakeWorldObject* p : {pTank, pDead, pWall})
        m_pMap->GetFaction(1)->GetUnits().push_back(p);
    m_pMap->GetFaction(2)->GetUnits().push_back(pOther);
    const std::string strTank = std::to_string(pTank->m_iId);
    const std::string strLater = std::to_string(pLater->m_iId);

    m_pMap->RecordInitialForces();
    // The dead tank and the wall are skipped. A key is "#" plus the object's id, so a tank with id
    // 7 would read "#7=Tank".
    EXPECT_EQ(Entries(m_pMap->GetInitialForces(1)), (std::vector<std::string>{"#" + strTank + "=Tank"}));
    // Not controlled by a player: no record; controlled without units: empty.
    EXPECT_EQ(Entries(m_pMap->GetInitialForces(2)), (std::vector<std::string>{"<none>"}));
    EXPECT_TRUE(Entries(m_pMap->GetInitialForces(3)).empty());
    // Factions run from 1 to 12; numbers on either side give null.
    EXPECT_EQ(m_pMap->GetInitialForces(0), nullptr);
    EXPECT_EQ(m_pMap->GetInitialForces(13), nullptr);

    // A group's live units join once; its dead and non-units do not.
    for (FakeWorldObject* p : {pLater, pTank, pDead, pWall})
        ASSERT_TRUE(m_pMap->AddToNamedGroup(true, p, "reinforce"));
    m_pMap->AddNamedGroupToInitialForces(1, "reinforce");
    // The repeat must change nothing: the tank was recorded already, and the later tank joined
    // with the first call.
    m_pMap->AddNamedGroupToInitialForces(1, "reinforce");
    EXPECT_EQ(Entries(m_pMap->GetInitialForces(1)),
              (std::vector<std::string>{"#" + strTank + "=Tank", "#" + strLater + "=Tank"}));
    m_pMap->AddNamedGroupToInitialForces(2, "reinforce");
    // Faction 2 is not controlled by a player, so adding a group does not create a record for it.
    EXPECT_EQ(m_pMap->GetInitialForces(2), nullptr);
    m_pMap->AddNamedGroupToInitialForces(1, "nobody");
    EXPECT_EQ(Entries(m_pMap->GetInitialForces(1)).size(), 2u);
    // A faction without a record gets one for the group.
    m_pMap->AddNamedGroupToInitialForces(3, "reinforce");
    // Both tanks belong to faction 1 and still enter faction 3's record: membership of the group
    // decides, not the owner.
    EXPECT_EQ(Entries(m_pMap->GetInitialForces(3)).size(), 2u);

    // Removal takes every member id out.
    m_pMap->RemoveNamedGroupFromInitialForces(1, "reinforce");
    // The first tank goes too, although it came from RecordInitialForces; removal does not ask how
    // an entry got in.
    EXPECT_TRUE(Entries(m_pMap->GetInitialForces(1)).empty());
    // A new record replaces the old one.
    m_pMap->RecordInitialForces();
    // The later tank is missing again because recording reads the unit lists, not the groups.
    EXPECT_EQ(Entries(m_pMap->GetInitialForces(1)), (std::vector<std::string>{"#" + strTank + "=Tank"}));
    EXPECT_TRUE(Entries(m_pMap->GetInitialForces(3)).empty());
    // The lists were filled by hand with raw pointers, so they are emptied before TearDown unfiles
    // the objects.
    for (int i = 1; i <= 2; i++)
        m_pMap->GetFaction(static_cast<uint8_t>(i))->GetUnits().clear();
}

// Fixture for maps loaded from files. It copies the map data to a test folder and fixes the start
// seed, so that repeated starts make the same random draws.
class GameMapStartDumpTest : public testing::Test
{
protected:
    GameMapStartDumpTest() : m_Disk("mapstart", "maps/")
    {
        IMapHost::SetCurrent(&m_Host);
        m_Host.m_uStartSeed = 8686;
        m_Host.m_bHasStartSeed = true;
        DefineStartWorld(m_World);
        for (const char* psz : {"grid64.map", "grid64.bin", "grid16.map", "grid16.bin"})
            std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/maps/" + psz, m_Disk.Path(psz),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    ~GameMapStartDumpTest() override { IMapHost::SetCurrent(nullptr); }

    // Loads the map, starts a skirmish for two factions and one spawner,
    // sets up the scene and dumps the objects and the mesh.
    std::string StartAndDump(const char* pszName)
    {
        m_Host.m_strMapPath = std::string("maps/") + pszName;
        CQVarObjectPtr spIni(CQIni::CreateFromFile(m_Host.m_strMapPath.c_str(), false));
        CMap* pMap = CMap::DynamicCast(spIni->GetObject(CQSID("map", true)));
        EXPECT_NE(pMap, nullptr);
        if (!pMap)
            return std::string();
        // The map came out of the ini object, so it takes its own reference before the ini is
        // dropped on the next line.
        pMap->AddRef();
        spIni = CQVarObjectPtr();
        EXPECT_TRUE(pMap->GetFaction(1) && pMap->GetFaction(2));
        // Returns by hand because gtest's ASSERT macros work only in functions returning void.
        if (!pMap->GetFaction(1) || !pMap->GetFaction(2))
            return std::string();
        pMap->GetFaction(1)->SetRace(1);
        pMap->GetFaction(2)->SetRace(3);
        const float fCentre = pMap->GetWorldWidth() / 2.0f;
        m_World.Place(*pMap, "Den", fCentre, fCentre);
        m_World.m_fFreeShift = 40.0f;
        CQVarList kScouts;
        kScouts.SetInt(CQSID("Scout", true), 2);
        TMapStartObjects kStart;
        // Slot 0 is faction 1. The list and kStart are locals that outlive both starts.
        kStart.m_apStartData[0] = &kScouts;
        pMap->StartSkirmish(kStart);
        pMap->StartMission(kStart);
        pMap->InitScene();

        // Starts from an empty record, so a second dump does not carry entries of the first.
        m_Record = DeterminismRecord();
        for (FakeWorldObject* p : m_World.Live())
        {
            const std::string strName = p->m_strDefinition;
            m_Record.Add((strName + ".faction").c_str(), static_cast<int>(p->GetFactionIndex()));
            // Positions are recorded as raw bits, so a difference in the last bit shows and no
            // formatting can round it away.
            m_Record.Add((strName + ".x").c_str(), p->GetPosition().x.m_uBits);
            m_Record.Add((strName + ".y").c_str(), p->GetPosition().y.m_uBits);
            m_Record.Add((strName + ".z").c_str(), p->GetPosition().z.m_uBits);
        }
        CNavMesh* pMesh = pMap->GetNavMesh()->GetMesh();
        m_Record.Add("mesh.polys", pMesh->m_uPolyLive);
        m_Record.Add("mesh.vertices", pMesh->m_uVertexLive);
        m_Record.Add("mesh.edges", pMesh->m_uEdgeLive);
        // FNV-1a with its standard offset and prime, but fed a whole 32-bit flag word per vertex
        // instead of single bytes. The product wraps modulo 2^32, as unsigned arithmetic defines.
        uint32_t uFlagsHash = 2166136261u;
        for (int k = 0; k < pMap->GetVertexCount(); k++)
            uFlagsHash = (uFlagsHash ^ pMap->GetFlags()[k]) * 16777619u;
        m_Record.Add("flags.fnv", uFlagsHash);
        // The next draw reveals a start that used a different number of random values even when
        // the objects match. Drawing advances the generator, so it is done after the start and the
        // scene set-up.
        m_Record.Add("random.next", pMap->GetRandomQuiet()->Next());
        m_World.Unfile();
        m_World.m_Objects.clear();
        pMap->Release();
        return m_Record.Text();
    }

    StartHost m_Host;
    TestDiskFiles m_Disk;
    FakeWorld m_World;
    // The last dump, kept as a member so that a test can copy it after StartAndDump returns.
    DeterminismRecord m_Record;
};

// The game map's own keys of a map file: the two times, the fog set up for
// the local player, and the database's precached models.
TEST_F(GameMapStartDumpTest, MapFileKeepsTheTimesSetsUpTheFogAndPrecachesModels)
{
    CQVarList* pPrecache = new CQVarList;
    CQVarObjectPtr spAll = pPrecache->GetChild(CQSID("all", true), true);
    spAll->SetVar(CQSID("a", true), str(CQString("data/models/a.nif")));
    spAll->SetVar(CQSID("b", true), str(CQString("data/models/b.nif")));
    m_World.m_Database["precache"] = CQVarObjectPtr(pPrecache);

    m_Host.m_strMapPath = "maps/grid16.map";
    CQVarObjectPtr spIni(CQIni::CreateFromFile(m_Host.m_strMapPath.c_str(), false));
    ASSERT_TRUE(spIni);
    CQIni* pIni = static_cast<CQIni*>(spIni.Get());
    pIni->SetAutoSave(false);
    int_ index;
    // The "map" key holds the number of the map's section, and that number is then used as the id
    // to find the section itself.
    ASSERT_TRUE(pIni->GetVar(CQSID("map", true), index));
    CQVarObjectPtr spSection = pIni->GetChild(CQSID::FromNumber(index.m_iValue), false);
    ASSERT_TRUE(spSection);
    // The times must be in the section before GetObject creates the map from it. They differ, 12.5
    // and 12, so a mix-up of the two keys would show.
    spSection->SetFixp(CQSID("Time", true), FixpFromDouble(12.5));
    spSection->SetFixp(CQSID("AccumTime", true), FixpFromInt(12));
    CMap* pMap = CMap::DynamicCast(pIni->GetObject(CQSID("map", true)));
    ASSERT_NE(pMap, nullptr);
    pMap->AddRef();
    spSection = CQVarObjectPtr();
    spIni = CQVarObjectPtr();

    // "Time" becomes the target time and "AccumTime" the logic time. The comparison is on bits and
    // expects m_uBits to hold the pattern of an IEEE float.
    EXPECT_EQ(pMap->GetTargetTime().m_uBits, std::bit_cast<uint32_t>(12.5f));
    EXPECT_EQ(pMap->GetLogicTime().m_uBits, std::bit_cast<uint32_t>(12.0f));
    EXPECT_TRUE(pMap->HasFogOfWar());
    // No local player: the fog is set up for slot 1.
    EXPECT_EQ(pMap->GetFogSetupMask(), 1u);
    EXPECT_EQ(m_World.m_Precached, (std::vector<std::string>{"data/models/a.nif", "data/models/b.nif"}));

    // The save writes both times back.
    m_Host.m_strMapPath = "maps/saved.map";
    CQVarList kSaved;
    ASSERT_TRUE(pMap->Save(kSaved));
    TFixp xTime;
    TFixp xAccum;
    ASSERT_TRUE(kSaved.GetFixp(CQSID("Time", true), xTime));
    ASSERT_TRUE(kSaved.GetFixp(CQSID("AccumTime", true), xAccum));
    EXPECT_EQ(xTime.m_uBits, std::bit_cast<uint32_t>(12.5f));
    EXPECT_EQ(xAccum.m_uBits, std::bit_cast<uint32_t>(12.0f));
    pMap->Release();
}

TEST_F(GameMapStartDumpTest, ASkirmishStartIsTheSameInAFreshProcessAndAfterAnotherMap)
{
    const std::string strFirst = StartAndDump("grid64.map");
    // Copied now because each later StartAndDump overwrites m_Record.
    const DeterminismRecord kFirst = m_Record;
    ASSERT_FALSE(strFirst.empty());
    // These checks rule out two dumps that agree merely because the starts created nothing.
    EXPECT_NE(strFirst.find("Xenolite"), std::string::npos);
    EXPECT_NE(strFirst.find("Portal"), std::string::npos);
    EXPECT_NE(strFirst.find("Scout"), std::string::npos);
    // The result is not needed; this run is there to leave behind any state that could leak from
    // one map into the next.
    StartAndDump("grid16.map");
    EXPECT_EQ(StartAndDump("grid64.map"), strFirst);
    // Writes the first dump, made before another map had run in this test, for comparison between
    // processes.
    WriteDeterminism(kFirst);
}
} // namespace
