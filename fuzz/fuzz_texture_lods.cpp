// Loads the texture detail tables from the input: the bytes up to the first
// zero byte are "data/db/textures/base.tsv", up to the second
// "data/db/textures/texlods.tsv", the rest "data/db/textures/keys.dt"; then
// asks the widths of a few paths the way the renderer does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/Common/CData.h"
#include "Src/Common/DataTextures.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"
#include "platform/os/OSDebug.h"

namespace
{
int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

// "DATA/": the three files of the input, exact-size copies.
class CInputData : public CQFileContainer
{
public:
    CInputData() : CQFileContainer("DATA/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (uMode != QFILE_READ)
            return nullptr;
        std::vector<uint8_t>* pBytes = nullptr;
        if (strcmp(pszPath, "db/textures/base.tsv") == 0)
            pBytes = &m_Base;
        else if (strcmp(pszPath, "db/textures/texlods.tsv") == 0)
            pBytes = &m_Lods;
        else if (strcmp(pszPath, "db/textures/keys.dt") == 0)
            pBytes = &m_Keys;
        if (!pBytes)
            return nullptr;
        return new CQMemFile(pszPath, this, pBytes->data(), static_cast<uint32_t>(pBytes->size()), false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    std::vector<uint8_t> m_Base;
    std::vector<uint8_t> m_Lods;
    std::vector<uint8_t> m_Keys;
};

// The part up to the next zero byte; the cursor moves past it.
void TakePart(const uint8_t*& rpData, const uint8_t* pEnd, std::vector<uint8_t>& out)
{
    const uint8_t* pZero = static_cast<const uint8_t*>(memchr(rpData, 0, static_cast<size_t>(pEnd - rpData)));
    const uint8_t* pPartEnd = pZero ? pZero : pEnd;
    out.assign(rpData, pPartEnd);
    rpData = pZero ? pZero + 1 : pEnd;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const OSMessageBoxHook s_pOld = OSSetMessageBoxHook(&QuietBox);
    (void)s_pOld;
    static CInputData* s_pInput = nullptr;
    if (!s_pInput) {
        CQFiles* pFiles = new CQFiles;
        s_pInput = new CInputData;
        pFiles->AddContainer(s_pInput);
        g_Files = pFiles;
    }
    const uint8_t* pCursor = pData;
    const uint8_t* pEnd = pData + uSize;
    TakePart(pCursor, pEnd, s_pInput->m_Base);
    TakePart(pCursor, pEnd, s_pInput->m_Lods);
    s_pInput->m_Keys.assign(pCursor, pEnd);
    {
        CData data;
        data.SetCacheFilesAllowed(false);
        data.Load();
        for (const char* pszPath : {"data/models/a.dds", "DATA/UI/b.bmp", "c", ""}) {
            for (uint32_t uWidth : {0u, 1u, 256u, 1024u, 0xFFFFFFFFu}) {
                for (int iQuality = -1; iQuality <= 4; ++iQuality) {
                    data.LodWidthFor(pszPath, uWidth, iQuality, true);
                    data.LodWidthFor(pszPath, uWidth, iQuality, false);
                }
            }
            TextureLodCallback(pszPath, 512);
        }
    }
    return 0;
}
