// Map pings on the actor tests' map: the two seconds counted in the map's
// logic time, what ends with the ping, registration with the minimap and the
// sound, the definitions of "MapPings" and the model drawn on the minimap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Missions/MapObjectsEnd.h"
#include "Src/Game/Presentation/MapPingController.h"
#include "Src/Game/UI/UIMinimap.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQUIDraw.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// Gives the pings the test's minimap and writes down each sound as its file and kind with a space
// between. The minimap pointer belongs to the fixture, which sets it before any ping asks for it.
class RecordingPingHost : public CMapPingController::IHost
{
public:
    uiminimap* GetMinimap() override { return m_pMinimap; }
    void PlaySound(const char* pszFile, int iKind) override { m_Sounds.push_back(std::string(pszFile) + " " + std::to_string(iKind)); }
    uiminimap* m_pMinimap = nullptr;
    std::vector<std::string> m_Sounds;
};

// The model layer's calls: "attach x y scale" and "place x y scale".
class PingRecordingDraw : public CQUI::Draw
{
public:
    CQTexture* CreateTexture(const CQString&) override { return nullptr; }
    bool Begin() override { return true; }
    void SetTransform(const float*) override {}
    void End() override {}
    void DrawBox(int32_t&, float, float, float, float, float, float, float, float, bool) override {}
    void DrawText(const CQStringW&, int32_t, float, float, float, float, uint32_t, CQFont*, float, float, float, float,
                  float*, const int32_t*) override
    {
    }
    NiGeometry* DrawImage(int32_t&, CQTexture*, int32_t, int32_t, int32_t, int32_t, float, float, float, float, bool,
                          const int32_t*, const ColorA*, bool, const char*) override
    {
        // Images are neither drawn nor logged, so the call list holds the model layer's calls and
        // nothing else.
        return nullptr;
    }
    float* GetPixelColor(float* pf, int32_t, CQTexture*, int32_t, int32_t, int32_t, int32_t, float, float, float,
                         float, int32_t, int32_t) override
    {
        // The caller's buffer goes back unchanged.
        return pf;
    }
    void OnScreenResize(int32_t, int32_t) override {}
    void ResetCache() override {}
    void SetExtraInt(int32_t, const CQSID&, int32_t, const int32_t*) override {}
    void SetMaterial(int32_t, const char*) override {}
    void AttachObject(NiAVObject* pkObject, float fX, float fY, float fScale) override { Log("attach", pkObject, fX, fY, fScale); }
    void DetachObject(NiAVObject* pkObject) override { Log("detach", pkObject, 0.0f, 0.0f, 0.0f); }
    void PlaceObject(NiAVObject* pkObject, float fX, float fY, float fScale) override { Log("place", pkObject, fX, fY, fScale); }

    // The node is written as "root" or "none" because its address differs from run to run. "%g"
    // drops trailing zeros, so 82.0 becomes "82" and the expected texts stay short; detach has no
    // place or scale and logs zeros.
    void Log(const char* pszWhat, NiAVObject* pkObject, float fX, float fY, float fScale)
    {
        char sz[96];
        std::snprintf(sz, sizeof(sz), "%s %s %g %g %g", pszWhat, pkObject ? "root" : "none", double(fX), double(fY),
                      double(fScale));
        m_Calls.push_back(sz);
    }
    std::vector<std::string> m_Calls;
};

// "general" and "double" share a model and differ only in scale, so the drawing test can tell
// which definition was used. "attack" has no model of its own and only names "general".
constexpr const char* kPingDefinitions = R"(
MapPings {
	str general = "data/models/test/walker.nif" {
		float scale = 1
	}
	str double = "data/models/test/walker.nif" {
		float scale = 2
	}
	sid attack = general
}
)";
}  // namespace

