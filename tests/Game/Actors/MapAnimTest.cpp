// Map animations and players: a model without animator ends at its
// duration unless looped, the camera shake at the start and the sound, the
// scene-file player's path search, play time and loops, sound players, and
// the animation timing query.
#include "Src/Game/Effects/MapAnim.h"

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "library/scenegraph/SceneArray.h"
#include "tests/Game/Actors/AmbientFixture.h"

namespace
{
// Plays map animations by definition on the ambient fixture's map and checks when they end, what
// they log and which files they open. An animation may remove itself during a post-update, so a
// test keeps the handle from Play and asks Find for the object again after each step that could
// end it. Play also stores the scene nodes, and TearDown uses these to find and end the animations
// still running. The set-up, in turn, adds small scene files to the data folder and points the
// engine's file hooks at them.
class MapAnimTest : public AmbientFixture
{
protected:
    // Animated models (".kfm") open their files through the scene engine's
    // file hooks: here they read this fixture's data through g_Files.
    void SetUp() override
    {
        AmbientFixture::SetUp();
        // The hooks are global and reach into this fixture's member, so TearDown has to put the
        // default functions back before the member goes.
        m_kSceneFiles.InitHooks();
    }
    // Animations still running are ended before the map (the node objects
    // an ended particle model left would end with it).
    void TearDown() override
    {
        // The stored references keep each node alive even when its animation has ended, so the
        // lookup works on a valid pointer and just finds no object for it.
        for (NiAVObject* pNode : m_Nodes)
            if (CWorldObject* pObject = FindWorldObjectForNode(pNode, false)) {
                // The extra reference keeps the object alive through Done, which may drop the last
                // other one; Release then lets it go.
                pObject->AddRef();
                pObject->Done();
                pObject->Release();
            }
        // The nodes are let go while the map still exists, before the base fixture takes it down.
        m_Nodes.clear();
        AmbientFixture::TearDown();
        // The palette is shared state that would otherwise carry over into the next test.
        SetSharedTexturePalette(nullptr);
        FileOpenHook = &DefaultFileOpen;
        FileExistsHook = &DefaultFileExists;
    }
    void AddDataFiles(const std::string& strData) override
    {
        // The base call comes first: copy_file below creates no folders, so "models/test" must
        // already be there.
        AmbientFixture::AddDataFiles(strData);
        std::filesystem::create_directories(strData + "/fx");
        // One byte is enough, since these files are only searched for and never loaded as models.
        // "both" exists with two extensions to show which one is preferred.
        for (const char* pszFile : {"fx/plain", "fx/both.kfm", "fx/both.nif", "fx/model.nif"})
            std::ofstream(strData + "/" + pszFile) << "x";
        // The builder: idle 1 s, work 2 s with "action" at 0.5 s.
        const std::string strModels = std::string(QUANDOR_TEST_DATA) + "/../../data/models/test/";
        for (const char* pszFile : {"builder.nif", "builder.kfm", "builder_idle.kf", "builder_idle2.kf",
                                    "builder_walk.kf", "builder_run.kf", "builder_work.kf"})
            std::filesystem::copy_file(strModels + pszFile, strData + "/models/test/" + pszFile);
    }
    // Made by definition and left to end itself: only its handle is kept.
    uint32_t Play(const char* pszId, double dTime)
    {
        // The time is set before the object is made because the end is counted from the start:
        // made at 1.0 with a duration of 4, it ends at 5.0.
        SetTime(dTime);
        CMapObject* p = CMapObject::Create(CQSID(pszId, true), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, nullptr, "",
                                           nullptr, 0);
        EXPECT_NE(CMapAnim::DynamicCast(p), nullptr);
        // An animation can have two nodes, and either may be null; both are kept so that TearDown
        // can reach the object through whichever is left.
        if (CMapAnim* pAnim = CMapAnim::DynamicCast(p))
            for (NiAVObject* pNode : {pAnim->GetNode(), pAnim->GetSecondaryNode()})
                if (pNode)
                    m_Nodes.push_back(pNode);
        // A failed creation gives 0. The expectation above does not stop the test, so callers
        // assert on what Find returns.
        return p ? p->GetHandle() : 0;
    }
    // Gives null once the object is gone, which is how the tests see that an animation removed
    // itself.
    CMapAnim* Find(uint32_t uHandle) { return CMapAnim::DynamicCast(FindObjectByID(uHandle)); }
    // One triangle with positions and normals.
    static NiTriShape* MakeTestTriangle()
    {
        // The arrays are handed over to the shape and are not freed here.
        Point3* pkVertex = NewSceneArray<Point3>(3);
        Point3* pkNormal = NewSceneArray<Point3>(3);
        for (int i = 0; i < 3; i++) {
            // The points are (0,0), (1,0) and (2,1): only the last has y = 1, which keeps them off
            // one line.
            pkVertex[i] = Point3(float(i), float(i == 2), 0.0f);
            pkNormal[i] = Point3(0.0f, 0.0f, 1.0f);
        }
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (uint16_t i = 0; i < 3; i++)
            pusList[i] = i;
        // Colours and texture coordinates stay null, so a vertex costs 24 bytes, the figure the
        // timing test's sum is built on.
        return new NiTriShape(3, pkVertex, pkNormal, nullptr, nullptr, 0, 0, 1, pusList);
    }

