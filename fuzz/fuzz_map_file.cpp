// Feeds a map file and its side file (the input: a little-endian u32 length
// of the map text, the text, then the side file) to the map's load, and
// saves what loaded into a property object.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Src/Common/Map/CMap.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Serves "map/in.map" and "map/in.bin" over two byte strings.
class MapInputContainer : public CQFileContainer
{
public:
    MapInputContainer() : CQFileContainer("map/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (!(uMode & QFILE_READ) || (uMode & (QFILE_WRITE | QFILE_CREATE_ALWAYS)))
            return nullptr;
        std::string* pData = std::strcmp(pszPath, "in.map") == 0   ? &m_strText
                             : std::strcmp(pszPath, "in.bin") == 0 ? &m_strSide
                                                                   : nullptr;
        if (!pData)
            return nullptr;
        return new CQMemFile(pszPath, this, reinterpret_cast<uint8_t*>(pData->data()),
                             static_cast<uint32_t>(pData->size()), false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    std::string m_strText;
    std::string m_strSide;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static MapInputContainer* s_pContainer = nullptr;
    static FuzzMapHost s_Host;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pContainer = new MapInputContainer;
        s_pFiles->AddContainer(s_pContainer);
        g_Files = s_pFiles;
        s_Host.m_pszPath = "map/in.map";
        IMapHost::SetCurrent(&s_Host);
    }
    if (uSize < 4)
        return 0;
    uint32_t uText = 0;
    std::memcpy(&uText, pData, 4);
    const size_t uRest = uSize - 4;
    const size_t uTextSize = uText < uRest ? uText : uRest;
    s_pContainer->m_strText.assign(reinterpret_cast<const char*>(pData + 4), uTextSize);
    s_pContainer->m_strSide.assign(reinterpret_cast<const char*>(pData + 4 + uTextSize), uRest - uTextSize);

    CQVarObjectPtr spIni(CQIni::CreateFromFile("map/in.map", false));
    if (CMap* pMap = CMap::DynamicCast(spIni->GetObject(CQSID("map", true))))
    {
        CQVarObjectPtr spKeep(pMap);
        CQVarObjectPtr spSaved(new CQVarList);
        pMap->Save(*spSaved);
    }
    return 0;
}
