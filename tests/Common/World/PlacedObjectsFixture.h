#pragma once
// The game-object world with the placed objects of data/db/test/placed.dt
// and their models, twelve factions (team = index) and helpers that step
// one object's update pass at a logic time.
#include <filesystem>
#include <string>

#include "tests/Common/World/GameObjectTestFixture.h"

class PlacedObjectsFixture : public GameObjectFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        for (const char* pszFile : {"db/test/placed.dt", "models/test/light.nif", "models/test/spotlight.nif",
                                    "models/test/spark_long.nif", "models/test/spark_loop.nif"})
            std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
    }
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        m_pMap->CreateFactions();
    }
    // The map's logic time, then the object's phase 2 at that time.
    int Step(CWorldObject* pObject, float fTime)
    {
        m_pMap->SetLogicTime(FixpFromBits(std::bit_cast<uint32_t>(fTime)));
        return pObject->UpdatePhase2(fTime);
    }
    void At(float fTime) { m_pMap->SetLogicTime(FixpFromBits(std::bit_cast<uint32_t>(fTime))); }
};