    std::vector<RefPtr<NiAVObject>> m_Nodes;
    CQNiFiles m_kSceneFiles;
};
}  // namespace

TEST_F(MapAnimTest, AModelWithoutAnimatorEndsAtTheDefinitionsDuration)
{
    const uint32_t uPing = Play("TestPing", 1.0);
    CMapAnim* pPing = Find(uPing);
    ASSERT_NE(pPing, nullptr);
    // The model runs 2.5 s; the definition says 4.
    EXPECT_FLOAT_EQ(pPing->GetEndTime(), 5.0f);
    EXPECT_TRUE(pPing->IsSilent());
    // The whole log is compared, so the order counts and a second shake or sound would fail too.
    EXPECT_EQ(m_Ambient.m_Lines, (std::vector<std::string>{"shake", "sound data/sounds/test/ping.wav 8"}));
    int iOffscreen = 0;
    ASSERT_TRUE(pPing->GetDefinitionVars()->GetInt(CQSID("offscreen_mode", true), iOffscreen));
    EXPECT_EQ(iOffscreen, 2);
    // 3.5 is the start plus the model's own 2.5 s. Being alive here and at 4.99 shows that the
    // definition's duration decides.
    pPing->PostUpdate(3.5f);
    pPing->PostUpdate(4.99f);
    ASSERT_EQ(Find(uPing), pPing);
    // This call destroys the object, so pPing must not be used afterwards; the next check goes
    // through the handle.
    pPing->PostUpdate(5.0f);
    EXPECT_EQ(Find(uPing), nullptr) << "removed at the first post-update at its end";
}

TEST_F(MapAnimTest, ALoopedAnimationWithoutAnimatorNeverEnds)
{
    const uint32_t uLooped = Play("TestPingLooped", 0.0);
    CMapAnim* pLooped = Find(uLooped);
    ASSERT_NE(pLooped, nullptr);
    EXPECT_TRUE(pLooped->IsLooped());
    EXPECT_EQ(pLooped->GetEndTime(), FLT_MAX);
    // A million seconds is far past both the model's length and the definition's duration.
    pLooped->PostUpdate(1.0e6f);
    ASSERT_EQ(Find(uLooped), pLooped);
    // A looped animation does not end by itself, so the test has to destroy it.
    DestroyMapObject(pLooped);
}

TEST_F(MapAnimTest, TheNifPlayerLooksForItsFileInOrder)
{
    // A name without the "data/" prefix gets it, then is tried as it stands, with ".kfm" and with
    // ".nif". So "fx/both" gives the ".kfm" although a ".nif" exists. A name that has the prefix,
    // in upper or lower case, is taken literally: "data/fx/model" finds nothing because no
    // extension is added.
    const struct
    {
        const char* pszName;
        bool bFound;
        const char* pszPath;
    } aCases[] = {
        {"fx/plain", true, "data/fx/plain"},
        {"fx/both", true, "data/fx/both.kfm"},
        {"fx/model", true, "data/fx/model.nif"},
        {"fx/missing", false, ""},
        {"DaTa/fx/model.nif", true, "DaTa/fx/model.nif"},
        {"data/fx/model", false, ""},
    };
    for (const auto& c : aCases) {
        // A new player for each case, so that a path found earlier cannot hide a failed search.
        CNifPlayer kPlayer;
        EXPECT_EQ(kPlayer.SetFile(c.pszName), c.bFound) << c.pszName;
        // An empty string may give a null text, which the string comparison would not match with
        // "".
        EXPECT_STREQ(kPlayer.GetPath().GetText() ? kPlayer.GetPath().GetText() : "", c.pszPath) << c.pszName;
        EXPECT_STREQ(kPlayer.GetModelName().GetText() ? kPlayer.GetModelName().GetText() : "", c.pszPath);
    }
}

