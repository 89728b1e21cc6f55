// Map objects: creation limits, handles and names, snapped placement and
// patch filing, the reveal, visibility and fade, decals, the once-only model
// dump and the model lights in the terrain patches.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/World/MapObjectTestFixture.h"
#include "tests/DeterminismRecord.h"
#include "tests/TestLogChannel.h"

// A silent map object, as silent game objects are made.
class TestSilentMapObject : public CMapObject
{
    QCLASS_DECLARE(TestSilentMapObject)

public:
    TestSilentMapObject() { SetStateBits(GetStateBits() | STATE_SILENT); }
};

// A map object whose fog visibility the test sets, counting the faded-out
// calls.
class TestFogMapObject : public CMapObject
{
    QCLASS_DECLARE(TestFogMapObject)

public:
    float GetVisibility() override { return m_fTestVisibility; }
    void SetFadedOut() override
    {
        ++m_nSetFadedOut;
        CMapObject::SetFadedOut();
    }
    void ClearFadedOut() override
    {
        ++m_nClearFadedOut;
        CMapObject::ClearFadedOut();
    }
    float m_fTestVisibility = 1.0f;
    int m_nSetFadedOut = 0;
    int m_nClearFadedOut = 0;
};

// A map whose teardown the test can begin.
class TestTearingMap : public CMap
{
public:
    void BeginTearDown() { m_bTearingDown = true; }
};

QCLASS_REGISTER(TestSilentMapObject, CMapObject)
QCLASS_REGISTER(TestFogMapObject, CMapObject)

namespace
{
std::vector<std::string> s_vecMapObjectLog;

void CaptureMapObjectLog(const char* pszLine)
{
    s_vecMapObjectLog.emplace_back(pszLine);
}

// Echoes a log channel into s_vecMapObjectLog while it lives.
class MapObjectLogScope
{
public:
    explicit MapObjectLogScope(const char* pszChannel)
        : m_pfnOld((s_vecMapObjectLog.clear(), LogSetConsolePrint(CaptureMapObjectLog))),
          m_kChannel(pszChannel, "mapobject.log", true)
    {
    }
    ~MapObjectLogScope()
    {
        m_kChannel.Close();
        LogSetConsolePrint(m_pfnOld);
    }
    int Count(const char* pszText) const
    {
        int n = 0;
        for (const std::string& s : s_vecMapObjectLog)
            n += s.find(pszText) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    TLogConsolePrint m_pfnOld = nullptr;
    TestLogChannel m_kChannel;
};

float MapObjZ(CMapObject& kObject)
{
    return MapF(kObject.GetPosition().z);
}

CQVarObjectPtr MapObjVars(const char* pszName, int iValue)
{
    CQVarObjectPtr spVars(new CQVarList);
    spVars->SetInt(CQSID(pszName, true), iValue);
    return spVars;
}

const int32_t* LightRange(NiLight& kLight)
{
    NiIntegersExtraData* pRange = ::DynamicCast<NiIntegersExtraData>(kLight.GetExtraData(CQSID("patches", true)));
    return pRange ? pRange->GetArray() : nullptr;
}

NiLight* FirstLightOf(CMapObject& kObject)
{
    NiNode* pRoot = ::DynamicCast<NiNode>(kObject.GetNode());
    if (!pRoot)
        return nullptr;
    for (uint32_t i = 0; i < pRoot->GetArrayCount(); ++i)
        if (NiLight* pLight = ::DynamicCast<NiLight>(pRoot->GetAt(i)))
            return pLight;
    return nullptr;
}

bool PatchHasLight(BaseMap& kMap, int px, int py, NiLight* pLight)
{
    const CTerrainPatch::TLightList& lights = kMap.GetPatchAt(px, py)->GetLights();
    return std::find(lights.begin(), lights.end(), pLight) != lights.end();
}
}  // namespace

// ---------------------------------------------------------------- Create

TEST_F(MapObjectFixture, CreateKeepsTheAliveLimit)
{
    EXPECT_EQ(Make("spent", 1000, 1000), nullptr);
    CMapObject* pFirst = Make("cargo_crate", 1000, 1000);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(Make("cargo_crate", 2000, 1000), nullptr);
    EXPECT_EQ(Make("cargo_crate", 3000, 1000), nullptr);
    EXPECT_EQ(Def("cargo_crate")->m_aiCounters[0], 2);
    End(pFirst);
    EXPECT_EQ(Def("cargo_crate")->m_aiCounters[0], 1);
    EXPECT_NE(Make("cargo_crate", 3000, 1000), nullptr);
    EXPECT_EQ(Make("no_such_definition", 3000, 1000), nullptr);
}

TEST_F(MapObjectFixture, AFailedInitLogsAndLeavesTheAliveCountAlone)
{
    MapObjectLogScope kLog("ERR");
    CMapObject* pMade = CMapObject::Create(CQSID("cargo_crate", true), Vec3{MapX(1000), MapX(1000), MapX(0)}, 0,
                                           nullptr, "data/models/test/missing.nif", nullptr, 0);
    EXPECT_EQ(pMade, nullptr);
    EXPECT_EQ(kLog.Count("Cannot load model: data/models/test/missing.nif"), 1);
    EXPECT_EQ(Def("cargo_crate")->m_aiCounters[0], 0);
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->GetNextKey(), 1u);
    ASSERT_NE(Make("cargo_crate", 1000, 1000), nullptr);
    ASSERT_NE(Make("cargo_crate", 2000, 1000), nullptr);
    EXPECT_EQ(Make("cargo_crate", 3000, 1000), nullptr);
}

