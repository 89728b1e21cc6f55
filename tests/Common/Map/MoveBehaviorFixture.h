#pragma once
// The behaviour tests' world: the game-object fixture's 32 x 32-cell map
// (ground at 50) with game-object units that carry a movement controller, a
// recording actor state, and a navigation mesh built from the grid on demand.
#include <string>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapGrid.h"
#include "Src/Common/Movement/MoveActorState.h"
#include "Src/Common/Movement/MovementBehaviors.h"
#include "Src/Common/Movement/MovementController.h"
#include "tests/Common/Map/MovementTestSupport.h"
#include "tests/Common/World/GameObjectTestFixture.h"

inline Vec3 MoveNoPoint()
{
    const TFixp x = FixpFromBits(0x7F7FFFFFu);
    return Vec3{x, x, x};
}

// Records every result it is told: "" for success. With an actor it ends
// as the move state does, detaching itself from the actor's move.
class RecordingMoveState : public IMoveActorState
{
public:
    void Finish(const char* pszResult) override
    {
        m_Results.push_back(pszResult ? pszResult : "");
        if (m_pActor)
            CancelMove(*m_pActor);
    }
    std::vector<std::string> m_Results;
    CWorldObject* m_pActor = nullptr;
};

class MoveBehaviorFixture : public GameObjectFixture
{
protected:
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        IMapHost::GetCurrent()->SetCurrentMap(m_pMap);
        m_pMap->SetLogicTime(g_fixpZero);
    }
    // A unit of the definition at (x, y) on the ground, with a movement
    // controller that has stepped once at time 0.
    CGameObject* Unit(double x, double y, double dSize, int iType = MOVEMENT_WALK, const char* pszId = "runner")
    {
        CGameObject* p = Make(pszId, static_cast<float>(x), static_cast<float>(y), 50.0f);
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        p->SetSize(MoveX(dSize));
        auto* c = new CMovementController;
        EXPECT_TRUE(c->Attach(p, nullptr));
        c->GetMovementParams()->m_iMovementType = iType;
        c->UpdatePhase2(0.0f);
        return p;
    }
    static CMovementController& Mover(CGameObject* p)
    {
        return *static_cast<CMovementController*>(p->CWorldObject::GetMovementController());
    }
    // One logic step of the controller from its last time by dt (the step
    // time the behaviours see).
    static void Step(CGameObject* p, double dt)
    {
        CMovementController& c = Mover(p);
        const float fTime = static_cast<float>(MoveD(c.GetLastTime()) + dt);
        c.UpdatePhase1(fTime);
        c.UpdatePhase2(fTime);
    }
    // A step time of dt seen by the behaviours without moving.
    static void SetStepTime(CGameObject* p, double dt)
    {
        CMovementController& c = Mover(p);
        Vec3 v = c.GetVelocity();
        c.SetVelocity(Vec3{});
        c.UpdatePhase2(static_cast<float>(MoveD(c.GetLastTime()) + dt));
        c.SetVelocity(v);
    }
    void BuildMesh() { m_pMap->BuildNavMesh(true); }
    void Block(int x, int y) { m_pMap->GetFlags()[m_pMap->CellToIndex(TGridCell{x, y})] |= CELL_BLOCKED; }
    static Vec3 Pos(CGameObject* p)
    {
        Vec3 v;
        p->GetPos(v);
        return v;
    }
};
