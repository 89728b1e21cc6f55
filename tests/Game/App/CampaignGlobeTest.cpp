// The campaign globe's states, its window and the operator that flies the
// camera between its views, on a fake application.
#include "Src/Game/App/CampaignGlobe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTreeParser.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/shell/CQInput.h"
#include "tests/TestPython.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Parses the text into a fresh tree held in a counted pointer. An empty text gives an entry
// without values, which is not the same as a null pointer.
CQVarObjectPtr GlobeIni(const char* pszText)
{
    CQIni* pIni = CQIni::Create("unused.ini");
    // The counted pointer takes the tree before anything else is done with it, and pIni stays only
    // as the typed way to reach the CQIni calls.
    CQVarObjectPtr sp(pIni);
    pIni->SetAutoSave(false);
    pIni->ParseText(pszText);
    return sp;
}

// Right-handed about +Z for column vectors: x turns towards y.
Matrix3 GlobeTurn(double dRadians)
{
    // The three points are the rows. For a quarter turn c = 0 and s = 1, so the rows (0, -1, 0)
    // and (1, 0, 0) take (1, 0, 0) to (0, 1, 0).
    const float c = float(std::cos(dRadians)), s = float(std::sin(dRadians));
    return Matrix3(Point3(c, -s, 0.0f), Point3(s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f));
}

void ExpectGlobeNear(const Point3& a, const Point3& b, float fTolerance = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, fTolerance);
    EXPECT_NEAR(a.y, b.y, fTolerance);
    EXPECT_NEAR(a.z, b.z, fTolerance);
}

// Compares entry by entry, and a failure prints the row and column. A tolerance of 0 asks for
// equal entries.
void ExpectGlobeMatrixNear(const Matrix3& a, const Matrix3& b, float fTolerance = 2e-3f)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.GetEntry(r, c), b.GetEntry(r, c), fTolerance) << r << "," << c;
}

// Stands in for the application. It answers from public fields, which a test sets beforehand and
// reads afterwards to see what the globe asked for or changed. Time moves only through Step, so
// flights can be checked at exact moments.
class FakeEarthHost : public IEarthHost
{
public:
    FakeEarthHost()
    {
        // The names matter, because the tests look spots up by name below HS_ROOT. As HS_ROOT
        // hangs below EarthGlobe, the spots turn with the globe.
        spModel->SetName("Earth");
        spGlobe->SetName("EarthGlobe");
        spRoot->SetName("HS_ROOT");
        spModel->AttachChild(spGlobe);
        spGlobe->AttachChild(spRoot);
        main.AddMainOperators();
        main.SetActive(true);
        // The look before the globe opens. It differs from spSettings (0.7 against 1.5), so a test
        // can tell which of the two is in force.
        lighting.m_fBrightness = 0.7f;
        lighting.m_kSunDirection = Point3(0.0f, 0.6f, -0.8f);
        // The host is registered for the whole process, so only one fake can be in use at a time.
        CEarthUI::SetHost(this);
    }
    // Leaves no pointer to a destroyed host behind. In GlobeRig the window is deleted before this
    // runs.
    ~FakeEarthHost() override { CEarthUI::SetHost(nullptr); }

