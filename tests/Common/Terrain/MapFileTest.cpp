// The map file and its side file: the writer's maps loaded and saved again,
// the chunk rules, the grid-step conversion, the refused files and the
// terrain-set binding. Fixtures come from tools/map_writer.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/MapChunks.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// Builds a path from the QUANDOR_TEST_DATA macro, which has to expand to a string literal. The
// fixtures there are only read: the tests edit copies on the scratch disk, so one test's damage
// cannot reach the next.
std::string FixturePath(const std::string& strName)
{
    return std::string(QUANDOR_TEST_DATA) + "/maps/" + strName;
}

// Reads in binary mode so that CR LF pairs and zero bytes arrive unchanged, which the byte
// comparisons depend on. A file that cannot be opened gives an empty string rather than an error,
// so a wrong path shows up later as a mismatch.
std::string ReadBytes(const std::filesystem::path& kPath)
{
    std::ifstream kIn(kPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(kIn), std::istreambuf_iterator<char>());
}

// Truncates before writing, so a shorter text leaves no tail of the older file behind. The prefix
// test relies on this when it writes the same side file again and again at different lengths.
void WriteBytes(const std::filesystem::path& kPath, const std::string& strBytes)
{
    std::ofstream kOut(kPath, std::ios::binary | std::ios::trunc);
    kOut.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
}

// One side-file record.
std::string Record(const std::string& strName, const std::string& strData)
{
    // The layout is a 20-byte name padded with zeros, a 4-byte size and then the data. "water"
    // with 18 bytes of data makes 20 + 4 + 18 = 42 bytes.
    std::string strOut = strName;
    strOut.resize(20, '\0');
    const uint32_t uSize = static_cast<uint32_t>(strData.size());
    // Writes the size lowest byte first by shifting, so the result does not depend on the byte
    // order of the machine. 18 becomes 12 00 00 00 in hex.
    for (int i = 0; i < 4; i++)
        strOut.push_back(static_cast<char>(uSize >> (8 * i)));
    return strOut + strData;
}
// A whole header of 24 zero bytes: an empty name and size 0. The size 0 is what ends the reading
// of a side file.
const std::string s_strEnd(24, '\0');

// A terrain set as the fake host keeps it. Kind 1 marks the sets the host starts with, kind 2 the
// ones appended while a map loads. The same name may stand once under each kind.
struct TSet
{
    std::string m_strName;
    int m_iKind;
};

// The fake host with the database's terrain sets, the current map path and
// a record of what the map asked of the application.
class MapFileHost : public FakeMapHost
{
public:
    int GetTerrainSetCount() override { return static_cast<int>(m_vecSets.size()); }
    bool GetTerrainSetAt(int i, CQString& strName, int& iKind) override
    {
        if (i < 0 || i >= GetTerrainSetCount())
            return false;
        strName = m_vecSets[i].m_strName.c_str();
        iKind = m_vecSets[i].m_iKind;
        return true;
    }
    // The name is compared without regard to case, the kind exactly. "snow" with kind 1 therefore
    // finds "Snow", while "snow" with kind 2 finds nothing until a copy has been appended.
    bool FindTerrainSet(const char* pszName, int iKind) override
    {
        for (const TSet& k : m_vecSets)
            if (k.m_iKind == iKind && strcasecmp(k.m_strName.c_str(), pszName) == 0)
                return true;
        return false;
    }
    // Needs a kind 1 set of that name. The new entry keeps the spelling of the request and not
    // that of its source, so asking for "snow" adds "snow" with kind 2 beside "Snow" with kind 1.
    bool AppendTerrainSetCopy(const char* pszName) override
    {
        if (!FindTerrainSet(pszName, 1))
            return false;
        m_vecSets.push_back({pszName, 2});
        m_Log.push_back(std::string("copy:") + pszName);
        return true;
    }
    // Puts the source's "tint" into the log, which proves that the map handed over its own child
    // tree and not just a name. SaveTerrainSet writes the set's name as the tint, so a saved
    // "snow" comes back as "from:snow:snow".
    bool AppendTerrainSetFrom(const char* pszName, CQVarObject& kSource) override
    {
        CQString strTint;
        kSource.GetStr(strTint, CQSID("tint", true));
        m_vecSets.push_back({pszName, 2});
        m_Log.push_back(std::string("from:") + pszName + ":" + strTint.GetText());
        return true;
    }
    // Accepts whatever name and kind it is given without looking in m_vecSets, so the log shows
    // the map's choice unfiltered. The pair is remembered for GetCurrentTerrainSetInfo.
    bool ApplyTerrainSet(int iKind, const char* pszName) override
    {
        m_Log.push_back("apply:" + std::to_string(iKind) + ":" + pszName);
        m_strCurrent = pszName;
        m_iCurrentKind = iKind;
        return true;
    }
    // Until a set has been applied this returns false and leaves both outputs as the caller had
    // them.
    bool GetCurrentTerrainSetInfo(CQString& strName, int& iKind) override
    {
        if (m_strCurrent.empty())
            return false;
        strName = m_strCurrent.c_str();
        iKind = m_iCurrentKind;
        return true;
    }
    bool SaveTerrainSet(const char* pszName, int, CQVarObject& kTarget) override
    {
        kTarget.SetVar(CQSID("tint", true), str(CQString(pszName)));
        return true;
    }
    // Logs the caption before the text, the reverse of the parameter order, so expected entries
    // read "box:caption:text".
    void MessageBox(const char* pszText, const char* pszCaption, uint32_t) override
    {
        m_Log.push_back(std::string("box:") + pszCaption + ":" + pszText);
    }
    // Only the terrain-set error has a real text, with %s for the name. Other keys come back as
    // themselves, which is why the expected message box has the caption "dev_err_cap".
    CQString LookupText(const char* pszKey) override
    {
        return CQString(std::string(pszKey) == "dev_err_load_terset" ? "Cannot load terrain set %s" : pszKey);
    }
    CQString GetCurrentMapPath() override { return CQString(m_strMapPath.c_str()); }
    // Copies by length, so zero bytes inside the image are kept. The refusal tests put "old" into
    // m_strVolume beforehand to see whether a refused map replaced it.
    bool SetVolumeOcclusionImage(const void* pData, uint32_t uSize) override
    {
        m_strVolume.assign(static_cast<const char*>(pData), uSize);
        return true;
    }
    // An empty image counts as none: the result is false, and vecOut has been emptied by then.
    bool GetVolumeOcclusionImage(std::vector<uint8_t>& vecOut) override
    {
        vecOut.assign(m_strVolume.begin(), m_strVolume.end());
        return !m_strVolume.empty();
    }