TEST_F(MapObjectFixture, ReadHandleVarRegistersInTheTableItsBitsName)
{
    CMapObject* pHolder = Make(nullptr, 1000, 1000);
    ASSERT_NE(pHolder, nullptr);
    struct TCase
    {
        int m_iStored;
        bool m_bRegistered;
    };
    for (const TCase& c : {TCase{int((1u << 28) | 7u), true}, TCase{int(pHolder->GetHandle()), false}, TCase{0, false}}) {
        CQVarObjectPtr spTree = MapObjVars("target_h", c.m_iStored);
        CMapObject kOwner;
        uint32_t uHandle = 99;
        bool bRegistered = true;
        ASSERT_TRUE(ReadHandleVar(*spTree, "target_h", uHandle, &kOwner, &bRegistered));
        EXPECT_EQ(uHandle, uint32_t(c.m_iStored));
        EXPECT_EQ(bRegistered, c.m_bRegistered) << c.m_iStored;
        if (c.m_bRegistered) {
            EXPECT_EQ(m_pMap->GetObjectIdTable(1)->Find(uHandle), &kOwner);
            m_pMap->GetObjectIdTable(1)->Remove(uHandle);
        }
    }
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(pHolder->GetHandle()), pHolder);
    uint32_t uUntouched = 5;
    CQVarObjectPtr spEmpty(new CQVarList);
    EXPECT_FALSE(ReadHandleVar(*spEmpty, "target_h", uUntouched, nullptr));
    EXPECT_EQ(uUntouched, 5u);
}

TEST_F(MapObjectFixture, CreateKeepsTheOnScreenLimitAndTheOffScreenMode)
{
    m_Services.m_fVisibleBelowX = 5000.0f;
    CMapObject* pShown = Make("watcher", 1000, 1000);
    ASSERT_NE(pShown, nullptr);
    pShown->UpdateVisible();
    ASSERT_TRUE(pShown->IsInVisualList());
    EXPECT_EQ(Def("watcher")->m_aiCounters[1], 1);
    EXPECT_EQ(Make("watcher", 2000, 1000), nullptr);
    EXPECT_NE(Make("watcher", 6000, 1000), nullptr);

    m_Services.m_SphereRadii.clear();
    EXPECT_EQ(Make("scout", 6000, 1000), nullptr);
    ASSERT_EQ(m_Services.m_SphereRadii.size(), 1u);
    EXPECT_EQ(m_Services.m_SphereRadii[0], 100.0f);
    EXPECT_NE(Make("scout", 1000, 1000), nullptr);

    pShown->RemoveFromVisualList();
    EXPECT_EQ(Def("watcher")->m_aiCounters[1], 0);
    EXPECT_TRUE(m_pMap->GetVisualList().empty());
}

TEST_F(MapObjectFixture, CreateKeepsTheDiscardAreaAgainstAudibleNeighboursOnly)
{
    ASSERT_NE(Make("beacon", 1000, 1000), nullptr);
    EXPECT_EQ(Make("beacon", 1400, 1000), nullptr);   // edge 400 away
    EXPECT_NE(Make("beacon", 1600, 1000), nullptr);   // edge 600 away
    ASSERT_NE(Make("beacon", 4000, 4000, 0, nullptr, &TestSilentMapObject::s_ClassRecord), nullptr);
    EXPECT_NE(Make("beacon", 4100, 4000), nullptr);
}

TEST_F(MapObjectFixture, CreateWithoutAnIdUsesTheDefaultDefinitionAndNoLimits)
{
    for (int i = 0; i < 3; ++i) {
        CMapObject* pObject = Make(nullptr, 1000, 1000);
        ASSERT_NE(pObject, nullptr);
        EXPECT_EQ(pObject->GetDefinition(), m_pData->GetDefaultDef());
        EXPECT_TRUE(pObject->IsStarted());
    }
    CMapObject* pUnstarted = Make(nullptr, 1000, 1000, 0, nullptr, nullptr, CMapObject::CREATE_NO_START);
    ASSERT_NE(pUnstarted, nullptr);
    EXPECT_FALSE(pUnstarted->IsStarted());
}

// ---------------------------------------------------------------- handles

TEST_F(MapObjectFixture, HandlesComeFromTheTableOfTheObjectsKind)
{
    CMapObject* apObjects[3];
    for (CMapObject*& rpObject : apObjects)
        rpObject = Make(nullptr, 1000, 1000);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(apObjects[i], nullptr);
        EXPECT_EQ(apObjects[i]->GetHandle(), uint32_t(i + 1));
        EXPECT_EQ(apObjects[i]->GetIntDefault(CQSID("handle", true), 0), i + 1);
        EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(uint32_t(i + 1)), apObjects[i]);
    }
    CMapObject* pSilent = Make(nullptr, 1000, 1000, 0, nullptr, &TestSilentMapObject::s_ClassRecord);
    ASSERT_NE(pSilent, nullptr);
    EXPECT_EQ(pSilent->GetHandle(), (1u << 28) + 1u);
    EXPECT_EQ(m_pMap->GetObjectIdTable(1)->Find(pSilent->GetHandle()), pSilent);
}

