// Loads the input as a game database: the bytes before the first zero byte
// are the data-tree file "data/db/etc/globals.dt", the bytes after it the
// object table "data/db/etc/test_objects.tsv"; the load then sorts, sums,
// resolves and makes definitions of both, and the faction copies are built
// and released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/Common/CData.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"
#include "platform/os/OSDebug.h"

namespace
{
int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

// "DATA/": the two files of the input, exact-size copies.
class CInputData : public CQFileContainer
{
public:
    CInputData() : CQFileContainer("DATA/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (uMode != QFILE_READ)
            return nullptr;
        std::vector<uint8_t>* pBytes = nullptr;
        if (strcmp(pszPath, "db/etc/globals.dt") == 0)
            pBytes = &m_Tree;
        else if (strcmp(pszPath, "db/etc/test_objects.tsv") == 0)
            pBytes = &m_Table;
        if (!pBytes)
            return nullptr;
        return new CQMemFile(pszPath, this, pBytes->data(), static_cast<uint32_t>(pBytes->size()), false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    std::vector<uint8_t> m_Tree;
    std::vector<uint8_t> m_Table;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const OSMessageBoxHook s_pOld = OSSetMessageBoxHook(&QuietBox);
    (void)s_pOld;
    static CQFiles* s_pFiles = nullptr;
    static CInputData* s_pInput = nullptr;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pInput = new CInputData;
        s_pFiles->AddContainer(s_pInput);
        g_Files = s_pFiles;
    }
    const uint8_t* pZero = static_cast<const uint8_t*>(memchr(pData, 0, uSize));
    const uint8_t* pTreeEnd = pZero ? pZero : pData + uSize;
    s_pInput->m_Tree.assign(pData, pTreeEnd);
    s_pInput->m_Table.assign(pZero ? pZero + 1 : pTreeEnd, pData + uSize);
    {
        CData data;
        data.SetCacheFilesAllowed(false);
        data.Load();
        data.BuildFactionDefs();
        data.ReleaseFactionDefs();
    }
    return 0;
}
