#include "library/foundation/CQFileReplace.h"

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQString.h"

bool WriteFileReplacing(const char* pszPath, bool (*pfnWrite)(CQFile& file, void* pContext), void* pContext)
{
    if (!g_Files || !pszPath || !pfnWrite)
        return false;
    // The rename takes the bare name, as given.
    const char* pszName = pszPath;
    for (const char* p = pszPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            pszName = p + 1;
    if (!*pszName)
        return false;
    CQString strTemp(pszPath);
    strTemp.Append(".tmp");
    CQFile* pOut = g_Files->Open(strTemp.GetText(), QFILE_CREATE_ALWAYS | QFILE_WRITE, 0);
    if (!pOut)
        return false;
    // Synced before the rename: a power loss then leaves the old file or the
    // whole new one, never an empty one.
    const bool bWritten = pfnWrite(*pOut, pContext) && pOut->Flush();
    delete pOut;
    if (!bWritten || !g_Files->Rename(strTemp.GetText(), pszName)) {
        g_Files->Delete(strTemp.GetText());
        return false;
    }
    return true;
}
