// The generator's tuning table, its console and clock.
#include <cstdio>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "Src/Common/Settings/IAppHost.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQVarObject.h"

namespace RandomMap
{
// Supplies the generator with integer settings, tile set filling, a console and a clock. Settings
// come from one data section: GetParam reads the child named after the player count,
// GetCommonParam the section's own values, both through ReadInt. A failed lookup returns false and
// leaves the output as it was, so callers can preset defaults. The console and the clock come from
// the current host objects, but an installed console takes precedence.
const char* const TAG_RANDOM_MAP = "..\\Src\\Common\\RandomMap";
const char* const TAG_MAP = "..\\Src\\Common\\Map";

namespace
{
CQConsole* s_pConsole = nullptr;
bool s_bConsoleInstalled = false;

CQVarObjectPtr ParamsTable()
{
    if (!g_Data)
        return CQVarObjectPtr();
    // Looked up only: a name no data holds is not added to the id table.
    const CQSID sidTable("random_map_params", false);
    return sidTable.IsNull() ? CQVarObjectPtr() : g_Data->GetSection(sidTable);
}

bool ReadInt(CQVarObject& kObject, const char* pszName, int32_t& riValue)
{
    const CQSID sidName(pszName, false);
    if (sidName.IsNull())
        return false;
    // Read into a local first, so a failed lookup cannot disturb the caller's default.
    int iValue = 0;
    if (!kObject.GetInt(sidName, iValue))
        return false;
    riValue = iValue;
    return true;
}
}  // namespace

bool GetParam(int iPlayers, const char* pszName, int32_t& riValue)
{
    CQVarObjectPtr spTable = ParamsTable();
    if (!spTable || !pszName)
        return false;
    // Children are keyed by the decimal text of the player count, \"4\" for four players. Sixteen
    // characters hold any 32-bit int with its sign and terminator.
    char szChild[16];
    std::snprintf(szChild, sizeof(szChild), "%d", iPlayers);
    const CQSID sidChild(szChild, false);
    if (sidChild.IsNull())
        return false;
    CQVarObjectPtr spChild = spTable->GetChild(sidChild, false);
    return spChild && ReadInt(*spChild, pszName, riValue);
}

bool GetCommonParam(const char* pszName, int32_t& riValue)
{
    CQVarObjectPtr spTable = ParamsTable();
    return spTable && pszName && ReadInt(*spTable, pszName, riValue);
}

bool IsTilesetNameSafe(const char* pszName)
{
    if (!pszName || !*pszName)
        return false;
    // Absolute in either separator, or a drive.
    if (pszName[0] == '/' || pszName[0] == '\\' || std::strchr(pszName, ':'))
        return false;
    // ".." as a whole path component climbs out of the templates folder.
    const char* p = pszName;
    while (*p)
    {
        // Measures one component up to either separator. \"a/../b\" is refused, while \"..a\"
        // passes because its component is three characters long.
        const size_t uLength = std::strcspn(p, "/\\");
        if (uLength == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p += uLength;
        if (*p)
            ++p;
    }
    return true;
}

bool FillWithTileSet(BaseMap& kMap, const char* pszName, const char* pszCaller)
{
    // The name becomes part of a folder path below, so it has to be checked before the path is
    // formatted.
    if (!IsTilesetNameSafe(pszName))
    {
        LogPrintf("ERROR", "%s: tile set \"%s\" refused\r\n", pszCaller, pszName ? pszName : "");
        return false;
    }
    CQString strFolder;
    strFolder.Format("DATA/maps/templates/%s/", pszName);
    FillWithTiles(kMap, strFolder.GetText());
    // True means that the name was accepted and the fill was called; the fill itself reports
    // nothing here.
    return true;
}

CQConsole* GetConsole()
{
    if (s_bConsoleInstalled)
        return s_pConsole;
    IAppHost* pHost = IAppHost::GetCurrent();
    return pHost ? pHost->GetConsole() : nullptr;
}

void SetConsole(CQConsole* pConsole)
{
    s_pConsole = pConsole;
    // Passing null uninstalls the console, and GetConsole goes back to asking the host.
    s_bConsoleInstalled = pConsole != nullptr;
}

uint32_t GetClockMs()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    // Without a host each reading is 0, so differences between readings are 0 too.
    return pHost ? pHost->GetTickCount() : 0;
}
}  // namespace RandomMap