    NiNode* GetEarthModel(bool bIncludeHidden) override
    {
        // A hidden model is handed out only to a caller that asks for hidden ones too; the others
        // get null.
        return bIncludeHidden || !spModel->GetAppCulled() ? spModel.Get() : nullptr;
    }
    CCameraController* GetMainController() override { return &main; }
    float GetTime() override { return fTime; }
    // A fixed draw in place of a random one, so the opening rotation is known: the tests expect
    // -pi/2 for 0.5.
    float DrawSpin() override { return 0.5f; }
    void GetLighting(TEarthLighting& k) override { k = lighting; }
    void SetLighting(const TEarthLighting& k) override { lighting = k; }
    void GetPostFlags(bool& bBloom, bool& bPost) override
    {
        // The parameters hide the fields of the same name, so without this-> each would be
        // assigned to itself.
        bBloom = this->bBloom;
        bPost = this->bPost;
    }
    void SetPostFlags(bool bBloom, bool bPost) override
    {
        this->bBloom = bBloom;
        this->bPost = bPost;
    }
    void SwitchFogOff() override { ++iFogOff; }
    void ShowWorldScene(bool bShown) override { bWorld = bShown; }
    void SetSkySet(const char* pszName) override { strSky = pszName; }
    void PostUIEvent(const char* pszName) override { vecEvents.push_back(pszName); }
    CQVarObjectPtr GetDataEntry(const char* pszName) override
    {
        // Any name but earth_spots gets the settings.
        return std::string(pszName) == "earth_spots" ? spSpots : spSettings;
    }
    CQVarObjectPtr FindMissionEntry(const char*, const char* pszMap) override
    {
        // A map missing from the profile gives null. A map listed with an empty state still gives
        // an entry, and the spot test relies on that difference.
        auto it = profile.find(pszMap);
        if (it == profile.end())
            return CQVarObjectPtr();
        CQVarObjectPtr sp = GlobeIni("");
        sp->SetVar(CQSID("state"), str(CQString(it->second.c_str())));
        return sp;
    }
    RefPtr<NiNode> LoadModel(const char* pszPath) override
    {
        // Each load is recorded, so a test can count the spots made and see which model each one
        // took. The node returned is empty.
        vecModels.push_back(pszPath);
        return new NiNode;
    }

    // Runs the camera's controllers at a later time.
    void Step(float fSeconds)
    {
        // The controller is given the absolute time, not the step. Only the camera side is updated
        // here; a test that reads world positions on the globe has to update spModel itself.
        fTime += fSeconds;
        main.Update(fTime);
    }

    // Must stay above main, which is built from it: members are initialised in the order of their
    // declaration.
    RefPtr<NiCamera> spCamera = new NiCamera;
    CCameraController main {spCamera};
    RefPtr<NiNode> spModel = new NiNode;
    RefPtr<NiNode> spGlobe = new NiNode;
    RefPtr<NiNode> spRoot = new NiNode;
    // Not zero, so a flight timed from 0 instead of from its own start would look finished at
    // once.
    float fTime = 100.0f;
    TEarthLighting lighting;
    // Bloom off and post-processing on are the reverse of what the open globe sets, so both
    // changes can be seen.
    bool bBloom = false;
    bool bPost = true;
    int iFogOff = 0;
    bool bWorld = true;
    std::string strSky;
    std::vector<std::string> vecEvents;
    std::vector<std::string> vecModels;
    std::map<std::string, std::string> profile;
    CQVarObjectPtr spSpots = GlobeIni("");
    CQVarObjectPtr spSettings =
        GlobeIni("brightness = FLOAT: 1.5\nazimuth = FLOAT: 30\nbacklight_strength = FLOAT: 0.25\n");
};

// Ten states: state i's camera at (0, -20000 - 1000 i, 0), identity
// rotations, and states 3 to 5 map views.
std::vector<TEarthState> GlobeStates(size_t uCount = 10)
{
    std::vector<TEarthState> v(uCount);
    // Every state has its own distance, so the camera's position tells which one it stands at:
    // -22000 is state 2 and -29000 is state 9.
    for (size_t i = 0; i < uCount; ++i) {
        v[i].m_bValid = true;
        v[i].m_kPosition = Point3(0.0f, -20000.0f - 1000.0f * float(i), 0.0f);
        v[i].m_kRotation = Matrix3::IDENTITY;
        v[i].m_kGlobeRotation = Matrix3::IDENTITY;
    }
    return v;
}

// An open globe on its own fake host. The host is declared first, so it is registered before the
// window is constructed, and it outlives the window because the destructor's body runs before the
// members are destroyed.
struct GlobeRig
{
    explicit GlobeRig(size_t uStates = 10)
    {
        pEarth->Create(nullptr, 0, 0, 100, 100, 1);
        pEarth->Open(GlobeStates(uStates));
    }
    // A test may delete the window itself if it then sets pEarth to null, since deleting null does
    // nothing.
    ~GlobeRig() { delete pEarth; }
    FakeEarthHost host;
    CEarthUI* pEarth = new CEarthUI;
};
}  // namespace

