// Embellishments, ruins and explosion emitters: the holes they answer, the
// no_hufx flag that stays set, the emission intervals in 1/128 s and the
// scattered pieces.
#include "Src/Game/Buildings/Embelishments.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Game/Presentation/TrailObject.h"
#include "Src/Game/Weapons/BoomParts.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShader.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Game/Actors/AmbientFixture.h"
#include "tests/Game/Actors/ScriptedRandom.h"
#include "tests/TestPython.h"

namespace
{
// These tests build embellishments, ruins and explosion emitters from small definitions and check
// what they answer. The fixture puts its own application services in place of the current ones, so
// the time stands at 10 s and each draw comes from a list the test writes. A vent takes its first
// emission time from that clock and generator when it is made, so a test that checks the time
// fills the list before calling MakeObject. Later tests call PostUpdate, ScatterPieces or
// EmitObjects directly and read back times, child nodes or the objects on the map.
class EmbelishmentApp : public CQAppServices
{
public:
    float GetTime() override { return m_fTime; }
    CQRandom* GetRandom() override { return &m_kRandom; }
    ScriptedRandom m_kRandom;
    float m_fTime = 10.0f;
};

class EmbelishmentsTest : public AmbientFixture
{
protected:
    // Everything is laid out in the temporary data folder: real table and models from the
    // repository, plus test definitions written on the spot. The copies take no error code, so a
    // missing source file throws here and doesn't surface later as a null object.
    void AddDataFiles(const std::string& strData) override
    {
        AmbientFixture::AddDataFiles(strData);
        // The default data's table and models.
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::copy_file(strRepository + "db/etc/embelishments.tsv", strData + "/db/etc/embelishments.tsv");
        std::filesystem::create_directories(strData + "/db/terrain/embelishments");
        std::filesystem::copy_file(strRepository + "db/terrain/embelishments/vents.dt",
                                   strData + "/db/terrain/embelishments/vents.dt");
        std::filesystem::create_directories(strData + "/models/embelishments/common");
        for (const char* pszModel : {"rock01.nif", "ruin01.nif", "steamvent.nif", "ventpuff.nif"})
            std::filesystem::copy_file(strRepository + "models/embelishments/common/" + pszModel,
                                       strData + "/models/embelishments/common/" + pszModel);
        std::filesystem::copy_file(strRepository + "models/test/banner.nif", strData + "/models/test/banner.nif");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. TestVent names no object to emit, which lets the interval test run without
        // spawning anything. Its times 0.5 and 0.75 are 64/128 and 96/128, and its equal scale
        // limits of 2 fix the scale.
        std::ofstream(strData + "/db/test/embelishments.dt")
            << "CEmbelishment TestBanner {\n\tmodel = \"data/models/test/banner.nif\"\n\ttakes_ao = 1\n}\n"
               "CRuin TestRuinedBanner {\n\tmodel = \"data/models/test/banner.nif\"\n\ttakes_ao = 1\n}\n"
               "CGameObject TestPlainBanner {\n\tmodel = \"data/models/test/banner.nif\"\n\ttakes_ao = 1\n}\n"
               "CEmbelishment TestRock {\n\tmodel = \"data/models/test/crate.nif\"\n}\n"
               "CEmbelishment TestPassableRock {\n\tmodel = \"data/models/test/crate.nif\"\n\tpassable = 1\n}\n"
               "CRuin TestRuin {\n\tmodel = \"data/models/test/crate.nif\"\n}\n"
               "CExplosionEmitter TestVent {\n\tmodel = \"data/models/test/crate.nif\"\n"
               "\temit_object_time_min = 0.5\n\temit_object_time_max = 0.75\n"
               "\temit_object_scale_min = 2\n\temit_object_scale_max = 2\n}\n"
               "CExplosionEmitter TestTrailVent {\n\tmodel = \"data/models/test/crate.nif\"\n"
               "\temit_object_sid = \"VentPuff\"\n\temit_objects_num_min = 2\n\temit_objects_num_max = 2\n"
               "\temit_object_time_min = 0.5\n\temit_object_time_max = 0.5\n"
               "\temit_object_scale_min = 1\n\temit_object_scale_max = 1\n"
               "\temit_trail_object_sid = \"TestPartTrail\"\n}\n"
               "CTrailObject TestPartTrail {\n\tmodel = \"data/models/test/ping.nif\"\n}\n";
    }
    void SetUp() override
    {
        // The base is set up first, then the services current at that point are remembered and
        // replaced. Objects made in a test body therefore see the scripted clock and generator.
        AmbientFixture::SetUp();
        m_pOldApp = CQAppServices::GetCurrent();
        CQAppServices::SetCurrent(&m_kApp);
    }
    void TearDown() override
    {
        // The old services go back before the base tears down, in reverse order of SetUp. m_kApp
        // is a member of this fixture, so the global pointer must not outlast it.
        CQAppServices::SetCurrent(m_pOldApp);
        AmbientFixture::TearDown();
    }
    static float Radius(CGameObject& kObject)
    {
        TFixp x{};
        kObject.GetRadius(x);
        return FixpDetail::ToFloat(x);
    }
    static bool Marked(CGameObject& kObject)
    {
        // The mark is a bit in the model's flags, not in the object's. An object without a model
        // reads as unmarked, the same as one whose bit is clear.
        return kObject.GetModel() && (kObject.GetModel()->m_uFlags & CExplosionEmitter::MODEL_HOLES_MARK) != 0;
    }

