/*
 * Builds the surroundings a random map test runs in and takes them down again. The constructor
 * makes the fixture's host and console the current ones; a test then writes tables, tiles and
 * masks to the temporary folder, loads the database and creates a map. The tag log works through a
 * print hook that collects lines in a vector, reached by a file-level pointer because the hook is
 * a plain function. The destructor frees the map and the database before it takes the host away.
 */
#include "tests/Common/RandomMap/RandomMapFixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/script/TScriptReg.h"
#include "tests/TestPython.h"

namespace
{
// Null while no log is being kept; the hook and the destructor go by this.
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
    // Skips the eight characters of "RANDOM: "; the line ends are then trimmed so that a tag can
    // be compared as a whole.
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
    // The kind must be 1 and the name is compared without regard to case; a null name finds
    // nothing.
    return iKind == 1 && pszName && strcasecmp(pszName, "Desert") == 0;
}

RandomMapTest::RandomMapTest() : m_Disk("rndmap", "DATA/")
{
    IMapHost::SetCurrent(&m_Host);
    RandomMap::SetConsole(&m_Console);
}

RandomMapTest::~RandomMapTest()
{
    // The map goes while the host and the database are still in place.
    FreeMap(m_pMap);
    if (m_pData)
    {
        // The global is cleared only if it still points to this database, so another one would be
        // left alone.
        if (g_Data == m_pData)
            g_Data = nullptr;
        delete m_pData;
    }
    RandomMap::SetConsole(nullptr);
    IMapHost::SetCurrent(nullptr);
    // Puts the old print function back if a test ended without stopping its log.
    if (s_pTagLog)
        StopTagLog();
}

void RandomMapTest::LoadDatabase(const std::string& strMpDt)
{
    m_Disk.Write("db/test/map_objects.dt", "CMapObject probe {\n}\n");
    m_Disk.Write("db/etc/mp.dt", strMpDt);
    // A database left by someone else would be mixed up with this one, so loading stops here.
    ASSERT_EQ(g_Data, nullptr);
    // Stored before Load, so that the destructor frees it whatever loading does.
    m_pData = new CData;
    m_pData->Load();
}

void RandomMapTest::WriteTile(const std::string& strPath, const std::string& strLines)
{
    const std::string strTools = std::string(QUANDOR_TEST_DATA) + "/../../tools";
    const std::string strOut = m_Disk.Root() + "/" + strPath;
    std::filesystem::create_directories(std::filesystem::path(strOut).parent_path());
    const std::string strScript = "import sys; sys.path.insert(0, '" + strTools +
                                  "'); import map_writer as w\n"
                                  "m = w.MapSpec(64, 64, 16)\n"
                                  "m.terrain_set = 'Desert'\n" +
                                  strLines + "\nw.write_map(m, '" + strOut + "')\n";
    const std::string strScriptPath = m_Disk.Root() + "/write_tile.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before Python runs it.
    std::ofstream(strScriptPath) << strScript;
    ASSERT_EQ(std::system((TestPython() + " " + strScriptPath).c_str()), 0) << strScript;
}

namespace
{
// A bottom-up 24-bit file: rows padded to four bytes, bytes blue, green, red.
std::string BmpBytes(int iWidth, int iHeight, const std::vector<uint8_t>& vecTopDownPixels)
{
    // Rounds a row up to a multiple of four: 2 pixels are 6 bytes and take 8, 3 pixels are 9 and
    // take 12.
    const int iPitch = (iWidth * 3 + 3) & ~3;
    std::string strBmp = "BM";
    auto U32 = [&strBmp](uint32_t u) {
        for (int i = 0; i < 4; i++)
            strBmp.push_back(static_cast<char>(u >> (8 * i)));
    };
    // The pixels start after 54 bytes, a 14-byte file header and a 40-byte info header.
    U32(static_cast<uint32_t>(54 + iPitch * iHeight));
    U32(0);
    U32(54);
    U32(40);
    U32(static_cast<uint32_t>(iWidth));
    U32(static_cast<uint32_t>(iHeight));
    // One plane and 24 bits per pixel as two 16-bit values. The length 4 is needed, as the text
    // contains zero bytes.
    strBmp += std::string("\x01\x00\x18\x00", 4);
    U32(0);
    U32(static_cast<uint32_t>(iPitch * iHeight));
    U32(2835);
    U32(2835);
    U32(0);
    U32(0);
    // The input starts with the top row and the file with the bottom one, hence the backward loop.
    for (int iRow = iHeight - 1; iRow >= 0; iRow--)
    {
        std::string strRow(static_cast<size_t>(iPitch), '\0');
        for (int x = 0; x < iWidth * 3; x++)
            strRow[static_cast<size_t>(x)] = static_cast<char>(vecTopDownPixels[static_cast<size_t>(iRow * iWidth * 3 + x)]);
        strBmp += strRow;
    }
    return strBmp;
}
}  // namespace