TEST(CampaignGlobeTest, StatesFileKeepsThePreviousPositionAndRepeatsTheLastRow)
{
    // Section #2 is left out, so reading must stop after two states and #3 must never be reached.
    CQVarObjectPtr spIni = GlobeIni(
        "[#0]\n pos = float3: 1, 2, 3\n rot_r1 = float3: 1, 0, 0\n rot_r2 = float3: 0, 1, 0\n"
        " rot_r3 = float3: 0, 0, 1\n erot_r1 = float3: 0, 1, 0\n erot_r2 = float3: -1, 0, 0\n"
        " erot_r3 = float3: 0, 0, 1\n[/]\n"
        "[#1]\n rot_r1 = float3: 0, 0, 5\n[/]\n"
        "[#3]\n pos = float3: 9, 9, 9\n[/]\n");
    std::vector<TEarthState> v;
    ReadEarthStates(*spIni, v);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0].m_bValid);
    EXPECT_EQ(v[0].m_kPosition, Point3(1, 2, 3));
    EXPECT_EQ(v[0].m_kGlobeRotation.GetRow(1), Point3(-1, 0, 0));
    // Section #1 has no pos, so the state is marked invalid, yet it still carries the position of
    // #0.
    EXPECT_FALSE(v[1].m_bValid);
    EXPECT_EQ(v[1].m_kPosition, Point3(1, 2, 3));
    // The only row given in #1. Every row read after it is missing and takes its value, across
    // from the camera's rotation into the globe's.
    EXPECT_EQ(v[1].m_kRotation.GetRow(0), Point3(0, 0, 5));
    for (int r = 1; r < 3; ++r) {
        EXPECT_EQ(v[1].m_kRotation.GetRow(r), Point3(0, 0, 5));
        EXPECT_EQ(v[1].m_kGlobeRotation.GetRow(r), Point3(0, 0, 5));
    }

    // Nothing read before: zero rows and position.
    CQVarObjectPtr spBare = GlobeIni("[#0]\n[/]\n");
    // The vector still holds two states from the first call. A size of 1 and a zero position show
    // that the call replaces the contents and carries nothing over from an earlier one.
    ReadEarthStates(*spBare, v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].m_kPosition, Point3(0, 0, 0));
    EXPECT_EQ(v[0].m_kRotation.GetRow(2), Point3(0, 0, 0));
}

TEST(CampaignGlobeTest, OpeningTurnsTheGlobeByTheDrawnSpinAndTakesTheGlobeLook)
{
    GlobeRig rig;
    EXPECT_EQ(CEarthUI::GetCurrent(), rig.pEarth);
    EXPECT_EQ(rig.host.iFogOff, 1);
    EXPECT_EQ(rig.pEarth->GetGlobe(), rig.host.spGlobe.Get());
    // Spin 0.5: -pi/2 about the globe's vertical axis, for states 0 and 1 only.
    const Matrix3 kTurn(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1));
    ExpectGlobeMatrixNear(rig.pEarth->GetStateAt(0).m_kGlobeRotation, kTurn, 1e-6f);
    ExpectGlobeMatrixNear(rig.pEarth->GetStateAt(1).m_kGlobeRotation, kTurn, 1e-6f);
    // Tolerance 0: the spin must leave state 2 exactly as it was read.
    ExpectGlobeMatrixNear(rig.pEarth->GetStateAt(2).m_kGlobeRotation, Matrix3::IDENTITY, 0.0f);
    ExpectGlobeMatrixNear(rig.host.spGlobe->GetRotate(), kTurn, 1e-6f);
    EXPECT_EQ(rig.host.spCamera->GetTranslate(), Point3(0, -20000, 0));
    EXPECT_FLOAT_EQ(rig.host.lighting.m_fBrightness, 1.5f);
    EXPECT_EQ(rig.host.lighting.m_kSunDirection, Point3(0, 0, 0));
    EXPECT_TRUE(rig.host.bBloom);
    EXPECT_FALSE(rig.host.bPost);
    EXPECT_FALSE(rig.host.bWorld);
    // These planes hold the whole globe: with a radius of 5000 seen from 20000 away, it lies
    // between 15000 and 25000.
    EXPECT_FLOAT_EQ(rig.host.spCamera->GetViewFrustum().m_fNear, 100.0f);
    EXPECT_FLOAT_EQ(rig.host.spCamera->GetViewFrustum().m_fFar, 100000.0f);
    EXPECT_EQ(rig.host.vecEvents, std::vector<std::string>({"EARTH_TRANSITIONSTART"}));
    EXPECT_TRUE(rig.pEarth->IsSpinning());

    // The backdrop takes no mouse event from the windows and widgets above.
    for (const uint32_t* pId : {&CQInput::MOUSE_LBD, &CQInput::MOUSE_MOVE, &CQInput::MOUSE_LBU}) {
        CQInput::CEvent kMouse(pId);
        EXPECT_TRUE(rig.pEarth->OnEvent(&kMouse)) << *pId;
    }

    // An idle step turns it 0.001 degrees further.
    rig.pEarth->Spin();
    // The step is about 1.7e-5 radians, well above the tolerance of 1e-6, so a globe that did not
    // turn would fail here.
    ExpectGlobeMatrixNear(rig.host.spGlobe->GetRotate(), GlobeTurn(-M_PI / 2 + 0.001 * M_PI / 180.0), 1e-6f);

    // Closing gives back the planes, post-processing and brightness.
    delete rig.pEarth;
    // Keeps GlobeRig's destructor from deleting the window a second time.
    rig.pEarth = nullptr;
    EXPECT_EQ(CEarthUI::GetCurrent(), nullptr);
    EXPECT_FLOAT_EQ(rig.host.spCamera->GetViewFrustum().m_fNear, 1.0f);
    EXPECT_TRUE(rig.host.bPost);
    EXPECT_FLOAT_EQ(rig.host.lighting.m_fBrightness, 0.7f);
}

