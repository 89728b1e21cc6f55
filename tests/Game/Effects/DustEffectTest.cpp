// The dust effect: the ground's tags pick its entries, dust hangs under the
// nodes of an entry's attach names, emitters follow the speed, and dust no
// longer wanted moves into dust trails that end once their particles are
// gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Actors/Target.h"
#include "Src/Game/Effects/DustEffect.h"
#include "Src/Game/Missions/GameMapWorld.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// A game object whose velocity the test sets.
class CDustTestMover : public CGameObject
{
    QCLASS_DECLARE(CDustTestMover)

public:
    Vec3 GetVelocity() override { return m_kVelocity; }
    Vec3 m_kVelocity{};
};

// kpszDustData names this class as text for the dust_mover template, so the last test can create a
// mover from its template id alone. MakeMover instead passes the class record directly.
QCLASS_REGISTER(CDustTestMover, CGameObject)

// Terrain types of materials.
class CDustTestHost : public IMapHost
{
public:
    // The material is used as an index: 0, 1 and 2 give a type, while 3 and above return false and
    // leave sidType as the caller had it. The map name and layer arguments play no part.
    bool GetTerrainTextureType(const char*, int, uint8_t ucMaterial, CQSID& sidType) override
    {
        static const char* const s_apszTypes[] = {"sand", "rock", "grass"};
        if (ucMaterial >= 3)
            return false;
        sidType = CQSID(s_apszTypes[ucMaterial], true);
        return true;
    }
};

// The memory comes raw from NiContainerAlloc and its elements are assigned, not constructed, so T
// has to be a plain value type such as Point3. The caller passes the array on to NiPSysData and
// does not free it itself.
template <class T> T* DustTestArray(uint32_t uCount, const T& kValue)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * uCount));
    for (uint32_t i = 0; i < uCount; i++)
        p[i] = kValue;
    return p;
}

// Material 0 is sand, 1 rock, 2 grass; the fixture's water lies under cell
// (10, 10).
const char* const kpszDustData =
    "CDustEffect TestDust {\n"
    "  tags sand = \"sand | grass\" {\n"
    "    attach {\n"
    "      pt_dust = \"data/models/test/spark_loop.nif\"\n"
    "    }\n"
    "  }\n"
    "  tags sand_again = \"sand\" {\n"
    "    attach {\n"
    "      pt_dust = \"data/models/test/spark_long.nif\"\n"
    "      pt_back = \"data/models/test/spark_long.nif\"\n"
    "    }\n"
    "  }\n"
    "  tags wet = \"water\" {\n"
    "    attach {\n"
    "      pt_dust = \"data/models/test/spark.nif\"\n"
    "      pt_wake = \"data/models/test/spark.nif\"\n"
    "    }\n"
    "  }\n"
    "}\n"
    "CDustTrail DustTrail {\n"
    "}\n"
    "CDustTestMover dust_mover {\n"
    "  effects {\n"
    "    TestDust;\n"
    "  }\n"
    "}\n";