    EmbelishmentApp m_kApp;
    CQAppServices* m_pOldApp = nullptr;
};
}  // namespace

TEST_F(EmbelishmentsTest, SmallEmbellishmentsWithoutPassableAnswerNoHolesAndRuinsAlwaysTheirList)
{
    // The crate has a radius of 50 at scale 1, so scale 3 gives 150 and 4.5 gives 225, one on each
    // side of the limit of 200. The ruin stays at 50 and still has to answer its list.
    const struct
    {
        const char* pszId;
        float fScale;
        bool bHoles;
        bool bMarked;
    } aCases[] = {
        {"TestRock", 3.0f, false, false},         // radius 150
        {"TestRock", 4.5f, true, true},           // radius 225
        {"TestPassableRock", 3.0f, true, false},  // "passable": the list, unmarked
        {"TestRuin", 1.0f, true, true},
    };
    for (const auto& c : aCases)
    {
        CGameObject* p = MakeObject(c.pszId, 1000.0, 1000.0);
        ASSERT_NE(p, nullptr) << c.pszId;
        p->SetScale(FixpFromDouble(c.fScale));
        // Checks the premise before the result: just the 4.5 case may reach 200. If the crate
        // model changed size, this would stop the test here and not leave a puzzling mismatch in
        // the holes.
        ASSERT_EQ(Radius(*p) >= 200.0f, c.fScale > 4.0f) << c.pszId << " " << Radius(*p);
        std::vector<TNavPoint>* pHoles = p->GetHoles();
        EXPECT_EQ(pHoles != nullptr, c.bHoles) << c.pszId << " at scale " << c.fScale;
        EXPECT_EQ(Marked(*p), c.bMarked) << c.pszId << " at scale " << c.fScale;
    }
}

TEST_F(EmbelishmentsTest, NoHufxStaysSetWhateverIsAsked)
{
    for (const char* pszId : {"TestRock", "TestRuin", "TestVent"})
    {
        CGameObject* p = MakeObject(pszId, 1000.0, 1000.0);
        ASSERT_NE(p, nullptr);
        // Clearing the flag is asked for explicitly, and the getter must still say true for all
        // three classes.
        p->SetNoHufx(false);
        EXPECT_TRUE(p->GetNoHufx()) << pszId;
    }
}

TEST_F(EmbelishmentsTest, EmissionsComeEvery64To96Of128SecondsFromTheApplicationsGenerator)
{
    // 64 + draw mod 33.
    m_kApp.m_kRandom.m_Values = {0, 32, 33, 65};
    auto* pVent = CExplosionEmitter::DynamicCast(MakeObject("TestVent", 1000.0, 1000.0));
    ASSERT_NE(pVent, nullptr);
    // Scheduled at the start, from the application's time.
    EXPECT_FLOAT_EQ(pVent->GetNextEmission(), 10.0f + 64.0f / 128.0f);
    // Counted after creation, which has drawn already, so the comparison below covers the update
    // alone.
    const int iDraws = m_kApp.m_kRandom.m_iDraws;
    // Not due: nothing is drawn.
    pVent->PostUpdate(10.25f);
    EXPECT_EQ(m_kApp.m_kRandom.m_iDraws, iDraws);
    // Due: the next interval counts from now (no object to emit).
    pVent->PostUpdate(10.5f);
    // 10.5 is exactly the scheduled time, so an emission is due when the time is reached, not just
    // when it is passed.
    EXPECT_FLOAT_EQ(pVent->GetNextEmission(), 10.5f + 96.0f / 128.0f);
    // This update is late: the emission was due at 11.25. The next one is 12.0 + 0.5 = 12.5 and
    // not 11.75, so a late update shifts the schedule and doesn't catch up.
    pVent->PostUpdate(12.0f);
    EXPECT_FLOAT_EQ(pVent->GetNextEmission(), 12.0f + 64.0f / 128.0f);
    pVent->PostUpdate(13.0f);
    EXPECT_FLOAT_EQ(pVent->GetNextEmission(), 13.0f + 96.0f / 128.0f);
}

