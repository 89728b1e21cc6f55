#pragma once
// The actor tests' map at 64 x 64 cells (16 x 16 sectors of the computer
// players' registry) with a registry that the objects' hooks reach, and
// the regions' objects: homes, a deposit, an artifact, and units whose
// strength is their "damage" + 1 (hull 200 without a weapon).
#include <fstream>
#include <string>

#include "Src/Common/World/GameObject.h"
#include "Src/Game/AI/AIRegistry.h"
#include "tests/Game/Actors/ActorFixture.h"

// Homes and the deposit, where the building data is not loaded.
inline const char* const kAIHomeDefinitions = R"(
Unit ControlTower {
	hull = 2000
	idiot = building
}
Unit Temple {
	hull = 2000
	idiot = building
}
CXenolite Xenolite {
}
)";

// The units and the artifact of the registry's tests.
inline const char* const kAIDefinitions = R"(
artifact Relic {
}
Unit Grunt {
	hull = 200
	damage = 49
	idiot = military
}
Unit Grunt40 {
	hull = 200
	damage = 39
	idiot = military
}
Unit Grunt30 {
	hull = 200
	damage = 29
	idiot = military
}
Unit Farmer {
	hull = 200
	damage = 9
	idiot = civilian
}
Unit Bunker {
	hull = 200
	damage = 19
	idiot = building
}
)";

// The hooks of every game object go to the registry of its map.
class AIRegistryTestServices : public ActorServices
{
public:
    bool HasAIRegistry(CGameObject& kObject) override { return GAI::Of(kObject.GetMap()) != nullptr; }
    void AIObjectCreated(CGameObject& kObject) override { GAI::Of(kObject.GetMap())->ObjectCreated(kObject); }
    void AIObjectDestroying(CGameObject& kObject) override { GAI::Of(kObject.GetMap())->ObjectDestroying(kObject); }
    void AIObjectMoving(CGameObject& kObject, const Vec3& kPos) override
    {
        GAI::Of(kObject.GetMap())->ObjectMoving(kObject, kPos);
    }
};

class AIFixture : public ActorFixture
{
protected:
    AIFixture() { m_iMapCells = 64; }
    void AddDataFiles(const std::string& strData) override
    {
        ActorFixture::AddDataFiles(strData);
        std::ofstream(strData + "/db/test/ai_units.dt") << kAIHomeDefinitions << kAIDefinitions;
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        IGameObjectServices::SetCurrent(&m_AIServices);
        m_pRegistry = new GAI(*m_pMap);
        m_pRegistry->Init();
    }
    void TearDown() override
    {
        delete m_pRegistry;
        m_pRegistry = nullptr;
        IGameObjectServices::SetCurrent(&m_Services);
        ActorFixture::TearDown();
    }

    GAI* m_pRegistry = nullptr;
    AIRegistryTestServices m_AIServices;
};