TEST_F(MapAnimTest, TheNifPlayerPlaysForItsTimeOnTheMapsGameTime)
{
    m_pMap->SetTargetTime(Fx(10.0));
    // The map's time is read back instead of assuming 10, because the play time is counted from
    // what GetTime gives.
    const float fGameTime = m_pMap->GetTime();
    CNifPlayer* pPlayer = CNifPlayer::Spawn("models/test/ping.nif", Vec3{Fx(500), Fx(500), Fx(0)});
    ASSERT_NE(pPlayer, nullptr);
    EXPECT_TRUE(pPlayer->IsStarted());
    EXPECT_STREQ(pPlayer->GetPath().GetText(), "data/models/test/ping.nif");
    ASSERT_NE(pPlayer->GetModel(), nullptr);
    EXPECT_STREQ(pPlayer->GetModel()->m_strFileName.GetText(), "data/models/test/ping.nif") << "the file's model";
    pPlayer->SetPlayTime(1.5f);
    EXPECT_FLOAT_EQ(pPlayer->GetPlayEndTime(), fGameTime + 1.5f);
    // With 1.5 s to play, 1.4 s is still running and 1.6 s gives 4, the result that asks for the
    // object's end. The 0.1 s on each side keeps fixed-point rounding out of the check.
    EXPECT_LT(pPlayer->UpdatePhase2(Fx(double(fGameTime) + 1.4)), 4);
    EXPECT_EQ(pPlayer->UpdatePhase2(Fx(double(fGameTime) + 1.6)), 4);
    DestroyMapObject(pPlayer);
    // A missing file gives no player at all, not one without a model.
    EXPECT_EQ(CNifPlayer::Spawn("models/test/none.nif", Vec3{}), nullptr);
}

TEST_F(MapAnimTest, TheSceneTimingSpansItsControllers)
{
    TModelData* pModel = m_pData->GetModel("data/models/test/ping.nif");
    ASSERT_NE(pModel, nullptr);
    const TSceneTiming kTiming = GatherSceneTiming(pModel->GetRoot());
    EXPECT_EQ(kTiming.m_iControllers, 1);
    EXPECT_FLOAT_EQ(kTiming.m_fEarliest, 0.0f);
    EXPECT_FLOAT_EQ(kTiming.m_fLatest, 2.5f);
    // Without controllers the earliest time is a huge 1.0e9, so the count has to be checked before
    // the times are used.
    const TSceneTiming kNone = GatherSceneTiming(nullptr);
    EXPECT_EQ(kNone.m_iControllers, 0);
    EXPECT_FLOAT_EQ(kNone.m_fEarliest, 1.0e9f);
    EXPECT_EQ(kNone.m_uTotal, 0u);
    // Two triangles, one a level down, with positions (12 bytes a point)
    // and normals (12): 2 x 3 x 24.
    RefPtr<NiNode> spRoot = new NiNode;
    // The raw pointers need no delete: the parent holds a reference to each attached child, and
    // spRoot frees the whole tree.
    auto* pGroup = new NiNode;
    spRoot->AttachChild(pGroup);
    spRoot->AttachChild(MakeTestTriangle());
    pGroup->AttachChild(MakeTestTriangle());
    // The result is 144 bytes; leaving out the nested triangle would give only 72.
    EXPECT_EQ(GatherSceneTiming(spRoot).m_uTotal, 2u * 3u * 24u);
    // Particle data of 4 slots, positions only (4 x 12 bytes), 3 live and
    // 1 added at base 3: 48 + 4 + 3 + 1 + 3.
    auto* pParticles = new NiPSysData(4, NewSceneArray<Point3>(4), nullptr, nullptr, nullptr);
    RefPtr<NiParticleSystem> spSystem = new NiParticleSystem(pParticles);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(pParticles->AddParticle(), NiPSysData::NO_SLOT);
    // Committing turns the three added particles into live ones. Without it the next one would not
    // count as the single added particle at base 3.
    pParticles->CommitAddedParticles();
    // Slot 3 follows the live slots 0 to 2 and is the last of the four.
    ASSERT_EQ(pParticles->AddParticle(), 3);
    EXPECT_EQ(GatherSceneTiming(spSystem).m_uTotal, 48u + 4u + 3u + 1u + 3u);
}

