// The dust on the forces run (tools/simrun's three troopers against two
// brutes): the fight's ground is water from the second step, and each unit
// raises its splash; every step's checksum is the one of the same fight
// without dust, and the run is recorded so that every build is compared.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Effects/DustEffect.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/particle/NiParticle.h"
#include "library/scenegraph/SceneTraversal.h"
#include "tests/DeterminismRecord.h"
#include "tools/simrun/SimForces.h"

namespace
{
const std::string s_strDustForces = std::string(QUANDOR_TEST_DATA) + "/forces/three_vs_two.events";
const std::string s_strDustForcesData = std::string(QUANDOR_TEST_DATA) + "/../../data";

int CountDustModels(NiAVObject* pObject, const char*, void* pvUser)
{
    if (NiNode* pNode = ::DynamicCast<NiNode>(pObject))
        if (::DynamicCast<NiPtrExtraData>(pNode->GetExtraData(CQSID("dust_effect", true))))
            ++*static_cast<int*>(pvUser);
    return 1;
}

struct TDustRun
{
    TForcesResult m_kResult;
    int m_nMostDust = 0;   // the most dust models hung at once
    int m_nTrails = 0;     // the trails left at the end
};

TDustRun RunWithDust(bool bDust)
{
    TForcesOptions kOptions;
    std::ifstream in(s_strDustForces, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    kOptions.m_strOrders = text.str();
    kOptions.m_strData = s_strDustForcesData;
    kOptions.m_iSteps = 400;
    TDustRun kRun;
    std::vector<CDustEffect*> vecDust;
    kOptions.m_fnAfterStep = [&](int iStep, CMap& kMap, const std::vector<Actor*>& vecActors) {
        if (iStep == 1) {
            for (int j = 0; j <= 12; ++j)
                for (int i = 0; i <= 8; ++i)
                    kMap.GetWaterLayer()[kMap.VertexIndex(i, j)] = 1;
            for (Actor* pActor : vecActors) {
                if (!bDust)
                    continue;
                TEffectTarget kTarget;
                kTarget.m_hTarget = pActor->CMapObject::GetHandle();
                CEffect* pMade = CEffect::Create(nullptr, CQSID("Dust", true), pActor, nullptr, &kTarget);
                ASSERT_NE(CDustEffect::DynamicCast(pMade), nullptr);
                vecDust.push_back(static_cast<CDustEffect*>(pMade));
            }
        }
        // The map's effect list, as the game's step runs it.
        const TFixp xNow = kMap.GetLogicTime();
        for (auto it = vecDust.begin(); it != vecDust.end();) {
            if ((*it)->UpdateLogic(xNow, nullptr) >= CEffect::UPDATE_DESTROY) {
                (*it)->DestroyAndDelete();
                it = vecDust.erase(it);
            } else {
                ++it;
            }
        }
        int nDust = 0;
        int aiAlive[3] = {0, 0, 0};
        for (Actor* pActor : vecActors) {
            TraverseScene(pActor->GetNode(), &CountDustModels, nullptr, &nDust);
            if (!pActor->IsDead() && pActor->GetFactionIndex() <= 2)
                ++aiAlive[pActor->GetFactionIndex()];
        }
        kRun.m_nMostDust = std::max(kRun.m_nMostDust, nDust);
        // The run's last step: the effects and the trails go before the map
        // does, as a closing map ends them.
        if (iStep == kOptions.m_iSteps || aiAlive[1] == 0 || aiAlive[2] == 0) {
            for (CDustEffect* p : vecDust)
                p->DestroyAndDelete();
            vecDust.clear();
            std::vector<CMapObject*> vecTrails;
            const float afCentre[3] = {0.0f, 0.0f, 0.0f};
            CMap::CObjIterator kIterator(&kMap, afCentre, FLT_MAX, &CDustTrail::s_ClassRecord, false);
            while (CMapObject* pObject = kIterator.Next())
                vecTrails.push_back(pObject);
            kRun.m_nTrails = static_cast<int>(vecTrails.size());
            for (CMapObject* pTrail : vecTrails) {
                pTrail->AddRef();
                pTrail->Done();
                pTrail->Release();
            }
        }
    };
    kRun.m_kResult = RunForces(kOptions);
    EXPECT_TRUE(vecDust.empty());
    return kRun;
}
}  // namespace

TEST(DustForcesRun, TheChecksumsWithDustAreThoseWithout)
{
    // The scene library stays up across both runs, with the particle
    // classes the dust models are made of.
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    const bool bParticles = !NiParticleIsRegistered();
    if (bParticles)
        NiParticleRegister();
    const TDustRun kOff = RunWithDust(false);
    const TDustRun kOn = RunWithDust(true);
    if (bParticles)
        NiParticleUnregister();
    if (bStarted)
        NiMainShutdown();
    ASSERT_TRUE(kOff.m_kResult.m_bOk) << kOff.m_kResult.m_strError;
    ASSERT_TRUE(kOn.m_kResult.m_bOk) << kOn.m_kResult.m_strError;
    EXPECT_EQ(kOff.m_nMostDust, 0);
    // Five units, each with a splash under its "pt_dust" node.
    EXPECT_EQ(kOn.m_nMostDust, 5);
    // The dead units' dust went into trails (a dead unit takes a new handle).
    EXPECT_GT(kOn.m_kResult.m_aiAlive[1] + kOn.m_kResult.m_aiAlive[2], 0);
    EXPECT_EQ(kOn.m_nTrails, 5 - kOn.m_kResult.m_aiAlive[1] - kOn.m_kResult.m_aiAlive[2]);
    ASSERT_EQ(kOn.m_kResult.m_vecSteps.size(), kOff.m_kResult.m_vecSteps.size());
    size_t uFirst = 0;
    while (uFirst < kOn.m_kResult.m_vecSteps.size() &&
           kOn.m_kResult.m_vecSteps[uFirst] == kOff.m_kResult.m_vecSteps[uFirst])
        ++uFirst;
    EXPECT_EQ(uFirst, kOn.m_kResult.m_vecSteps.size()) << "the first differing step";
    DeterminismRecord kRecord;
    for (uint64_t uChecksum : kOn.m_kResult.m_vecSteps)
        kRecord.Add("step", uChecksum);
    WriteDeterminism(kRecord);
}
