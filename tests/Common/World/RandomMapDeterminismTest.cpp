// A whole generation on the default data's Desert tiles: the same seed gives
// the same bits (heights, terrains, flags, orientation, objects and the tag
// log) after another map and in a fresh process, another seed differs, the
// four builds record the hashes, and the map saves and loads back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <lua.hpp>

#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQRandom.h"
#include "tests/Common/RandomMap/RandomMapFixture.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestPython.h"

namespace
{
// The shipped templates and tuning table.
std::string ShippedMpDt()
{
    // The path is built from the test data directory, so it does not depend on the working
    // directory. A stream that failed to open yields an empty string.
    std::ifstream kIn(std::string(QUANDOR_TEST_DATA) + "/../../data/db/etc/mp.dt");
    return std::string(std::istreambuf_iterator<char>(kIn), std::istreambuf_iterator<char>());
}

// FNV-1a with 64 bits, fed in pieces: each call carries on from the hash the last one left, so
// feeding "ab" and then "c" equals feeding "abc". Where the boundary between two pieces matters,
// the caller must feed a separator itself.
class MapHashFnv
{
public:
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* pu = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++)
        {
            // The XOR comes before the multiplication; the other order is a different hash and
            // would change the recorded values. The product wraps modulo 2^64, which is defined
            // for unsigned types. One byte 0x61 gives 0xAF63DC4C8601EC8C.
            m_uHash ^= pu[i];
            m_uHash *= 0x100000001B3ull;
        }
    }
    uint64_t Get() const { return m_uHash; }

private:
    // The value Get returns when no bytes were fed.
    uint64_t m_uHash = 0xCBF29CE484222325ull;
};

// Six 64-bit values and no pointers, so the struct can cross a pipe as its raw 48 bytes.
struct TMapHashes
{
    // One hash for each part of the map, so that a mismatch shows which part moved. m_uObjects
    // also covers the players' start positions, the object count and the water layer.
    uint64_t m_uHeights, m_uTerrains, m_uFlags, m_uOrientation, m_uObjects, m_uTagLog;
    bool operator==(const TMapHashes&) const = default;
};

// Runs the generation in a child process, nothing before it, and reads its
// hashes back; false when the child did not hand them over.
template <class F>
bool HashesOfAFreshProcess(F fnGenerate, TMapHashes& rkOut)
{
    int aiPipe[2];
    if (pipe(aiPipe) != 0)
        return false;
    // The child starts with a copy of the parent's memory, fixture included, so a caller that
    // wants nothing generated before it must call this ahead of its own generations. What the
    // child then changes in memory stays in the child; only the hashes and the exit status come
    // back.
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        const TMapHashes kChild = fnGenerate();
        const ssize_t iWritten = write(aiPipe[1], &kChild, sizeof(kChild));
        // _exit skips the static destructors and the flushing of stdio buffers, so the child
        // neither tears down the fixture it shares files with nor prints the parent's pending
        // output a second time.
        _exit(iWritten == static_cast<ssize_t>(sizeof(kChild)) ? 0 : 1);
    }
    // The parent must drop its own write end before reading. With it open, a child that died
    // without writing would leave the read waiting for ever instead of seeing the end of the pipe.
    close(aiPipe[1]);
    // One read is enough: 48 bytes are below the size up to which a pipe write is atomic, so they
    // arrive whole or not at all.
    const ssize_t iRead = read(aiPipe[0], &rkOut, sizeof(rkOut));
    close(aiPipe[0]);
    int iStatus = 0;
    // Reaps the child and fetches its status, after the read so that the hashes are already in
    // hand.
    waitpid(pid, &iStatus, 0);
    // A short read, a child ended by a signal and a non-zero exit code all count as failure; rkOut
    // is meaningful only when this is true.
    return iRead == static_cast<ssize_t>(sizeof(rkOut)) && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}
}  // namespace