TEST(CampaignGlobeTest, TheOpeningSpinIsOneFloatDrawOfTheGenerator)
{
    // MT19937 seeded 144: 3501320233, then 2040979100; each over 2^32 - 1, times 2.
    CQMTRandom kRandom;
    kRandom.Seed(144);
    EXPECT_FLOAT_EQ(DrawEarthSpin(kRandom), 1.6304293f);
    // Also shows that a call uses up a single output of the generator: had the first taken two,
    // this value would be a different one.
    EXPECT_FLOAT_EQ(DrawEarthSpin(kRandom), 0.95040494f);
}

TEST(CampaignGlobeTest, StateBeyondTheFileChangesNothingAndTheChainRunsSixNineTwo)
{
    GlobeRig rig;
    // The opening has posted an event of its own; dropping it lets the counts below start from
    // zero.
    rig.host.vecEvents.clear();
    // The rig has states 0 to 9, so 10 is the first index past the end.
    rig.pEarth->GoToState(10, 0.0f);
    EXPECT_EQ(rig.pEarth->GetState(), 0u);
    EXPECT_TRUE(rig.host.vecEvents.empty());

    // Duration 0 jumps to state 9 and goes on to 2 in the same call; that
    // flight takes 0.75 s.
    rig.pEarth->GoToState(6, 0.0f);
    EXPECT_TRUE(rig.host.bWorld);
    EXPECT_FLOAT_EQ(rig.host.lighting.m_fBrightness, 0.7f);
    rig.pEarth->AdvanceChain();
    // The state is already the target's while the camera still stands at state 9, because the
    // flight has only begun.
    EXPECT_EQ(rig.pEarth->GetState(), 2u);
    EXPECT_EQ(rig.host.spCamera->GetTranslate(), Point3(0, -29000, 0));
    EXPECT_EQ(rig.host.vecEvents.size(), 2u);
    rig.host.Step(0.375f);
    // Half of the 0.75 s has passed, so the camera is midway between -29000 and -22000.
    ExpectGlobeNear(rig.host.spCamera->GetTranslate(), Point3(0, -25500, 0));
    rig.host.Step(0.375f);
    // Compared exactly: the flight must end on the state's own position, not merely close to it.
    EXPECT_EQ(rig.host.spCamera->GetTranslate(), Point3(0, -22000, 0));
    // State 2 ends the chain.
    EXPECT_EQ(rig.pEarth->GetState(), 2u);
    EXPECT_EQ(rig.host.vecEvents.size(), 2u);
}