TEST_F(EmbelishmentsTest, ThreePiecesAreThePieceItselfAndTwoClonesScatteredAround)
{
    auto* pVent = CExplosionEmitter::DynamicCast(MakeObject("TestVent", 1000.0, 1000.0));
    ASSERT_NE(pVent, nullptr);
    // The smart pointer owns the root, and the root holds its children once they are attached. The
    // raw pointers below stay usable as long as the root keeps them.
    RefPtr<NiNode> spRoot = new NiNode;
    NiNode* pPiece = new NiNode;
    pPiece->SetName("Puff");
    NiNode* pOther = new NiNode;
    spRoot->AttachChild(pPiece);
    spRoot->AttachChild(pOther);
    // Per piece x and y: draw mod 101 - 50 (a fixed scale draws nothing).
    m_kApp.m_kRandom.m_Values = {7, 93, 50, 0, 100, 150};
    // Making the vent has already drawn for its schedule. The count goes back to 0 so that the
    // first piece starts at the value 7.
    m_kApp.m_kRandom.m_iDraws = 0;
    pVent->ScatterPieces(*spRoot, pPiece, 3);
    std::vector<NiAVObject*> vecPieces;
    // Slots of a node's child array can be empty, so null entries are skipped along with the
    // unrelated child. What remains keeps the child order, which the next checks depend on.
    for (uint32_t i = 0; i < spRoot->GetArrayCount(); i++)
        if (spRoot->GetAt(i) && spRoot->GetAt(i) != pOther)
            vecPieces.push_back(spRoot->GetAt(i));
    // Three pieces beside the other child.
    ASSERT_EQ(vecPieces.size(), 3u);
    // The clones come first; the piece itself goes back last.
    EXPECT_EQ(vecPieces[2], pPiece);
    EXPECT_NE(vecPieces[0], pPiece);
    EXPECT_NE(vecPieces[1], pPiece);
    // A clone must keep the node type of the piece it was copied from.
    EXPECT_NE(::DynamicCast<NiNode>(vecPieces[0]), nullptr);
    // The draws go to the piece first and then to the clones, unlike the child order. The piece
    // gets 7 - 50 = -43 and 93 - 50 = 43, the first clone 50 - 50 = 0 and 0 - 50 = -50, the second
    // 100 - 50 = 50 and 150 mod 101 - 50 = -1.
    const struct
    {
        NiAVObject* pPiece;
        float x, y;
    } aWanted[] = {{pPiece, -43.0f, 43.0f}, {vecPieces[0], 0.0f, -50.0f}, {vecPieces[1], 50.0f, -1.0f}};
    for (const auto& w : aWanted)
    {
        EXPECT_FLOAT_EQ(w.pPiece->GetTranslate().x, w.x);
        EXPECT_FLOAT_EQ(w.pPiece->GetTranslate().y, w.y);
        // Height and scale are the same for each piece: 50 up, and the scale of 2 that TestVent's
        // equal limits give.
        EXPECT_FLOAT_EQ(w.pPiece->GetTranslate().z, 50.0f);
        EXPECT_FLOAT_EQ(w.pPiece->GetScale(), 2.0f);
    }
}