TEST_F(MapObjectFixture, AStoredHandleHeldByAnotherObjectGivesTheNewcomerAFreshOne)
{
    CMapObject* pFirst = Make(nullptr, 1000, 1000);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_EQ(pFirst->GetHandle(), 1u);
    MapObjectLogScope kLog("ERR");
    CQVarObjectPtr spVars = MapObjVars("handle", 1);
    CMapObject* pSecond = Make(nullptr, 2000, 1000, 0, spVars.Get());
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pSecond->GetHandle(), 2u);
    EXPECT_EQ(pSecond->GetOwnVars()->GetIntDefault(CQSID("handle", true), 0), 2);
    EXPECT_EQ(kLog.Count("handle 1"), 1);
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(1), pFirst);
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(2), pSecond);
    End(pSecond);
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(1), pFirst);
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(2), nullptr);

    // A loaded object with the held handle is mended the same way.
    CQVarObjectPtr spTree(new CQVarTree);
    spTree->SetSID(CQSID("ID", true), CQSID("sign", true));
    spTree->SetInt(CQSID("handle", true), 1);
    CMapObject* pLoaded = Keep(new CMapObject);
    ASSERT_TRUE(pLoaded->Load(*spTree));
    EXPECT_NE(pLoaded->GetHandle(), 1u);
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(pLoaded->GetHandle()), pLoaded);
    EXPECT_EQ(m_pMap->GetObjectIdTable(0)->Find(1), pFirst);
    EXPECT_EQ(kLog.Count("handle 1"), 2);
}

TEST_F(MapObjectFixture, ObjNameRenamesInTheMapsNamedObjectTable)
{
    CMapObject* pFirst = Make(nullptr, 1000, 1000);
    CMapObject* pSecond = Make(nullptr, 2000, 1000);
    ASSERT_TRUE(pFirst && pSecond);
    auto& vecNames = m_pMap->GetNamedThings().m_vecNamedObjects;
    ASSERT_TRUE(pFirst->SetVar(CQSID("obj_name", true), str(CQString("gate"))));
    ASSERT_EQ(vecNames.size(), 1u);
    EXPECT_EQ(vecNames[0], std::make_pair(std::string("gate"), int32_t(pFirst->GetHandle())));
    ASSERT_TRUE(pSecond->SetVar(CQSID("obj_name", true), str(CQString("gate"))));
    ASSERT_EQ(vecNames.size(), 1u);
    EXPECT_EQ(vecNames[0].second, int32_t(pSecond->GetHandle()));
    CQString strFirst;
    ASSERT_TRUE(pFirst->GetStr(strFirst, CQSID("obj_name", true)));
    EXPECT_TRUE(strFirst.IsEmpty());
    End(pSecond);
    EXPECT_TRUE(vecNames.empty());
}

// -------------------------------------------------------------- placement

TEST_F(MapObjectFixture, PlacementSnapsToGroundOrWaterUnlessTold)
{
    struct TCase
    {
        const char* m_pszId;
        float m_afPos[3];
        float m_fZ;
    };
    const TCase aCases[] = {
        {"post", {1000, 1000, 123}, 123.0f},    // no terrain snap keeps z
        {"buoy", {2000, 2000, 0}, 30.0f},       // water vertex: level 20 + offset 10
        {"buoy", {3000, 3000, 0}, 60.0f},       // dry: ground 50 + offset 10
        {"sign", {1000, 1000, 999}, 50.0f},     // ground + offset 0
    };
    for (const TCase& c : aCases) {
        CMapObject* pObject = Make(c.m_pszId, c.m_afPos[0], c.m_afPos[1], c.m_afPos[2]);
        ASSERT_NE(pObject, nullptr) << c.m_pszId;
        EXPECT_EQ(MapObjZ(*pObject), c.m_fZ) << c.m_pszId << " at " << c.m_afPos[0];
    }

    m_pMap->SetKeepPlacement(true, false);
    CMapObject* pKept = Make("sign", 1000, 1000, 80);
    ASSERT_NE(pKept, nullptr);
    EXPECT_EQ(MapObjZ(*pKept), 80.0f);
    TFixp xOffset{};
    pKept->GetZOffset(xOffset);
    EXPECT_EQ(MapF(xOffset), 30.0f);
    m_pMap->SetKeepPlacement(true, true);
    CMapObject* pSnapped = Make("sign", 1000, 1000, 80);
    ASSERT_NE(pSnapped, nullptr);
    EXPECT_EQ(MapObjZ(*pSnapped), 50.0f);
}

