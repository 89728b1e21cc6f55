/*
 * Loads a console file whole into memory and hands its text to the application's console in one
 * call. The start-up function uses the same path for two fixed files.
 */
#include "Src/Game/Console/ConsoleFiles.h"

#include <vector>

#include "Src/Common/App/CBaseApp.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQConsole.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQString.h"

namespace
{
// The last path component in lower case.
CQString FileNameOf(const char* pszPath)
{
    const char* pszName = pszPath;
    // Both slash kinds count as separators: "local/cfg/bindings.cfg" gives "bindings.cfg".
    for (const char* p = pszPath; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            pszName = p + 1;
    }
    CQString name(pszName);
    name.MakeLower();
    return name;
}
}  // namespace

bool RunConsoleFile(CBaseApp* pApp, const char* pszPath)
{
    CQConsole* pConsole = pApp ? pApp->GetConsole() : nullptr;
    if (!pConsole || !pszPath)
        return false;
    CQFile* pFile = g_Files ? g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_READ) : nullptr;
    if (!pFile)
    {
        pConsole->Printf("\"%s\" file not found!", FileNameOf(pszPath).GetText());
        return false;
    }
    const uint32_t uSize = pFile->GetSize();
    // The extra byte leaves room for the terminator even when the file fills the buffer; widening
    // before the addition keeps it out of 32-bit arithmetic where size_t is wider.
    std::vector<char, CQSTLAllocator<char>> text(static_cast<size_t>(uSize) + 1, 0);
    uint32_t uRead = 0;
    // A failed read, or a count beyond the buffer, becomes empty text. The function still returns
    // true then, as false means no console, no path or no open file.
    if (uSize > 0 && !(pFile->Read(text.data(), uSize, &uRead) && uRead <= uSize))
        uRead = 0;
    delete pFile;
    text[uRead] = 0;
    pConsole->ExecuteAndReport(text.data());
    return true;
}

// The first result is ignored, so a missing configuration does not keep the bindings from running.
void RunStartupConsoleFiles(CBaseApp* pApp)
{
    RunConsoleFile(pApp, "DATA/DB/Cfg/Config.cfg");
    RunConsoleFile(pApp, "local/cfg/bindings.cfg");
}
