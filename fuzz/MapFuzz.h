#pragma once
// What the map fuzz targets share: a map host with one terrain set, so that
// a map file can bind, and a CMap grid made without a file.
#include <cstring>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "library/foundation/CQString.h"

class FuzzMapHost : public IMapHost
{
public:
    int GetTerrainSetCount() override { return 1; }
    bool GetTerrainSetAt(int iIndex, CQString& strName, int& iKind) override
    {
        if (iIndex != 0)
            return false;
        strName = "Default";
        iKind = 1;
        return true;
    }
    bool FindTerrainSet(const char* pszName, int iKind) override
    {
        return iKind == 1 && pszName && std::strcmp(pszName, "Default") == 0;
    }
    bool AppendTerrainSetCopy(const char* pszName) override { return FindTerrainSet(pszName, 1); }
    bool AppendTerrainSetFrom(const char*, CQVarObject&) override { return true; }
    bool ApplyTerrainSet(int, const char*) override { return true; }
    CQString GetCurrentMapPath() override { return CQString(m_pszPath); }

    const char* m_pszPath = "";
};