TEST_F(MapObjectFixture, ScaleKeepsItsSignAndAFloor)
{
    CMapObject* pObject = Make(nullptr, 1000, 1000);
    ASSERT_NE(pObject, nullptr);
    pObject->SetScale(FixpFromInt(0));
    TFixp xScale{};
    pObject->GetScale(xScale);
    EXPECT_EQ(xScale.m_uBits, FixpFromDouble(0.01).m_uBits);
    pObject->SetScale(FixpFromInt(-3));
    pObject->GetScale(xScale);
    EXPECT_EQ(MapF(xScale), -3.0f);
    EXPECT_EQ(pObject->GetNode()->GetScale(), 3.0f);
}

TEST_F(MapObjectFixture, LoadClampsThePositionIntoTheMap)
{
    struct TCase
    {
        float x, y;
        float fX, fY;
    };
    const TCase aCases[] = {{-5, 100, 0, 100}, {7000, 100, 6399, 100}, {300, -1, 300, 0}, {300, 6401, 300, 6399}};
    for (const TCase& c : aCases) {
        CQVarObjectPtr spTree(new CQVarTree);
        spTree->SetSID(CQSID("ID", true), CQSID("sign", true));
        spTree->SetFixp(CQSID("x", true), MapX(c.x));
        spTree->SetFixp(CQSID("y", true), MapX(c.y));
        spTree->SetFixp(CQSID("z", true), MapX(7));
        CMapObject* pObject = Keep(new CMapObject);
        ASSERT_TRUE(pObject->Load(*spTree));
        EXPECT_EQ(MapF(pObject->GetPosition().x), c.fX) << c.x;
        EXPECT_EQ(MapF(pObject->GetPosition().y), c.fY) << c.y;
        EXPECT_EQ(MapObjZ(*pObject), 7.0f);   // loaded as it was, no snap
        ASSERT_NE(pObject->GetPatchRecord(), nullptr);
        const auto& lstObjects = pObject->GetPatchRecord()->GetObjects();
        EXPECT_NE(std::find(lstObjects.begin(), lstObjects.end(), pObject), lstObjects.end());
    }
}

TEST_F(MapObjectFixture, SaveAndLoadKeepThePlacement)
{
    CMapObject* pObject = Make("buoy", 2000, 2000);
    ASSERT_NE(pObject, nullptr);
    pObject->SetScale(FixpFromDouble(2.5));
    CQVarObjectPtr spTree(new CQVarTree);
    ASSERT_TRUE(pObject->Save(*spTree));
    TFixp x{}, z{}, s{}, o{};
    ASSERT_TRUE(spTree->GetFixp(CQSID("x", true), x));
    ASSERT_TRUE(spTree->GetFixp(CQSID("z", true), z));
    ASSERT_TRUE(spTree->GetFixp(CQSID("scale", true), s));
    ASSERT_TRUE(spTree->GetFixp(CQSID("offset", true), o));
    EXPECT_EQ(MapF(x), 2000.0f);
    EXPECT_EQ(MapF(z), 30.0f);
    EXPECT_EQ(MapF(s), 2.5f);
    EXPECT_EQ(MapF(o), 10.0f);
    EXPECT_EQ(spTree->GetIntDefault(CQSID("handle", true), 0), int(pObject->GetHandle()));
    // "high_obj" only when it differs from the definition's.
    EXPECT_FALSE(spTree->HasVar(CQSID("high_obj", true)));
}

TEST_F(MapObjectFixture, CrossingAPatchBorderRefilesActorsFirst)
{
    CMapObject* pActor = Make(nullptr, 1000, 1000, 0, nullptr, &TestActor::s_ClassRecord);
    CMapObject* pPlain = Make(nullptr, 1700, 1000);
    CMapObject* pMover = Make(nullptr, 1800, 1000, 0, nullptr, &TestActor::s_ClassRecord);
    ASSERT_TRUE(pActor && pPlain && pMover);
    CTerrainPatch* pFirst = m_pMap->GetPatchAt(0, 0);
    CTerrainPatch* pSecond = m_pMap->GetPatchAt(1, 0);
    EXPECT_EQ(pPlain->GetPatchRecord(), pSecond);
    pPlain->SetPos(Vec3{MapX(1000), MapX(1200), MapX(0)});
    pMover->SetPos(Vec3{MapX(1100), MapX(1200), MapX(0)});
    const std::vector<CMapObject*> vecFirst(pFirst->GetObjects().begin(), pFirst->GetObjects().end());
    EXPECT_EQ(vecFirst, (std::vector<CMapObject*>{pMover, pActor, pPlain}));
    EXPECT_TRUE(pSecond->GetObjects().empty());
    EXPECT_EQ(pPlain->GetNode()->GetParent(), pFirst->GetRoot(CTerrainPatch::ROOT_OBJECTS));
}