class DustEffectFixture : public ActorFixture
{
protected:
    // strData takes the place of the "data" prefix in the paths of kpszDustData, so the models
    // land where its attach blocks look for them. copy_file without options throws if the target
    // exists, so the directory has to be fresh for each test.
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/models/test");
        for (const char* pszFile : {"models/test/spark.nif", "models/test/spark_loop.nif", "models/test/spark_long.nif"})
            std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and can be read as soon as the method returns.
        std::ofstream(strData + "/db/test/dust.dt") << kpszDustData;
    }

    void SetUp() override
    {
        // Remembers whether this fixture did the registering, so that TearDown undoes only its own
        // registration and leaves one made elsewhere in place.
        m_bParticleLoaders = !NiParticleIsRegistered();
        if (m_bParticleLoaders)
            NiParticleRegister();
        ActorFixture::SetUp();
        // Needs m_pMap, so it follows the base SetUp. The tests then read ground types from
        // m_DustHost until TearDown puts m_Host back.
        m_DustHost.SetCurrentMap(m_pMap);
        IMapHost::SetCurrent(&m_DustHost);
        ASSERT_NE(m_pMap->GetWaterLayer(), nullptr);
        // Position 2050 falls on this vertex, as position 1000 falls on (5, 5): both fit cells of
        // 200 units, 1000 / 200 = 5 and 2050 / 200 = 10.25. A mover therefore starts on dry ground
        // and reaches water by moving to (2050, 2050).
        m_pMap->GetWaterLayer()[m_pMap->VertexIndex(10, 10)] = 1;
    }

    void TearDown() override
    {
        // Effects go before the trails, so that EndTrails also sweeps up a trail left at this late
        // point. Both steps need the map, which is why they come before the base TearDown.
        for (CDustEffect* p : m_Effects)
            p->DestroyAndDelete();
        m_Effects.clear();
        EndTrails();
        // m_DustHost is a member of this fixture, so the global host pointer must stop naming it
        // before the fixture is destroyed.
        IMapHost::SetCurrent(&m_Host);
        m_DustHost.SetCurrentMap(nullptr);
        ActorFixture::TearDown();
        if (m_bParticleLoaders)
            NiParticleUnregister();
    }

    // A mover at (x, y) with nodes of the names under its model.
    CDustTestMover* MakeMover(float x, float y, std::vector<const char*> vecNodes)
    {
        // An empty template id together with an explicit class record gives a mover without the
        // effects block of dust_mover, so the tests decide themselves when dust starts.
        CDustTestMover* p = CDustTestMover::DynamicCast(CMapObject::Create(
            CQSID(), Vec3{FixpOfFloat(x), FixpOfFloat(y), FixpFromInt(0)}, 0, nullptr, "",
            &CDustTestMover::s_ClassRecord, 0));
        if (!p)
            return nullptr;
        // EXPECT is used because the ASSERT macros cannot return from a function with a result.
        // The loop therefore checks pModel again, and a model that is no NiNode gives a failed
        // test and a mover without added nodes.
        NiNode* pModel = ::DynamicCast<NiNode>(p->GetNode());
        EXPECT_NE(pModel, nullptr);
        for (size_t i = 0; i < vecNodes.size() && pModel; ++i) {
            NiNode* pNode = new NiNode;
            pNode->SetName(vecNodes[i]);
            // The nodes stand at x = 10, 20, 30 and so on, which gives each one a place of its
            // own.
            pNode->SetTranslate(Point3(10.0f * static_cast<float>(i + 1), 0.0f, 0.0f));
            pModel->AttachChild(pNode);
        }
        return p;
    }

    // A null pFollowed becomes handle 0 in the target. The static_cast relies on TestDust being
    // declared as a CDustEffect in kpszDustData. The effect is noted in m_Effects for TearDown to
    // destroy.
    CDustEffect* StartDust(CMapObject* pFollowed)
    {
        TEffectTarget kTarget;
        kTarget.m_hTarget = pFollowed ? pFollowed->GetHandle() : 0;
        CDustEffect* p = static_cast<CDustEffect*>(
            CEffect::Create(nullptr, CQSID("TestDust", true), nullptr, nullptr, &kTarget));
        if (p)
            m_Effects.push_back(p);
        return p;
    }

    // A test that destroys an effect itself has to call this, or TearDown would destroy the same
    // pointer a second time. Only the pointer value is compared, so it may be called after the
    // effect is gone.
    void Forget(CDustEffect* p) { std::erase(m_Effects, p); }

    // The two parts add up to exactly the wanted length: speed 100 gives 60 and 80, and 3600 +
    // 6400 is 100 squared.
    static void SetSpeed(CDustTestMover* p, float fSpeed)
    {
        // Along a diagonal: 0.6 and 0.8 of the speed.
        p->m_kVelocity = Vec3{FixpOfFloat(0.6f * fSpeed), FixpOfFloat(0.8f * fSpeed), FixpFromInt(0)};
    }

    // Looks at the direct children of the model and returns the first whose whole name matches, or
    // null. Empty child slots and unnamed children are passed over.
    static NiNode* Named(CGameObject* p, const char* pszName)
    {
        NiNode* pModel = ::DynamicCast<NiNode>(p->GetNode());
        for (uint32_t i = 0; pModel && i < pModel->GetArrayCount(); ++i)
            if (NiAVObject* pChild = pModel->GetAt(i))
                if (pChild->GetName() && std::string(pChild->GetName()) == pszName)
                    return ::DynamicCast<NiNode>(pChild);
        return nullptr;
    }

    // The dust models under the node that the effect hung.
    static std::vector<NiNode*> DustUnder(NiNode* pNode, const CDustEffect* pEffect)
    {
        std::vector<NiNode*> vec;
        for (uint32_t i = 0; pNode && i < pNode->GetArrayCount(); ++i) {
            NiNode* pChild = ::DynamicCast<NiNode>(pNode->GetAt(i));
            // The extra data holds a pointer to the effect that hung the model. Comparing it keeps
            // ordinary children, and dust of another effect under the same node, out of the
            // result.
            NiPtrExtraData* pExtra =
                pChild ? ::DynamicCast<NiPtrExtraData>(pChild->GetExtraData(CQSID("dust_effect", true))) : nullptr;
            if (pExtra && pExtra->m_pValue == pEffect)
                vec.push_back(pChild);
        }
        return vec;
    }

    // The emitter controllers' active flags under the dust model.
    static std::string Emitters(NiAVObject* pDust)
    {
        // Gives one character per emitter controller, so a result of "0" or "1" also shows that
        // the model has exactly one emitter. Particle systems deeper than the direct children are
        // not visited.
        std::string s;
        NiNode* pRoot = ::DynamicCast<NiNode>(pDust);
        for (uint32_t i = 0; pRoot && i < pRoot->GetArrayCount(); ++i)
            if (NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pRoot->GetAt(i)))
                for (NiTimeController* p = pSystem->GetControllers(); p; p = p->GetNext())
                    if (::DynamicCast<NiPSysEmitterCtlr>(p))
                        s += p->GetActive() ? '1' : '0';
        return s;
    }

    // Returns the end time of the first controller found on a particle system, or -1 if there is
    // none. The tests use it to tell the models apart: 3 is spark_loop and 5 is spark_long.
    static float EndTime(NiAVObject* pDust)
    {
        NiNode* pRoot = ::DynamicCast<NiNode>(pDust);
        for (uint32_t i = 0; pRoot && i < pRoot->GetArrayCount(); ++i)
            if (NiParticleSystem* pSystem = ::DynamicCast<NiParticleSystem>(pRoot->GetAt(i)))
                if (NiTimeController* p = pSystem->GetControllers())
                    return p->GetEndKeyTime();
        return -1.0f;
    }

    // The FLT_MAX radius keeps distance from ruling out a trail. Trails are gathered into a vector
    // first, so EndTrails can end them without changing the map under a running iterator.
    std::vector<CDustTrail*> Trails()
    {
        std::vector<CDustTrail*> vec;
        const float afCentre[3] = {0.0f, 0.0f, 0.0f};
        CMap::CObjIterator kIterator(m_pMap, afCentre, FLT_MAX, &CDustTrail::s_ClassRecord, false);
        while (CMapObject* pObject = kIterator.Next())
            if (CDustTrail* pTrail = CDustTrail::DynamicCast(pObject))
                vec.push_back(pTrail);
        return vec;
    }

    void EndTrails()
    {
        for (CDustTrail* pTrail : Trails())
            EndObject(pTrail);
    }

    // The extra reference keeps the object in memory while Done takes it out of the world; without
    // it Release could work on an object already deleted.
    static void EndObject(CMapObject* pObject)
    {
        pObject->AddRef();
        pObject->Done();
        pObject->Release();
    }

    std::vector<CDustEffect*> m_Effects;
    CDustTestHost m_DustHost;
    bool m_bParticleLoaders = false;
};
}  // namespace