    // The order matters: "Default" comes first and is the set a map falls back to when its own
    // cannot be bound.
    std::vector<TSet> m_vecSets{{"Default", 1}, {"Snow", 1}};
    std::vector<std::string> m_Log;
    std::string m_strCurrent;
    int m_iCurrentKind = 0;
    std::string m_strMapPath;
    std::string m_strVolume;
};

// Gives each test a scratch disk, the object definitions and a recording host. Load and Save go
// through CQIni as whole files, so the tests cover the text tree and the side file together.
class MapFileTest : public ::testing::Test
{
protected:
    MapFileTest() : m_Disk("mapfile", "maps/")
    {
        // Installs the host that Load and Save direct. The destructor takes it out again before
        // the members are destroyed, so no pointer to a dead host stays current.
        IMapHost::SetCurrent(&m_Host);
    }
    ~MapFileTest() override
    {
        IMapHost::SetCurrent(nullptr);
    }

    void CopyFixture(const std::string& strName)
    {
        std::filesystem::copy_file(FixturePath(strName), m_Disk.Path(strName),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Copies the writer's map and side file.
    void CopyMap(const std::string& strTitle)
    {
        CopyFixture(strTitle + ".map");
        // The side file is optional: a fixture may keep its arrays in the text tree, and then only
        // the map is copied.
        if (std::filesystem::exists(FixturePath(strTitle + ".bin")))
            CopyFixture(strTitle + ".bin");
    }

    // The map of the file (counted), or null when it is refused.
    CMap* Load(const std::string& strName)
    {
        // Has to be set before the file is parsed, because GetCurrentMapPath answers from this
        // member and the side file's name follows from the map's path.
        m_Host.m_strMapPath = "maps/" + strName;
        CQIni* pIni = CQIni::CreateFromFile(m_Host.m_strMapPath.c_str(), false);
        CQVarObjectPtr spIni(pIni);
        CMap* pMap = CMap::DynamicCast(pIni->GetObject(CQSID("map", true)));
        // Takes the caller's own reference before spIni goes out of scope at the return. The map
        // then outlives the ini it was read from, and the test gives it back with FreeMap.
        if (pMap)
            pMap->AddRef();
        return pMap;
    }
    void Save(CMap& kMap, const std::string& strName)
    {
        m_Host.m_strMapPath = "maps/" + strName;
        CQIni* pIni = CQIni::Create(m_Host.m_strMapPath.c_str());
        // With auto-save off, the file is written by the explicit Save below, whose result can be
        // checked.
        pIni->SetAutoSave(false);
        CQVarObjectPtr spIni(pIni);
        pIni->SetObject(CQSID("map", true), &kMap);
        // A failure here leaves only this helper, since a fatal assertion returns from the
        // function it stands in. The calling test goes on and would then fail on the missing file.
        ASSERT_TRUE(pIni->Save());
    }
    std::string Disk(const std::string& strName) const { return ReadBytes(m_Disk.Path(strName)); }

    // The order of these members counts: m_Definitions is built from m_Disk.m_Files, so the disk
    // must be declared before it and is destroyed after it.
    TestDiskFiles m_Disk;
    MapDefinitionsScope m_Definitions{m_Disk.m_Files};
    MapFileHost m_Host;
};

// The height rule of the map writer, with i as the column and j as the row. It is computed in
// double and narrowed once at the end. Column 0 is flat, since sin(0) = 0; at column 1, row 0 the
// height is 100 x sin(0.5), about 47.94.
float HillsHeight(int i, int j)
{
    return static_cast<float>(100.0 * (std::sin(i * 0.5) * std::cos(j * 0.375)));
}

// Turns a fixed-point coordinate into a float so that expectations can be written as plain
// decimals. The values used with it are whole numbers, so comparing them for equality is exact.
float Bits(TFixp x)
{
    return MapF(x);
}
} // namespace

// ---------------------------------------------------------------- round trip

class MapFileRoundTrip : public MapFileTest, public ::testing::WithParamInterface<int>
{
};

// Checks the loaded arrays first, then saves, loads and saves once more. The second half looks for
// a fixed point: whatever order or format the saver chooses, saving its own output again must give
// the same bytes.
TEST_P(MapFileRoundTrip, WriterMapsLoadAndSaveToTheSameSideFileAndTree)
{
    const int iCells = GetParam();
    const std::string strTitle = "grid" + std::to_string(iCells);
    CopyMap(strTitle);
    CMap* pMap = Load(strTitle + ".map");
    ASSERT_NE(pMap, nullptr);

    // The arrays against the writer's own rules.
    ASSERT_EQ(pMap->GetCellsX(), iCells);
    // The arrays hold one value per grid vertex, not per cell, so a side of 16 cells has 17 and
    // the whole map 17 x 17 = 289.
    const int W = iCells + 1;
    for (int k = 0; k < W * W; k++)
    {
        // The factor 7 spreads the five terrain indices so that neighbours differ and a shifted
        // array is noticed. Vertex 3 gives 21 % 5 = 1.
        ASSERT_EQ(pMap->GetTerrains()[k], (k * 7) % 5) << k;
        // Runs through 200 to 255, the top of the byte range, so a value read as signed would
        // show.
        ASSERT_EQ(pMap->GetLighting()[k], 200 + k % 56) << k;
        ASSERT_EQ(pMap->GetFlags()[k], k % 11 == 3 ? 0x10u : 0u) << k;
        // The first two columns of every row are wet, 2 x W vertices in all. The second basin's
        // vertex count and its last bound, iCells, are expected to agree with this layer.
        ASSERT_EQ(pMap->GetWaterLayer()[k], (k % W) < 2 ? 1 : 0) << k;
        ASSERT_EQ(pMap->GetOrientation()[k], k % 4) << k;
        ASSERT_FLOAT_EQ(pMap->GetHeights()[k], HillsHeight(k % W, k / W)) << k;
    }
    EXPECT_EQ(pMap->GetHeights2(), nullptr);
    EXPECT_EQ(pMap->GetWaterBasins().size(), 2u);
    EXPECT_EQ(pMap->GetWaterBasins()[1]->GetWaterLevel(), -20.0f);
    EXPECT_EQ(pMap->GetWaterBasins()[1]->GetVertexCount(), 2 * W);
    EXPECT_EQ(pMap->GetWaterBasins()[1]->GetBounds()[3], iCells);
    EXPECT_EQ(pMap->GetFileObjects().size(), 2u);
    EXPECT_EQ(pMap->GetFactionVector().size(), 2u);
    EXPECT_FLOAT_EQ(pMap->GetBrightness(), 1.25f);
    EXPECT_FLOAT_EQ(pMap->GetBrightnessUnit(), 1.25f);
    EXPECT_STREQ(pMap->GetSkySetName().GetText(), "Clear");

    Save(*pMap, "a.map");
    // The writer's side file holds the seven saved chunks in save order.
    EXPECT_EQ(Disk("a.bin"), ReadBytes(FixturePath(strTitle + ".bin")));
    // Loads what was just saved. The text of a.map is compared with b.map and not with the
    // writer's own map, whose formatting the saver need not share; the side file is held to the
    // writer's bytes.
    CMap* pAgain = Load("a.map");
    ASSERT_NE(pAgain, nullptr);
    Save(*pAgain, "b.map");
    // Equal basins after the round trip, the empty first one included.
    ASSERT_EQ(pAgain->GetWaterBasins().size(), pMap->GetWaterBasins().size());
    // The empty basin has its upper bounds below its lower ones, 0 to -1 on both axes, so a loop
    // over its cells runs zero times. A round trip that turned this into 0, 0, 0, 0 would claim
    // one vertex.
    EXPECT_EQ(std::vector<int32_t>(pAgain->GetWaterBasins()[0]->GetBounds(),
                                   pAgain->GetWaterBasins()[0]->GetBounds() + 4),
              (std::vector<int32_t>{0, 0, -1, -1}));
    for (size_t b = 0; b < pMap->GetWaterBasins().size(); b++)
    {
        CWaterBasin* pBefore = pMap->GetWaterBasins()[b];
        CWaterBasin* pAfter = pAgain->GetWaterBasins()[b];
        EXPECT_EQ(pAfter->GetWaterLevel(), pBefore->GetWaterLevel()) << b;
        EXPECT_EQ(pAfter->GetVertexCount(), pBefore->GetVertexCount()) << b;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(pAfter->GetBounds()[i], pBefore->GetBounds()[i]) << b;
        CQString strBefore, strAfter;
        // Compares the two results as well as the texts, so a basin without a shader name must
        // still be without one after the round trip.
        EXPECT_EQ(pBefore->GetStr(strBefore, CQSID("shader_name", true)),
                  pAfter->GetStr(strAfter, CQSID("shader_name", true)));
        EXPECT_STREQ(strAfter.GetText(), strBefore.GetText()) << b;
    }
    EXPECT_EQ(Disk("b.bin"), Disk("a.bin"));
    EXPECT_EQ(Disk("b.map"), Disk("a.map"));
    EXPECT_NE(Disk("a.map").find("grid_step = int: 200"), std::string::npos);
    FreeMap(pAgain);
    FreeMap(pMap);
}

// The sizes run from the smallest grid to one with several patches. The parameter becomes part of
// the test name, such as Grid16, where only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Sizes, MapFileRoundTrip, ::testing::Values(2, 16, 64),
                         [](const ::testing::TestParamInfo<int>& k) {
                             return "Grid" + std::to_string(k.param);
                         });

