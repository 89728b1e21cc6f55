#pragma once
// The default forces on the actor test map with their unit programs: the
// command world (default actions, an in-process event queue), the actors'
// scripts in a Lua state of their own, the shot visuals and decals
// recorded, and a 20 Hz step that runs the queued events and then every
// actor.
#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Game/Actors/ActorImpacts.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/MovingProjectile.h"
#include "Src/Game/Weapons/Projectile.h"
#include "library/foundation/CQDeterministic.h"
#include "library/script/TScriptState.h"
#include "tests/Game/Actions/ActionFixture.h"
#include "tests/Game/Script/ActorScriptState.h"

class ForcesFixture : public ActionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/scripts");
        std::filesystem::copy(strRepository + "db/scripts", strData + "/db/scripts",
                              std::filesystem::copy_options::recursive);
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        L = OpenActorScriptState(m_Script);
        ASSERT_NE(L, nullptr);
        m_pPreviousVisuals = &IShotVisuals::Get();
        IShotVisuals::SetCurrent(&m_Visuals);
        IDecalSink::SetCurrent(&m_Decals);
    }
    void TearDown() override
    {
        if (m_pMap)
            EndFlyingShots(*m_pMap);
        for (Actor* p : m_Actors)
            if (CLuaController* c = p->GetLuaController(false))
                c->SetOwner(nullptr);
        ActionFixture::TearDown();
        IShotVisuals::SetCurrent(m_pPreviousVisuals);
        IDecalSink::SetCurrent(nullptr);
        CLuaController::SetScriptState(nullptr);
        lua_close(L);
    }
    // Step n at n x 50 ms: every actor's movement, the events due, then every
    // actor in creation order.
    void Step(int iStep)
    {
        const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
        // The logic runs in the deterministic section, as the map's tick runs it.
        CQDeterministic::Enter();
        for (Actor* pActor : m_Actors)
            static_cast<CWorldObject*>(pActor)->UpdatePhase1(static_cast<float>(FixpToDouble(xNow)));
        m_pMap->SetLogicTime(xNow);
        m_Queue.m_fTime = xNow;
        m_Queue.RunDue();
        for (Actor* pActor : m_Actors) {
            pActor->UpdatePhase2(xNow);
            pActor->SetLastUpdateTime(xNow);
        }
        // The shots in flight, as the map steps its other objects.
        StepFlyingShots(*m_pMap, xNow);
        CQDeterministic::Leave();
        // Turns take effect in the frame after the step.
        for (Actor* pActor : m_Actors)
            pActor->PostUpdate(static_cast<float>(FixpToDouble(xNow)));
    }
    // Orders the actors (all of the first one's faction) to attack the target
    // through a written action event.
    bool OrderAttack(const std::vector<Actor*>& lstActors, Actor& kTarget)
    {
        std::vector<uint32_t> lstHandles;
        for (Actor* p : lstActors)
            lstHandles.push_back(p->CMapObject::GetHandle());
        m_Actions.m_Selection = lstHandles;
        CAction* pAttack = lstActors.front()->FindAction(K("Attack"));
        if (!pAttack)
            return false;
        pAttack->SetTarget(&kTarget, nullptr);
        return IssueActionEvent(*pAttack);
    }

    TScriptState m_Script;
    lua_State* L = nullptr;
    CRecordingShotVisuals m_Visuals;
    // The sink installed before the test, put back after it.
    IShotVisuals* m_pPreviousVisuals = nullptr;
    CRecordingDecals m_Decals;
};