TEST_F(MapObjectFixture, DoneOnAMapBeingDestroyedLeavesNamesHolesAndPassability)
{
    TestTearingMap* pMap = new TestTearingMap;
    pMap->AddRef();
    ASSERT_TRUE(pMap->AllocTerrainArrays(8, 16, 16));
    CMapObject* pObject = CMapObject::Create(CQSID(), Vec3{MapX(500), MapX(500), MapX(0)}, 0, nullptr, "",
                                             nullptr, 0);
    ASSERT_NE(pObject, nullptr);
    pObject->AddRef();
    ASSERT_TRUE(pObject->SetVar(CQSID("obj_name", true), str(CQString("keep"))));
    m_Services.m_HoleObjects.push_back(pObject);
    m_Services.m_Lines.clear();
    const uint32_t uHandle = pObject->GetHandle();
    pMap->BeginTearDown();
    pObject->Done();
    EXPECT_EQ(m_Services.Count("impassable"), 0);
    EXPECT_EQ(m_Services.Count("clear_holes"), 0);
    EXPECT_EQ(pMap->GetNamedThings().m_vecNamedObjects.size(), 1u);
    EXPECT_EQ(pMap->GetObjectIdTable(0)->Find(uHandle), nullptr);
    pObject->Release();
    pMap->Release();
    m_Host.m_Host.SetCurrentMap(m_pMap);

    // On a live map they are undone.
    CMapObject* pLive = Make(nullptr, 500, 500);
    ASSERT_NE(pLive, nullptr);
    ASSERT_TRUE(pLive->SetVar(CQSID("obj_name", true), str(CQString("live"))));
    m_Services.m_HoleObjects.push_back(pLive);
    m_Services.m_Lines.clear();
    End(pLive);
    EXPECT_EQ(m_Services.Count("impassable"), 1);
    EXPECT_EQ(m_Services.Count("clear_holes"), 1);
    EXPECT_TRUE(m_pMap->GetNamedThings().m_vecNamedObjects.empty());
}

// ------------------------------------------------------------------ reveal

TEST_F(MapObjectFixture, RevealMarksTheSimulationMaskWhateverThisMachineViews)
{
    m_pMap->SetViewingMask(0x1);
    CMapObject* pOther = Make(nullptr, 1000, 1000, 0, nullptr, nullptr, CMapObject::CREATE_NO_START);
    ASSERT_NE(pOther, nullptr);
    pOther->SetFactionIndex(2);
    pOther->SetPos(Vec3{MapX(1000), MapX(1000), MapX(0)});   // cell (5, 5)
    EXPECT_TRUE(m_pMap->IsSimExplored(TGridCell{5, 5}, 2));
    EXPECT_TRUE(m_pMap->IsSimExplored(TGridCell{22, 5}, 2));   // 17 cells: inside 16 + 2
    EXPECT_FALSE(m_pMap->IsSimExplored(TGridCell{26, 5}, 2));
    EXPECT_FALSE(m_pMap->IsSimExplored(TGridCell{5, 5}, 1));
    EXPECT_EQ(pOther->GetRevealRadius(), 0);
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(TGridCell{5, 5})], 0);

    CMapObject* pOwn = Make(nullptr, 1000, 1000, 0, nullptr, nullptr, CMapObject::CREATE_NO_START);
    ASSERT_NE(pOwn, nullptr);
    pOwn->SetFactionIndex(1);
    pOwn->SetPos(Vec3{MapX(1000), MapX(1000), MapX(0)});
    EXPECT_EQ(pOwn->GetRevealRadius(), 16);
    EXPECT_EQ(pOwn->GetRevealCell().x, 5);
    EXPECT_TRUE(m_pMap->IsSimExplored(TGridCell{22, 5}, 1));
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(TGridCell{5, 5})], 1);
    // The same place again keeps one reveal.
    pOwn->SetPos(Vec3{MapX(1010), MapX(1000), MapX(0)});
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(TGridCell{5, 5})], 1);
    // A fog reset clears the sight; the sight hook brings the reveal back.
    BaseMap::FogSightHooks().m_pfnRestoreSight = &CMapObject::RestoreSight;
    m_pMap->ResetFogOfWar();
    BaseMap::FogSightHooks() = TFogSightHooks{};
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(TGridCell{5, 5})], 1);
    End(pOwn);
    EXPECT_EQ(m_pMap->GetRevealCounts()[m_pMap->CellToIndex(TGridCell{5, 5})], 0);
}

// -------------------------------------------------------------- visibility