TEST_F(MapFileTest, GridStep100DoublesFactionsDecalsAndObjectsOnly)
{
    CopyMap("step100");
    CMap* pMap = Load("step100.map");
    ASSERT_NE(pMap, nullptr);
    // The map goes on reporting the step of its file although its positions have already been
    // converted by 200 / 100 = 2. The saver has to write 200 and not this value: otherwise the
    // next load would double the start position's 200 to 400.
    EXPECT_EQ(pMap->GetGridStep(), 100);
    const Vec3 kStart = pMap->GetFactionVector()[0]->GetStartPos();
    EXPECT_EQ(Bits(kStart.x), 200.0f);
    EXPECT_EQ(Bits(kStart.y), 100.0f);
    // Heights are not grid distances, so z stays out of the conversion here and for the object and
    // the decal below.
    EXPECT_EQ(Bits(kStart.z), 7.0f);
    ASSERT_EQ(pMap->GetFileObjects().size(), 1u);
    const Vec3& kObject = pMap->GetFileObjects()[0]->GetPosition();
    EXPECT_EQ(Bits(kObject.x), 120.0f);
    EXPECT_EQ(Bits(kObject.y), 80.0f);
    EXPECT_EQ(Bits(kObject.z), 3.0f);
    ASSERT_EQ(pMap->GetDecals().size(), 1u);
    EXPECT_EQ(pMap->GetDecals()[0]->m_afPos[0], 60.0f);
    EXPECT_EQ(pMap->GetDecals()[0]->m_afPos[1], 40.0f);
    EXPECT_EQ(pMap->GetDecals()[0]->m_afPos[2], 1.0f);
    EXPECT_EQ(pMap->GetDecals()[0]->m_iOrder, 4);
    // This is a numbering counter and not the length of the list: one decal with order 4 gives 4 +
    // 1 = 5, so a decal registered later does not reuse a number from the file.
    EXPECT_EQ(pMap->GetDecalCount(), 5);
    // Detail lists are taken as they stand.
    ASSERT_EQ(pMap->GetDetailSets().size(), 1u);
    const TDetailSet& kSet = pMap->GetDetailSets()[0];
    ASSERT_EQ(kSet.CountEntries(), 1u);
    const TDetailEntry& kEntry = kSet.Bucket(0, 0)[0].m_vecEntries[0];
    EXPECT_EQ(Bits(kEntry.m_xX), 100.0f);
    EXPECT_EQ(Bits(kEntry.m_xY), 200.0f);

    // Saved at grid step 200: the next load converts nothing.
    Save(*pMap, "c.map");
    // Loads the converted map a second time. Each value below equals that of the first load, which
    // would fail if either the positions or the written step were wrong.
    CMap* pAgain = Load("c.map");
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(pAgain->GetGridStep(), 200);
    EXPECT_EQ(Bits(pAgain->GetFactionVector()[0]->GetStartPos().x), 200.0f);
    EXPECT_EQ(Bits(pAgain->GetFileObjects()[0]->GetPosition().y), 80.0f);
    EXPECT_EQ(pAgain->GetDecals()[0]->m_afPos[0], 60.0f);
    EXPECT_EQ(Bits(pAgain->GetDetailSets()[0].Bucket(0, 0)[0].m_vecEntries[0].m_xY), 200.0f);
    FreeMap(pAgain);
    FreeMap(pMap);
}