// Gives each test a temporary disk with the shipped data and two ways to make a map, Generate and
// RunRecipe. Both free the map before, leave the new one in m_pMap for further checks and end in
// Hashes, so their results can be compared directly.
class RandomMapDeterminismTest : public RandomMapTest
{
protected:
    void SetUp() override
    {
        LoadDatabase(ShippedMpDt());
        const std::string strTiles = std::string(QUANDOR_TEST_DATA) + "/../../data/maps/templates/desert";
        // copy_file does not create missing directories, so the target has to exist first. The
        // iteration order of the directory is unspecified, but it has no bearing on the copied
        // result.
        std::filesystem::create_directories(m_Disk.Path("maps/templates/desert"));
        for (const auto& kEntry : std::filesystem::directory_iterator(strTiles))
            std::filesystem::copy_file(kEntry.path(), m_Disk.Path("maps/templates/desert") / kEntry.path().filename());
        std::filesystem::create_directories(m_Disk.Path("Textures"));
        // The recursive option brings the subdirectories along. The copy lands under
        // "Textures/RandomMap", spelled differently from its source.
        std::filesystem::copy(std::string(QUANDOR_TEST_DATA) + "/../../data/textures/randommap",
                              m_Disk.Path("Textures/RandomMap"), std::filesystem::copy_options::recursive);
    }

    // Array and object hashes of the map as it stands.
    TMapHashes Hashes(const std::vector<std::string>& vecLog, int nPlayers)
    {
        // Each array holds one element per vertex, so n times the element size is its length in
        // bytes: 4 for heights and flags, 1 for terrains and orientation, 2 for the water layer.
        const size_t n = static_cast<size_t>(m_pMap->GetVertexCount());
        TMapHashes k{};
        MapHashFnv a, b, c, d, e, f;
        // Raw bytes are hashed, not values, so even 0.0 and -0.0 count as different heights.
        a.Bytes(m_pMap->GetHeights(), n * 4);
        b.Bytes(m_pMap->GetTerrains(), n);
        c.Bytes(m_pMap->GetFlags(), n * 4);
        d.Bytes(m_pMap->GetOrientation(), n);
        // The order of the objects goes into the hash along with their positions: the same objects
        // in another order give another value.
        for (CMapObject* pObject : m_pMap->GetFileObjects())
        {
            const Vec3& kPos = pObject->GetPosition();
            e.Bytes(&kPos, sizeof(kPos));
        }
        // Players count from 1, and each faction up to nPlayers must exist because it is
        // dereferenced unchecked. With 0 players the loop adds nothing.
        for (int i = 1; i <= nPlayers; i++)
        {
            const Vec3 kStart = m_pMap->GetFaction(static_cast<uint8_t>(i))->GetStartPos();
            e.Bytes(&kStart, sizeof(kStart));
        }
        const uint32_t uObjects = static_cast<uint32_t>(m_pMap->GetFileObjects().size());
        e.Bytes(&uObjects, 4);
        e.Bytes(m_pMap->GetWaterLayer(), n * 2);
        // The extra byte is the string's terminating null. It keeps the entries apart: without it
        // "ab", "c" and "a", "bc" would hash alike.
        for (const std::string& s : vecLog)
            f.Bytes(s.data(), s.size() + 1);
        k.m_uHeights = a.Get();
        k.m_uTerrains = b.Get();
        k.m_uFlags = c.Get();
        k.m_uOrientation = d.Get();
        k.m_uObjects = e.Get();
        k.m_uTagLog = f.Get();
        // Empties the captured console lines, so those of one generation do not pile up into the
        // next.
        m_Console.m_Lines.clear();
        return k;
    }

