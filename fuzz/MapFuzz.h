#pragma once
// What the map fuzz targets share: a map host with one terrain set, so that
// a map file can bind, and a CMap grid made without a file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/OneTerrainSetHost.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQString.h"
#include "library/script/TScriptReg.h"

class FuzzMapHost : public COneTerrainSetHost
{
public:
    bool AppendTerrainSetFrom(const char*, CQVarObject&) override { return true; }
    CQString GetCurrentMapPath() override { return CQString(m_pszPath); }

    const char* m_pszPath = "";
};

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

    // The input is a little-endian u32 text length, the text, then the side
    // file; a length past the end takes the rest as text. False when the
    // input is too short to hold the length.
    bool SetInput(const uint8_t* pData, size_t uSize)
    {
        if (uSize < 4)
            return false;
        const uint32_t uText = uint32_t(pData[0]) | uint32_t(pData[1]) << 8 | uint32_t(pData[2]) << 16 |
                               uint32_t(pData[3]) << 24;
        const size_t uRest = uSize - 4;
        const size_t uTextSize = uText < uRest ? uText : uRest;
        m_strText.assign(reinterpret_cast<const char*>(pData + 4), uTextSize);
        m_strSide.assign(reinterpret_cast<const char*>(pData + 4 + uTextSize), uRest - uTextSize);
        return true;
    }

    std::string m_strText;
    std::string m_strSide;
};

// The functions a script module registers, in registration order.
inline std::vector<lua_CFunction> ScriptModuleFunctions(const char* pszModule)
{
    std::vector<lua_CFunction> vecOut;
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); i++)
    {
        const TScriptReg* pReg = kTable.GetAt(i);
        if (pReg->m_pszModule && std::strcmp(pReg->m_pszModule, pszModule) == 0 && pReg->m_pfnFunction)
            vecOut.push_back(pReg->m_pfnFunction);
    }
    return vecOut;
}