TEST(CampaignGlobeTest, HumansFlyToTheirRegionsCameraPointWithTheMapsLook)
{
    GlobeRig rig;
    CFPCameraOperator* pFP = CFPCameraOperator::DynamicCast(rig.host.main.GetOperator(&CFPCameraOperator::s_ClassRecord));
    ASSERT_NE(pFP, nullptr);
    // Point 1 is stored first and the operator then moved away, so the camera can reach (5000,
    // 6000, 700) only by way of the stored point.
    pFP->SetPositionAndDirection(Point3(5000, 6000, 700), Point3(0, -1, 1));
    pFP->StorePoint(1);
    pFP->SetPositionAndDirection(Point3(1, 1, 1), Point3(0, -1, 1));
    rig.pEarth->SelectScene("humans");
    EXPECT_EQ(rig.pEarth->GetState(), 3u);
    EXPECT_EQ(rig.host.strSky, "humans");
    EXPECT_EQ(rig.host.main.GetActiveOperatorObject(), pFP);
    // The model is hidden, not removed, and choosing "earth" further down shows it again.
    EXPECT_TRUE(rig.host.spModel->GetAppCulled());
    rig.host.Step(0.1f);
    // The camera is exactly on the point after only 0.1 s.
    EXPECT_EQ(rig.host.spCamera->GetTranslate(), Point3(5000, 6000, 700));
    EXPECT_FLOAT_EQ(rig.host.lighting.m_fBrightness, 0.7f);
    EXPECT_TRUE(rig.host.bPost);  // on again: it was on at opening
    EXPECT_FLOAT_EQ(rig.host.spCamera->GetViewFrustum().m_fNear, 1.0f);

    // Unknown ids change no state but still name the sky.
    rig.pEarth->SelectScene("moon");
    EXPECT_EQ(rig.pEarth->GetState(), 3u);
    EXPECT_EQ(rig.host.strSky, "moon");
    rig.pEarth->SelectScene("earth");
    EXPECT_EQ(rig.pEarth->GetState(), 2u);
    EXPECT_FALSE(rig.host.spModel->GetAppCulled());
}

TEST(CampaignGlobeTest, DoneSpotsAreHiddenAndSpotsWithoutAProfileEntryAreNotMade)
{
    GlobeRig rig;
    // One spot for each case: a is done, b has no profile entry, c has an entry with an empty
    // state, d is of type base and belongs to the other group, and e has an entry but no position.
    rig.host.spSpots = GlobeIni(
        "[a]\n map = str: m_done\n pos = float3: 0, -1000, 0\n[/]\n"
        "[b]\n map = str: m_none\n pos = float3: 1000, 0, 0\n[/]\n"
        "[c]\n map = str: m_open\n pos = float3: 0, 0, 1000\n[/]\n"
        "[d]\n map = str: m_special\n pos = float3: 0, 0, -1000\n type = str: base\n[/]\n"
        "[e]\n map = str: m_nopos\n[/]\n");
    rig.host.profile = {{"m_done", "done"}, {"m_open", ""}, {"m_special", "open"}, {"m_nopos", "open"}};
    rig.pEarth->ShowSpotGroup("Missions", true);
    NiNode* pkGroup = ::DynamicCast<NiNode>(rig.host.spRoot->GetObjectByName("Missions"));
    ASSERT_NE(pkGroup, nullptr);
    // Only m_done and m_open. The finished spot is made as well, but culled.
    EXPECT_EQ(pkGroup->GetChildCount(), 2u);
    NiAVObject* pkDone = pkGroup->GetObjectByName("m_done");
    ASSERT_NE(pkDone, nullptr);
    EXPECT_TRUE(pkDone->GetAppCulled());
    ASSERT_NE(pkGroup->GetObjectByName("m_open"), nullptr);
    EXPECT_FALSE(pkGroup->GetObjectByName("m_open")->GetAppCulled());
    EXPECT_EQ(pkGroup->GetObjectByName("m_none"), nullptr);
    EXPECT_EQ(rig.host.vecModels, std::vector<std::string>(2, "Data/Models/Earth/Hotspot.nif"));

    // Showing again replaces the group; hiding hides it.
    rig.pEarth->ShowSpotGroup("Missions", true);
    // The first group has been replaced, so pkGroup and pkDone, which hold no reference, must not
    // be used from here on.
    NiNode* pkAgain = ::DynamicCast<NiNode>(rig.host.spRoot->GetObjectByName("Missions"));
    EXPECT_EQ(rig.host.spRoot->GetChildCount(), 1u);
    rig.pEarth->ShowSpotGroup("SpecialLocations", true);
    EXPECT_EQ(rig.host.vecModels.back(), "Data/Models/Earth/Hotspot2.nif");
    rig.pEarth->ShowSpotGroup("Missions", false);
    // Hiding culls the group and leaves it in the tree, so pkAgain can still be read.
    EXPECT_TRUE(pkAgain->GetAppCulled());
}