TEST_F(DustEffectFixture, SpeedAboveAHundredRunsTheEmittersAndAStopKeepsTheDust)
{
    CDustTestMover* pMover = MakeMover(1000, 1000, {"pt_dust"});
    ASSERT_NE(pMover, nullptr);
    // Starts exactly at the limit, so the first update has to hang the dust model with its emitter
    // still off.
    SetSpeed(pMover, 100.0f);
    CDustEffect* pDust = StartDust(pMover);
    ASSERT_NE(pDust, nullptr);
    EXPECT_NE(pDust->GetMapId(), 0);
    EXPECT_FALSE(pDust->IsMoving());
    // The tests call the update by hand with no elapsed time and no controller, so what changes
    // between two calls comes from the speed or the ground alone.
    EXPECT_EQ(pDust->UpdateLogic(FixpFromInt(0), nullptr), 0);
    std::vector<NiNode*> vecDust = DustUnder(Named(pMover, "pt_dust"), pDust);
    ASSERT_EQ(vecDust.size(), 1u);
    EXPECT_EQ(Emitters(vecDust[0]), "0");

    struct TCase
    {
        float m_fSpeed;
        const char* m_pszEmitters;
    };
    // 100 exactly is still; a little more moves; a stop turns them off.
    const TCase akCases[] = {{100.0f, "0"}, {101.0f, "1"}, {300.0f, "1"}, {100.0f, "0"}, {0.0f, "0"}, {150.0f, "1"}};
    // The order of the cases matters, as all share one effect: 300 to 100 shows the emitters going
    // off again, and 0 to 150 shows the same dust coming back on after a full stop.
    for (const TCase& c : akCases) {
        SetSpeed(pMover, c.m_fSpeed);
        EXPECT_EQ(pDust->UpdateLogic(FixpFromInt(0), nullptr), 0);
        vecDust = DustUnder(Named(pMover, "pt_dust"), pDust);
        ASSERT_EQ(vecDust.size(), 1u) << c.m_fSpeed;
        EXPECT_EQ(Emitters(vecDust[0]), c.m_pszEmitters) << c.m_fSpeed;
    }
    // Slowing down switches emitters off in place. A trail here would mean that the dust had been
    // taken from its node instead.
    EXPECT_TRUE(Trails().empty());
}

