// The scene time controllers of shader looks and the lightning beams, on
// small scenes: the times, colours and orientations they write, the
// removal they request, and the beams between pairs of "Light" nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Presentation/LightningsController.h"
#include "Src/Game/Presentation/TimeControllers.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQTextVariants.h"
#include "library/shell/draw/CQScreenQuad.h"

namespace
{
// Returns -99 when the named value is missing or is not a float. The looks write values from 0 to
// 1 here, so a check against 0 also fails if the data was never attached.
float TimeValue(NiObjectNET* pkObject, const char* pszName)
{
    auto* pkData = DynamicCast<NiFloatExtraData>(pkObject->GetExtraData(CQSID(pszName, true)));
    return pkData ? pkData->GetValue() : -99.0f;
}

// The points are the matrix rows, so entry (0, 1) is minus the sine. A turn of -45 degrees
// therefore has +0.7071 there, which is the sign the shield test relies on.
Matrix3 TurnAboutZ(double dDegrees)
{
    const float c = float(std::cos(dDegrees * M_PI / 180.0)), s = float(std::sin(dDegrees * M_PI / 180.0));
    return Matrix3(Point3(c, -s, 0.0f), Point3(s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f));
}

// Shared by the sink and callback below and the removal test, which resets both before use. The
// node pointers hold no reference, so the test must keep the nodes alive itself.
std::vector<std::pair<NiAVObject*, CRemoveNodeController::Callback>> g_vecRemovalRequests;
int g_iRemovalCallbacks = 0;

void RecordRemoval(NiAVObject* pkNode, CRemoveNodeController::Callback pfnCallback)
{
    g_vecRemovalRequests.push_back({pkNode, pfnCallback});
}
void CountRemovalCallback(NiAVObject*)
{
    ++g_iRemovalCallbacks;
}
} // namespace

TEST(TimeControllersTest, LightningTimeRunsAtTheTargetsFrequencyAndRepeats)
{
    struct TCase
    {
        float fFrequency;   // 0: no "fLightFrequency"
        std::vector<float> vecTimes, vecExpected;
    };
    // The expected value is the fraction of time times frequency. With no frequency the factor is
    // 1, so 1.25 gives 0.25. At frequency 2, 0.125 gives 0.25, and 0.75 gives 1.5, which wraps to
    // 0.5.
    const TCase akCases[] = {{0.0f, {0.25f, 1.25f, 1.5f}, {0.25f, 0.25f, 0.5f}},
                             {2.0f, {0.125f, 0.75f}, {0.25f, 0.5f}}};
    for (const TCase& k : akCases) {
        RefPtr<NiNode> spBeam = new NiNode;
        if (k.fFrequency > 0.0f)
            spBeam->AddExtraDataNamed(CQSID("fLightFrequency", true), new NiFloatExtraData(k.fFrequency));
        RefPtr<CLightningController> spController = new CLightningController;
        spController->SetTarget(spBeam);
        // The value must exist as soon as the target is set, before Start or any Update. A missing
        // one would read as -99.
        EXPECT_EQ(TimeValue(spBeam, "fTime"), 0.0f);
        spController->Start(0.0f);
        for (size_t i = 0; i < k.vecTimes.size(); i++) {
            spController->Update(k.vecTimes[i]);
            EXPECT_NEAR(TimeValue(spBeam, "fTime"), k.vecExpected[i], 1e-5f) << k.fFrequency << " at " << k.vecTimes[i];
        }
    }
}