// Puts a minimap, a recording host and these definitions around the actor map, with its logic time
// at 3.0. Pings reach the host through a global pointer and enter themselves in the minimap's
// list, so the host must be set before a ping gets its owner. The minimap, in turn, must outlive
// the objects that still hold pings.
class MapPingTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        std::filesystem::create_directories(strData + "/db/etc");
        std::ofstream(strData + "/db/etc/ui.dt") << kPingDefinitions;
    }
    void SetUp() override
    {
        // The base set-up comes first because the map whose times are set below is made there.
        ActorFixture::SetUp();
        m_pMinimap = new uiminimap;
        m_Host.m_pMinimap = m_pMinimap;
        CMapPingController::IHost::SetCurrent(&m_Host);
        m_pMap->SetLogicTime(Fx(3.0));
        // The frame's target time runs ahead of the logic time.
        m_pMap->SetTargetTime(Fx(3.7));
    }
    void TearDown() override
    {
        // Ending the markers takes their pings off the minimap, so this has to come before the
        // minimap is deleted.
        for (CMapObject* pObject : m_Objects) {
            // The reference from MakeMarker keeps the object valid through Done; Release then
            // gives it back.
            pObject->Done();
            pObject->Release();
        }
        m_Objects.clear();
        // The host is a member of this fixture, so the global pointer must not outlast it.
        CMapPingController::IHost::SetCurrent(nullptr);
        delete m_pMinimap;
        ActorFixture::TearDown();
    }
    CAsyncGameObject* MakeMarker(double x, double y)
    {
        CAsyncGameObject* pMarker = new CAsyncGameObject;
        // The fixture's own reference, given back in TearDown. It keeps a marker readable after a
        // pass that asks for its end.
        pMarker->AddRef();
        pMarker->SetPositionField(Vec3{Fx(x), Fx(y), Fx(0.0)});
        m_Objects.push_back(pMarker);
        return pMarker;
    }
    // Made as the console and the scripts make it, attached to the owner.
    CMapPingController* Ping(CWorldObject* pOwner, const char* pszKind, bool bRemoveOwner)
    {
        // After Release only the owner holds the ping. The returned pointer is good just as long
        // as the owner keeps it, and must not be used after SetOwner(nullptr) or the owner's Done.
        CMapPingController* pPing = new CMapPingController(CQSID(pszKind, true), bRemoveOwner);
        pPing->AddRef();
        pPing->SetOwner(pOwner);
        pPing->Release();
        return pPing;
    }
    // The step goes through fixed point first, so it is compared at the same precision as the
    // start time.
    static float StepTime(double d) { return FixpDetail::ToFloat(Fx(d)); }

    RecordingPingHost m_Host;
    uiminimap* m_pMinimap = nullptr;
    std::vector<CMapObject*> m_Objects;
};

TEST_F(MapPingTest, APingStartsAtTheLogicTimeAndEndsAtTheFirstStepTwoSecondsLater)
{
    struct TCase
    {
        bool bRemoveOwner;
        double dStep;
        int iExpected;
    };
    // Started at 3.0 (the target time, 3.7, would end it at 5.7).
    const TCase aCases[] = {
        {false, 4.95, 1}, {false, 5.0, 4}, {false, 5.05, 4}, {true, 4.95, 1}, {true, 5.0, 5},
    };
    // The bound is inclusive: 3.0 + 2 = 5.0 ends the ping, 4.95 does not. 1 means carry on, 4 ends
    // the ping alone and 5 ends its owner as well.
    for (const TCase& c : aCases) {
        // An unattached ping is enough here, since the time and the result need no owner.
        CMapPingController kPing(CQSID("general", true), c.bRemoveOwner);
        EXPECT_EQ(kPing.GetStartTime(), Fx(3.0));
        EXPECT_EQ(kPing.UpdatePhase2(StepTime(c.dStep)), c.iExpected) << c.bRemoveOwner << " at " << c.dStep;
    }
    // The factory's ping: "general", the owner kept, active with bits 1 and 29.
    const TClassRecord* pRecord = FindClassByName("CMapPingController");
    ASSERT_TRUE(pRecord && pRecord->m_pfnFactory);
    CMapPingController* pMade = CMapPingController::DynamicCast(pRecord->m_pfnFactory());
    ASSERT_NE(pMade, nullptr);
    EXPECT_EQ(pMade->GetKind(), CQSID("general", true));
    EXPECT_FALSE(pMade->GetRemoveOwner());
    EXPECT_EQ(pMade->GetScale(), 1.0f);
    // 0x20000003 is bits 0, 1 and 29.
    EXPECT_EQ(pMade->GetFlags(), 0x20000003u);
    // Nothing has taken a reference, so the object is deleted directly.
    delete pMade;
}