TEST_F(DustEffectFixture, TheFirstEntryOfAnAttachNameMakesTheDustAndAGroundChangeKeepsIt)
{
    CDustTestMover* pMover = MakeMover(1000, 1000, {"pt_dust", "pt_back", "pt_wake"});
    ASSERT_NE(pMover, nullptr);
    CDustEffect* pDust = StartDust(pMover);
    ASSERT_NE(pDust, nullptr);
    pDust->UpdateLogic(FixpFromInt(0), nullptr);
    // Sand: both sand entries apply; the first names pt_dust's model (3 s
    // loop), the second only keeps the name and hangs pt_back's (5 s).
    std::vector<NiNode*> vecDust = DustUnder(Named(pMover, "pt_dust"), pDust);
    ASSERT_EQ(vecDust.size(), 1u);
    EXPECT_EQ(EndTime(vecDust[0]), 3.0f);
    NiNode* pSandDust = vecDust[0];
    ASSERT_EQ(DustUnder(Named(pMover, "pt_back"), pDust).size(), 1u);
    EXPECT_EQ(EndTime(DustUnder(Named(pMover, "pt_back"), pDust)[0]), 5.0f);
    EXPECT_TRUE(DustUnder(Named(pMover, "pt_wake"), pDust).empty());

    // Into the water: pt_dust stays active and keeps its sand dust; pt_back
    // leaves for a trail; pt_wake gets its splash.
    pMover->SetPos(Vec3{FixpFromInt(2050), FixpFromInt(2050), FixpFromInt(0)});
    pDust->UpdateLogic(FixpFromInt(0), nullptr);
    vecDust = DustUnder(Named(pMover, "pt_dust"), pDust);
    ASSERT_EQ(vecDust.size(), 1u);
    // The pointers are compared because the water entry also names pt_dust, with another model.
    // Dust rebuilt from that entry would still count as one model but would be a different node.
    EXPECT_EQ(vecDust[0], pSandDust);
    EXPECT_TRUE(DustUnder(Named(pMover, "pt_back"), pDust).empty());
    EXPECT_EQ(DustUnder(Named(pMover, "pt_wake"), pDust).size(), 1u);
    EXPECT_EQ(Trails().size(), 1u);
    EXPECT_TRUE(pDust->IsActive("pt_dust"));
    EXPECT_FALSE(pDust->IsActive("pt_back"));

    // Rock: no entry applies; all dust leaves.
    m_pMap->GetTerrains()[m_pMap->VertexIndex(5, 5)] = 1;
    // Brings the mover back to vertex (5, 5), whose material has just become 1. That gives "rock",
    // which none of the three tag expressions contains.
    pMover->SetPos(Vec3{FixpFromInt(1000), FixpFromInt(1000), FixpFromInt(0)});
    pDust->UpdateLogic(FixpFromInt(0), nullptr);
    EXPECT_TRUE(DustUnder(Named(pMover, "pt_dust"), pDust).empty());
    EXPECT_TRUE(DustUnder(Named(pMover, "pt_wake"), pDust).empty());
    // The trail of pt_back from the step before is still there, as no PostUpdate has run on it;
    // pt_dust and pt_wake add one each, which makes three.
    EXPECT_EQ(Trails().size(), 3u);
    EXPECT_FALSE(pDust->IsActive("pt_dust"));
}