TEST(TimeControllersTest, ARemoveNodeControllerAsksOnceAfterItsDelayAndTheRemovalDetaches)
{
    g_vecRemovalRequests.clear();
    g_iRemovalCallbacks = 0;
    // The sink is static and so shared by all controllers of this class. With this one installed a
    // request is only written down, which lets the test look at the scene between the request and
    // the removal.
    CRemoveNodeController::SetRequestSink(RecordRemoval);
    RefPtr<NiNode> spParent = new NiNode;
    RefPtr<NiNode> spNode = new NiNode;
    spParent->AttachChild(spNode);
    RefPtr<CRemoveNodeController> spController = new CRemoveNodeController(2.0f, CountRemovalCallback);
    spController->SetTarget(spNode);
    EXPECT_FALSE(spController->GetActive());
    spController->Start(10.0f);
    // The delay counts from the start time and the comparison is strict: 10 + 2 = 12 is still too
    // early, and 12.05 is the first time in this test that triggers the request.
    for (float fTime : {10.0f, 11.0f, 12.0f})
        spController->Update(fTime);
    EXPECT_TRUE(g_vecRemovalRequests.empty()) << "12 is not after 10 + 2";
    spController->Update(12.05f);
    ASSERT_EQ(g_vecRemovalRequests.size(), 1u);
    EXPECT_EQ(g_vecRemovalRequests[0].first, spNode.Get());
    // A further update past the deadline must not ask again. A second request would run the
    // removal and its callback twice for one node.
    spController->Update(13.0f);
    EXPECT_EQ(g_vecRemovalRequests.size(), 1u);
    // The request's own work, after the update that decided it.
    EXPECT_EQ(spNode->GetParent(), spParent.Get());
    // Carries out the recorded request by hand: the node leaves its parent and the callback runs
    // once. The reference in spNode keeps the node alive after the detach, so its parent can still
    // be read.
    CRemoveNodeController::RemoveNode(g_vecRemovalRequests[0].first, g_vecRemovalRequests[0].second);
    EXPECT_EQ(spNode->GetParent(), nullptr);
    EXPECT_EQ(spParent->GetChildCount(), 0u);
    EXPECT_EQ(g_iRemovalCallbacks, 1);
    // Takes the recorder out again, because the static sink would otherwise carry over into later
    // tests.
    CRemoveNodeController::SetRequestSink(nullptr);
}

TEST(TimeControllersTest, AShieldKeepsItsFirstWorldOrientationUnderATurningParent)
{
    RefPtr<NiNode> spParent = new NiNode;
    RefPtr<NiNode> spShield = new NiNode;
    spParent->AttachChild(spShield);
    spParent->SetRotate(TurnAboutZ(30.0));
    spParent->SetTranslate(Point3(5.0f, 6.0f, 7.0f));
    // World transforms are refreshed by the scene update, not by the setters. Without this call
    // the controller would not see the parent's 30 degrees on its first update.
    spParent->Update(0.0f);
    RefPtr<CShieldNodeController> spController = new CShieldNodeController;
    spController->SetTarget(spShield);
    spController->Start(0.0f);
    // The first update fixes the orientation to hold. The shield has no rotation of its own yet,
    // so that is the parent's 30 degrees.
    spController->Update(0.0f);
    spParent->SetRotate(TurnAboutZ(75.0));
    // The order of the next three calls matters. This one gives the shield a world rotation of 75
    // degrees, the controller then writes a local rotation that cancels the change, and the last
    // call carries it into the world rotation.
    spParent->Update(0.5f);
    spController->Update(0.5f);
    spParent->Update(0.5f);
    // The parent's 75 degrees and the shield's local -45 must add up to the first 30. All nine
    // entries are compared, so a tilt about another axis would show up too.
    const Matrix3 kExpected = TurnAboutZ(30.0);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(spShield->GetWorldRotate().GetEntry(r, c), kExpected.GetEntry(r, c), 1e-6f) << r << c;
    // Its local rotation is the 45 degrees back from the parent's.
    EXPECT_NEAR(spShield->GetRotate().GetEntry(0, 1), float(std::sin(45.0 * M_PI / 180.0)), 1e-6f);
}