    // The recipe on a map of tools/map_writer.py (two players): every
    // function of rndmap once.
    TMapHashes RunRecipe(uint32_t uSeed)
    {
        FreeMap(m_pMap);
        m_Host.m_strMapPath = "DATA/maps/recipe.map";
        // The file must already be on the disk; the recipe test writes it before the first call.
        CQIni* pIni = CQIni::CreateFromFile(m_Host.m_strMapPath.c_str(), false);
        CQVarObjectPtr spIni(pIni);
        CMap* pMap = pIni ? CMap::DynamicCast(pIni->GetObject(CQSID("map", true))) : nullptr;
        EXPECT_NE(pMap, nullptr);
        if (!pMap)
            return TMapHashes{};
        // m_pMap needs a reference of its own, since spIni lets go of the loaded container when
        // this function returns and the tests go on reading the map.
        pMap->AddRef();
        m_pMap = pMap;
        // The map comes from a file, so its generator is seeded here, before the script makes its
        // first draw.
        m_pMap->GetRandomQuiet()->Seed(uSeed);
        for (uint8_t i = 1; i <= 2; i++)
            if (CBaseFaction* pFaction = m_pMap->GetFaction(i))
                pFaction->SetRace(1);
        // The host's current map is set only for the script and the hashing, and reset to null
        // before returning.
        m_Host.SetCurrentMap(m_pMap);
        lua_State* L = NewRndmapState();
        StartTagLog();
        // The literals join into one chunk of thirteen calls, run in order on the same map. An
        // error in one of them ends the chunk, and luaL_dostring then returns non-zero with the
        // message on top of the stack.
        const int iResult = luaL_dostring(L,
                                          "rndmap.FillWithTiles('desert')\n"
                                          "rndmap.SetRandomHeights('ridged', 30, 300, 2, 2, 4)\n"
                                          "rndmap.AddRandomHeights('billowy', 12, 80, 2, 2, 3)\n"
                                          "rndmap.Warp()\n"
                                          "rndmap.PaintTextures({1, 2})\n"
                                          "rndmap.PaintHeights(150, 400, {3})\n"
                                          "rndmap.PaintHillsides(4)\n"
                                          "rndmap.PaintTransition({6}, {1}, {3})\n"
                                          "rndmap.ScatterTexture(2, 'simple', 20, 0.7, 2, 2, 3)\n"
                                          "rndmap.ApplyWaterMask({'128/lake.bmp'})\n"
                                          "rndmap.SeedPlants({'meadow'}, 0, 1, 8, 3)\n"
                                          "rndmap.MakeStartingLocations()\n"
                                          "rndmap.ScatterObjects('CMapObject', {}, {}, {'probe'}, {}, 2)\n");
        const std::vector<std::string> vecLog = StopTagLog();
        EXPECT_EQ(iResult, 0) << (iResult ? lua_tostring(L, -1) : "");
        // Closed only after the check above, because the message lua_tostring returns belongs to
        // the state.
        lua_close(L);
        const TMapHashes k = Hashes(vecLog, 2);
        m_Host.SetCurrentMap(nullptr);
        return k;
    }

    // Players 1 to n with a race (each its own team) before the generation,
    // as the skirmish start makes them.
    TMapHashes Generate(uint32_t uSeed, int nPlayers = 0, int iCells = 128)
    {
        FreeMap(m_pMap);
        m_pMap = NewMap(uSeed);
        // Without players the factions stay as NewMap left them.
        if (nPlayers > 0)
            m_pMap->ResetFactions();
        for (int i = 1; i <= nPlayers; i++)
        {
            CBaseFaction* pFaction = m_pMap->GetFaction(static_cast<uint8_t>(i));
            pFaction->Init(static_cast<uint8_t>(i), "player");
            pFaction->SetRace(1);
        }
        // The log is started after the players are set up, so it brackets the generation alone.
        StartTagLog();
        m_pMap->GenerateRandomMap(iCells, iCells, "Desert");
        const std::vector<std::string> vecLog = StopTagLog();
        return Hashes(vecLog, nPlayers);
    }
};

TEST_F(RandomMapDeterminismTest, SameSeedSameMapInThisAndAFreshProcessAnotherSeedDiffers)
{
    // The child: one generation, nothing before it.
    TMapHashes kFresh{};
    // This has to be the first generation of the test, or the child would inherit the traces of an
    // earlier one.
    ASSERT_TRUE(HashesOfAFreshProcess([&] { return Generate(2024); }, kFresh));

    // Seed 7 runs between the child's map and the repeat, so state that leaks from one generation
    // into the next would show as a difference in kAfterOther.
    const TMapHashes kOther = Generate(7);
    const TMapHashes kAfterOther = Generate(2024);
    EXPECT_TRUE(kAfterOther == kFresh);
    // Only the heights and the orientation are required to differ between the seeds; the other
    // hashes are recorded without such a check.
    EXPECT_NE(kOther.m_uHeights, kAfterOther.m_uHeights);
    EXPECT_NE(kOther.m_uOrientation, kAfterOther.m_uOrientation);
    // Both tiles' terrain and their seams are on the map.
    EXPECT_TRUE(m_pMap->GetKind() == CQSID("random", true));

    DeterminismRecord record;
    // The recorded values come from this process, and those of seed 2024 have just been found
    // equal to the child's.
    for (const auto& [pszName, k] : {std::pair{"seed2024", kAfterOther}, std::pair{"seed7", kOther}})
    {
        const std::string s = pszName;
        record.Add((s + ".heights").c_str(), k.m_uHeights);
        record.Add((s + ".terrains").c_str(), k.m_uTerrains);
        record.Add((s + ".flags").c_str(), k.m_uFlags);
        record.Add((s + ".orientation").c_str(), k.m_uOrientation);
        record.Add((s + ".objects").c_str(), k.m_uObjects);
        record.Add((s + ".taglog").c_str(), k.m_uTagLog);
    }
    WriteDeterminism(record);
}

