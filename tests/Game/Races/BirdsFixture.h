#pragma once
// The ambient birds' world: the actor tests' map with the default gulls
// (data/db/units/birds.dt), the default crate pile and test definitions: a
// boid, a bird, flocks of each "birds_num" form (a backwards range, more
// than a flock holds), flocks whose offset is missing or short, a flock of
// plain actors and flocks of each flags set.
#include <filesystem>
#include <fstream>
#include <string>

#include "Src/Game/Races/Bird.h"
#include "Src/Game/Races/BirdsFlock.h"
#include "Src/Game/Races/Boid.h"
#include "Src/Game/Races/BoidsFlock.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Game/Actors/ActorFixture.h"

class BirdsFixture : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::copy_file(strRepository + "db/units/birds.dt", strData + "/db/units/birds.dt");
        std::filesystem::create_directories(strData + "/db/etc");
        std::filesystem::copy_file(strRepository + "db/etc/misc_objects.dt", strData + "/db/etc/misc_objects.dt");
        std::filesystem::copy_file(strRepository + "models/test/crate.nif", strData + "/models/test/crate.nif");
        std::ofstream(strData + "/db/test/birds_test.dt") << s_pszBirdDefinitions;
    }
    // A flock on the fixture's map; the test owns it.
    CBirdsFlock* NewFlock() { return new CBirdsFlock(m_pMap); }
    // Ends what a flock made before the flock goes.
    static void EndFlock(CBirdsFlock* pFlock)
    {
        pFlock->DeleteAll();
        delete pFlock;
    }

    static constexpr const char* s_pszBirdDefinitions =
        "CBoid TestBoid {\n model = \"data/models/test/walker.nif\"\n movement_type = fly\n speed = 200\n movable = 1\n force = 4000\n mass = 1\n}\n"
        "Bird TestBird {\n model = \"data/models/test/walker.nif\"\n movement_type = fly\n speed = 200\n movable = 1\n force = 4000\n mass = 1\n}\n"
        "CGameObject FlockRange {\n birds_num = \"3,7\"\n birds = \"TestBird\"\n offset = \"300,300,100\"\n"
        " flags = \"fly,land\"\n}\n"
        "CGameObject FlockFive {\n birds_num = \"5\"\n birds = \"TestBird\"\n offset = \"300,300,100\"\n}\n"
        "CGameObject FlockBackwards {\n birds_num = \"7,3\"\n birds = \"TestBird\"\n offset = \"300,300,100\"\n}\n"
        "CGameObject FlockHuge {\n birds_num = \"300\"\n birds = \"TestBird\"\n offset = \"300,300,100\"\n}\n"
        "CGameObject FlockNone {\n birds = \"TestBird\"\n}\n"
        "CGameObject FlockNoOffset {\n birds_num = \"2\"\n birds = \"TestBird\"\n}\n"
        "CGameObject FlockShortOffset {\n birds_num = \"2\"\n birds = \"TestBird\"\n offset = \"300,300\"\n}\n"
        "CGameObject FlockPlain {\n birds_num = \"1\"\n birds = \"walker\"\n}\n"
        "CGameObject FlockFlyOnly {\n birds_num = \"1\"\n birds = \"TestBird\"\n flags = \"fly\"\n}\n"
        "CGameObject FlockLand {\n birds_num = \"1\"\n birds = \"TestBird\"\n flags = \"fly,land\"\n"
        " altitude = 300\n keep_distance_radius = 150\n}\n"
        "CGameObject FlockWalk {\n birds_num = \"1\"\n birds = \"TestBird\"\n flags = \"fly,land,walk\"\n}\n";
};
