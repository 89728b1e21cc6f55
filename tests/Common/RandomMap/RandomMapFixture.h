#pragma once
// The random map tests' world: a folder mounted as DATA/ holding a database
// (the "probe" definition and the tests' own random-map tables), tile sets
// written by tools/map_writer.py and water masks; a map host with a start
// seed and one terrain set; a console that keeps its lines; and the tag log
// of the map's draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "library/foundation/CQConsole.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/foundation/TestFilesScope.h"

class CData;
struct lua_State;

class RandomMapHost : public FakeMapHost
{
public:
    int GetTerrainSetCount() override { return 1; }
    bool GetTerrainSetAt(int i, CQString& strName, int& iKind) override;
    bool FindTerrainSet(const char* pszName, int iKind) override;
    bool AppendTerrainSetCopy(const char* pszName) override { return FindTerrainSet(pszName, 1); }
    bool ApplyTerrainSet(int, const char*) override { return true; }
    CQString GetCurrentMapPath() override { return CQString(m_strMapPath.c_str()); }

    std::string m_strMapPath;
};

class RecordingConsole : public CQConsole
{
public:
    void Print(const char* pszText) override { m_Lines.push_back(pszText); }
    std::vector<std::string> m_Lines;
};

class RandomMapTest : public ::testing::Test
{
protected:
    RandomMapTest();
    ~RandomMapTest() override;

    // Writes db/etc/mp.dt (the probe definition beside it) and loads the
    // database from DATA/.
    void LoadDatabase(const std::string& strMpDt);
    // Runs map_writer.py: the lines see `w` (the writer) and `m`, a 64 x 64
    // MapSpec, and the map is written to DATA/<path>.
    void WriteTile(const std::string& strPath, const std::string& strLines);
    // A 2 x 1 24-bit bitmap at DATA/<path>: a mask file that, not being
    // square, adds no water.
    void WriteMask(const std::string& strPath);
    // A square 24-bit mask of the side at DATA/<path>; fn(column, row from
    // the top) gives bytes 0 (water) and 1 (zones) of each pixel.
    using TMaskFn = std::pair<uint8_t, uint8_t> (*)(int iColumn, int iRow, int iSide);
    void WriteSquareMask(const std::string& strPath, int iSide, TMaskFn fn);
    // A new map (counted) whose generator is seeded with the seed.
    CMap* NewMap(uint32_t uSeed);
    // Starts and stops keeping the tag log: "file(line)" per draw.
    void StartTagLog();
    std::vector<std::string> StopTagLog();
    // A Lua state whose global "rndmap" holds the module's functions (the
    // caller closes it); their names into pvecNames when given.
    static lua_State* NewRndmapState(std::vector<std::string>* pvecNames = nullptr);
    // Lines of the log that name the tag.
    static size_t CountTag(const std::vector<std::string>& vecLog, const char* pszTag);

    TestDiskFiles m_Disk;
    RandomMapHost m_Host;
    RecordingConsole m_Console;
    CData* m_pData = nullptr;
    CMap* m_pMap = nullptr;
};

// The reference generator: an MT19937 seeded as the map's, advanced by n draws.
class CQMTRandom;
void SkipDraws(CQMTRandom& kRandom, int n);