TEST_F(MapObjectFixture, SetAlphaAppliesFadeFogCullingAndTheFadedOutFlag)
{
    struct TCase
    {
        const char* m_pszName;
        bool m_bHideInFog;
        float m_fFade;
        float m_fVisibility;
        float m_fAlpha;
        bool m_bCulled;
        bool m_bFadedOut;
    };
    const TCase aCases[] = {
        {"visible", false, 1.0f, 1.0f, 1.0f, false, false},
        {"fade half", false, 0.5f, 1.0f, 0.75f, false, false},
        {"half in fog, faded", false, 0.5f, 0.5f, 0.5f, false, true},
        {"hide in fog at 0.5", true, 1.0f, 0.5f, 0.5f, true, true},
        {"hide in fog at 0.51", true, 1.0f, 0.51f, 0.51f, false, false},
        {"faded away", false, 0.0f, 1.0f, 0.5f, true, true},
    };
    m_pMap->SetFogOfWar(true);
    for (const TCase& c : aCases) {
        CQVarObjectPtr spVars = MapObjVars("takes_fog", 1);
        spVars->SetInt(CQSID("hide_in_fog", true), c.m_bHideInFog ? 1 : 0);
        spVars->SetVar(CQSID("alpha", true), FLOAT(c.m_fFade));
        auto* pObject = static_cast<TestFogMapObject*>(
            Make(nullptr, 1000, 1000, 0, spVars.Get(), &TestFogMapObject::s_ClassRecord, CMapObject::CREATE_NO_START));
        ASSERT_NE(pObject, nullptr);
        pObject->m_fTestVisibility = c.m_fVisibility;
        NiFloatExtraData* pFog = new NiFloatExtraData(-1.0f);
        pObject->GetNode()->AddExtraDataNamed(CQSID("fFogOfWar", true), pFog);
        pObject->Start();
        pObject->RefreshVisibility(true);
        EXPECT_FLOAT_EQ(pObject->GetAlpha(), c.m_fAlpha) << c.m_pszName;
        EXPECT_EQ(pObject->GetNode()->GetAppCulled(), c.m_bCulled) << c.m_pszName;
        EXPECT_EQ(pObject->IsFadedOut(), c.m_bFadedOut) << c.m_pszName;
        if (!c.m_bCulled) {
            EXPECT_FLOAT_EQ(pFog->GetValue(), c.m_fAlpha) << c.m_pszName;
        }
    }
}

TEST_F(MapObjectFixture, HiddenAndTheViewingFactionDecideBeforeTheFog)
{
    m_pMap->SetFogOfWar(true);
    m_pMap->SetViewingMask(0x1);
    std::fill(m_pMap->GetFogDisplay(), m_pMap->GetFogDisplay() + m_pMap->GetVertexCount(), uint8_t(255));
    CQVarObjectPtr spVars = MapObjVars("takes_fog", 1);
    struct TCase
    {
        uint8_t m_ucFaction;
        bool m_bHidden;
        float m_fAlpha;
    };
    for (const TCase& c : {TCase{1, false, 1.0f}, TCase{2, false, 0.0f}, TCase{0, false, 0.0f}, TCase{1, true, 0.0f}}) {
        CMapObject* pObject = Make(nullptr, 1000, 1000, 0, spVars.Get(), nullptr, CMapObject::CREATE_NO_START);
        ASSERT_NE(pObject, nullptr);
        pObject->SetFactionIndex(c.m_ucFaction);
        pObject->Start();
        if (c.m_bHidden)
            pObject->SetVar(CQSID("hidden", true), int_(1));
        pObject->RefreshVisibility(true);
        EXPECT_EQ(pObject->GetAlpha(), c.m_fAlpha) << int(c.m_ucFaction) << c.m_bHidden;
        EXPECT_EQ(pObject->GetNode()->GetAppCulled(), c.m_bHidden);
        // Only another faction's object hides in the fog by itself.
        EXPECT_EQ(CMapObject::IsFogConcealable(*pObject), c.m_ucFaction == 2) << int(c.m_ucFaction);
    }
}

TEST_F(MapObjectFixture, SmallAlphaChangesAndTheFadedOutCallsBeforeStart)
{
    auto* pObject = static_cast<TestFogMapObject*>(
        Make(nullptr, 1000, 1000, 0, nullptr, &TestFogMapObject::s_ClassRecord, CMapObject::CREATE_NO_START));
    ASSERT_NE(pObject, nullptr);
    // Before Start every application calls the flag operation.
    pObject->SetAlpha(1.0f);
    pObject->SetAlpha(0.9f);
    EXPECT_EQ(pObject->m_nClearFadedOut, 2);
    // Below 1/128 nothing happens.
    pObject->SetAlpha(0.905f);
    EXPECT_EQ(pObject->GetAlpha(), 0.9f);
    EXPECT_EQ(pObject->m_nClearFadedOut, 2);
    pObject->Start();
    const int nAfterStart = pObject->m_nClearFadedOut;
    pObject->SetAlpha(0.8f);
    EXPECT_EQ(pObject->m_nClearFadedOut, nAfterStart);
    pObject->SetAlpha(0.3f);
    EXPECT_EQ(pObject->m_nSetFadedOut, 1);
    EXPECT_TRUE(pObject->IsFadedOut());
}

TEST_F(MapObjectFixture, RaisingTheFadeFromZeroRefreshesAtOnceLoweringWaits)
{
    CMapObject* pObject = Make(nullptr, 1000, 1000);
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->GetAlpha(), 1.0f);
    pObject->SetFade(0.0f);
    EXPECT_EQ(pObject->GetAlpha(), 1.0f);
    pObject->RefreshVisibility(false);
    EXPECT_TRUE(pObject->GetNode()->GetAppCulled());
    pObject->SetFade(0.5f);
    EXPECT_EQ(pObject->GetAlpha(), 0.75f);
    EXPECT_FALSE(pObject->GetNode()->GetAppCulled());
    pObject->SetFade(0.1f);
    EXPECT_EQ(pObject->GetAlpha(), 0.75f);
    pObject->RefreshVisibility(false);
    EXPECT_FLOAT_EQ(pObject->GetAlpha(), 0.55f);
}