// An object the game ends while the map stands leaves the map's file
// objects, so the map's own end never reads it again.
TEST_F(MapFileTest, AnObjectEndedWhileTheMapStandsLeavesItsFileObjects)
{
    CopyMap("step100");
    CMap* pMap = Load("step100.map");
    ASSERT_NE(pMap, nullptr);
    ASSERT_EQ(pMap->GetFileObjects().size(), 1u);
    // The object must belong to this map before it is ended; otherwise an empty list afterwards
    // would say nothing about the link between the two.
    ASSERT_EQ(pMap->GetFileObjects()[0]->GetMap(), pMap);
    DestroyMapObject(pMap->GetFileObjects()[0]);
    EXPECT_TRUE(pMap->GetFileObjects().empty());
    FreeMap(pMap);
}

// ---------------------------------------------------------------- chunks

TEST_F(MapFileTest, ChunksWinOverTreeValuesCaseMattersTheFirstIsUsedAndSizeZeroEnds)
{
    // The map has 2 x 2 cells and so 9 vertices; a heights chunk for it is 9 x 4 = 36 bytes. Each
    // candidate source gets its own values, so a wrong choice shows which one was read.
    CopyMap("tree2");
    const auto Heights = [](float f) { return std::string(reinterpret_cast<const char*>(&f), 4); };
    std::string strFirst, strSecond, strUpper;
    for (int k = 0; k < 9; k++)
    {
        strFirst += Heights(500.0f + k);
        strSecond += Heights(-1.0f);
        strUpper += Heights(77.0f);
    }
    // "Heights" does not match; the first "heights" wins over the second and
    // over the tree; records after the size-0 header are never read (this
    // one would refuse the file by its size).
    WriteBytes(m_Disk.Path("tree2.bin"), Record("Heights", strUpper) + Record("heights", strFirst) +
                                             Record("heights", strSecond) + s_strEnd + Record("water", "xyz") +
                                             s_strEnd);
    CMap* pMap = Load("tree2.map");
    ASSERT_NE(pMap, nullptr);
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(pMap->GetHeights()[k], 500.0f + k) << k;
    // The tree's other arrays stand: heights2 holds 0..8, terrains (k*7)%5.
    ASSERT_NE(pMap->GetHeights2(), nullptr);
    EXPECT_EQ(pMap->GetHeights2()[8], 8.0f);
    EXPECT_EQ(pMap->GetTerrains()[3], 1);
    // heights2 is saved as a chunk when the map has it.
    Save(*pMap, "d.map");
    ChunkList kSaved;
    // Takes the path of the map and not of the side file; the reader derives d.bin from it.
    ASSERT_EQ(ReadChunkFile(kSaved, "maps/d.map"), EChunkFile::READ);
    std::vector<std::string> vecNames;
    for (size_t i = 0; i < kSaved.GetCount(); i++)
        vecNames.push_back(kSaved.Get(i).m_acName);
    // The order is part of the format, since other tests compare side files byte by byte. heights2
    // stands directly after heights.
    EXPECT_EQ(vecNames, (std::vector<std::string>{"terrains", "heights", "heights2", "water", "flags", "lighting",
                                                  "orientation"}));
    FreeMap(pMap);
}

TEST_F(MapFileTest, ExplorationIsReadButNeverWrittenAndNoHeights2WritesNoChunk)
{
    CopyMap("grid2");
    std::string strSide = ReadBytes(FixturePath("grid2.bin"));
    // Cuts off the closing 24-byte header. A record appended after it would never be reached, as
    // reading stops at the first size of 0.
    strSide.resize(strSide.size() - 24);
    // One byte for each of the 3 x 3 vertices; a different length would be refused. The new end
    // header closes the file again.
    strSide += Record("exploration", std::string(9, '\x05')) + s_strEnd;
    WriteBytes(m_Disk.Path("grid2.bin"), strSide);
    CMap* pMap = Load("grid2.map");
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->GetExploration()[4], 5);
    Save(*pMap, "e.map");
    const std::string strSaved = Disk("e.bin");
    EXPECT_EQ(strSaved.find("exploration"), std::string::npos);
    EXPECT_EQ(strSaved.find("heights2"), std::string::npos);
    CMap* pAgain = Load("e.map");
    ASSERT_NE(pAgain, nullptr);
    // Zero after the second load, because exploration is the state of a running game and the save
    // left it out. The file contents are searched above, so this checks the loading side too.
    EXPECT_EQ(pAgain->GetExploration()[4], 0);
    FreeMap(pAgain);
    FreeMap(pMap);
}

TEST(MapChunks, SideFilePathsAndTheExampleFile)
{
    // Only the last path component is lower-cased, after either kind of slash, and only its last
    // extension is replaced: "Night.Raid.map" keeps ".raid". A leading dot does not start an
    // extension, so ".Hidden" gains ".bin" instead of losing its name.
    const std::pair<const char*, const char*> aCases[] = {
        {"Maps/Night.Raid.map", "Maps/night.raid.bin"},
        {"Night", "night.bin"},
        {"data/maps/Bay Of Rocks.map", "data/maps/bay of rocks.bin"},
        {"a\\B\\Deep.MAP", "a\\B\\deep.bin"},
        {"x/.Hidden", "x/.hidden.bin"},
        {"", ".bin"},
    };
    for (const auto& kCase : aCases)
        EXPECT_STREQ(SideFilePath(kCase.first).GetText(), kCase.second) << kCase.first;

    // A side file with one chunk "water" of a 2 x 2 map is 66 bytes.
    ChunkList kList;
    // The temporary string ends with this statement while the list is written out later, so Add
    // has to copy the bytes. 18 is 9 vertices at 2 bytes each.
    kList.Add("water", std::string(18, '\x01').data(), 18);
    std::vector<uint8_t> vecBytes;
    kList.WriteBytes(vecBytes);
    const std::string strExpected = Record("water", std::string(18, '\x01')) + s_strEnd;
    ASSERT_EQ(vecBytes.size(), 66u);
    EXPECT_EQ(std::string(vecBytes.begin(), vecBytes.end()), strExpected);
}

