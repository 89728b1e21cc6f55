/*
 * Lets a test place an effect on an actor with one call and move the clock with another. CreateOn
 * turns an actor's handle and position into a target record for CEffect::Create; Step then sets
 * the logic time and runs that actor's effects controller once. Effects asked for through the map
 * world end in the same CEffect::Create, with object ids and handles being one number in two
 * integer types. SetUp swaps the current map world for this one, so TearDown has to put the old
 * one back before the fixture goes.
 */
#pragma once
// The buff, spell and ability tests' world: the actor tests' map with the
// effect tests' units, the default buffs and spells and the buff tests'
// entries (tests/data/effects/buffs.dt); a map world that makes the hit
// effects of projectiles as gameplay effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/Actors/ActorFixture.h"

// Hit effects by template name, on the object of the target id (a handle).
class EffectWorld : public IMapWorld
{
public:
    bool HasEffectTemplate(CQSID sidId) override { return FindEffectTemplateById(sidId) != nullptr; }
    CQObject* CreateEffect(BaseMap&, CQSID sidTemplate, CMapObject* pOwner, int32_t, const Vec3& kPos,
                           int32_t iTargetId) override
    {
        TEffectTarget kTarget{static_cast<uint32_t>(iTargetId), kPos, nullptr};
        return CEffect::Create(nullptr, sidTemplate, pOwner, nullptr, &kTarget);
    }
    // The id is the handle's bits in a signed type: a handle with its top bit set gives a negative
    // id, which FindObjectById casts back to the same handle.
    int32_t GetObjectId(const CMapObject& kObject) override { return static_cast<int32_t>(kObject.GetHandle()); }
    CMapObject* FindObjectById(int32_t iId) override { return ResolveHandle(static_cast<uint32_t>(iId)); }
};

class BuffsFixture : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strTests = std::string(QUANDOR_TEST_DATA);
        // copy_file throws if the directory is missing or the file already exists, so db/test has
        // to be there before this runs.
        std::filesystem::copy_file(strTests + "/effects/effects.dt", strData + "/db/test/effects.dt");
        std::filesystem::copy_file(strTests + "/effects/buffs.dt", strData + "/db/test/buffs.dt");
        std::filesystem::create_directories(strData + "/db/effects");
        std::filesystem::create_directories(strData + "/db/actions");
        std::filesystem::create_directories(strData + "/db/scripts/actors");
        const std::string strRepository = strTests + "/../../data/db/";
        for (const char* pszFile : {"effects/basic.dt", "effects/buffs.dt", "actions/default.dt", "actions/spells.dt"})
            std::filesystem::copy_file(strRepository + pszFile, strData + "/db/" + pszFile);
    }

    void SetUp() override
    {
        ActorFixture::SetUp();
        m_pOldWorld = &IMapWorld::Get();
        IMapWorld::SetCurrent(&m_World);
    }

    // The objects the buffs spawned end before the fixture's own.
    void TearDown() override
    {
        // Null replaces a saved world that is m_World itself, because m_World dies with the
        // fixture and must not stay current.
        IMapWorld::SetCurrent(m_pOldWorld == &m_World ? nullptr : m_pOldWorld);
        std::vector<CMapObject*> vecSpawned;
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        // Objects are gathered first and ended afterwards, so the map does not change under the
        // iterator.
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, nullptr, false);
        while (CMapObject* pObject = kIterator.Next())
            if (std::find(m_Actors.begin(), m_Actors.end(), pObject) == m_Actors.end())
                vecSpawned.push_back(pObject);
        for (CMapObject* pObject : vecSpawned) {
            // The extra reference keeps the object alive through Done until the Release below.
            pObject->AddRef();
            pObject->Done();
            pObject->Release();
        }
        ActorFixture::TearDown();
    }

    static CQVarObjectPtr Tree(const char* pszText)
    {
        CQVarTree* pTree = new CQVarTree;
        CQVarObjectPtr sp(pTree);
        ParseDataTreeText(*pTree, pszText, std::strlen(pszText), "test");
        return sp;
    }

    CEffect* CreateOn(const char* pszTemplate, CQObject* pCreator, Actor* pTarget, CQVarObject* pParams = nullptr)
    {
        TEffectTarget kTarget;
        // Without a target the handle is 0 and the position keeps its default.
        kTarget.m_hTarget = pTarget ? pTarget->GetHandle() : 0;
        if (pTarget)
            pTarget->GetPos(kTarget.m_kPos);
        return CEffect::Create(nullptr, K(pszTemplate), pCreator, pParams, &kTarget);
    }

    // dTime is the absolute logic time, not a step length. However far the clock jumps, the
    // controller gets one update.
    void Step(Actor* pActor, double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        if (CEffectsController* pController = FindEffectsController(pActor))
            pController->UpdatePhase2(0.0f);
    }

    int CountRocks()
    {
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, nullptr, false);
        int n = 0;
        while (CMapObject* pObject = kIterator.Next())
            n += pObject->GetDefinitionId() == K("rock") ? 1 : 0;
        return n;
    }

    EffectWorld m_World;
    IMapWorld* m_pOldWorld = nullptr;
};
