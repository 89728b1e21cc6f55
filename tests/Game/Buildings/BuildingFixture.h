#pragma once
// The building tests' world: the actor tests' map with the default
// buildings (data/db/buildings), their models, the deposits of
// misc_objects.dt, the selection colours and the test buildings
// (tests/data/buildings/buildings_test.dt).
#include <filesystem>
#include <string>

#include "tests/Game/Actors/ActorFixture.h"

// Copies the building data under the test's data folder.
inline void AddBuildingFiles(const std::string& strData)
{
    const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
    std::filesystem::create_directories(strData + "/db/etc");
    std::filesystem::create_directories(strData + "/db/cfg");
    std::filesystem::copy(strRepository + "db/buildings", strData + "/db/buildings");
    std::filesystem::copy(strRepository + "models/buildings", strData + "/models/buildings");
    if (!std::filesystem::exists(strData + "/db/etc/misc_objects.dt"))
        std::filesystem::copy_file(strRepository + "db/etc/misc_objects.dt", strData + "/db/etc/misc_objects.dt");
    std::filesystem::copy_file(strRepository + "db/cfg/selection_colors.dt", strData + "/db/cfg/selection_colors.dt",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(std::string(QUANDOR_TEST_DATA) + "/buildings/buildings_test.dt",
                               strData + "/db/test/buildings_test.dt");
}

class BuildingFixture : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override { AddBuildingFiles(strData); }
};
