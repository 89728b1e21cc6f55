// Feeds the input as a pak archive to the directory reader and, when it is
// accepted, opens, reads, seeks and searches every entry it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQPakContainer.h"

namespace
{
// Bytes read from an entry are touched so that a read outside the input
// shows up under the sanitizer.
volatile uint8_t g_uSink;

void Walk(CQPakContainer& pak, TPakDirEntry* pEntry, const std::string& path, int iBudget[1])
{
    if (--iBudget[0] < 0)
        return;
    if (CQFile* pFile = pak.Open(path.c_str(), QFILE_READ, QFILE_SHARE_ALL))
    {
        uint8_t ab[512];
        uint32_t uRead = 0;
        while (pFile->Read(ab, sizeof(ab), &uRead) && uRead)
            g_uSink = static_cast<uint8_t>(g_uSink + ab[0] + ab[uRead - 1]);
        pFile->Seek(-3, QFILE_SEEK_END);
        pFile->Read(ab, 2, &uRead);
        TSystemTime time;
        pFile->GetTime(&time, QFILE_TIME_LAST_WRITE);
        delete pFile;
    }
    if (CQFileFind* pFind = pak.FindFirst((path.empty() ? std::string("*.*") : path + "/a*z").c_str()))
    {
        while (pFind->Next())
            g_uSink = static_cast<uint8_t>(g_uSink + pFind->GetName()[0]);
        delete pFind;
    }
    for (TPakDirEntry* pChild = pEntry->m_pFirstChild; pChild; pChild = pChild->m_pNextSibling)
    {
        const char* pszName = pChild->m_strName.GetText();
        if (!*pszName || strpbrk(pszName, "/\\"))
            continue;
        Walk(pak, pChild, path.empty() ? std::string(pszName) : path + "/" + pszName, iBudget);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 0xFFFFFFFFu)
        return 0;
    // The fuzzer's bytes as the archive file, not copied and never written.
    CQPakContainer pak("FUZZ/", new CQMemFile("fuzz.pak", nullptr, const_cast<uint8_t*>(pData),
                                              static_cast<uint32_t>(uSize), false));
    if (pak.IsValid())
    {
        int iBudget[1] = {2000};
        Walk(pak, pak.GetDirRoot(), "", iBudget);
    }
    return 0;
}