TEST(MapChunks, NameByte19IsAlwaysTheTerminatorAndShortTailsEndTheFile)
{
    // Fills the whole name field without a terminator. The parser must put a zero into byte 19, or
    // later string calls would run on into the size field.
    const std::string strName(20, 'n');
    // The length of 4 is given because the size bytes contain zeros; without it the string would
    // stop after the first byte.
    std::string strFile = strName + std::string("\x02\0\0\0", 4) + "ab";
    strFile += "tail";  // fewer than 24 bytes: the end
    ChunkList kList;
    ASSERT_TRUE(kList.ParseBytes(reinterpret_cast<const uint8_t*>(strFile.data()), strFile.size()));
    ASSERT_EQ(kList.GetCount(), 1u);
    EXPECT_EQ(std::strlen(kList.Get(0).m_acName), 19u);
    EXPECT_NE(kList.Find(std::string(19, 'n').c_str()), nullptr);
    // A null buffer asks GetChunk to allocate one, which then belongs to the caller and goes back
    // through QFree.
    void* pBuffer = nullptr;
    uint32_t uSize = 0;
    ASSERT_TRUE(kList.GetChunk(std::string(19, 'n').c_str(), &pBuffer, &uSize));
    EXPECT_EQ(uSize, 2u);
    EXPECT_EQ(std::memcmp(pBuffer, "ab", 2), 0);
    QFree(pBuffer);
    // A given buffer too small for the chunk is refused.
    char acSmall[1] = {'q'};
    // A buffer that is not null is used as it stands, with its capacity in the last argument. The
    // chunk has 2 bytes and the buffer 1, so the call fails and must not write even the first
    // byte.
    void* pSmall = acSmall;
    EXPECT_FALSE(kList.GetChunk(std::string(19, 'n').c_str(), &pSmall, &uSize, sizeof(acSmall)));
    EXPECT_EQ(acSmall[0], 'q');
}

// ---------------------------------------------------------------- lists

TEST_F(MapFileTest, OneDefaultBasinNumbersAcrossClassesAndANullAtPositionOne)
{
    CopyMap("grid2");
    // Without "water_basins" the map gets one default basin.
    std::string strText = ReadBytes(FixturePath("grid2.map"));
    const size_t uBasins = strText.find("  [water_basins]");
    const size_t uEnd = strText.find("  [/]", uBasins);
    // The 7 covers the five characters of the closing tag with its indent and the CR LF after it,
    // so the erased block leaves no blank line.
    strText.erase(uBasins, uEnd + 7 - uBasins);
    WriteBytes(m_Disk.Path("grid2.map"), strText);
    CMap* pMap = Load("grid2.map");
    ASSERT_NE(pMap, nullptr);
    ASSERT_EQ(pMap->GetWaterBasins().size(), 1u);
    EXPECT_EQ(pMap->GetWaterBasins()[0]->GetWaterLevel(), 0.0f);

    // Two objects of class A and one of B: "#0", "#1" under A, "#2" under B
    // (the file's own objects taken out of the patch first).
    pMap->GetPatch(0)->GetObjects().clear();
    CMapObject* apObjects[3] = {new TestTank, new TestTank, new TestActor};
    for (CMapObject* pObject : apObjects)
    {
        // The test holds its own reference until the end, so the objects stay valid after they
        // leave the patch and can be ended in a known order.
        pObject->AddRef();
        pObject->SetPositionField(Vec3{MapX(10.0f), MapX(10.0f), MapX(0.0f)});
        pMap->GetPatch(0)->AddObject(pObject, false);
    }
    // A faction list with a null at position 1.
    BaseMap::TFactionVector& rvecFactions = pMap->GetFactionVector();
    CBaseFaction* pSecond = rvecFactions[1];
    // Turns the list {first, second} into {first, null, second} together with the next line, so
    // the second faction now stands at position 2.
    rvecFactions[1] = nullptr;
    rvecFactions.push_back(pSecond);
    Save(*pMap, "f.map");
    const std::string strSaved = Disk("f.map");
    const size_t uObjects = strSaved.find("[objects]");
    ASSERT_NE(uObjects, std::string::npos);
    const size_t uTank = strSaved.find("[TestTank]", uObjects);
    const size_t uActor = strSaved.find("[Actor]", uObjects);
    ASSERT_NE(uTank, std::string::npos);
    ASSERT_NE(uActor, std::string::npos);
    EXPECT_NE(strSaved.find("#0 = ", uTank), std::string::npos);
    // The text of "#1" must come before the actor section begins, which places it under TestTank.
    // Together with "#2" under the actors, this shows that numbering runs on from class to class
    // and does not start again at 0.
    EXPECT_LT(strSaved.find("#1 = ", uTank), uActor);
    EXPECT_NE(strSaved.find("#2 = ", uActor), std::string::npos);
    const size_t uFactions = strSaved.find("[factions]");
    // Narrows the search to the faction list. The object list has a "#1" of its own, which would
    // break the check for the missing one.
    const std::string strFactions = strSaved.substr(uFactions, strSaved.find("[/]", uFactions) - uFactions);
    EXPECT_NE(strFactions.find("#0 = "), std::string::npos);
    // The null is skipped but its number is not given to the next entry. The gap is how the
    // position of the second faction survives the save.
    EXPECT_EQ(strFactions.find("#1 = "), std::string::npos);
    EXPECT_NE(strFactions.find("#2 = "), std::string::npos);
    EXPECT_NE(strSaved.find("[water_basins]"), std::string::npos);

    // All three leave the patch before any of them is ended, so the patch holds no pointer to a
    // released object when the map is freed.
    for (CMapObject* pObject : apObjects)
        pMap->GetPatch(0)->RemoveObject(pObject);
    for (CMapObject* pObject : apObjects)
    {
        pObject->Done();
        pObject->Release();
    }
    FreeMap(pMap);
}