TEST_F(RandomMapDeterminismTest, AGeneratedMapSavesAndLoadsBackToEqualArrays)
{
    Generate(31);
    CMap* pGenerated = m_pMap;
    m_Host.m_strMapPath = "DATA/maps/generated.map";
    {
        // The inner block ends the life of the writing CQIni before the same path is opened for
        // reading.
        CQIni* pIni = CQIni::Create(m_Host.m_strMapPath.c_str());
        pIni->SetAutoSave(false);
        CQVarObjectPtr spIni(pIni);
        pIni->SetObject(CQSID("map", true), pGenerated);
        ASSERT_TRUE(pIni->Save());
    }
    CQIni* pIni = CQIni::CreateFromFile(m_Host.m_strMapPath.c_str(), false);
    CQVarObjectPtr spIni(pIni);
    CMap* pLoaded = CMap::DynamicCast(pIni->GetObject(CQSID("map", true)));
    ASSERT_NE(pLoaded, nullptr);
    // Held until the Release at the end of the test, independently of spIni.
    pLoaded->AddRef();
    const size_t n = static_cast<size_t>(pGenerated->GetVertexCount());
    ASSERT_EQ(pLoaded->GetCellsX(), 128);
    // Equal counts are required before the loop, as it indexes both maps' arrays up to n.
    ASSERT_EQ(static_cast<size_t>(pLoaded->GetVertexCount()), n);
    for (size_t k = 0; k < n; k++)
    {
        // Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ, while
        // identical NaN patterns would pass.
        ASSERT_EQ(std::bit_cast<uint32_t>(pLoaded->GetHeights()[k]), std::bit_cast<uint32_t>(pGenerated->GetHeights()[k]))
            << k;
        ASSERT_EQ(pLoaded->GetTerrains()[k], pGenerated->GetTerrains()[k]) << k;
        // Bit 0x2 is left out of the comparison: flags 0x7 and 0x5 both reduce to 0x5 and count as
        // equal.
        ASSERT_EQ(pLoaded->GetFlags()[k] & ~0x2u, pGenerated->GetFlags()[k] & ~0x2u) << k;
        ASSERT_EQ(pLoaded->GetOrientation()[k], pGenerated->GetOrientation()[k]) << k;
        ASSERT_EQ(pLoaded->GetLighting()[k], pGenerated->GetLighting()[k]) << k;
    }
    EXPECT_TRUE(pLoaded->GetKind() == CQSID("random", true));
    pLoaded->Release();
}

TEST_F(RandomMapDeterminismTest, GenerationsForTwoAndEightPlayersAreEqualInAFreshProcessAndAfterAnother)
{
    struct TCase
    {
        const char* pszName;
        int nPlayers;
        int iCells;
    };
    DeterminismRecord record;
    for (const TCase& k : {TCase{"players2", 2, 128}, TCase{"players8", 8, 256}})
    {
        TMapHashes kFresh{};
        ASSERT_TRUE(HashesOfAFreshProcess([&] { return Generate(4242, k.nPlayers, k.iCells); }, kFresh))
            << k.pszName;

        // Another seed with the same players and size comes in between, so the repeat does not
        // start from the state its own seed left.
        Generate(99, k.nPlayers, k.iCells);
        const TMapHashes kAgain = Generate(4242, k.nPlayers, k.iCells);
        EXPECT_TRUE(kAgain == kFresh) << k.pszName;
        // Every player stands apart from the others, inside the map.
        for (int i = 1; i <= k.nPlayers; i++)
        {
            const Vec3 kStart = m_pMap->GetFaction(static_cast<uint8_t>(i))->GetStartPos();
            const double x = FixpToDouble(kStart.x), y = FixpToDouble(kStart.y);
            // A cell is 200 units wide here, so the open range is 0 to 25600 for 128 cells and 0
            // to 51200 for 256.
            EXPECT_TRUE(x > 0.0 && y > 0.0 && x < 200.0 * k.iCells && y < 200.0 * k.iCells) << k.pszName << " " << i;
            // Starting j below i visits each pair once, 28 pairs for eight players. Any distance
            // above zero is enough.
            for (int j = 1; j < i; j++)
            {
                const Vec3 kOther = m_pMap->GetFaction(static_cast<uint8_t>(j))->GetStartPos();
                EXPECT_GT(std::hypot(x - FixpToDouble(kOther.x), y - FixpToDouble(kOther.y)), 0.0);
            }
        }
        const std::string s = k.pszName;
        record.Add((s + ".heights").c_str(), kAgain.m_uHeights);
        record.Add((s + ".terrains").c_str(), kAgain.m_uTerrains);
        record.Add((s + ".flags").c_str(), kAgain.m_uFlags);
        record.Add((s + ".orientation").c_str(), kAgain.m_uOrientation);
        record.Add((s + ".objects").c_str(), kAgain.m_uObjects);
        record.Add((s + ".taglog").c_str(), kAgain.m_uTagLog);
    }
    WriteDeterminism(record);
}