TEST(CampaignGlobeTest, ZoomMovesCloserOnlyOnceAndReturnsToTheViewSavedFirst)
{
    GlobeRig rig;
    // The spots lie on two different axes, so facing the second one needs a turn about another
    // axis than the first.
    rig.host.spSpots = GlobeIni(
        "[a]\n map = str: east\n pos = float3: 1000, 0, 0\n[/]\n"
        "[b]\n map = str: north\n pos = float3: 0, 0, 1000\n[/]\n");
    rig.host.profile = {{"east", "open"}, {"north", "open"}};
    rig.pEarth->ShowSpotGroup("Missions", true);
    rig.host.Step(1.0f);
    // Undo the opening's spin, so the spot "east" lies on +X.
    rig.host.spGlobe->SetRotate(Matrix3::IDENTITY);
    // SetRotate changes only the local transform; the update carries it on to the world positions
    // of the spots.
    rig.host.spModel->Update(rig.host.fTime);
    const Point3 kStart = rig.host.spCamera->GetTranslate();
    ASSERT_EQ(kStart, Point3(0, -20000, 0));

    rig.pEarth->ZoomToSpot("east", true);
    EXPECT_TRUE(rig.pEarth->IsZoomedIn());
    EXPECT_FALSE(rig.pEarth->IsSpinning());
    EXPECT_EQ(rig.pEarth->GetHighlighted(), rig.host.spRoot->GetObjectByName("east"));
    rig.host.Step(0.5f);
    // 3200 closer along the view to the centre (+Y); the spot turned from +X
    // to face the camera (-Y): a quarter turn about Z.
    ExpectGlobeNear(rig.host.spCamera->GetTranslate(), Point3(0, -16800, 0));
    rig.host.spModel->Update(rig.host.fTime);
    // A tolerance of 1 at a distance of 1000 allows an error of about 0.06 degrees.
    ExpectGlobeNear(rig.host.spRoot->GetObjectByName("east")->GetWorldTranslate(), Point3(0, -1000, 0), 1.0f);

    rig.pEarth->ZoomToSpot("north", false);
    rig.host.Step(0.5f);
    // Already zoomed in, the camera keeps its distance; a second approach of 3200 would have put
    // it at -13600.
    ExpectGlobeNear(rig.host.spCamera->GetTranslate(), Point3(0, -16800, 0));
    rig.host.spModel->Update(rig.host.fTime);
    // This spot sat on the globe's vertical axis, so spinning alone could never bring it round;
    // the globe has to tip over.
    ExpectGlobeNear(rig.host.spRoot->GetObjectByName("north")->GetWorldTranslate(), Point3(0, -1000, 0), 1.0f);

    rig.pEarth->ReturnToGlobe();
    EXPECT_FALSE(rig.pEarth->IsZoomedIn());
    EXPECT_TRUE(rig.pEarth->IsSpinning());
    EXPECT_EQ(rig.pEarth->GetState(), 2u);
    rig.host.Step(0.5f);
    // The state is now 2, yet the camera goes back to where it was before the first zoom, at
    // -20000, and not to state 2's own -22000.
    ExpectGlobeNear(rig.host.spCamera->GetTranslate(), kStart);
    ExpectGlobeMatrixNear(rig.host.spGlobe->GetRotate(), Matrix3::IDENTITY);
}

