#pragma once
// A map host with a fixed clock and seed, the stand-in classes "Actor" and
// "CFaction" of the later subsystems, and a test map.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQVarList.h"

// The bits of a binary32 value as the other type.
inline TFixp MapX(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}
inline float MapF(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}
inline uint32_t MapBits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

class FakeMapHost : public IMapHost
{
public:
    uint32_t GetTickCount() override { return m_uTickCount; }
    float GetTime() override { return m_fTime; }
    bool GetIntSetting(const char* pszName, int& iOut) override
    {
        auto it = m_Settings.find(pszName);
        if (it == m_Settings.end())
            return false;
        iOut = it->second;
        return true;
    }
    bool AreShadowsOn() override { return m_bShadows; }
    void EnableShadows(bool bOn) override { m_bShadows = bOn; }
    bool GetStartSeed(uint32_t& uSeed) override
    {
        uSeed = m_uStartSeed;
        return m_bHasStartSeed;
    }
    bool ApplyTerrainSet(int iKind, const char* pszName) override
    {
        m_Applied.push_back(std::to_string(iKind) + ":" + pszName);
        if (!m_spTerrainSet || (std::string(pszName) != m_strSetName && std::string(pszName) != m_strSetName + " copy"))
            return false;
        m_bSetCurrent = true;
        return true;
    }
    CQVarObject* GetCurrentTerrainSet() override { return m_bSetCurrent ? m_spTerrainSet.Get() : nullptr; }
    bool GetDefaultTerrainMaterial(uint8_t& ucIndex) override
    {
        if (!m_bSetCurrent)
            return false;
        ucIndex = m_ucDefaultMaterial;
        return true;
    }
    bool CloneCurrentTerrainSet(CQString& strName) override
    {
        if (!m_bSetCurrent)
            return false;
        strName = (m_strSetName + " copy").c_str();
        return true;
    }
    void ClearCurrentTerrainSet() override { m_bSetCurrent = false; }
    bool GetTerrainTextureType(const char*, int, uint8_t ucMaterial, CQSID& sidType) override
    {
        auto it = m_Surfaces.find(ucMaterial);
        if (it == m_Surfaces.end())
            return false;
        sidType = CQSID(it->second.c_str(), true);
        return true;
    }

    uint32_t m_uTickCount = 12345;
    float m_fTime = 2.5f;
    std::map<std::string, int> m_Settings;
    bool m_bShadows = true;
    uint32_t m_uStartSeed = 0;
    bool m_bHasStartSeed = false;
    CQVarObjectPtr m_spTerrainSet;
    std::string m_strSetName;
    bool m_bSetCurrent = false;
    uint8_t m_ucDefaultMaterial = 3;
    std::vector<std::string> m_Applied;
    std::map<uint8_t, std::string> m_Surfaces;
};

// Installs the host for one test and takes it out again.
class HostScope
{
public:
    HostScope() { IMapHost::SetCurrent(&m_Host); }
    ~HostScope() { IMapHost::SetCurrent(nullptr); }
    FakeMapHost m_Host;
};

// The stand-ins of the actor and faction classes, registered under the names
// the map looks up.
class TestActor : public CMapObject
{
    QCLASS_DECLARE(TestActor)
};
class TestTank : public TestActor
{
    QCLASS_DECLARE(TestTank)
};
class TestFaction : public CBaseFaction
{
    QCLASS_DECLARE(TestFaction)
};

// A CMap whose grid is made without a terrain set: W x H cells, patch size P.
inline CMap* MakeGridMap(int iCellsX, int iCellsY, int iPatchSize)
{
    CMap* pMap = new CMap;
    pMap->AddRef();
    EXPECT_TRUE(pMap->AllocTerrainArrays(iPatchSize, iCellsX, iCellsY));
    return pMap;
}

inline void FreeMap(CMap*& rpMap)
{
    if (rpMap)
        rpMap->Release();
    rpMap = nullptr;
}

// Files an object into the patch that holds its position, as the map objects
// do: actors in front.
void FileIntoPatch(BaseMap& kMap, CMapObject& kObject);

// The world-object tests' database over a copy of the default data's test
// definitions (data/db/test/world_objects.dt) and models
// (data/models/test: "crate.nif", a root over the shape "Box" and the node
// "Lid", and "crate_broken.nif", whose lid is gone). Objects made here are
// ended by the fixture.
class CData;
class CQFiles;
class CWorldObject;
class WorldObjectFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object of that definition (held by the fixture until TearDown).
    CWorldObject* MakeObject(const char* pszId);
    CWorldObject* Keep(CWorldObject* pObject);
    // The saved tree as text.
    static std::string SavedText(CWorldObject& kObject);
    // Save, load into a new object of the same class, save again: the two
    // texts. The reloaded object is kept.
    std::pair<std::string, std::string> SaveReloadSave(CWorldObject& kObject);

    std::string m_strFolder;
    CData* m_pData = nullptr;
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pOldFiles = nullptr;
    bool m_bStartedScene = false;
    std::vector<CWorldObject*> m_Objects;
};

class CData;
class CQFiles;

// A game database holding the definition "probe" that the map writer's
// objects bind, read from a folder mounted as DATA/ in the given file
// system; installed as g_Data for the scope.
class MapDefinitionsScope
{
public:
    explicit MapDefinitionsScope(CQFiles& kFiles);
    ~MapDefinitionsScope();
    MapDefinitionsScope(const MapDefinitionsScope&) = delete;
    MapDefinitionsScope& operator=(const MapDefinitionsScope&) = delete;

private:
    std::string m_strFolder;
    CData* m_pData = nullptr;
};