TEST_F(DustEffectFixture, AnAttachNameMatchesItselfAndItselfWithASuffix)
{
    // The four names cover an exact match, a match followed by "@", a longer name without "@", and
    // a name one letter too short. A plain prefix comparison would wrongly accept "pt_dustx".
    CDustTestMover* pMover = MakeMover(1000, 1000, {"pt_dust", "pt_dust@2", "pt_dustx", "pt_dus"});
    ASSERT_NE(pMover, nullptr);
    CDustEffect* pDust = StartDust(pMover);
    ASSERT_NE(pDust, nullptr);
    pDust->UpdateLogic(FixpFromInt(0), nullptr);
    EXPECT_EQ(DustUnder(Named(pMover, "pt_dust"), pDust).size(), 1u);
    EXPECT_EQ(DustUnder(Named(pMover, "pt_dust@2"), pDust).size(), 1u);
    EXPECT_TRUE(DustUnder(Named(pMover, "pt_dustx"), pDust).empty());
    EXPECT_TRUE(DustUnder(Named(pMover, "pt_dus"), pDust).empty());
    // A name without nodes stays active and makes nothing.
    EXPECT_TRUE(pDust->IsActive("pt_back"));
}

TEST_F(DustEffectFixture, AVanishedOwnerLeavesItsDustInTrailsAndTheEffectEnds)
{
    CDustTestMover* pMover = MakeMover(1000, 1000, {"pt_dust", "pt_back"});
    ASSERT_NE(pMover, nullptr);
    NiNode* pNode = Named(pMover, "pt_dust");
    ASSERT_NE(pNode, nullptr);
    pNode->SetScale(2.0f);
    Matrix3 kTurn;
    kTurn.MakeIdentity();
    // These four entries make a quarter turn in the x-y plane. With the scale of 2 they give the
    // node a transform that a trail cannot match by its defaults.
    kTurn.SetEntry(0, 0, 0.0f);
    kTurn.SetEntry(0, 1, -1.0f);
    kTurn.SetEntry(1, 0, 1.0f);
    kTurn.SetEntry(1, 1, 0.0f);
    pNode->SetRotate(kTurn);
    CDustEffect* pDust = StartDust(pMover);
    ASSERT_NE(pDust, nullptr);
    const int32_t iId = pDust->GetMapId();
    pDust->UpdateLogic(FixpFromInt(0), nullptr);
    std::vector<NiNode*> vecDust = DustUnder(pNode, pDust);
    ASSERT_EQ(vecDust.size(), 1u);
    // Holds the dust model past the end of the mover, since the pointer is still needed to find
    // its trail and read its emitters.
    RefPtr<NiNode> spDust = vecDust[0];
    // World transforms are worked out by this call, so it has to run before they are read. The
    // position is copied because the node's owner is about to end.
    pMover->GetModel()->GetRoot()->UpdateDownward(0.0f, false);
    const Point3 kWorld = pNode->GetWorldTransform().m_Translate;
    EXPECT_EQ(pNode->GetWorldTransform().m_fScale, 2.0f);

    EndObject(pMover);
    // The effect reports that it wants to be destroyed but does not delete itself, so pDust stays
    // valid for the calls below.
    EXPECT_EQ(pDust->UpdateLogic(FixpFromInt(0), nullptr), CEffect::UPDATE_DESTROY);
    std::vector<CDustTrail*> vecTrails = Trails();
    ASSERT_EQ(vecTrails.size(), 2u);
    CDustTrail* pTrail = nullptr;
    // Each of the two nodes left a trail of its own. The one that took over pt_dust is recognised
    // by being the world object that now holds spDust.
    for (CDustTrail* p : vecTrails)
        if (FindWorldObjectForNode(spDust, false) == p)
            pTrail = p;
    ASSERT_NE(pTrail, nullptr);
    Vec3 kAt{};
    pTrail->GetPos(kAt);
    EXPECT_EQ(kAt.x, FixpOfFloat(kWorld.x));
    EXPECT_EQ(kAt.y, FixpOfFloat(kWorld.y));
    TFixp xScale{};
    pTrail->GetScale(xScale);
    EXPECT_EQ(xScale, FixpOfFloat(2.0f));
    // The trail's scene turns as the node did.
    const Matrix3& kRotate = pTrail->GetModel()->GetRoot()->GetRotate();
    EXPECT_EQ(kRotate.GetEntry(0, 1), -1.0f);
    EXPECT_EQ(kRotate.GetEntry(1, 0), 1.0f);
    EXPECT_EQ(kRotate.GetEntry(0, 0), 0.0f);
    // Emitters off in the trail.
    EXPECT_EQ(Emitters(spDust), "0");
    // The map destroys the effect on 4: its registration goes.
    pDust->DestroyAndDelete();
    Forget(pDust);
    EXPECT_EQ(m_pMap->FindMapId(iId), nullptr);
}