TEST(CampaignGlobeTest, TheDataHoldsTenViewsWhoseGlobeViewsLookAtTheCentre)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/db/etc/earth_states.ini");
    // A file that cannot be opened gives an empty text, and the size check below then stops the
    // test.
    const std::string strText((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
    CQVarObjectPtr spIni = GlobeIni(strText.c_str());
    std::vector<TEarthState> v;
    ReadEarthStates(*spIni, v);
    ASSERT_EQ(v.size(), 10u);
    // Only the views that show the globe. The map views look elsewhere and are left out.
    for (size_t i : {0u, 1u, 2u, 9u}) {
        EXPECT_TRUE(v[i].m_bValid) << i;
        // The view direction (first column) points from the camera to the origin.
        Point3 kToCentre = -v[i].m_kPosition;
        kToCentre.Unitize();
        ExpectGlobeNear(v[i].m_kRotation.GetColumn(0), kToCentre, 1e-4f);
        // Up (second column) has no downward part: the globe stands upright.
        EXPECT_GT(v[i].m_kRotation.GetColumn(1).z, 0.9f) << i;
    }
}

TEST(CampaignGlobeTest, TheGlobeModelIsATexturedSphereWithItsSpotRootAsItsToolWritesIt)
{
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    TestTempDir kDir("earth_models");
    // The tool writes its models into the temporary folder, and they must match the committed ones
    // byte for byte. A change to the tool or to a model therefore needs the other brought into
    // line.
    const std::string strCommand =
        TestPython() + " " + strRoot + "/tools/make_default_models.py --earth " + kDir.Root();
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    // Read in binary so that no byte is translated. A missing file gives an empty string, which is
    // why the committed text is checked before the two are compared.
    auto read = [](const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const char* pszFile : {"Earth.nif", "Hotspot.nif", "Hotspot2.nif"}) {
        const std::string strCommitted = read(strRoot + "/data/models/earth/" + pszFile);
        ASSERT_FALSE(strCommitted.empty()) << pszFile;
        EXPECT_EQ(kDir.Read(pszFile), strCommitted) << pszFile;
    }

    const std::string strEarth = read(strRoot + "/data/models/earth/Earth.nif");
    // Remembers whether the engine was already running, so that this test shuts down only what it
    // started itself.
    const bool bStartedHere = !NiMainIsStarted();
    NiMainStartup();
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(strEarth.data(), strEarth.size())) << kStream.GetErrorText();
    RefPtr<NiNode> spRoot = ::DynamicCast<NiNode>(kStream.GetObjectAt(0));
    ASSERT_NE(spRoot, nullptr);
    NiNode* pkGlobe = ::DynamicCast<NiNode>(spRoot->GetObjectByName("EarthGlobe"));
    ASSERT_NE(pkGlobe, nullptr);
    EXPECT_NE(::DynamicCast<NiNode>(pkGlobe->GetObjectByName("HS_ROOT")), nullptr);
    NiTriShape* pkSphere = ::DynamicCast<NiTriShape>(pkGlobe->GetObjectByName("Globe"));
    ASSERT_NE(pkSphere, nullptr);
    const NiGeometryData* pkData = pkSphere->GetModelData();
    ASSERT_EQ(pkData->GetVertexCount(), 33u * 17u);
    EXPECT_EQ(pkData->GetTextureSets(), 1u);
    // Each vertex must lie on the sphere of radius 5000 about the model's own origin.
    for (uint32_t i = 0; i < pkData->GetVertexCount(); ++i)
        EXPECT_NEAR(pkData->GetVertices()[i].Length(), 5000.0f, 0.01f);
    NiTexturingProperty* pkTexturing =
        ::DynamicCast<NiTexturingProperty>(pkSphere->GetPropertyByType(NiProperty::TEXTURING));
    EXPECT_NE(pkTexturing, nullptr);
    // The root and the stream let go of the objects before the engine may shut down. The raw
    // pointers taken above are not to be used after this.
    spRoot = nullptr;
    kStream.RemoveAllObjects();
    if (bStartedHere)
        NiMainShutdown();
}

