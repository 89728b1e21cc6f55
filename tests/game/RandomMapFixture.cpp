/*
 * Surrounds the random map generator with what it needs in a test: a host that knows a single
 * terrain set, a temporary disk for database, tiles and masks, and a console hook that collects
 * the tags of logged random draws. The constructor installs the host and console globally and the
 * destructor takes them out again, after the map and the database are gone. Tags are collected
 * only between StartTagLog and StopTagLog.
 */
#include "tests/game/RandomMapFixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Src/Common/CData.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "tests/TestPython.h"

namespace
{
// Null while no log is being taken; the hook then ignores what it is given.
std::vector<std::string>* s_pTagLog = nullptr;
TLogConsolePrint s_pfnOldPrint = nullptr;

void KeepTagLine(const char* pszLine)
{
    if (!s_pTagLog)
        return;
    // "[t] RANDOM: file(line)"
    const char* pAt = std::strstr(pszLine, "RANDOM: ");
    if (!pAt)
        return;
    // 8 is the length of "RANDOM: ". Line ends are cut off because CountTag compares whole
    // strings.
    std::string strTag(pAt + 8);
    while (!strTag.empty() && (strTag.back() == '\n' || strTag.back() == '\r'))
        strTag.pop_back();
    s_pTagLog->push_back(strTag);
}
}  // namespace

bool RandomMapHost::GetTerrainSetAt(int i, CQString& strName, int& iKind)
{
    if (i != 0)
        return false;
    strName = "Desert";
    iKind = 1;
    return true;
}

bool RandomMapHost::FindTerrainSet(const char* pszName, int iKind)
{
    return iKind == 1 && pszName && strcasecmp(pszName, "Desert") == 0;
}

RandomMapTest::RandomMapTest() : m_Disk("rndmap", "DATA/")
{
    IMapHost::SetCurrent(&m_Host);
    RandomMap::SetConsole(&m_Console);
}

RandomMapTest::~RandomMapTest()
{
    FreeMap(m_pMap);
    if (m_pData)
    {
        // Cleared before the delete, so the global does not point to a freed database, which would
        // also fail the check in LoadDatabase.
        if (g_Data == m_pData)
            g_Data = nullptr;
        delete m_pData;
    }
    RandomMap::SetConsole(nullptr);
    IMapHost::SetCurrent(nullptr);
    // Covers a test that ended before stopping its log: the old console printer must be back for
    // the next one.
    if (s_pTagLog)
        StopTagLog();
}

void RandomMapTest::LoadDatabase(const std::string& strMpDt)
{
    m_Disk.Write("db/test/map_objects.dt", "CMapObject probe {\n}\n");
    m_Disk.Write("db/etc/mp.dt", strMpDt);
    ASSERT_EQ(g_Data, nullptr);
    m_pData = new CData;
    m_pData->Load();
}

void RandomMapTest::WriteTile(const std::string& strPath, const std::string& strLines)
{
    const std::string strTools = std::string(QUANDOR_TEST_DATA) + "/../../tools";
    const std::string strOut = m_Disk.Root() + "/" + strPath;
    std::filesystem::create_directories(std::filesystem::path(strOut).parent_path());
    // The caller's lines run at the top level of the script, so they must not be indented; they
    // can use m for the map and w for the writer module.
    const std::string strScript = "import sys; sys.path.insert(0, '" + strTools +
                                  "'); import map_writer as w\n"
                                  "m = w.MapSpec(64, 64, 16)\n"
                                  "m.terrain_set = 'Desert'\n" +
                                  strLines + "\nw.write_map(m, '" + strOut + "')\n";
    const std::string strScriptPath = m_Disk.Root() + "/write_tile.py";
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before Python reads it.
    std::ofstream(strScriptPath) << strScript;
    ASSERT_EQ(std::system((TestPython() + " " + strScriptPath).c_str()), 0) << strScript;
}

void RandomMapTest::WriteMask(const std::string& strPath)
{
    // 2 x 2 pixels, 24 bits, rows padded to 8 bytes.
    std::string strBmp = "BM";
    auto U32 = [&strBmp](uint32_t u) {
        for (int i = 0; i < 4; i++)
            strBmp.push_back(static_cast<char>(u >> (8 * i)));
    };
    // File size: 54 bytes of headers and two rows of 8, each 2 x 3 = 6 bytes of pixels and 2 of
    // padding.
    U32(54 + 16);
    U32(0);
    U32(54);
    U32(40);
    U32(2);
    U32(2);
    // One plane and 24 bits, two bytes each. The explicit length keeps the zero bytes, at which a
    // plain literal would end.
    strBmp += std::string("\x01\x00\x18\x00", 4);
    U32(0);
    U32(16);
    U32(2835);
    U32(2835);
    U32(0);
    U32(0);
    strBmp += std::string(16, '\0');
    std::filesystem::create_directories(std::filesystem::path(m_Disk.Root() + "/" + strPath).parent_path());
    m_Disk.Write(strPath, strBmp);
}

CMap* RandomMapTest::NewMap(uint32_t uSeed)
{
    // The seed is in the host before the map is made. The map is returned with a reference that
    // the caller must release.
    m_Host.m_uStartSeed = uSeed;
    m_Host.m_bHasStartSeed = true;
    CMap* pMap = new CMap;
    pMap->AddRef();
    return pMap;
}

void RandomMapTest::StartTagLog()
{
    static std::vector<std::string> s_vecLog;
    s_vecLog.clear();
    s_pTagLog = &s_vecLog;
    s_pfnOldPrint = LogSetConsolePrint(KeepTagLine);
    LogOpen("NET", "net.log", 0);
    if (LogFindChannel("NET"))
        LogFindChannel("NET")->m_uFlags |= LOG_FLAG_ECHO;
    BaseMap::SetRandomLog(true, 1);
}

std::vector<std::string> RandomMapTest::StopTagLog()
{
    BaseMap::SetRandomLog(false, 0);
    LogOpen("NET", nullptr, 0);
    LogSetConsolePrint(s_pfnOldPrint);
    // Copied before the pointer is cleared; without a started log the result is empty.
    std::vector<std::string> vecOut = s_pTagLog ? *s_pTagLog : std::vector<std::string>();
    s_pTagLog = nullptr;
    return vecOut;
}

size_t RandomMapTest::CountTag(const std::vector<std::string>& vecLog, const char* pszTag)
{
    size_t n = 0;
    for (const std::string& s : vecLog)
        n += s == pszTag ? 1 : 0;
    return n;
}

void SkipDraws(CQMTRandom& kRandom, int n)
{
    for (int i = 0; i < n; i++)
        kRandom.Next();
}