TEST_F(MapObjectFixture, DecalsFadeWithTheObjectThatHidesInFog)
{
    m_pMap->SetFogOfWar(true);
    CQVarObjectPtr spVars = MapObjVars("takes_fog", 1);
    spVars->SetInt(CQSID("hide_in_fog", true), 1);
    auto* pObject = static_cast<TestFogMapObject*>(
        Make("sign", 1000, 1000, 0, spVars.Get(), &TestFogMapObject::s_ClassRecord));
    ASSERT_NE(pObject, nullptr);
    ASSERT_NE(pObject->GetDecalEntries(), nullptr);
    ASSERT_EQ(pObject->GetDecalEntries()->size(), 1u);
    EXPECT_EQ(m_Services.Count("add_decal"), 1);
    ASSERT_EQ(m_Services.m_Decals.size(), 1u);
    EXPECT_EQ(m_Services.m_Decals[0]->GetIntDefault(CQSID("owner", true), 0), int(pObject->GetHandle()));
    struct TCase
    {
        float m_fVisibility;
        const char* m_pszLine;
    };
    for (const TCase& c : {TCase{0.5f, "decal_alpha 0.000000"}, TCase{0.75f, "decal_alpha 0.500000"},
                           TCase{1.0f, "decal_alpha 1.000000"}}) {
        pObject->m_fTestVisibility = c.m_fVisibility;
        m_Services.m_Lines.clear();
        pObject->RefreshVisibility(true);
        EXPECT_TRUE(m_Services.Has(c.m_pszLine)) << c.m_fVisibility;
    }
    pObject->SetVar(CQSID("hidden", true), int_(1));
    EXPECT_FALSE(m_Services.m_Decals[0]->m_bVisible);
    m_Services.m_Lines.clear();
    End(pObject);
    EXPECT_EQ(m_Services.Count("remove_decal"), 1);
}

// ------------------------------------------------------------- model setup

TEST_F(MapObjectFixture, TheFixedDataDumpIsWrittenOncePerModelAndNeverForSilentObjects)
{
    const bool bWasOn = GetNetDebugOption(NETDEBUG_DESTROY_LOGS);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    {
        MapObjectLogScope kLog("NET");
        ASSERT_NE(Make("post", 1000, 1000), nullptr);
        ASSERT_NE(Make("post", 2000, 1000), nullptr);
        EXPECT_EQ(kLog.Count("Dumping fixed data for post, data/models/test/post.nif"), 1);
        ASSERT_NE(Make("lamp", 1000, 1000, 0, nullptr, &TestSilentMapObject::s_ClassRecord), nullptr);
        EXPECT_EQ(kLog.Count("Dumping fixed data for lamp"), 0);
        TModelData* pLampEntry = m_pData->GetModel("data/models/test/lamp.nif");
        ASSERT_NE(pLampEntry, nullptr);
        EXPECT_EQ(pLampEntry->m_uFlags & CMapObject::MODEL_SETUP_DONE, 0u);
        ASSERT_NE(Make("lamp", 3000, 1000), nullptr);
        EXPECT_EQ(kLog.Count("Dumping fixed data for lamp"), 1);
        EXPECT_NE(pLampEntry->m_uFlags & CMapObject::MODEL_SETUP_DONE, 0u);
    }
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, bWasOn);
}

TEST_F(MapObjectFixture, ModelSetupFindsSnapAndDecalNodesAndStartsTheIdle)
{
    CMapObject* pPost = Make("post", 1000, 1000, 0);
    ASSERT_NE(pPost, nullptr);
    EXPECT_EQ(pPost->GetSnapNodeCount(), 1u);
    ASSERT_NE(pPost->GetDecalEntries(), nullptr);
    ASSERT_EQ(pPost->GetDecalEntries()->size(), 1u);
    EXPECT_NE((*pPost->GetDecalEntries())[0].m_pDef, nullptr);
    // Set-up runs while the model binds, before the object has its handle.
    EXPECT_TRUE(m_Services.Has("anim 0 idle -1000000 CMapObjectInitModel"));
    // The snap node's parent stands on the ground (50) while the post keeps
    // its height.
    NiAVObject* pSnap = pPost->GetNode()->GetObjectByName("SnapNode01");
    ASSERT_NE(pSnap, nullptr);
    EXPECT_FLOAT_EQ(pSnap->GetParent()->GetWorldTranslate().z, 50.0f);
}