void RandomMapTest::WriteMask(const std::string& strPath)
{
    std::filesystem::create_directories(std::filesystem::path(m_Disk.Root() + "/" + strPath).parent_path());
    m_Disk.Write(strPath, BmpBytes(2, 1, std::vector<uint8_t>(6, 0)));
}

void RandomMapTest::WriteSquareMask(const std::string& strPath, int iSide, TMaskFn fn)
{
    std::vector<uint8_t> vecPixels;
    for (int iRow = 0; iRow < iSide; iRow++)
    {
        for (int iColumn = 0; iColumn < iSide; iColumn++)
        {
            const std::pair<uint8_t, uint8_t> kBytes = fn(iColumn, iRow, iSide);
            vecPixels.push_back(kBytes.first);
            vecPixels.push_back(kBytes.second);
            // The third byte is a fixed filler; the callback sets the first two.
            vecPixels.push_back(128);
        }
    }
    std::filesystem::create_directories(std::filesystem::path(m_Disk.Root() + "/" + strPath).parent_path());
    m_Disk.Write(strPath, BmpBytes(iSide, iSide, vecPixels));
}

CMap* RandomMapTest::NewMap(uint32_t uSeed)
{
    // The seed stays in the host, so it also applies to maps made later without this method.
    m_Host.m_uStartSeed = uSeed;
    m_Host.m_bHasStartSeed = true;
    CMap* pMap = new CMap;
    // The caller holds this reference and has to release it.
    pMap->AddRef();
    return pMap;
}

void RandomMapTest::StartTagLog()
{
    // Static, so that the vector outlives this call; clearing it drops the lines of an earlier
    // log.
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
    // The draws stop logging first, and the old print function returns last, once the channel has
    // been reopened without a file.
    BaseMap::SetRandomLog(false, 0);
    LogOpen("NET", nullptr, 0);
    LogSetConsolePrint(s_pfnOldPrint);
    // Copies the lines before the pointer is cleared; without a started log the result is empty.
    std::vector<std::string> vecOut = s_pTagLog ? *s_pTagLog : std::vector<std::string>();
    s_pTagLog = nullptr;
    return vecOut;
}

lua_State* RandomMapTest::NewRndmapState(std::vector<std::string>* pvecNames)
{
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); i++)
    {
        const TScriptReg* pReg = kTable.GetAt(i);
        // The null test comes first, since a std::string must not be built from null.
        if (!pReg->m_pszModule || std::string(pReg->m_pszModule) != "rndmap")
            continue;
        lua_pushcfunction(L, pReg->m_pfnFunction);
        // The function is on top of the stack, so the table is at -2; setting the field pops the
        // function again.
        lua_setfield(L, -2, pReg->m_pszName);
        if (pvecNames)
            pvecNames->push_back(pReg->m_pszName);
    }
    lua_setglobal(L, "rndmap");
    return L;
}

size_t RandomMapTest::CountTag(const std::vector<std::string>& vecLog, const char* pszTag)
{
    size_t n = 0;
    // The whole line must match, so "a.lua(1)" does not count "a.lua(12)".
    for (const std::string& s : vecLog)
        n += s == pszTag ? 1 : 0;
    return n;
}

// After n draws the next call to Next gives number n + 1 of the sequence.
void SkipDraws(CQMTRandom& kRandom, int n)
{
    for (int i = 0; i < n; i++)
        kRandom.Next();
}