TEST_F(MapFileTest, MapsWithoutPatchesGetThePatchesOfTheirGrid)
{
    CopyMap("grid64");
    CMap* pMap = Load("grid64.map");
    ASSERT_NE(pMap, nullptr);
    // The grid has 64 cells a side and 16 patches, so 4 a side with 16 cells each; patch indices
    // run row by row from 0 to 15.
    ASSERT_EQ(pMap->GetPatchCount(), 16);
    for (int i = 0; i < 16; i++)
    {
        ASSERT_NE(pMap->GetPatch(i), nullptr);
        EXPECT_EQ(pMap->GetPatch(i)->GetMap(), pMap);
        EXPECT_EQ(pMap->GetPatch(i)->GetIndex(), i);
    }
    // The objects stand in the patches of their positions (3200, 3200 and
    // 6400, 4266.67: patches 4 + 4 x 1 = 5 and 8 / 5 -> 2 + 4 x 1 = 6).
    EXPECT_EQ(pMap->GetPatch(5)->GetObjects().size(), 1u);
    EXPECT_EQ(pMap->GetPatch(6)->GetObjects().size(), 1u);
    // Saved patches come back as the map's patches.
    Save(*pMap, "g.map");
    CMap* pAgain = Load("g.map");
    ASSERT_NE(pAgain, nullptr);
    ASSERT_EQ(pAgain->GetPatchCount(), 16);
    EXPECT_EQ(pAgain->GetPatch(15)->GetMap(), pAgain);
    FreeMap(pAgain);
    FreeMap(pMap);
}

// ---------------------------------------------------------------- refused files

struct TRefusal
{
    const char* m_pszName;
    // Edits the copied text and side file.
    void (*m_pfnEdit)(std::string& strText, std::string& strSide);
};

// Replaces the first occurrence only. A missing phrase fails the test, so a changed fixture cannot
// turn an edit into a silent no-op that leaves a perfectly good file to be loaded.
void ReplaceIn(std::string& strText, const std::string& strFrom, const std::string& strTo)
{
    const size_t uAt = strText.find(strFrom);
    ASSERT_NE(uAt, std::string::npos) << strFrom;
    strText.replace(uAt, strFrom.size(), strTo);
}

// One way of spoiling grid2 per entry. Cutting 30 bytes removes the 24-byte end and 6 bytes of the
// last chunk, so its size points past the end. The wrong water chunk has 16 bytes instead of 18
// and goes in front, because the first chunk of a name is the one used. The bad "mem" value
// refuses the file even though a correct water chunk exists. A patch of 3 cannot divide a grid of
// 2.
const TRefusal s_aRefusals[] = {
    {"ChunkSizeBeyondTheEnd", [](std::string&, std::string& s) { s.resize(s.size() - 30); }},
    {"ChunkOfTheWrongSize",
     [](std::string&, std::string& s) { s = Record("water", std::string(16, '\0')) + s; }},
    {"MemValueOfTheWrongSize",
     [](std::string& t, std::string&) { ReplaceIn(t, "  grid_step", "  water = mem: 1,2,3\r\n  grid_step"); }},
    {"GridStepZero", [](std::string& t, std::string&) { ReplaceIn(t, "grid_step = int: 200", "grid_step = int: 0"); }},
    {"GridStepNegative",
     [](std::string& t, std::string&) { ReplaceIn(t, "grid_step = int: 200", "grid_step = int: -100"); }},
    {"GridNotAMultipleOfThePatch",
     [](std::string& t, std::string&) { ReplaceIn(t, "patch_size = int: 2", "patch_size = int: 3"); }},
    {"MissingHeights",
     [](std::string&, std::string& s) {
         // Rebuilds the side file from its parsed chunks without "heights"; WriteBytes adds the
         // end header again. The result is well formed, so the refusal comes from the missing
         // array and not from a broken record.
         ChunkList kList;
         kList.ParseBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
         ChunkList kKept;
         for (size_t i = 0; i < kList.GetCount(); i++)
             if (std::string(kList.Get(i).m_acName) != "heights")
                 kKept.Add(kList.Get(i).m_acName, kList.Get(i).m_vecData.data(), kList.Get(i).m_uSize);
         std::vector<uint8_t> v;
         kKept.WriteBytes(v);
         s.assign(v.begin(), v.end());
     }},
    {"MissingTerrains", [](std::string&, std::string& s) { s = s.substr(20 + 4 + 9); }},
};

class MapFileRefusal : public MapFileTest, public ::testing::WithParamInterface<TRefusal>
{
};

// Sets up known state first: a volume image, a current map and the number of terrain sets. None of
// it may change, so a loader has to finish its checks before it appends sets, shows messages or
// replaces the image.
TEST_P(MapFileRefusal, RefusedFilesLeaveTheApplicationAsItWas)
{
    CopyMap("grid2");
    std::string strText = ReadBytes(FixturePath("grid2.map"));
    std::string strSide = ReadBytes(FixturePath("grid2.bin"));
    GetParam().m_pfnEdit(strText, strSide);
    WriteBytes(m_Disk.Path("grid2.map"), strText);
    WriteBytes(m_Disk.Path("grid2.bin"), strSide);
    m_Host.m_strVolume = "old";
    CMap* pCurrent = MakeGridMap(2, 2, 2);
    m_Host.SetCurrentMap(pCurrent);
    const size_t nSets = m_Host.m_vecSets.size();

    CMap* pMap = Load("grid2.map");
    EXPECT_EQ(pMap, nullptr);
    // The refused map was made current by its construction and took itself
    // out again.
    EXPECT_TRUE(m_Host.GetCurrentMap() == pCurrent || m_Host.GetCurrentMap() == nullptr);
    EXPECT_EQ(m_Host.m_vecSets.size(), nSets);
    // The front entry is evaluated only when the check fails, and the log then has at least one;
    // on success front() is not called on the empty vector.
    EXPECT_TRUE(m_Host.m_Log.empty()) << m_Host.m_Log.front();
    EXPECT_EQ(m_Host.m_strVolume, "old");
    FreeMap(pMap);
    FreeMap(pCurrent);
}