TEST(CampaignGlobeTest, TheGlobeTextureIsTheToolsMapWithIceSeaAndLand)
{
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    TestTempDir kDir("earth_texture");
    const std::string strOut = kDir.Root() + "/globe.dds";
    // The tool prints the texture to its standard output, and the shell's redirection puts it into
    // the file.
    const std::string strCommand = TestPython() + " " + strRoot +
                                   "/tools/make_default_data.py --stdout textures/earth/globe.dds > " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    std::ifstream in(strRoot + "/data/textures/earth/globe.dds", std::ios::binary);
    const std::string strFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kDir.Read("globe.dds"), strFile) << "rerun tools/make_default_data.py";
    // A 128-byte header, 128 x 64 texels of four bytes (B, G, R, A).
    ASSERT_EQ(strFile.size(), 128u + 128u * 64u * 4u);
    // Rows follow one another without gaps. Texel (77, 63) starts at byte 128 + (63 x 128 + 77) x
    // 4 = 32692.
    auto texel = [&](int x, int y) { return strFile.substr(128 + (size_t(y) * 128 + size_t(x)) * 4, 4); };
    EXPECT_EQ(texel(0, 0), std::string("\xf5\xf0\xeb\xff", 4));
    EXPECT_EQ(texel(77, 63), std::string("\xf5\xf0\xeb\xff", 4));
    int iSea = 0, iLand = 0;
    // The five rows at the top and the five at the bottom are left out, which leaves 54 rows or
    // 6912 texels to be counted.
    for (int y = 5; y < 59; ++y)
        for (int x = 0; x < 128; ++x) {
            const std::string t = texel(x, y);
            (uint8_t(t[0]) > uint8_t(t[1]) ? iSea : iLand)++;
        }
    // More than 1382 of the 6912 texels must be sea and more than 691 land, so a map of a single
    // kind fails.
    EXPECT_GT(iSea, 128 * 54 / 5);
    EXPECT_GT(iLand, 128 * 54 / 10);
}

// Every spot of the default data names a map that game.LoadMap finds there:
// a name with a folder under "data/maps/", a bare one under
// "data/maps/temp/".
TEST(CampaignGlobeTest, TheDefaultDataSpotsNameMapsThatShipWithIt)
{
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    std::ifstream kFile(strRoot + "/data/db/pvp/pvp.dt");
    const std::string strText((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(strText.empty());
    CQVarObjectPtr spTree(new CQVarTree);
    ParseDataTreeText(static_cast<CQVarTree&>(*spTree), strText.data(), strText.size(), "pvp.dt", CQSID(), nullptr);
    CQVarObjectPtr spSpots = spTree->GetChild(CQSID("earth_spots", true), false);
    ASSERT_TRUE(spSpots);
    int iSpots = 0;
    CQVarIterator* pChain = nullptr;
    spSpots->CreateIterator(pChain);
    // NextVisible moves pChain on and leaves it null after the last entry, which ends the loop.
    for (; pChain; CQVarIterator::NextVisible(pChain)) {
        CQVarObjectPtr spSpot = pChain->GetVarObject();
        // An entry that is no object cannot be a spot; it is passed over and not counted.
        if (!spSpot)
            continue;
        ++iSpots;
        CQString strMap;
        CQSID sidMap;
        std::string strName;
        // The map's name may be held as a string or as a CQSID, so the second is tried when the
        // first gives nothing. Both pointers are tested because a std::string must not be built
        // from null.
        if (spSpot->GetStr(strMap, CQSID("map", true)) && strMap.GetText())
            strName = strMap.GetText();
        else if (spSpot->GetSID(CQSID("map", true), sidMap, false) && sidMap.GetTextPointer())
            strName = sidMap.GetTextPointer();
        ASSERT_FALSE(strName.empty()) << pChain->GetName().GetTextPointer();
        // A name such as "a/b" leads to data/maps/a/b.map, and a bare "b" to data/maps/temp/b.map.
        const std::string strPath =
            strRoot + (strName.find('/') != std::string::npos ? "/data/maps/" : "/data/maps/temp/") + strName + ".map";
        EXPECT_TRUE(std::filesystem::exists(strPath)) << pChain->GetName().GetTextPointer() << ": " << strName;
    }
    // Without a minimum, an empty list of spots would pass with nothing checked.
    EXPECT_GE(iSpots, 2);
}