TEST(TimeControllersTest, PreviewColourModesSetTheMaterialAndBuildColour)
{
    struct TCase
    {
        int32_t iMode;
        float fTime;
        float afDiffuse[3];
        float afBuild[3];
    };
    // The two times are where sin(3t) reaches 1 and -1. In mode 3 the expected green falls as that
    // sine rises: 255 at the trough, 227.5 at time 0 and 200 at the peak, each divided by 255.
    const float fPeak = float(M_PI / 6.0), fTrough = float(M_PI / 2.0);
    // Mode 1 is listed at two times with the same colours, so it must not pulse. In mode 3 the
    // diffuse colour changes with time while the build colour stays at 200 / 255. Mode 9 expects a
    // black build colour.
    const TCase akCases[] = {
        {1, 0.0f, {1.0f, 0.0f, 0.0f}, {175 / 255.0f, 175 / 255.0f, 175 / 255.0f}},
        {1, fPeak, {1.0f, 0.0f, 0.0f}, {175 / 255.0f, 175 / 255.0f, 175 / 255.0f}},
        {3, fPeak, {0.0f, 200 / 255.0f, 0.0f}, {0.0f, 200 / 255.0f, 0.0f}},
        {3, fTrough, {0.0f, 1.0f, 0.0f}, {0.0f, 200 / 255.0f, 0.0f}},
        {3, 0.0f, {0.0f, 1.0f - 0.5f * (55 / 255.0f), 0.0f}, {0.0f, 200 / 255.0f, 0.0f}},
        {0, fPeak, {40 / 255.0f, 1.0f, 88 / 255.0f}, {155 / 255.0f, 155 / 255.0f, 155 / 255.0f}},
        {9, fPeak, {0.0f, 150 / 255.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const TCase& k : akCases) {
        SCOPED_TRACE(std::to_string(k.iMode) + " at " + std::to_string(k.fTime));
        RefPtr<NiNode> spRoot = new NiNode;
        NiScreenGeometry* pkQuad = MakeScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        spRoot->AttachChild(pkQuad);
        RefPtr<CProjectController> spController = new CProjectController;
        // The mode is chosen before the target is set, so it is already in place when the
        // controller gathers the geometries and materials.
        spController->SetColorMode(k.iMode);
        spController->SetTarget(spRoot);
        ASSERT_EQ(spController->GetGeometries().size(), 1u);
        ASSERT_EQ(spController->GetMaterials().size(), 1u);
        // The colour is looked up after SetTarget and before Start, so setting the target must be
        // enough to attach it.
        auto* pkBuild = DynamicCast<NiColorExtraData>(pkQuad->GetExtraData(CQSID("cBuildColor", true)));
        ASSERT_NE(pkBuild, nullptr);
        EXPECT_FLOAT_EQ(pkBuild->GetColor().a, 32 / 255.0f);
        spController->Start(0.0f);
        spController->Update(k.fTime);
        const Color& kDiffuse = spController->GetMaterials()[0]->GetDiffuseColor();
        EXPECT_NEAR(kDiffuse.r, k.afDiffuse[0], 1e-6f);
        EXPECT_NEAR(kDiffuse.g, k.afDiffuse[1], 1e-6f);
        EXPECT_NEAR(kDiffuse.b, k.afDiffuse[2], 1e-6f);
        // pkBuild was fetched before the update, so these checks also need the controller to
        // change that same object in place instead of attaching a new one.
        EXPECT_NEAR(pkBuild->GetColor().r, k.afBuild[0], 1e-6f);
        EXPECT_NEAR(pkBuild->GetColor().g, k.afBuild[1], 1e-6f);
        EXPECT_NEAR(pkBuild->GetColor().b, k.afBuild[2], 1e-6f);
        // The progress value must be present and stay at 0 in every mode, as nothing here sets it.
        EXPECT_EQ(TimeValue(pkQuad, "fProgress"), 0.0f);
    }
}

namespace
{
// The new node is owned by the root through AttachChild, and the returned pointer is only
// borrowed. It stays usable as long as the root keeps the node.
NiNode* BeamEnd(NiNode* pkRoot, const char* pszName, float x)
{
    NiNode* pkNode = new NiNode;
    pkNode->SetName(pszName);
    pkNode->SetTranslate(Point3(x, 0.0f, 0.0f));
    pkRoot->AttachChild(pkNode);
    return pkNode;
}
} // namespace

TEST(TimeControllersTest, LightNodesPairByNameIntoNumberedBeams)
{
    RefPtr<NiNode> spRoot = new NiNode;
    NiNode* pkMaterial = BeamEnd(spRoot, "lightmaterial", 0.0f);
    NiScreenGeometry* pkLeaf = MakeScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    // A "Width" value on the leaf under the material node replaces the width passed in: fWidth
    // goes in as 50 and comes back as 12.
    pkLeaf->AddExtraDataNamed(CQSID("Width", true), new NiFloatExtraData(12.0f));
    pkMaterial->AttachChild(pkLeaf);
    // The partners are interleaved and the material node sits between them, so pairing cannot
    // depend on neighbours in the list. A at 10 goes with A at 30, and B at 20 with B at 40.
    const TNodeVector vecLight = {BeamEnd(spRoot, "A", 10.0f), BeamEnd(spRoot, "B", 20.0f), pkMaterial,
                                  BeamEnd(spRoot, "A", 30.0f), BeamEnd(spRoot, "B", 40.0f),
                                  BeamEnd(spRoot, "a", 50.0f)};
    spRoot->Update(0.0f);
    float fWidth = 50.0f;
    ASSERT_TRUE(BuildLightningBeams(spRoot, vecLight, fWidth));
    EXPECT_EQ(fWidth, 12.0f);
    // The material node serves as the source for the beams and is hidden itself once they are
    // built.
    EXPECT_TRUE(pkMaterial->GetAppCulled());
    // GetArrayCount counts slots, which may be empty, hence the null check on each child. Calling
    // rfind with position 0 can match at the start of the name only, so it works as a prefix test.
    std::vector<std::string> vecBeams;
    for (uint32_t i = 0; i < spRoot->GetArrayCount(); i++)
        if (NiAVObject* pkChild = spRoot->GetAt(i); pkChild && std::string(pkChild->GetName()).rfind("Ltn", 0) == 0)
            vecBeams.push_back(pkChild->GetName());
    // "a" has no partner of the same case.
    EXPECT_EQ(vecBeams, (std::vector<std::string>{"Ltn0", "Ltn1"}));
    // Takes away just the beams: the five ends and the material node remain, which makes six
    // children.
    RemoveLightningBeams(spRoot);
    EXPECT_EQ(spRoot->GetChildCount(), 6u);

    // Without the material node no beam is made.
    const TNodeVector vecEnds(vecLight.begin(), vecLight.begin() + 2);
    EXPECT_FALSE(BuildLightningBeams(spRoot, vecEnds, fWidth));
    EXPECT_EQ(spRoot->GetChildCount(), 6u);
}

namespace
{
// Collects the beams in slot order as borrowed pointers. A refresh replaces the beams, so the list
// must be fetched again after each one.
std::vector<NiAVObject*> LightningBeamsOf(NiNode* pkRoot)
{
    std::vector<NiAVObject*> vecBeams;
    for (uint32_t i = 0; i < pkRoot->GetArrayCount(); i++)
        if (NiAVObject* pkChild = pkRoot->GetAt(i); pkChild && std::string(pkChild->GetName()).rfind("Ltn", 0) == 0)
            vecBeams.push_back(pkChild);
    return vecBeams;
}
} // namespace

TEST(TimeControllersTest, AnObjectsLightningsAreBuiltOnAttachAndFollowItsMovedNodes)
{
    NiNode* pkRoot = new NiNode;
    // The capitals differ from the "lightmaterial" of the test above, and both must be found: this
    // name is matched without regard to case, unlike the names of the beam ends.
    NiNode* pkMaterial = BeamEnd(pkRoot, "LightMaterial", 0.0f);
    pkMaterial->AttachChild(MakeScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f));
    BeamEnd(pkRoot, "LightTip", 10.0f);
    NiNode* pkMoving = BeamEnd(pkRoot, "LightTip", 30.0f);
    CMapObject* pObject = new CMapObject;
    pObject->AddRef();
    ASSERT_TRUE(pObject->SetModelData(new TModelData(pkRoot)));

    // Without the controller a refresh makes nothing.
    IMapObjectServices::Get().RefreshLightnings(*pObject);
    EXPECT_TRUE(LightningBeamsOf(pkRoot).empty());

    auto* pController = new CLightningsController;
    pController->AddRef();
    // 50 is the width before any model has been looked at. Attaching replaces it with one taken
    // from the material node's geometry.
    EXPECT_EQ(pController->GetBeamWidth(), 50.0f);
    ASSERT_TRUE(pController->Attach(pObject, nullptr));
    std::vector<NiAVObject*> vecBeams = LightningBeamsOf(pkRoot);
    ASSERT_EQ(vecBeams.size(), 1u);
    EXPECT_STREQ(vecBeams[0]->GetName(), "Ltn0");
    // A beam is placed midway between its two ends: (10 + 30) / 2 = 20.
    EXPECT_NEAR(vecBeams[0]->GetTranslate().x, 20.0f, 1e-4f);
    // The quad's bound (radius sqrt(0.5)) gives the width.
    EXPECT_NEAR(pController->GetBeamWidth(), 0.5f, 1e-5f);

    // The moved end takes its beam along; the old beam is gone.
    pkMoving->SetTranslate(Point3(70.0f, 0.0f, 0.0f));
    // The test runs no scene update after the move, so the refresh itself must pick up the new
    // position. The middle is now (10 + 70) / 2 = 40, and numbering starts again at Ltn0.
    IMapObjectServices::Get().RefreshLightnings(*pObject);
    vecBeams = LightningBeamsOf(pkRoot);
    ASSERT_EQ(vecBeams.size(), 1u);
    EXPECT_STREQ(vecBeams[0]->GetName(), "Ltn0");
    EXPECT_NEAR(vecBeams[0]->GetTranslate().x, 40.0f, 1e-4f);

    // The controller lets go of its owner before the object is shut down and released. Each
    // Release pairs with an AddRef made above.
    pController->SetOwner(nullptr);
    pController->Release();
    pObject->Done();
    pObject->Release();
}

TEST(TimeControllersTest, BuildingAndSafeAreaLooksWriteTheirBoundsOnceAndTheirValues)
{
    RefPtr<NiNode> spRoot = new NiNode;
    // A quad from (10, 20) to (40, 60) at height 0, its root raised by 5.
    NiScreenGeometry* pkQuad = MakeScreenQuad(10.0f, 20.0f, 30.0f, 40.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    auto* pkMaterial = new NiMaterialProperty;
    pkQuad->AttachProperty(pkMaterial);
    // A leftover value from an earlier look. Setting the target must clear it, so that the values
    // of two looks do not mix on one geometry.
    pkQuad->AddExtraDataNamed(CQSID("stale", true), new NiFloatExtraData(3.0f));
    spRoot->AttachChild(pkQuad);
    spRoot->SetTranslate(Point3(0.0f, 0.0f, 5.0f));
    spRoot->Update(0.0f);
    RefPtr<CBuildingController> spBuilding = new CBuildingController;
    spBuilding->SetTarget(spRoot);
    EXPECT_EQ(pkQuad->GetExtraData(CQSID("stale", true)), nullptr);
    EXPECT_NEAR(pkMaterial->GetDiffuseColor().r, 40 / 255.0f, 1e-6f);
    spBuilding->SetProgress(0.25f);
    spBuilding->SetCaustWeight(0.5f);
    EXPECT_EQ(TimeValue(pkQuad, "fProgress"), 0.25f);
    EXPECT_EQ(TimeValue(pkQuad, "fCaustWeight"), 0.5f);
    // Its time counts from its first update, one cycle in 50 s.
    spBuilding->Start(0.0f);
    // The first update sets the zero point, whatever time Start was given. At 30 the elapsed time
    // is 30 - 5 = 25 s, half of the 50 s cycle.
    spBuilding->Update(5.0f);
    EXPECT_EQ(TimeValue(pkQuad, "fTime"), 0.0f);
    spBuilding->Update(30.0f);
    EXPECT_NEAR(TimeValue(pkQuad, "fTime"), 0.5f, 1e-5f);
    auto Bounds = [&](const char* pszName) {
        auto* pk = DynamicCast<NiFloatsExtraData>(pkQuad->GetExtraData(CQSID(pszName, true)));
        return pk ? std::vector<float>(pk->GetArray(), pk->GetArray() + 3) : std::vector<float>();
    };
    // The bounds are in world space: the corners keep their x and y, while the height is the
    // quad's 0 plus the root's 5.
    EXPECT_EQ(Bounds("vLowest"), (std::vector<float>{10.0f, 20.0f, 5.0f}));
    EXPECT_EQ(Bounds("vHighest"), (std::vector<float>{40.0f, 60.0f, 5.0f}));
    // Computed once: moving the root later leaves them.
    spRoot->SetTranslate(Point3(100.0f, 0.0f, 5.0f));
    // The quad's lowest x in the world is now 110, yet the stored value must still be 10 after
    // another update.
    spRoot->Update(31.0f);
    spBuilding->Update(31.0f);
    EXPECT_EQ(Bounds("vLowest")[0], 10.0f);

    // A second look on the same nodes. Setting its target drops the building look's values, such
    // as fProgress, and recolours the material to red.
    RefPtr<CSafeAreaController> spArea = new CSafeAreaController;
    spArea->SetTarget(spRoot);
    EXPECT_EQ(pkQuad->GetExtraData(CQSID("fProgress", true)), nullptr);
    EXPECT_EQ(pkMaterial->GetDiffuseColor().r, 1.0f);
    EXPECT_EQ(pkMaterial->GetDiffuseColor().g, 0.0f);
    spArea->Start(0.0f);
    spArea->Update(1.0f);
    // The new look works out its own bounds on its first update. The root stands at x = 100 by
    // now, so the lowest x is 10 + 100 = 110.
    EXPECT_EQ(Bounds("vLowest"), (std::vector<float>{110.0f, 20.0f, 5.0f}));
}

namespace
{
std::vector<std::string> g_vecTextureLoads;

// Only the "_bld" hall texture is there.
NiTexture* LoadOnlyHallBuildTexture(const char* pszPath)
{
    // The path is noted before the choice is made, so the requests that fail are checked as well.
    g_vecTextureLoads.push_back(pszPath);
    if (std::string(pszPath) != "data/textures/bld.v2/hall_bld.dds")
        return nullptr;
    return NiSourceTexture::CreateFromFile(pszPath, TexturePrefs());
}

// Gives null at whichever step is missing: the texturing property, shader map 5 or its texture.
// The cast relies on the property type asked for.
NiTexture* ShaderMap5Of(NiGeometry* pkGeometry)
{
    auto* pkTexturing = static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
    NiTexturingProperty::ShaderMap* pkMap = pkTexturing ? pkTexturing->GetShaderMap(5) : nullptr;
    return pkMap ? pkMap->GetTexture() : nullptr;
}
} // namespace

TEST(TimeControllersTest, BuildingTexturesComeFromConstrTextureOrTheBaseMapsBldFile)
{
    SetBuildingTextureLoader(&LoadOnlyHallBuildTexture);
    struct TCase
    {
        const char* pszBase;
        const char* pszAsked;
        bool bLoads;
    };
    // "_bld" goes in before the extension, or at the end if there is none. Cutting the second path
    // at its last dot would split the folder name "bld.v2" instead of the file name.
    const TCase akCases[] = {
        {"data/textures/bld.v2/hall.dds", "data/textures/bld.v2/hall_bld.dds", true},
        // A dot in a folder is no extension.
        {"data/textures/bld.v2/hall", "data/textures/bld.v2/hall_bld", false},
        {"data/textures/bld.v2/shed.dds", "data/textures/bld.v2/shed_bld.dds", false},
    };
    for (const TCase& k : akCases) {
        SCOPED_TRACE(k.pszBase);
        g_vecTextureLoads.clear();
        RefPtr<NiNode> spRoot = new NiNode;
        NiScreenGeometry* pkQuad = MakeScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        pkQuad->AttachProperty(MakeTexturing(NiSourceTexture::CreateFromFile(k.pszBase, TexturePrefs())));
        spRoot->AttachChild(pkQuad);
        // Without a bound world object there is nothing to ask.
        EXPECT_EQ(SetupBuildingTextures(spRoot), nullptr);
        EXPECT_TRUE(g_vecTextureLoads.empty());

        CWorldObject* pObject = new CWorldObject;
        pObject->AddRef();
        // The binding is what lets the setup get from the node to the object's variables. The same
        // call with a null object undoes it.
        BindNodeToWorldObject(pObject, spRoot);
        RefPtr<NiTexture> spTexture = SetupBuildingTextures(spRoot);
        EXPECT_EQ(g_vecTextureLoads, (std::vector<std::string>{k.pszAsked}));
        EXPECT_EQ(spTexture != nullptr, k.bLoads);
        CQString strRemembered;
        // The path is stored on the object only if the load worked. After a failure the variable
        // stays unset, so no path that cannot be loaded is remembered.
        EXPECT_EQ(pObject->GetStr(strRemembered, CQSID("constr_texture", true)), k.bLoads);
        if (k.bLoads) {
            EXPECT_STREQ(strRemembered.GetText(), k.pszAsked);
            // The building look puts it in shader map 5.
            RefPtr<CBuildingController> spLook = new CBuildingController;
            spLook->SetTarget(spRoot);
            ASSERT_NE(ShaderMap5Of(pkQuad), nullptr);
            EXPECT_STREQ(DynamicCast<NiSourceTexture>(ShaderMap5Of(pkQuad))->GetFileName(), k.pszAsked);
            spLook->SetTarget(nullptr);
        }

        // A named texture is loaded by its name alone.
        g_vecTextureLoads.clear();
        // In the shed case the base map would lead to shed_bld.dds, so the single request for the
        // hall texture shows that the variable wins and the base map is not tried.
        pObject->SetVar(CQSID("constr_texture", true), str(CQString("data/textures/bld.v2/hall_bld.dds")));
        spTexture = SetupBuildingTextures(spRoot);
        EXPECT_NE(spTexture, nullptr);
        EXPECT_EQ(g_vecTextureLoads, (std::vector<std::string>{"data/textures/bld.v2/hall_bld.dds"}));
        // The node is unbound before the object is shut down and released, so the node is not left
        // bound to an object that is gone.
        BindNodeToWorldObject(nullptr, spRoot);
        pObject->Done();
        pObject->Release();
    }

    // A construction model keeps the building look off the textures.
    RefPtr<NiNode> spRoot = new NiNode;
    NiScreenGeometry* pkQuad = MakeScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    pkQuad->AttachProperty(MakeTexturing(NiSourceTexture::CreateFromFile("data/textures/bld.v2/hall.dds", TexturePrefs())));
    spRoot->AttachChild(pkQuad);
    CWorldObject* pObject = new CWorldObject;
    pObject->AddRef();
    // The base map is the one that loads in the first case above. The empty request list and the
    // empty shader map 5 must therefore come from this variable.
    pObject->SetVar(CQSID("constr_model", true), str(CQString("data/models/buildings/hall_constr.nif")));
    BindNodeToWorldObject(pObject, spRoot);
    g_vecTextureLoads.clear();
    RefPtr<CBuildingController> spLook = new CBuildingController;
    spLook->SetTarget(spRoot);
    EXPECT_TRUE(g_vecTextureLoads.empty());
    EXPECT_EQ(ShaderMap5Of(pkQuad), nullptr);
    spLook->SetTarget(nullptr);
    BindNodeToWorldObject(nullptr, spRoot);
    pObject->Done();
    pObject->Release();
    // The loader is shared by the whole program, so the test's own one is taken out at the end.
    SetBuildingTextureLoader(nullptr);
}