TEST_F(EmbelishmentsTest, TheDefaultDataGivesARockARuinAndASteamVentWithTheModelsTheToolWrites)
{
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    const std::string strOut = std::filesystem::temp_directory_path().string() + "/quandor_embelishment_models";
    // The tool writes the models afresh into a temporary folder, and the files in the repository
    // must match them byte for byte. Changing either the tool or a model alone makes this test
    // fail.
    const std::string strCommand =
        TestPython() + " " + strRoot + "/tools/make_default_models.py --embelishments " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    // A file that can't be opened reads as an empty string. That is why the committed file is also
    // checked for being non-empty: two missing files would otherwise compare equal.
    auto Read = [](const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const char* pszModel : {"rock01.nif", "ruin01.nif", "steamvent.nif", "ventpuff.nif"})
    {
        const std::string strCommitted = Read(strRoot + "/data/models/embelishments/common/" + pszModel);
        EXPECT_FALSE(strCommitted.empty()) << pszModel;
        EXPECT_EQ(Read(strOut + "/" + pszModel), strCommitted) << pszModel;
    }
    std::filesystem::remove_all(strOut);

    const struct
    {
        const char* pszId;
        const TClassRecord* pClass;
    } aRows[] = {{"Rock01", &CEmbelishment::s_ClassRecord},
                 {"Ruin01", &CEmbelishment::s_ClassRecord},
                 {"SteamVent", &CExplosionEmitter::s_ClassRecord},
                 {"VentPuff", &CGameObject::s_ClassRecord}};
    for (const auto& r : aRows)
    {
        CGameObject* p = MakeObject(r.pszId, 1000.0, 1000.0);
        ASSERT_NE(p, nullptr) << r.pszId;
        // The class record is compared exactly, so a derived class would not pass. Ruin01 is
        // expected to be a plain CEmbelishment here, not a CRuin.
        EXPECT_EQ(p->GetClass(), r.pClass) << r.pszId;
        ASSERT_NE(p->GetModel(), nullptr) << r.pszId;
    }
    // A second vent is made for the time check, since the one from the loop above had its first
    // emission scheduled before the value 40 was set.
    m_kApp.m_kRandom.m_Values = {40};
    auto* pVent = CExplosionEmitter::DynamicCast(MakeObject("SteamVent", 2000.0, 1000.0));
    ASSERT_NE(pVent, nullptr);
    CQString strPuff;
    ASSERT_TRUE(pVent->GetStr(strPuff, CQSID("emit_object_sid", true)));
    EXPECT_STREQ(strPuff.GetText(), "VentPuff");
    int iMin = 0, iMax = 0;
    EXPECT_TRUE(pVent->GetInt(CQSID("emit_objects_num_min", true), iMin));
    EXPECT_TRUE(pVent->GetInt(CQSID("emit_objects_num_max", true), iMax));
    EXPECT_EQ(iMin, 2);
    EXPECT_EQ(iMax, 4);
    // The first emission 64 to 96 / 128 s after the start (draw 40: 64 + 40 mod 33 = 71).
    EXPECT_FLOAT_EQ(pVent->GetNextEmission() - 10.0f, 0.0f + 71.0f / 128.0f);
}

TEST_F(EmbelishmentsTest, AMovedEmbellishmentOrRuinTakesItsAmbientOcclusionRangeAlong)
{
    // The three definitions share the model and takes_ao and differ in class alone, so a different
    // outcome can come from nothing but the class. The plain game object is the counter-example
    // that keeps its old range.
    const struct
    {
        const char* pszId;
        bool bFollows;
    } aCases[] = {{"TestBanner", true}, {"TestRuinedBanner", true}, {"TestPlainBanner", false}};
    for (const auto& c : aCases)
    {
        CGameObject* p = MakeObject(c.pszId, 1000.0, 1000.0);
        ASSERT_TRUE(p && p->GetModel() && p->GetModel()->GetRoot()) << c.pszId;
        auto* pCloth = ::DynamicCast<NiGeometry>(p->GetModel()->GetRoot()->GetObjectByName("Cloth"));
        ASSERT_NE(pCloth, nullptr) << c.pszId;
        // The extra data is looked up anew on each call, so a replaced object is seen too. The
        // value -1e9 stands for no data, and the check on fBefore uses it to prove that the
        // computation wrote something.
        auto Lowest = [pCloth]() {
            auto* pData = ::DynamicCast<NiFloatExtraData>(pCloth->GetExtraData(CQSID("fAOLowest", true)));
            return pData ? pData->GetValue() : -1.0e9f;
        };
        // The fixture's services assign no shaders: the cloth's occlusion
        // shader is named here.
        NiShader* pShader = new NiShader;
        pShader->SetName("_Embel_Diffuse_AO");
        pCloth->SetShader(pShader);
        ASSERT_TRUE(p->ComputeAmbientOcclusion()) << c.pszId;
        const float fBefore = Lowest();
        ASSERT_GT(fBefore, -1.0e9f) << c.pszId;
        // Raised by 50 and committed: the cloth's foot is 50 higher.
        Vec3 kAt{};
        p->GetPos(kAt);
        kAt.z = kAt.z + Fx(50);
        p->SetPos(kAt);
        // The node's world transforms are brought up to date before the commit, with the transform
        // change still pending. CommitMove then has to clear that flag and, for the two following
        // classes, move the range.
        p->GetModel()->GetRoot()->Update(0.0f, false);
        ASSERT_TRUE(p->GetChangeFlags() & CWorldObject::CHANGE_TRANSFORM) << c.pszId;
        p->CommitMove();
        EXPECT_FALSE(p->GetChangeFlags() & CWorldObject::CHANGE_TRANSFORM) << c.pszId;
        EXPECT_NEAR(Lowest(), c.bFollows ? fBefore + 50.0f : fBefore, 1e-3) << c.pszId;
    }
}