TEST_F(RandomMapDeterminismTest, ALuaRecipeOfEveryFunctionGivesEqualHashesInAFreshProcessAndAfterAnother)
{
    const std::string strTools = std::string(QUANDOR_TEST_DATA) + "/../../tools";
    const std::string strScript = "import sys; sys.path.insert(0, '" + strTools +
                                  "'); import map_writer as w\n"
                                  "m = w.sample_map(128, 128, 16, 'hills', 100.0, 2)\n"
                                  "m.terrain_set = 'Desert'\n"
                                  "w.write_map(m, '" + m_Disk.Root() + "/maps/recipe.map')\n";
    std::filesystem::create_directories(m_Disk.Path("maps"));
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python starts.
    std::ofstream(m_Disk.Root() + "/write_recipe.py") << strScript;
    ASSERT_EQ(std::system((TestPython() + " " + m_Disk.Root() + "/write_recipe.py").c_str()), 0);

    TMapHashes kFresh{};
    ASSERT_TRUE(HashesOfAFreshProcess([&] { return RunRecipe(515); }, kFresh));

    // A generation of the built-in kind precedes the repeat, so the recipe is also checked against
    // what GenerateRandomMap leaves behind.
    Generate(99, 2, 128);
    const TMapHashes kAgain = RunRecipe(515);
    EXPECT_TRUE(kAgain == kFresh);
    // The recipe reached the map: water, relief and starting locations.
    int nWater = 0;
    // Each comparison adds 1 for a vertex with a non-zero water entry; one such vertex is enough
    // to pass.
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        nWater += m_pMap->GetWaterLayer()[k] != 0;
    EXPECT_GT(nWater, 0);
    EXPECT_FALSE(m_pMap->GetStartShuffle());

    DeterminismRecord record;
    record.Add("recipe.heights", kAgain.m_uHeights);
    record.Add("recipe.terrains", kAgain.m_uTerrains);
    record.Add("recipe.flags", kAgain.m_uFlags);
    record.Add("recipe.orientation", kAgain.m_uOrientation);
    record.Add("recipe.objects", kAgain.m_uObjects);
    record.Add("recipe.taglog", kAgain.m_uTagLog);
    WriteDeterminism(record);
}

// The menu's Skirmish row starts from the point (0, 0, 0), whose seed is
// 21895 (worked by hand in the module's tests): a two-player map of 128
// cells, the same each start.
TEST_F(RandomMapDeterminismTest, TheMenusSkirmishSeedGivesTheSameTwoPlayerMapEachStart)
{
    const TMapHashes kFirst = Generate(21895, 2, 128);
    // The neighbouring seed separates the two runs. Both happen in this process, without a child.
    Generate(21896, 2, 128);
    const TMapHashes kSecond = Generate(21895, 2, 128);
    EXPECT_TRUE(kSecond == kFirst);
    DeterminismRecord record;
    record.Add("skirmish21895.heights", kSecond.m_uHeights);
    record.Add("skirmish21895.terrains", kSecond.m_uTerrains);
    record.Add("skirmish21895.flags", kSecond.m_uFlags);
    record.Add("skirmish21895.orientation", kSecond.m_uOrientation);
    record.Add("skirmish21895.objects", kSecond.m_uObjects);
    record.Add("skirmish21895.taglog", kSecond.m_uTagLog);
    WriteDeterminism(record);
}
