// The tick's physics steps reach the map's physics through the world
// interface: one before the logic steps with the logic time, one after them
// with the target time.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Src/Common/Map/IMapWorld.h"
#include "tests/Game/GameMap/GameMapFixture.h"

namespace
{
class PhysicsRecorder : public IMapWorld
{
public:
    void PhysicsStep(TFixp xTime, int iFlag) override
    {
        m_Steps.push_back(std::to_string(iFlag) + "@" + std::to_string(std::bit_cast<float>(xTime.m_uBits)));
    }
    std::vector<std::string> m_Steps;
};

TEST_F(GameMapTest, PhysicsStepsGoThroughTheWorldBeforeAndAfterTheLogicSteps)
{
    PhysicsRecorder kPhysics;
    IMapWorld::SetCurrent(&kPhysics);
    m_pMap->SetTargetTime(Fx(0.1));
    m_pMap->UpdateObjects();
    IMapWorld::SetCurrent(nullptr);
    ASSERT_EQ(kPhysics.m_Steps.size(), 2u);
    EXPECT_EQ(kPhysics.m_Steps[0].substr(0, 2), "1@");
    EXPECT_EQ(kPhysics.m_Steps[1], "0@" + std::to_string(0.1f));
}
} // namespace
