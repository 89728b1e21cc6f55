// The destruction on the forces run (tools/simrun's three troopers against
// two brutes, and against two turrets): the dead troopers lie as ragdolls,
// the brutes play their death, the turrets break into flying parts. The run
// goes on after the battle until the dead have ended; each step also runs
// the dead's end (phase 3) and the parts, as the map's step does. The ends
// and checksums are the same with a Bullet runtime as without one (the
// parts may fly otherwise), and they are recorded so that every build is
// compared.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Physics/PhysicsRuntime.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/DestructionControllers.h"
#include "Src/Game/Effects/MapAnim.h"
#include "Src/Game/Weapons/BoomParts.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/particle/NiParticle.h"
#include "tests/DeterminismRecord.h"
#include "tools/simrun/SimForces.h"

namespace
{
const std::string s_strDestrForces = std::string(QUANDOR_TEST_DATA) + "/forces/three_vs_two.events";
const std::string s_strDestrForcesData = std::string(QUANDOR_TEST_DATA) + "/../../data";

class DestrPhysicsWorld : public IMapWorld
{
public:
    void PhysicsMapStart(BaseMap& kMap) override { ::PhysicsMapStart(&kMap); }
    void PhysicsStep(TFixp xTime, int iFlag) override { ::PhysicsStep(xTime, iFlag); }
    void PhysicsMapEnd() override { ::PhysicsMapEnd(); }
};

struct TDestrRun
{
    TForcesResult m_kResult;
    std::map<std::string, int> m_mapKinds;   // controller class: dead actors switched on
    std::vector<int> m_vecEnds;              // the step each dead actor ended, force order
    int m_nMostParts = 0;
};

std::vector<CMapObject*> DestrParts(CMap& kMap, const TClassRecord* pRecord = &CBoomObject::s_ClassRecord)
{
    std::vector<CMapObject*> vecParts;
    const float afCentre[3] = {0.0f, 0.0f, 0.0f};
    CMap::CObjIterator kIterator(&kMap, afCentre, FLT_MAX, pRecord, false);
    while (CMapObject* pObject = kIterator.Next())
        vecParts.push_back(pObject);
    return vecParts;
}

void DestrEnd(CMapObject* pObject)
{
    pObject->AddRef();
    pObject->Done();
    pObject->Release();
}

TDestrRun RunDestruction(const char* pszDefender, bool bBullet)
{
    TForcesOptions kOptions;
    std::ifstream in(s_strDestrForces, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    kOptions.m_strOrders = text.str();
    kOptions.m_strData = s_strDestrForcesData;
    kOptions.m_strDefender = pszDefender;
    kOptions.m_iSteps = 2400;
    // Death, idle 10 s and sinking 10 s, with room to spare.
    kOptions.m_iStepsAfterEnd = 520;
    TDestrRun kRun;
    DestrPhysicsWorld kPhysicsWorld;
    IMapWorld* pOldWorld = &IMapWorld::Get();
    if (bBullet) {
        IMapWorld::SetCurrent(&kPhysicsWorld);
        EXPECT_TRUE(PhysicsStartup(EPhysicsBackend::Bullet));
    }
    int iEndStep = -1;
    kOptions.m_fnAfterStep = [&](int iStep, CMap& kMap, const std::vector<Actor*>& vecActors) {
        const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
        if (bBullet && iStep == 1 && !HasPhysicsScene())
            ::PhysicsMapStart(&kMap);
        if (kRun.m_vecEnds.empty())
            kRun.m_vecEnds.assign(vecActors.size(), 0);
        // The dead's end, as the map's phase 3 runs it.
        for (size_t i = 0; i < vecActors.size(); ++i) {
            Actor* pActor = vecActors[i];
            CWorldObject::CController* pDestruction = pActor->FindControllerById(CQSID("destruction", true));
            if (!pActor->IsDead() || !pDestruction || !pDestruction->IsActive())
                continue;
            kRun.m_mapKinds[pDestruction->GetClass()->m_pszName] |= 1 << i;
            if (pActor->UpdatePhase3(xNow) >= 4) {
                // The runner holds its actors: the controller stops instead.
                kRun.m_vecEnds[i] = iStep;
                pDestruction->SetActive(false);
            }
        }
        for (CMapObject* pPart : DestrParts(kMap)) {
            CGameObject* pObject = CGameObject::DynamicCast(pPart);
            if (pObject && pObject->UpdatePhase2(xNow) >= 4)
                DestrEnd(pPart);
        }
        kRun.m_nMostParts = std::max(kRun.m_nMostParts, static_cast<int>(DestrParts(kMap).size()));
        if (bBullet && HasPhysicsScene()) {
            ::PhysicsStep(xNow, 1);
            ::PhysicsStep(xNow, 0);
        }
        int aiAlive[3] = {0, 0, 0};
        for (Actor* pActor : vecActors)
            if (!pActor->IsDead() && pActor->GetFactionIndex() <= 2)
                ++aiAlive[pActor->GetFactionIndex()];
        if (iEndStep < 0 && (aiAlive[1] == 0 || aiAlive[2] == 0))
            iEndStep = iStep;
        // The run's last step: the parts, the explosions and the physics go
        // before the map (whose step would have ended the explosions).
        if (iStep == kOptions.m_iSteps || (iEndStep >= 0 && iStep - iEndStep >= kOptions.m_iStepsAfterEnd)) {
            for (const TClassRecord* pRecord : {&CNodeObject::s_ClassRecord, &CMapAnim::s_ClassRecord})
                for (CMapObject* pObject : DestrParts(kMap, pRecord))
                    DestrEnd(pObject);
            if (bBullet && HasPhysicsScene())
                ::PhysicsMapEnd();
        }
    };
    kRun.m_kResult = RunForces(kOptions);
    if (bBullet) {
        PhysicsShutdown();
        IMapWorld::SetCurrent(pOldWorld);
    }
    return kRun;
}
}  // namespace

TEST(DestructionForcesRun, TheDeadEndAtTheSameStepsWithBulletAndWithout)
{
    // The scene library stays up across the runs, with the particle classes
    // the explosions are made of.
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    const bool bParticles = !NiParticleIsRegistered();
    if (bParticles)
        NiParticleRegister();
    DeterminismRecord kRecord;
    for (const char* pszDefender : {"Brute", "Turret"}) {
        SCOPED_TRACE(pszDefender);
        const TDestrRun kNull = RunDestruction(pszDefender, false);
        const TDestrRun kBullet = RunDestruction(pszDefender, true);
        ASSERT_TRUE(kNull.m_kResult.m_bOk) << kNull.m_kResult.m_strError;
        ASSERT_TRUE(kBullet.m_kResult.m_bOk) << kBullet.m_kResult.m_strError;
        const std::vector<uint64_t>& vecNull = kNull.m_kResult.m_vecSteps;
        const std::vector<uint64_t>& vecBullet = kBullet.m_kResult.m_vecSteps;
        size_t uFirst = 0;
        while (uFirst < vecNull.size() && uFirst < vecBullet.size() && vecNull[uFirst] == vecBullet[uFirst])
            ++uFirst;
        EXPECT_EQ(vecNull.size(), vecBullet.size());
        EXPECT_EQ(uFirst, vecNull.size()) << "the first differing step";
        EXPECT_EQ(kNull.m_vecEnds, kBullet.m_vecEnds);
        EXPECT_EQ(kNull.m_mapKinds, kBullet.m_mapKinds);
        // Every dead actor ended, each by its kind's controller.
        const int aiAlive[2] = {kNull.m_kResult.m_aiAlive[1], kNull.m_kResult.m_aiAlive[2]};
        int nEnded = 0;
        for (int iEnd : kNull.m_vecEnds)
            nEnded += iEnd > 0 ? 1 : 0;
        EXPECT_EQ(nEnded, 5 - aiAlive[0] - aiAlive[1]);
        if (std::string(pszDefender) == "Brute") {
            // Two brutes fell, so the animation kind ran; a trooper that
            // fell lay as a ragdoll; no parts flew.
            EXPECT_EQ(kNull.m_mapKinds.count("CAnimationDestructionController"), 1u);
            EXPECT_EQ(aiAlive[0] < 3, kNull.m_mapKinds.count("CRagdollDestructionController") == 1u);
            EXPECT_EQ(kNull.m_nMostParts, 0);
        } else if (aiAlive[1] < 2) {
            EXPECT_EQ(kNull.m_mapKinds.count("CExplodeDestructionController"), 1u);
            EXPECT_GT(kNull.m_nMostParts, 0);
        }
        for (uint64_t uChecksum : kNull.m_kResult.m_vecSteps)
            kRecord.Add("step", uChecksum);
        for (int iEnd : kNull.m_vecEnds)
            kRecord.Add("end", iEnd);
    }
    if (bParticles)
        NiParticleUnregister();
    if (bStarted)
        NiMainShutdown();
    WriteDeterminism(kRecord);
}