TEST_F(MapObjectFixture, ModelLightsAreFiledInThePatchesTheyReach)
{
    CMapObject* pLamp = Make("lamp", 1000, 1000);
    ASSERT_NE(pLamp, nullptr);
    NiLight* pLight = FirstLightOf(*pLamp);
    ASSERT_NE(pLight, nullptr);
    ASSERT_NE(LightRange(*pLight), nullptr);
    // x from (600 / 200) / 8 = 0 to ((1401 / 200 + 1) / 8) + 1 = 2.
    EXPECT_EQ(std::vector<int32_t>(LightRange(*pLight), LightRange(*pLight) + 4),
              (std::vector<int32_t>{0, 0, 2, 2}));
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px)
            EXPECT_EQ(PatchHasLight(*m_pMap, px, py, pLight), px < 2 && py < 2) << px << "," << py;

    // Across a border only the differing patches change: the marker after
    // the lamp in patch (1, 0) keeps its place.
    NiPointLight* pMarker = new NiPointLight;
    RefPtr<NiPointLight> spMarker(pMarker);
    m_pMap->GetPatchAt(1, 0)->AddLight(pMarker);
    pLamp->SetPos(Vec3{MapX(2600), MapX(1000), MapX(0)});
    EXPECT_EQ(std::vector<int32_t>(LightRange(*pLight), LightRange(*pLight) + 4),
              (std::vector<int32_t>{1, 0, 3, 2}));
    EXPECT_FALSE(PatchHasLight(*m_pMap, 0, 0, pLight));
    EXPECT_TRUE(PatchHasLight(*m_pMap, 2, 1, pLight));
    const CTerrainPatch::TLightList& lights = m_pMap->GetPatchAt(1, 0)->GetLights();
    EXPECT_EQ(std::vector<NiLight*>(lights.begin(), lights.end()), (std::vector<NiLight*>{pLight, pMarker}));
    m_pMap->GetPatchAt(1, 0)->RemoveLight(pMarker);

    // Hiding takes the light out of every patch; showing files it again.
    pLamp->SetVar(CQSID("hidden", true), int_(1));
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px)
            EXPECT_FALSE(PatchHasLight(*m_pMap, px, py, pLight));
    EXPECT_EQ(LightRange(*pLight)[2], 0);
    pLamp->SetVar(CQSID("hidden", true), int_(0));
    EXPECT_TRUE(PatchHasLight(*m_pMap, 2, 1, pLight));
    End(pLamp);
    EXPECT_FALSE(PatchHasLight(*m_pMap, 2, 1, pLight));
}

TEST_F(MapObjectFixture, GatherLightsSkipsLightsInFogAndPrefersLightObjects)
{
    CMapObject* pNear = Make("lamp", 1100, 1000);
    CMapObject* pFar = Make("lamp", 1400, 1000);
    CMapObject* pLit = Make(nullptr, 1000, 1000);
    ASSERT_TRUE(pNear && pFar && pLit);
    NiLight* pNearLight = FirstLightOf(*pNear);
    NiLight* pFarLight = FirstLightOf(*pFar);
    // Plain point lights: the nearer is brighter.
    ASSERT_TRUE(CMapObject::GatherLights(*pLit, 1.0f));
    EXPECT_EQ(pLit->GetLight(0), pNearLight);
    EXPECT_EQ(pLit->GetLight(1), pFarLight);
    EXPECT_EQ(pLit->GetLight(2), nullptr);
    EXPECT_FALSE(CMapObject::GatherLights(*pLit, 1.0f));
    // A light object's light outweighs the brighter one.
    m_Services.m_LightObjects.push_back(pFar);
    ASSERT_TRUE(CMapObject::GatherLights(*pLit, 2.0f));
    EXPECT_EQ(pLit->GetLight(0), pFarLight);
    EXPECT_EQ(pLit->GetLight(1), pNearLight);
    // Deep in fog (above 0.6) a light lights nothing.
    m_pMap->SetFogOfWar(true);
    std::fill(m_pMap->GetFogDisplay(), m_pMap->GetFogDisplay() + m_pMap->GetVertexCount(), uint8_t(0));
    m_pMap->GetFogDisplay()[m_pMap->CellToIndex(TGridCell{7, 5})] = 160;   // 0.627
    ASSERT_TRUE(CMapObject::GatherLights(*pLit, 3.0f));
    EXPECT_EQ(pLit->GetLight(0), pNearLight);
    EXPECT_EQ(pLit->GetLight(1), nullptr);
}

// ------------------------------------------------- determinism of placement

TEST_F(MapObjectFixture, SnappedPlacementIsTheSameInEveryBuild)
{
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i)
            m_pMap->SetVertexHeight(i, j, static_cast<float>((i * 37 + j * 11) % 97) * 1.25f);
    CMapObject* pObject = Make("buoy", 1000, 1000);
    ASSERT_NE(pObject, nullptr);
    DeterminismDraw kDraw(95);
    DeterminismRecord kRecord;
    for (int k = 0; k < 24; ++k) {
        const auto [iWholeX, iFracX] = kDraw.WholeAndFraction(3000);
        const auto [iWholeY, iFracY] = kDraw.WholeAndFraction(3000);
        const TFixp x = FixpFromInt(iWholeX + 3200) + FixpFromInt(iFracX) / FixpFromInt(32768);
        const TFixp y = FixpFromInt(iWholeY + 3200) + FixpFromInt(iFracY) / FixpFromInt(32768);
        pObject->SetPos(Vec3{x, y, FixpFromInt(0)});
        kRecord.Add("z", pObject->GetPosition().z.m_uBits);
        // Every snapped height lies within the terrain's range plus the offset.
        EXPECT_GE(MapObjZ(*pObject), 10.0f);
        EXPECT_LE(MapObjZ(*pObject), 96.0f * 1.25f + 10.0f);
    }
    WriteDeterminism(kRecord);
}