TEST_F(MapAnimTest, LoopsOfTheNifPlayersSequenceSetItsPlayTime)
{
    m_pMap->SetTargetTime(Fx(10.0));
    const float fGameTime = m_pMap->GetTime();
    CNifPlayer* pPlayer = CNifPlayer::Spawn("models/test/builder.kfm", Vec3{Fx(500), Fx(500), Fx(0)});
    ASSERT_NE(pPlayer, nullptr);
    NiCharacterAnimator* pAnimator = pPlayer->GetModel() ? pPlayer->GetModel()->m_spAnimator.Get() : nullptr;
    ASSERT_NE(pAnimator, nullptr);
    // Idle, 1 s of keys, at 1.25 times its speed: 0.8 s.
    pAnimator->m_iRequestedID = 1;
    // An update at time 0 turns the requested animation into the playing one without moving along
    // its keys.
    pAnimator->Update(0.0f);
    ASSERT_EQ(pAnimator->GetPlayingID(), 1);
    NiControllerSequence* pSequence = pAnimator->GetSequence(1);
    ASSERT_NE(pSequence, nullptr);
    // The speed is set before the loops, because the play time is worked out from the sequence's
    // length at that speed: 3 x 0.8 s = 2.4 s.
    pSequence->SetFrequency(1.25f);
    pPlayer->SetLoops(3);
    EXPECT_NEAR(pPlayer->GetPlayEndTime(), fGameTime + 2.4f, 1e-4);
    DestroyMapObject(pPlayer);
    // Without an animator the latest key of the model's controllers: the
    // ping's clamp controller ends at 2.5 s, three times 7.5 s.
    CNifPlayer* pPing = CNifPlayer::Spawn("models/test/ping.nif", Vec3{Fx(500), Fx(500), Fx(0)});
    ASSERT_NE(pPing, nullptr);
    ASSERT_EQ(pPing->GetModel()->m_spAnimator.Get(), nullptr);
    pPing->SetLoops(3);
    EXPECT_NEAR(pPing->GetPlayEndTime(), fGameTime + 7.5f, 1e-4);
    DestroyMapObject(pPing);
}

TEST_F(MapAnimTest, AColourValueTintsEveryMaterialOfTheModel)
{
    const uint32_t uPing = Play("TestPing", 1.0);
    CMapAnim* pPing = Find(uPing);
    ASSERT_NE(pPing, nullptr);
    NiNode* pRoot = pPing->GetModel() ? pPing->GetModel()->GetRoot() : nullptr;
    ASSERT_NE(pRoot, nullptr);
    std::vector<NiMaterialProperty*> vecMaterials;
    // Two materials on separate shapes, so a search that stopped at the first one would fail.
    for (int i = 0; i < 2; i++) {
        auto* pMaterial = new NiMaterialProperty;
        NiTriShape* pShape = MakeTestTriangle();
        pShape->AttachProperty(pMaterial);
        pRoot->AttachChild(pShape);
        vecMaterials.push_back(pMaterial);
    }
    EXPECT_TRUE(pPing->SetVar(CQSID("color", true), color(0.25f, 0.5f, 0.75f)));
    for (NiMaterialProperty* p : vecMaterials) {
        // 0.25, 0.5 and 0.75 are exact in binary, so they can be compared without a tolerance.
        EXPECT_EQ(p->GetDiffuseColor().r, 0.25f);
        EXPECT_EQ(p->GetDiffuseColor().g, 0.5f);
        EXPECT_EQ(p->GetDiffuseColor().b, 0.75f);
    }
    // A value that is no colour is refused and leaves the earlier tint in place.
    EXPECT_FALSE(pPing->SetVar(CQSID("color", true), str(CQString("not a colour"))));
    EXPECT_EQ(vecMaterials[0]->GetDiffuseColor().r, 0.25f);
    // Any other value is the object's own.
    EXPECT_TRUE(pPing->SetVar(CQSID("tint_probe", true), int_(7)));
    int iValue = 0;
    EXPECT_TRUE(pPing->GetInt(CQSID("tint_probe", true), iValue));
    EXPECT_EQ(iValue, 7);
    DestroyMapObject(pPing);
}

TEST_F(MapAnimTest, TheTimingQueryGivesTheLengthAndTheActionKey)
{
    // Without an "action" key the key time equals the whole length, as for the builder's "idle". A
    // model without animator has one length whatever animation is named, so "idle" on the ping
    // also gives 2.5.
    const struct
    {
        const char* pszModel;
        const char* pszAnim;
        double dLength;
        double dKey;
    } aCases[] = {
        {"data/models/test/ping.nif", nullptr, 2.5, 2.5},
        {"data/models/test/ping.nif", "idle", 2.5, 2.5},
        {"data/models/test/builder.kfm", "work", 2.0, 0.5},
        {"data/models/test/builder.kfm", "idle", 1.0, 1.0},
    };
    for (const auto& c : aCases) {
        // Both start at -1, so an output the query left unwritten would fail the comparison.
        float fLength = -1.0f, fKey = -1.0f;
        ASSERT_TRUE(GetModelAnimTiming(CQSID(), c.pszModel, c.pszAnim ? CQSID(c.pszAnim, true) : CQSID(), nullptr,
                                       &fLength, &fKey))
            << c.pszModel;
        EXPECT_NEAR(fLength, c.dLength, 1e-4) << c.pszModel << " " << (c.pszAnim ? c.pszAnim : "");
        EXPECT_NEAR(fKey, c.dKey, 1e-4) << c.pszModel << " " << (c.pszAnim ? c.pszAnim : "");
    }
    // A missing model gives false, and the outputs may be null.
    EXPECT_FALSE(GetModelAnimTiming(CQSID(), "data/models/test/none.nif", CQSID(), nullptr, nullptr, nullptr));
}