TEST_F(DustEffectFixture, ATrailEndsInItsFirstPostUpdateWithoutLiveParticles)
{
    struct TCase
    {
        const char* m_pszName;
        int m_iKind;   // 0 no particle system, 1 an empty one, 2 one with a live particle
        bool m_bEnds;
    };
    const TCase akCases[] = {{"no particles", 0, true}, {"empty system", 1, true}, {"live particle", 2, false}};
    for (const TCase& c : akCases) {
        SCOPED_TRACE(c.m_pszName);
        // Here the class comes from the DustTrail template, as the class record argument is null.
        CDustTrail* pTrail = CDustTrail::DynamicCast(CMapObject::Create(
            CQSID("DustTrail", true), Vec3{FixpFromInt(500), FixpFromInt(500), FixpFromInt(0)}, 0, nullptr, nullptr,
            nullptr, 0));
        ASSERT_NE(pTrail, nullptr);
        EXPECT_TRUE(pTrail->GetModel()->m_uFlags & TModelData::FLAG_NO_CACHE);
        RefPtr<NiNode> spNode = new NiNode;
        if (c.m_iKind > 0) {
            // The system has room for 4 particles whatever the case. The number of active ones is
            // what differs, so an allocated but unused particle must not keep a trail alive.
            RefPtr<NiParticleSystem> spSystem =
                new NiParticleSystem(new NiPSysData(4, DustTestArray<Point3>(4, Point3()), nullptr, nullptr, nullptr));
            if (c.m_iKind == 2)
                spSystem->GetModelData()->SetActiveVertexCount(1);
            ASSERT_EQ(spSystem->GetModelData()->GetActiveVertexCount(), c.m_iKind == 2 ? 1u : 0u);
            spNode->AttachChild(spSystem);
        }
        pTrail->AttachNode(spNode);
        // Noted beforehand because PostUpdate may end the trail. Afterwards the object is looked
        // up by handle, and pTrail is not touched again. The trail that survives is ended by
        // TearDown.
        const uint32_t hTrail = pTrail->GetHandle();
        // A local object: no handle of the simulation's tables.
        EXPECT_EQ(hTrail >> OBJECTID_TABLE_SHIFT, BaseMap::LOCAL_OBJECT_TABLE);
        pTrail->PostUpdate(1.0f);
        EXPECT_EQ(FindObjectByID(hTrail) == nullptr, c.m_bEnds);
    }
}

TEST_F(DustEffectFixture, AnObjectsEffectEntriesStartItsDust)
{
    CGameMapWorld kWorld;
    IMapWorld* pOldWorld = &IMapWorld::Get();
    // The world is swapped for the creation alone and put back before the first ASSERT, which
    // could leave the test early and let the global point at the destroyed local kWorld.
    IMapWorld::SetCurrent(&kWorld);
    // Read before the object exists, so that the id handed out next, iLast + 1, can be foretold
    // and used to find an effect that the test has no pointer to.
    const int32_t iLast = m_pMap->GetLastMapId();
    CDustTestMover* pMover = CDustTestMover::DynamicCast(CMapObject::Create(
        CQSID("dust_mover", true), Vec3{FixpFromInt(1000), FixpFromInt(1000), FixpFromInt(0)}, 0, nullptr, nullptr,
        nullptr, 0));
    IMapWorld::SetCurrent(pOldWorld);
    ASSERT_NE(pMover, nullptr);
    // The entry's effect took the map's next id and follows its object.
    CDustEffect* pDust = CDustEffect::DynamicCast(dynamic_cast<CQObject*>(m_pMap->FindMapId(iLast + 1)));
    ASSERT_NE(pDust, nullptr);
    // StartDust did not make this effect, so it has to be listed by hand for TearDown to destroy
    // it.
    m_Effects.push_back(pDust);
    EXPECT_EQ(pDust->GetFollowed(), pMover->GetHandle());
    EXPECT_EQ(pDust->GetTemplateId(), CQSID("TestDust", true));
}