INSTANTIATE_TEST_SUITE_P(Mends, MapFileRefusal, ::testing::ValuesIn(s_aRefusals),
                         [](const ::testing::TestParamInfo<TRefusal>& k) { return std::string(k.param.m_pszName); });

TEST_F(MapFileTest, AnEmptyTerrainSetListRefusesTheMap)
{
    CopyMap("grid2");
    // Without any set there is nothing to fall back to, so the map is refused. The log stays
    // empty, which also rules out the message box of the ordinary fallback.
    m_Host.m_vecSets.clear();
    CMap* pMap = Load("grid2.map");
    EXPECT_EQ(pMap, nullptr);
    EXPECT_TRUE(m_Host.m_Log.empty());
    FreeMap(pMap);
}

TEST_F(MapFileTest, EveryPrefixOfTheSideFileIsRefusedOrLoads)
{
    CopyMap("grid2");
    const std::string strSide = ReadBytes(FixturePath("grid2.bin"));
    int nLoaded = 0;
    // Includes both ends: the empty file and the complete one.
    for (size_t n = 0; n <= strSide.size(); n++)
    {
        // A cut inside a chunk's data is refused, while one that leaves fewer than 24 bytes after
        // a whole record simply ends the list. Both outcomes are allowed past the first two
        // chunks, provided loading returns normally.
        WriteBytes(m_Disk.Path("grid2.bin"), strSide.substr(0, n));
        CMap* pMap = Load("grid2.map");
        // Loading needs at least terrains and heights (33 + 60 bytes).
        if (n < 24 + 9 + 24 + 36)
        {
            // Below 24 + 9 + 24 + 36 = 93 bytes the heights chunk is incomplete or absent, so no
            // such prefix may give a map.
            EXPECT_EQ(pMap, nullptr) << n;
        }
        nLoaded += pMap != nullptr;
        FreeMap(pMap);
    }
    // At least the full file must load; otherwise a loader that refused everything would pass the
    // loop above.
    EXPECT_GT(nLoaded, 0);
}

// ---------------------------------------------------------------- terrain sets

TEST_F(MapFileTest, AKindOneSetIsBoundThroughACopyOfKindTwoThatTheSaveWrites)
{
    CopyMap("grid2");
    std::string strText = ReadBytes(FixturePath("grid2.map"));
    // The lower-case spelling differs from the host's "Snow" on purpose: it checks the lookup
    // without case and shows that the copy is named as the map names it.
    ReplaceIn(strText, "terrain_set = str: Default", "terrain_set = str: snow");
    WriteBytes(m_Disk.Path("grid2.map"), strText);
    CMap* pMap = Load("grid2.map");
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"copy:snow", "apply:2:snow"}));
    // The map takes over kind 2 with the copy. Later changes then belong to the map's own set and
    // leave the shared kind 1 entry alone.
    EXPECT_EQ(pMap->GetTerrainSetKind(), 2);
    Save(*pMap, "h.map");
    const std::string strSaved = Disk("h.map");
    EXPECT_NE(strSaved.find("terrain_set_type = int: 2"), std::string::npos);
    EXPECT_NE(strSaved.find("[terrainset]"), std::string::npos);
    EXPECT_NE(strSaved.find("tint = str: snow"), std::string::npos);

    // The saved map loads its own set from "terrainset".
    m_Host.m_Log.clear();
    CMap* pAgain = Load("h.map");
    ASSERT_NE(pAgain, nullptr);
    // The host still holds the kind 2 "snow" of the first load, yet the map builds its set from
    // its own child instead of reusing that one.
    EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"from:snow:snow", "apply:2:snow"}));
    FreeMap(pAgain);
    FreeMap(pMap);
}

TEST_F(MapFileTest, AnUnknownSetOrAKindTwoWithoutItsChildFallsBackToTheFirstWithAMessage)
{
    CopyMap("grid2");
    const std::string strText = ReadBytes(FixturePath("grid2.map"));
    // The first edit names a set the host does not have. The second keeps a known name but claims
    // kind 2 without a "terrainset" child; the kind 1 "Default" does not quietly stand in for it,
    // so the message appears here too.
    const std::pair<const char*, const char*> aEdits[] = {
        {"terrain_set = str: Default", "terrain_set = str: Lava"},
        {"terrain_set_type = int: 1", "terrain_set_type = int: 2"},
    };
    for (const auto& kEdit : aEdits)
    {
        std::string strEdited = strText;
        ReplaceIn(strEdited, kEdit.first, kEdit.second);
        WriteBytes(m_Disk.Path("grid2.map"), strEdited);
        m_Host.m_Log.clear();
        CMap* pMap = Load("grid2.map");
        ASSERT_NE(pMap, nullptr) << kEdit.second;
        const std::string strName = std::string(kEdit.second).find("Lava") != std::string::npos ? "Lava" : "Default";
        // The exact log demands one message with the name the map asked for, followed by applying
        // the first set of the list with kind 1, in that order.
        EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"box:dev_err_cap:Cannot load terrain set " + strName,
                                                          "apply:1:Default"}))
            << kEdit.second;
        EXPECT_STREQ(pMap->GetTerrainSetName().GetText(), "Default");
        FreeMap(pMap);
    }
}

// ---------------------------------------------------------------- environment

TEST_F(MapFileTest, UnitLightFallsBackToTheWorldLight)
{
    CMap* pMap = MakeGridMap(2, 2, 2);
    CQVarObjectPtr spTree(new CQVarList);
    spTree->SetVar(CQSID("sun_direction", true), FLOAT3(0.0f, 0.6f, -0.8f));
    spTree->SetVar(CQSID("brightness", true), FLOAT(2.0f));
    spTree->SetVar(CQSID("color_sun", true), color(0.5f, 0.25f, 1.0f));
    // The tree has no unit values yet, so each one is taken from the world value of the same name.
    ASSERT_TRUE(pMap->ReadEnvironment(*spTree, false));
    EXPECT_EQ(pMap->GetSunDirectionUnit().y, 0.6f);
    EXPECT_EQ(pMap->GetSunDirectionUnit().z, -0.8f);
    EXPECT_EQ(pMap->GetBrightnessUnit(), 2.0f);
    EXPECT_EQ(pMap->GetColorSunUnit().m_afValues[1], 0.25f);
    // Present unit values win.
    spTree->SetVar(CQSID("brightness_unit", true), FLOAT(0.5f));
    pMap->ReadEnvironment(*spTree, false);
    EXPECT_EQ(pMap->GetBrightnessUnit(), 0.5f);
    // The unit value replaces only its own copy: the units get 0.5 while the world brightness
    // stays at 2.0.
    EXPECT_EQ(pMap->GetBrightness(), 2.0f);
    FreeMap(pMap);
}

