/*
 * Checks how a visual feedback object turns its current state into decals, and that the default
 * data supplies what such objects need. The object holds decal keys, and the decals manager
 * resolves a key to an entry with the decal, its setting, scale and start time, so the tests judge
 * a state switch by going from key to entry. A switch keeps the decals both states share, appends
 * new ones and fades the others, whose keys leave the list. One fixture writes its own definitions
 * and registers settings by hand; the other loads copies of the default files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Game/Effects/MoltenSpot.h"
#include "Src/Game/Presentation/DecalsManager.h"
#include "Src/Game/Presentation/VisualFeedback.h"
#include "Src/Game/Weapons/FireSweep.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Game/Actors/ActorFixture.h"
#include "tests/Game/Actors/DecalsTestDef.h"

namespace
{
// "Marker" lists its states: "idle" (a ring), "drag" (the ring, an arrow
// aligned to it and three colours), "done" (the ring and a flash) and
// "empty" (nothing).
class VisualFeedbackTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        // The order inside the drag block matters: Arrow stands ahead of Ring, so a plain walk
        // through the block would place them the other way round from what the test expects.
        // Unknown names a setting that SetUp does not register, and Stateless has no state at all.
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(strData + "/db/test/feedback.dt") << "CVisualFeedback Marker {\n"
                                                           "\tstate idle {\n\t\tdecal_settings Ring {\n\t\t}\n\t}\n"
                                                           "\tstate drag {\n"
                                                           "\t\tdecal_settings Arrow {\n\t\t\talign = \"Ring\"\n\t\t}\n"
                                                           "\t\tdecal_settings Ring {\n\t\t}\n"
                                                           "\t\tdiffuse = 1, 0, 0\n"
                                                           "\t\tambient = 0, 1, 0\n"
                                                           "\t\temissive = 0, 0, 1\n"
                                                           "\t}\n"
                                                           "\tstate done {\n"
                                                           "\t\tdecal_settings Ring {\n\t\t}\n"
                                                           "\t\tdecal_settings Flash {\n\t\t}\n"
                                                           "\t\tdecal_settings Unknown {\n\t\t}\n"
                                                           "\t}\n"
                                                           "\tstate empty {\n\t\tsize = 1\n\t}\n"
                                                           "}\n"
                                                           "CVisualFeedback Stateless {\n}\n";
    }
    void SetUp() override
    {
        ActorFixture::SetUp();
        // The settings are added by hand after the base set-up. The test holds its own reference
        // to the manager until TearDown.
        m_pManager = new CDecalsManager;
        m_pManager->AddRef();
        for (const char* pszId : {"Ring", "Arrow", "Flash"})
            AddTestDecalSetting(*m_pManager, m_Def.m_kDef, pszId, {});
    }
    void TearDown() override
    {
        // The base fixture goes first, so the manager outlives whatever that tears down.
        ActorFixture::TearDown();
        m_pManager->Release();
    }
    // The radius is written only after creation, when the first state has already placed its
    // decals, so it affects decals placed later. A radius of 0 leaves the variable unset. Returns
    // null if no object was made or it is of another class.
    CVisualFeedback* Make(const char* pszId, float fRadius = 0.0f)
    {
        CMapObject* pMade = CMapObject::Create(K(pszId), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, nullptr, "", nullptr, 0);
        CVisualFeedback* pFeedback = CVisualFeedback::DynamicCast(pMade);
        if (pFeedback && fRadius != 0.0f)
            pFeedback->SetVar(K("radius"), fixp(Fx(fRadius)));
        return pFeedback;
    }
    // The setting ids of the object's decals, in the order placed.
    std::vector<std::string> Settings(CVisualFeedback& kFeedback)
    {
        // Every key the object lists must still have an entry in the manager, as the result of
        // FindEntry is used without a check.
        std::vector<std::string> out;
        for (int32_t iKey : kFeedback.GetDecalKeys())
            out.push_back(m_pManager->FindEntry(iKey)->m_pSetting->m_sidId.GetTextPointer());
        return out;
    }
    // The index counts in the object's present key list, so after a switch the same index can mean
    // another decal; an entry to be watched across a switch must be fetched before it. An index
    // past the end throws.
    CDecalsManager::TEntry* Entry(CVisualFeedback& kFeedback, size_t i)
    {
        return m_pManager->FindEntry(kFeedback.GetDecalKeys().at(i));
    }

    DecalsTestDef m_Def;
    CDecalsManager* m_pManager = nullptr;
};
}  // namespace

TEST_F(VisualFeedbackTest, SwitchesKeepSharedDecalsAlignAndFadeTheRest)
{
    CVisualFeedback* pFeedback = Make("Marker");
    ASSERT_NE(pFeedback, nullptr);
    // The first state on creation; an asynchronous object.
    EXPECT_EQ(pFeedback->GetState(), K("idle"));
    EXPECT_EQ(pFeedback->GetHandleTable(), 1u);
    ASSERT_EQ(Settings(*pFeedback), std::vector<std::string>{"Ring"});
    // The key serves as the ring's identity: finding the same key after a switch shows that the
    // decal was kept and not replaced by a new one of the same setting.
    const int32_t iRing = pFeedback->GetDecalKeys()[0];
    // Setting the current state again succeeds and must not place a second ring.
    EXPECT_TRUE(pFeedback->SetState(K("idle")));
    EXPECT_EQ(pFeedback->GetDecalKeys().size(), 1u);

    // The arrow comes first in its block yet aligns to the ring placed before.
    ASSERT_TRUE(pFeedback->SetVar(K("state"), sid(K("drag"))));
    ASSERT_EQ(Settings(*pFeedback), (std::vector<std::string>{"Ring", "Arrow"}));
    EXPECT_EQ(pFeedback->GetDecalKeys()[0], iRing);
    EXPECT_EQ(Entry(*pFeedback, 1)->m_pDecal->m_fAngle, Entry(*pFeedback, 0)->m_pDecal->m_fAngle);
    // The state is also reachable as a variable. GetStateVar fills a variant that the caller
    // creates and has to delete.
    CQVariant* pState = new sid;
    EXPECT_TRUE(pFeedback->GetStateVar(K("state"), *pState));
    EXPECT_EQ(pState->GetSID(false), K("drag"));
    delete pState;

    // The ring stays, the arrow fades, the flash comes; no key for Unknown.
    CDecalsManager::TEntry* pArrow = Entry(*pFeedback, 1);
    ASSERT_TRUE(pFeedback->SetState(K("done")));
    EXPECT_EQ(Settings(*pFeedback), (std::vector<std::string>{"Ring", "Flash"}));
    EXPECT_EQ(pFeedback->GetDecalKeys()[0], iRing);
    // The sign of the start time marks a fading decal. The sign bit is read instead of comparing
    // with 0, because a start of 0 turned negative is -0.0, which is not less than 0.
    EXPECT_FALSE(std::signbit(Entry(*pFeedback, 0)->m_fStart));
    EXPECT_TRUE(std::signbit(pArrow->m_fStart));

    // A state without a block: everything fades, the state stays.
    CDecalsManager::TEntry* pRing = Entry(*pFeedback, 0);
    // A failed switch still has an effect: the result is false, yet the ring is let go, and the
    // object goes on naming a state of which nothing is shown.
    EXPECT_FALSE(pFeedback->SetState(K("missing")));
    EXPECT_EQ(pFeedback->GetState(), K("done"));
    EXPECT_TRUE(pFeedback->GetDecalKeys().empty());
    EXPECT_TRUE(std::signbit(pRing->m_fStart));
    // A block without decal settings: nothing placed.
    EXPECT_TRUE(pFeedback->SetState(K("empty")));
    // The list was empty before this switch too, so this shows only that nothing was added.
    EXPECT_TRUE(pFeedback->GetDecalKeys().empty());
}

TEST_F(VisualFeedbackTest, RadiusScaleColoursMovesAndTheEnd)
{
    CVisualFeedback* pFeedback = Make("Marker", 1000.0f);
    ASSERT_NE(pFeedback, nullptr);
    ASSERT_EQ(pFeedback->GetDecalKeys().size(), 1u);
    CDecal* pRing = Entry(*pFeedback, 0)->m_pDecal;
    ASSERT_TRUE(pRing->HasSceneNode());
    // Taken before the switch to drag, whose three colours should each raise the revision by one.
    // The ring is kept from idle, so this also proves that colours reach a decal that was already
    // there.
    const uint32_t uRevision = pRing->OwnMaterial()->GetRevisionID();
    ASSERT_TRUE(pFeedback->SetState(K("drag")));
    ASSERT_EQ(pFeedback->GetDecalKeys().size(), 2u);
    EXPECT_EQ(pRing->OwnMaterial()->GetRevisionID(), uRevision + 3u);
    for (size_t i = 0; i < 2; ++i) {
        CDecal* pDecal = Entry(*pFeedback, i)->m_pDecal;
        // The ring came with the first state, before the radius was written.
        EXPECT_EQ(Entry(*pFeedback, i)->m_fScale, i == 0 ? 1.0f : 2.0f);
        ASSERT_TRUE(pDecal->HasSceneNode());
        NiMaterialProperty* pMaterial = pDecal->OwnMaterial();
        // Each colour is checked in the one channel its definition sets to 1: diffuse 1, 0, 0 in
        // red, ambient 0, 1, 0 in green, emissive 0, 0, 1 in blue. Had two of them been swapped,
        // the channel read would be 0.
        EXPECT_EQ(pMaterial->GetDiffuseColor().r, 1.0f);
        EXPECT_EQ(pMaterial->GetAmbientColor().g, 1.0f);
        EXPECT_EQ(pMaterial->GetEmittance().b, 1.0f);
    }
    // The definition's own material keeps its colour.
    EXPECT_EQ(m_Def.m_spMaterial->GetDiffuseColor().r, 0.5f);

    // Decals must follow the object from (1000, 1000), both the kept ring and the later arrow.
    ASSERT_TRUE(pFeedback->SetPos(Vec3{Fx(1500), Fx(1200), Fx(0)}));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Entry(*pFeedback, i)->m_pDecal->m_afPos[0], 1500.0f);
        EXPECT_EQ(Entry(*pFeedback, i)->m_pDecal->m_afPos[1], 1200.0f);
    }
    // Its end fades its decals.
    CDecalsManager::TEntry* pFirst = Entry(*pFeedback, 0);
    // This extra reference keeps the object alive through Done, so that its key list can still be
    // read afterwards.
    pFeedback->AddRef();
    pFeedback->Done();
    EXPECT_TRUE(std::signbit(pFirst->m_fStart));
    EXPECT_TRUE(pFeedback->GetDecalKeys().empty());
    pFeedback->Release();

    // Without a state in its definition it is not made.
    EXPECT_EQ(Make("Stateless"), nullptr);
}

namespace
{
// The default data's decal settings, decal rows and move marker, loaded by a
// database whose decals manager is in place.
class FeedbackDefaultDataTest : public ActorFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        // The folders have to exist first, since copy_file does not create them.
        for (const char* pszFolder : {"db/etc", "db/terrain", "db/gfx", "terrain/decals"})
            std::filesystem::create_directories(strData + "/" + pszFolder);
        // A source file that is missing makes copy_file throw, so a renamed default file fails the
        // set-up here.
        for (const char* pszFile : {"db/etc/decal_settings.dt", "db/terrain/decals.tsv", "db/gfx/feedback.dt",
                                    "db/etc/misc_objects.dt",
                                    "terrain/decals/footprint.nif", "terrain/decals/scorch.nif",
                                    "terrain/decals/hit_mark.nif"})
            std::filesystem::copy_file(strRepository + pszFile, strData + "/" + pszFile);
    }
    void SetUp() override
    {
        // The order is the reverse of the fixture above: the manager must exist before the base
        // set-up loads the database, because no setting is added by hand here.
        m_pManager = new CDecalsManager;
        m_pManager->AddRef();
        ActorFixture::SetUp();
    }
    void TearDown() override
    {
        ActorFixture::TearDown();
        m_pManager->Release();
    }
    CDecalsManager* m_pManager = nullptr;
};
}  // namespace

TEST_F(FeedbackDefaultDataTest, TheSettingsReadTheirRowsAndTheMoveMarkerShowsAHitMark)
{
    CDecalsManager::TSetting* pFootprint = m_pManager->FindSetting(K("Footprint"));
    CDecalsManager::TSetting* pScorch = m_pManager->FindSetting(K("Scorch"));
    CDecalsManager::TSetting* pHit = m_pManager->FindSetting(K("HitMark"));
    ASSERT_TRUE(pFootprint && pScorch && pHit);
    // These numbers repeat the default data, so a change to a setting or its decal row has to be
    // made here as well.
    EXPECT_EQ(pFootprint->m_fLifeTime, 8.0f);
    EXPECT_EQ(pFootprint->m_fFadeTime, 2.0f);
    EXPECT_EQ(pFootprint->m_iMaxDecals, 200);
    EXPECT_EQ(pFootprint->m_iSkipInWater, 1);
    ASSERT_EQ(pFootprint->m_Models.size(), 1u);
    EXPECT_EQ(pFootprint->m_Models[0]->m_iSize, 60);
    EXPECT_EQ(pScorch->m_fLifeTime, 30.0f);
    EXPECT_EQ(pScorch->m_fFadeTime, 5.0f);
    // 0.2 has no exact binary form, hence the tolerant comparison; values such as 8 or -0.5 are
    // exact and compared directly.
    EXPECT_FLOAT_EQ(pScorch->m_fSizeVariation, 0.2f);
    // Only the sign is pinned, so the data may change the amount.
    EXPECT_LT(pScorch->m_fAngleDelta, 0.0f);
    ASSERT_EQ(pScorch->m_Models.size(), 1u);
    EXPECT_EQ(pScorch->m_Models[0]->m_iSize, 300);
    EXPECT_FLOAT_EQ(pHit->m_fGrowTime, 0.2f);
    EXPECT_EQ(pHit->m_fStartSize, -0.5f);
    EXPECT_EQ(pHit->m_fGrownSize, -1.0f);
    ASSERT_EQ(pHit->m_Models.size(), 1u);
    // The entry knows its setting and holds its id as its value.
    CQVarObjectPtr spEntry = m_pData->GetSection(K("Footprint"));
    ASSERT_TRUE(spEntry);
    CQSID sidSetting;
    EXPECT_TRUE(spEntry->GetSID(K("decal_settings"), sidSetting, true));
    EXPECT_EQ(sidSetting, K("Footprint"));

    CMapObject* pMade =
        CMapObject::Create(K("MoveFeedback"), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, nullptr, "", nullptr, 0);
    CVisualFeedback* pFeedback = CVisualFeedback::DynamicCast(pMade);
    ASSERT_NE(pFeedback, nullptr);
    EXPECT_EQ(pFeedback->GetState(), K("invisible"));
    EXPECT_TRUE(pFeedback->GetDecalKeys().empty());
    // The three states use the same setting, and going from one to the next must leave exactly one
    // decal instead of piling them up.
    for (const char* pszState : {"drag_active", "drag_inactive", "success"}) {
        ASSERT_TRUE(pFeedback->SetState(K(pszState))) << pszState;
        ASSERT_EQ(pFeedback->GetDecalKeys().size(), 1u) << pszState;
        EXPECT_EQ(m_pManager->FindEntry(pFeedback->GetDecalKeys()[0])->m_pSetting, pHit);
    }
    EXPECT_TRUE(pFeedback->SetState(K("invisible")));
    EXPECT_TRUE(pFeedback->GetDecalKeys().empty());
}

// The sweep command's object is the default data's fire sweep.
TEST_F(FeedbackDefaultDataTest, TheHellfireSweepIsTheFireSweepWithItsSpot)
{
    CQVarList* pVars = new CQVarList;
    // The test holds the list across the creation call and drops its reference right after it.
    pVars->AddRef();
    pVars->SetVar(K("src_handle"), int_(0));
    CMapObject* pMade =
        CMapObject::Create(K("HellfireSweep"), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, pVars, "", nullptr, 0);
    pVars->Release();
    CFireSweep* pSweep = CFireSweep::DynamicCast(pMade);
    ASSERT_NE(pSweep, nullptr);
    EXPECT_EQ(pSweep->GetExpandSpeed(), Fx(200));
    TFixp xRadius{};
    EXPECT_TRUE(pSweep->GetFixp(K("radius"), xRadius));
    EXPECT_EQ(xRadius, Fx(600));
    // One step at 0.05 seconds runs before the map is searched for the spot.
    EXPECT_EQ(pSweep->UpdatePhase2(Fx(0.05)), 0);
    bool bSpot = false;
    // The range is the largest finite float, so no object is left out for its distance.
    CMap::CObjIterator it(m_pMap, nullptr, 3.4028235e38f, nullptr, false);
    while (CMapObject* pObject = it.Next())
        bSpot = bSpot || CQObject::IsKindOf(pObject, &CMoltenSpot::s_ClassRecord);
    EXPECT_TRUE(bSpot);
}