TEST_F(EmbelishmentsTest, EachBoomPartOfAnEmissionIsFollowedByALocalTrailObject)
{
    auto* pVent = CExplosionEmitter::DynamicCast(MakeObject("TestTrailVent", 2000.0, 1000.0));
    ASSERT_NE(pVent, nullptr);
    CQObjectIDTable* pSynchronised = CQObjectIDTable::GetTable(0);
    ASSERT_NE(pSynchronised, nullptr);
    // The next key of table 0 is noted before the emission. If it is unchanged afterwards, nothing
    // emitted took a handle there.
    const uint32_t uNextSynchronised = pSynchronised->GetNextKey();
    pVent->EmitObjects();

    const std::vector<CMapObject*> vecParts = AllObjects(&CBoomObject::s_ClassRecord);
    const std::vector<CMapObject*> vecTrails = AllObjects(&CTrailObject::s_ClassRecord);
    // Two pieces of the puff, each a part with a trail of its own.
    ASSERT_GE(vecParts.size(), 2u);
    ASSERT_EQ(vecTrails.size(), vecParts.size());
    std::vector<uint32_t> vecTargets;
    for (CMapObject* pObject : vecTrails)
    {
        auto* pTrail = CTrailObject::DynamicCast(pObject);
        ASSERT_NE(pTrail, nullptr);
        EXPECT_TRUE(pTrail->GetDefinitionId() == CQSID("TestPartTrail", true));
        // The model's particle system is watched; the trail follows a part.
        EXPECT_EQ(pTrail->GetWatchedCount(), 1u);
        EXPECT_EQ(pTrail->GetState(), CTrailObject::STATE_RUNNING);
        // The upper bits of a handle name the table it came from, so the shift leaves the table
        // number to compare.
        EXPECT_EQ(pTrail->GetHandle() >> OBJECTID_TABLE_SHIFT, static_cast<uint32_t>(BaseMap::LOCAL_OBJECT_TABLE));
        vecTargets.push_back(pTrail->GetTarget());
    }
    std::vector<uint32_t> vecPartHandles;
    for (CMapObject* pPart : vecParts)
        vecPartHandles.push_back(pPart->GetHandle());
    // The order of the trails need not match that of the parts, so both lists are sorted first.
    // Equal lists then prove that each part has exactly one trail and that no two trails share a
    // part.
    std::sort(vecTargets.begin(), vecTargets.end());
    std::sort(vecPartHandles.begin(), vecPartHandles.end());
    EXPECT_EQ(vecTargets, vecPartHandles);
    // Nothing of the emission took a synchronised handle.
    EXPECT_EQ(pSynchronised->GetNextKey(), uNextSynchronised);

    // A part that goes leaves its trail finishing.
    auto* pFirstTrail = CTrailObject::DynamicCast(vecTrails[0]);
    CMapObject* pTarget = CMapObject::DynamicCast(FindObjectByID(pFirstTrail->GetTarget()));
    ASSERT_NE(pTarget, nullptr);
    DestroyMapObject(pTarget);
    // The extra reference keeps the trail alive through its update, so its state and target can
    // still be read. The update must notice that the handle no longer leads to an object, and
    // reset it to 0.
    pFirstTrail->AddRef();
    pFirstTrail->PostUpdate(11.0f);
    EXPECT_EQ(pFirstTrail->GetState(), CTrailObject::STATE_FINISHING);
    EXPECT_EQ(pFirstTrail->GetTarget(), 0u);
    pFirstTrail->Release();
    for (CMapObject* pObject : AllObjects(&CNodeObject::s_ClassRecord))
    {
        // The reference is held across Done, so the pointer stays valid until Release even if Done
        // drops the last other one.
        pObject->AddRef();
        pObject->Done();
        pObject->Release();
    }
}

TEST_F(EmbelishmentsTest, AnEmissionWithoutATrailDefinitionMakesNoTrailObjects)
{
    auto* pVent = CExplosionEmitter::DynamicCast(MakeObject("SteamVent", 2000.0, 1000.0));
    ASSERT_NE(pVent, nullptr);
    // Called directly, so the emission doesn't wait for its scheduled time. The check for boom
    // parts comes first because an emission that made nothing would also have no trails.
    pVent->EmitObjects();
    EXPECT_FALSE(AllObjects(&CBoomObject::s_ClassRecord).empty());
    EXPECT_TRUE(AllObjects(&CTrailObject::s_ClassRecord).empty());
    for (CMapObject* pObject : AllObjects(&CNodeObject::s_ClassRecord))
    {
        pObject->AddRef();
        pObject->Done();
        pObject->Release();
    }
}