// ---------------------------------------------------------------- basins, decals

TEST(MapWaterBasin, TheLevelReadsAsWaterLevelAndCannotBeSetThere)
{
    CWaterBasin kBasin;
    kBasin.SetWaterLevel(12.5f);
    FLOAT kLevel;
    ASSERT_TRUE(kBasin.GetVar(CQSID("water_level", true), kLevel));
    EXPECT_EQ(kLevel.m_fValue, 12.5f);
    EXPECT_FALSE(kBasin.SetVar(CQSID("water_level", true), FLOAT(3.0f)));
    EXPECT_EQ(kBasin.GetWaterLevel(), 12.5f);
    EXPECT_TRUE(kBasin.SetVar(CQSID("tint_depth", true), FLOAT(3.0f)));
}

TEST(MapDecals, RegistrationNumbersTheDecalsAndOnlySaveableOnesAreCollected)
{
    HostScope kScope;
    CMap* pMap = MakeGridMap(2, 2, 2);
    CDecal* apDecals[3] = {new CDecal, new CDecal, new CDecal};
    // The decal in the middle still takes number 1 at registration. It is only left out when the
    // saveable ones are collected, so the orders of the saved decals may have gaps.
    apDecals[1]->m_bSaveable = false;
    for (CDecal* pDecal : apDecals)
        pMap->RegisterDecal(pDecal);
    EXPECT_EQ(apDecals[2]->m_iOrder, 2);
    EXPECT_EQ(pMap->GetDecalCount(), 3);
    EXPECT_EQ(pMap->CollectSaveableDecals(), (BaseMap::TDecalVector{apDecals[0], apDecals[2]}));
    pMap->RemoveDecal(apDecals[0]);
    EXPECT_EQ(pMap->GetDecals().size(), 2u);
    FreeMap(pMap);
}

// ------------------------------------------------------------ named things

namespace
{
// Gives an empty string when the object has no name text, because building a std::string from a
// null pointer is undefined.
std::string NameOf(CQVarObject& kThing)
{
    CQString strName;
    kThing.GetStr(strName, CQSID("name", true));
    return strName.GetText() ? strName.GetText() : "";
}
} // namespace

TEST_F(MapFileTest, ListsTableAndConditionsLoadUnconvertedAndSaveToTheSameText)
{
    CopyMap("named2");
    CMap* pMap = Load("named2.map");
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->GetGridStep(), 100);
    CMapNamedThings& kThings = pMap->GetNamedThings();

    ASSERT_EQ(kThings.m_vecAreas.size(), 2u);
    EXPECT_EQ(NameOf(*kThings.m_vecAreas[0]), "gate");
    // Handles are not positions: grid step 100 leaves them; the zero at
    // position 1 keeps its place.
    EXPECT_EQ(kThings.m_vecAreas[0]->m_vecIds, (std::vector<int32_t>{11, 12, 13, 14}));
    EXPECT_EQ(kThings.m_vecAreas[1]->m_vecIds, (std::vector<int32_t>{21, 23}));
    // The first area is called "gate", and asking for "Gate" finds the second one, so area names
    // are matched with case.
    EXPECT_EQ(pMap->FindMissionArea("Gate"), kThings.m_vecAreas[1]);
    EXPECT_FALSE(kThings.m_vecAreas[0]->IsExplorable());
    EXPECT_TRUE(kThings.m_vecAreas[1]->IsAutoReveal());
    ASSERT_EQ(kThings.m_vecPaths.size(), 1u);
    EXPECT_EQ(pMap->FindBehaviorPath("patrol")->m_vecIds, (std::vector<int32_t>{31, 32}));
    ASSERT_EQ(kThings.m_vecGroups.size(), 2u);
    // A group keeps its order and its repeated handles: 41 stands in it twice and must not be
    // merged.
    EXPECT_EQ(pMap->FindNamedGroup("PlayerUnits")->m_vecIds, (std::vector<int32_t>{41, 42, 41}));
    EXPECT_TRUE(pMap->FindNamedGroup("empty")->m_vecIds.empty());
    // The reverse lookup from an object's handle to the names of the groups that list it.
    EXPECT_EQ(pMap->GetGroupsOfObject(42), (std::vector<std::string>{"PlayerUnits"}));
    // Names and handles are resolved both ways through one table: "north gate" leads to 11 here,
    // and 42 leads back to "hero" below. The saved text uses the handle as the key, "#11 = str:
    // north gate".
    EXPECT_EQ(pMap->ResolveObjectRef("north gate", 0), 11);
    EXPECT_EQ(pMap->GetObjectName(42), "hero");

    // "won" has a kind; "AllAlive" takes its name as the kind.
    ASSERT_EQ(kThings.m_vecConditions.size(), 2u);
    EXPECT_STREQ(kThings.m_vecConditions[0]->GetKind().GetText().GetText(), "Flag");
    EXPECT_STREQ(kThings.m_vecConditions[1]->GetKind().GetText().GetText(), "AllAlive");
    EXPECT_EQ(kThings.m_vecConditions[0]->GetActor(), 0u);

    Save(*pMap, "a.map");
    CMap* pAgain = Load("a.map");
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(pAgain->GetNamedThings().m_vecAreas[1]->m_vecIds, (std::vector<int32_t>{21, 23}));
    Save(*pAgain, "b.map");
    const std::string strSaved = Disk("a.map");
    // Saving the reloaded map must reproduce the text exactly, so the lists, the name table and
    // the conditions lose nothing and keep their order.
    EXPECT_EQ(Disk("b.map"), strSaved);
    for (const char* pszLine : {"#11 = str: north gate", "[named_groups]", "[mission_areas]", "[behavior_paths]",
                                "[conditions]", "type = sid: Flag"})
        EXPECT_NE(strSaved.find(pszLine), std::string::npos) << pszLine;
    FreeMap(pAgain);
    FreeMap(pMap);
}