TEST_F(MapPingTest, TheOwnersPassKeepsAnObjectAndEndsAMarker)
{
    Actor* pUnit = Make("walker", 1000.0, 2000.0, 1);
    ASSERT_NE(pUnit, nullptr);
    // The second argument group differs from the marker's: this ping leaves its owner alone when
    // it ends, the marker's takes the owner along.
    CMapPingController* pOnUnit = Ping(pUnit, "general", false);
    CAsyncGameObject* pMarker = MakeMarker(3000.0, 4000.0);
    Ping(pMarker, "general", true);
    EXPECT_EQ(m_pMinimap->GetPings().size(), 2u);

    EXPECT_EQ(pUnit->UpdatePhase2(StepTime(4.95)), 1);
    EXPECT_EQ(pMarker->UpdatePhase2(StepTime(4.95)), 1);
    // At 4.95 the ping is still the unit's controller, so its absence after 5.0 comes from that
    // step.
    EXPECT_EQ(pUnit->FindController(&CMapPingController::s_ClassRecord), pOnUnit);

    // The unit loses only its ping; the marker's pass asks the map to end it.
    pUnit->UpdatePhase2(StepTime(5.0));
    EXPECT_EQ(pUnit->FindController(&CMapPingController::s_ClassRecord), nullptr);
    EXPECT_FALSE(pUnit->IsDead());
    // The step is called by hand, so the result is only a request, and the marker lives on until
    // Done below.
    EXPECT_EQ(pMarker->UpdatePhase2(StepTime(5.0)), 4);
    // The map ends the marker, which lets its ping go.
    ASSERT_EQ(m_pMinimap->GetPings().size(), 1u);
    pMarker->Done();
    EXPECT_TRUE(m_pMinimap->GetPings().empty());
}

// A marker made as the scripts make it, on the ground and off it, ends with
// the map's objects before its two seconds are over, as when the map closes.
TEST_F(MapPingTest, AMarkerOnTheGroundOrOffItEndsWithTheMapsObjects)
{
    // The second point has negative coordinates and so lies off the ground. It shows that the
    // clean-up does not depend on where an object is filed.
    for (const auto& [x, y] : {std::pair{3000.0, 4000.0}, std::pair{-5000.0, -5000.0}}) {
        CMapObject* pMarker = CMapObject::Create(CQSID(), Vec3{Fx(x), Fx(y), Fx(0.0)}, 1, nullptr, "",
                                                 &CAsyncGameObject::s_ClassRecord, 0);
        ASSERT_NE(pMarker, nullptr);
        // The handle is taken now because the pointer is dead after EndAllMapObjects.
        const uint32_t uHandle = pMarker->GetHandle();
        CMapPingController* pPing = new CMapPingController(CQSID("general", true), true);
        pPing->AddRef();
        ASSERT_TRUE(pPing->Attach(pMarker, nullptr));
        pPing->Release();
        // No step has run, so the ping's two seconds cannot be what ended the marker.
        EndAllMapObjects(*m_pMap);
        EXPECT_EQ(FindObjectByID(uHandle), nullptr) << x << "," << y;
    }
    EXPECT_TRUE(m_pMinimap->GetPings().empty());
}

TEST_F(MapPingTest, OnlyAMapObjectOwnerRegistersThePingAndPlaysItsSound)
{
    CAsyncGameObject* pMarker = MakeMarker(0.0, 0.0);
    CMapPingController* pPing = Ping(pMarker, "general", true);
    EXPECT_EQ(m_Host.m_Sounds, std::vector<std::string>{"Data/sounds/effects/minimapping/ 8"});
    ASSERT_EQ(m_pMinimap->GetPings(), std::vector<CMapPingController*>{pPing});
    // The minimap lists plain pointers, so a ping must leave the list when it loses its owner, or
    // a dead pointer would stay behind.
    pPing->SetOwner(nullptr);
    EXPECT_TRUE(m_pMinimap->GetPings().empty());

    m_Host.m_Sounds.clear();
    CWorldObject kPlain;
    // The object lives on the stack. This reference keeps its count above zero when the ping lets
    // go, so it is not deleted.
    kPlain.AddRef();
    CMapPingController* pOther = Ping(&kPlain, "general", false);
    EXPECT_EQ(pOther->GetOwner(), &kPlain);
    // A plain world object may own a ping, but without a map object there is neither a sound nor
    // an entry on the minimap.
    EXPECT_TRUE(m_Host.m_Sounds.empty());
    EXPECT_TRUE(m_pMinimap->GetPings().empty());
    // Takes the ping off while its owner still exists; kPlain goes out of scope right after.
    kPlain.Done();
}

TEST_F(MapPingTest, AnOwnerDestroyedWithoutDetachingLeavesNoPingOnTheMinimap)
{
    // Not made with MakeMarker, because the test releases it itself and TearDown would release it
    // again.
    CAsyncGameObject* pMarker = new CAsyncGameObject;
    pMarker->AddRef();
    Ping(pMarker, "general", true);
    ASSERT_EQ(m_pMinimap->GetPings().size(), 1u);
    // Its destructor releases the controllers it still lists.
    pMarker->Release();
    EXPECT_TRUE(m_pMinimap->GetPings().empty());
}

TEST_F(MapPingTest, DefinitionsNameKindsByStringIds)
{
    EXPECT_EQ(CMapPingController::LoadMapPingDef(CQSID("attack", true)), CQSID("general", true));
    // An unknown kind gives the null id and no error.
    EXPECT_TRUE(CMapPingController::LoadMapPingDef(CQSID("missing_ping_name", true)).IsNull());
}

TEST_F(MapPingTest, TheModelIsDrawnAtTheOwnersMinimapPointWithTheKindsScale)
{
    CQUI kUI;
    PingRecordingDraw* pDraw = new PingRecordingDraw;
    kUI.SetDraw(pDraw);
    // 640 x 480 pixels show 1280 x 960 virtual units: half a pixel per unit.
    kUI.Resize(640, 480);
    // A 32 x 32-cell map: 6400 units a side.
    CAsyncGameObject* pMarker = MakeMarker(1600.0, 4800.0);
    struct TCase
    {
        const char* pszKind;
        std::vector<std::string> vecCalls;
    };
    // The rectangle 100, 200 .. 356, 456: the point (164, 264) in units.
    const TCase aCases[] = {
        {"general", {"attach root 82 132 1", "place root 82 132 1", "place root 82 132 1"}},
        {"double", {"attach root 82 132 2", "place root 82 132 2", "place root 82 132 2"}},
        {"nosuchping", {}},
    };
    for (const TCase& c : aCases) {
        // Traced: x is 1600 / 6400 = 0.25 of 256, so 100 + 64 = 164. The map's y runs upwards, so
        // 4800 / 6400 = 0.75 leaves 0.25 from the top and 200 + 64 = 264. At half a pixel per unit
        // that is 82, 132.
        pDraw->m_Calls.clear();
        CMapPingController* pPing = Ping(pMarker, c.pszKind, false);
        pPing->DrawOnMinimap(&kUI, 100.0f, 200.0f, 356.0f, 456.0f, 6400.0f, 6400.0f);
        // The second draw adds only a "place": the model is attached once and placed at each draw,
        // which makes three calls for two draws.
        pPing->DrawOnMinimap(&kUI, 100.0f, 200.0f, 356.0f, 456.0f, 6400.0f, 6400.0f);
        EXPECT_EQ(pDraw->m_Calls, c.vecCalls) << c.pszKind;
        pDraw->m_Calls.clear();
        // Read before the owner is taken away, since the ping may not exist afterwards.
        const bool bModel = pPing->GetModel() != nullptr;
        pPing->SetOwner(nullptr);
        // Leaving its owner takes the model out of the layer.
        EXPECT_EQ(pDraw->m_Calls, bModel ? std::vector<std::string>{"detach root 0 0 0"} : std::vector<std::string>{})
            << c.pszKind;
    }
}
