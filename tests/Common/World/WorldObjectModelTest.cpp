// Model binding: clone modes from their texts, the model chosen by variant,
// rebinding the same model, a swap under a parent node, node variables and
// the node-to-object ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/animation/NiAnimation.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/TestPython.h"

namespace
{
// Counts the model-change calls it sees.
class ModelWatcher : public CWorldObject::CController
{
    QCLASS_DECLARE(ModelWatcher)

public:
    // Keeps the incoming model so that the swap test can compare it with the one the object holds
    // afterwards.
    CQObject* OnModelChanging(TModelData* pNew) override
    {
        m_pSeenNew = pNew;
        ++m_nChanging;
        return nullptr;
    }
    // The result is the controller's vote. A false makes InitModel report failure, but by then the
    // new model is in place and stays.
    bool OnModelChanged(TModelData* pOld, CQObject*) override
    {
        m_pSeenOld = pOld;
        ++m_nChanged;
        return m_bAgree;
    }

    // These pointers are compared and not followed, so it does not matter whether the models still
    // exist.
    TModelData* m_pSeenNew = nullptr;
    TModelData* m_pSeenOld = nullptr;
    int m_nChanging = 0;
    int m_nChanged = 0;
    bool m_bAgree = true;
};

const char* const kCrate = "data/models/test/crate.nif";
const char* const kBroken = "data/models/test/crate_broken.nif";
}  // namespace

QCLASS_REGISTER(ModelWatcher, CWorldObject::CController)

class WorldObjectModelTest : public WorldObjectFixture
{
};

// Each case takes a fresh object, because the first GetCloneMode stores its result in
// "clone_mode_int" and later calls on that object answer with the same mode.
TEST_F(WorldObjectModelTest, CloneModesComeFromTheirWordsAndAreCachedOnce)
{
    struct TCase
    {
        const char* m_pszText;   // null: no "clone_mode"
        int m_iMode;
    };
    // The words add up regardless of case: DEEPCOPY is 1, CLONEDEEPCOPY 2, DEEPCOPYDEEPCOPY 3 and
    // REUSE 128, so "deepcopy REUSE" is 1 + 128 = 129. Words are matched whole, or CLONEDEEPCOPY
    // would also count as DEEPCOPY. An unknown word gives 0, but no text at all gives 128.
    const TCase aCases[] = {
        {"deepcopy REUSE", 129}, {"CLONEDEEPCOPY", 2}, {"DEEPCOPYDEEPCOPY", 3}, {"REUSE clonedeepcopy", 130},
        {"plain", 0},            {nullptr, 128},
    };
    for (const TCase& c : aCases) {
        CWorldObject* pObject = Keep(new CWorldObject);
        if (c.m_pszText)
            pObject->SetVar(CQSID("clone_mode", true), str(CQString(c.m_pszText)));
        EXPECT_EQ(pObject->GetCloneMode(), c.m_iMode) << (c.m_pszText ? c.m_pszText : "none");
        // The default of -1 is no mode in the table, so a match shows that the value was really
        // stored.
        EXPECT_EQ(pObject->GetOwnVars()->GetIntDefault(CQSID("clone_mode_int", true), -1), c.m_iMode);
        // Later changes of the text have no effect.
        pObject->SetVar(CQSID("clone_mode", true), str(CQString("DEEPCOPYDEEPCOPY")));
        EXPECT_EQ(pObject->GetCloneMode(), c.m_iMode);
    }
    EXPECT_EQ(MakeObject("crate")->GetCloneMode(), 129);
}

TEST_F(WorldObjectModelTest, VariantsChooseTheModelAndTheSameNameRebindsWithoutLoading)
{
    CWorldObject* pObject = MakeObject("crate");
    EXPECT_TRUE(pObject->HasModelEntry(CQSID("broken", true)));
    EXPECT_FALSE(pObject->HasModelEntry(CQSID("Lid", true)));      // a node block, not a file
    EXPECT_FALSE(pObject->HasModelEntry(CQSID("missing", true)));

    // A variant the block lacks falls back to the "model" text.
    ASSERT_TRUE(pObject->InitModel(CQSID("missing", true)));
    TModelData* pModel = pObject->GetModel();
    ASSERT_NE(pModel, nullptr);
    EXPECT_STREQ(pModel->m_strFileName.GetText(), kCrate);
    EXPECT_EQ(FindWorldObjectForNode(pModel->GetRoot(), true), pObject);

    // The path differs from kCrate in case alone, and the object keeps the very same instance.
    ASSERT_TRUE(pObject->SetModelByName("DATA/Models/Test/CRATE.nif"));
    EXPECT_EQ(pObject->GetModel(), pModel);

    // A model the cache cannot load: nothing stored, the old model stays.
    EXPECT_FALSE(pObject->SetVar(CQSID("model", true), str(CQString("data/models/test/absent.nif"))));
    EXPECT_EQ(pObject->GetModel(), pModel);
    EXPECT_EQ(pObject->GetOwnVars()->FindVar(CQSID("model", true)), nullptr);

    ASSERT_TRUE(pObject->InitModel(CQSID("broken", true)));
    EXPECT_STREQ(pObject->GetModel()->m_strFileName.GetText(), kBroken);
    EXPECT_EQ(pObject->GetModelVariant(), CQSID("broken", true));
    // The six per-object blocks exist once a named model was loaded.
    for (int i = 0; i < CWorldObject::SHADER_BLOCKS; ++i)
        EXPECT_NE(pObject->GetShaderBlock(i), nullptr) << i;
}

TEST_F(WorldObjectModelTest, ASwapUnderAParentKeepsTheSlotTheTransformAndTheMagnitudeOfTheScale)
{
    CWorldObject* pObject = MakeObject("crate");
    ASSERT_TRUE(pObject->InitModel(CQSID()));
    // Attached after the first InitModel, so the counts of 1 below belong to the swap alone.
    ModelWatcher* pWatcher = new ModelWatcher;
    ASSERT_TRUE(pWatcher->Attach(pObject, nullptr));

    // A sibling on each side puts the root in slot 1. A swap that removed the old root and
    // appended the new one would not end up there.
    RefPtr<NiNode> spParent = new NiNode;
    spParent->AttachChild(new NiNode);
    // A raw pointer that is still used after the swap, when the parent has let go of this root. It
    // relies on the released model being kept for reuse, as clone mode 129 allows.
    NiNode* pOldRoot = pObject->GetModel()->GetRoot();
    spParent->AttachChild(pOldRoot);
    spParent->AttachChild(new NiNode);
    ASSERT_EQ(spParent->GetAt(1), pOldRoot);
    pOldRoot->SetTranslate(Point3(5.0f, -6.0f, 7.0f));
    // The new root gets 1.5, not -1.5: the scale is carried over as a magnitude.
    pOldRoot->SetScale(-1.5f);
    // A quarter turn about z. The entries [0][1] and [1][0] have opposite signs, so a transposed
    // copy would fail the checks below.
    const Matrix3 kTurn(Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1));
    pOldRoot->SetRotate(kTurn);

    // Taken before the swap, since GetModel answers with the new model from then on.
    TModelData* pOld = pObject->GetModel();
    ASSERT_TRUE(pObject->InitModel(CQSID("broken", true)));
    TModelData* pNew = pObject->GetModel();
    ASSERT_NE(pNew, pOld);
    NiNode* pNewRoot = pNew->GetRoot();
    EXPECT_EQ(spParent->GetAt(1), pNewRoot);
    // Still three: the new root replaced the old one in its slot and left no extra entry.
    EXPECT_EQ(spParent->GetArrayCount(), 3u);
    EXPECT_EQ(pNewRoot->GetParent(), spParent.Get());
    EXPECT_EQ(pNewRoot->GetTranslate().x, 5.0f);
    EXPECT_EQ(pNewRoot->GetTranslate().y, -6.0f);
    EXPECT_EQ(pNewRoot->GetTranslate().z, 7.0f);
    EXPECT_EQ(pNewRoot->GetScale(), 1.5f);
    EXPECT_EQ(pNewRoot->GetRotate().m_afEntry[0][1], -1.0f);
    EXPECT_EQ(pNewRoot->GetRotate().m_afEntry[1][0], 1.0f);
    EXPECT_EQ(pWatcher->m_nChanging, 1);
    EXPECT_EQ(pWatcher->m_nChanged, 1);
    EXPECT_EQ(pWatcher->m_pSeenNew, pNew);
    EXPECT_EQ(pWatcher->m_pSeenOld, pOld);
    // The swap is complete when InitModel returns, so no model change is left pending.
    EXPECT_EQ(pObject->GetChangeFlags() & CWorldObject::CHANGE_MODEL, 0u);
    // The released model's root no longer names the object.
    EXPECT_EQ(FindWorldObjectForNode(pOldRoot, true), nullptr);

    // A controller refusing the change makes it report failure; the model stays.
    pWatcher->m_bAgree = false;
    // The empty id selects the "model" text again, which swaps back to the crate although the call
    // fails.
    EXPECT_FALSE(pObject->InitModel(CQSID()));
    EXPECT_STREQ(pObject->GetModel()->m_strFileName.GetText(), kCrate);
    EXPECT_EQ(spParent->GetArrayCount(), 3u);
}

TEST_F(WorldObjectModelTest, NodeBlocksBindVariablesAndAMissingPathIsReported)
{
    CWorldObject* pObject = MakeObject("crate");
    ASSERT_TRUE(pObject->InitModel(CQSID()));
    NiAVObject* pLid = pObject->GetModel()->GetRoot()->GetObjectByName("Lid");
    ASSERT_NE(pLid, nullptr);
    // The start value -1 differs from the bound 0, so reading 0 shows that the variable was found
    // and written.
    int_ shadow(-1);
    ASSERT_TRUE(GetVarFromNode(pLid, CQSID("shadow", true), shadow));
    EXPECT_EQ(shadow.m_iValue, 0);
    // The flag marks a model whose node blocks were bound. It stays clear below for the broken
    // model, where the node is missing.
    EXPECT_NE(pObject->GetModel()->m_uFlags & TModelData::FLAG_NODE_VARS, 0u);
    EXPECT_TRUE(pObject->ApplyNodeVars());
    // Below the node's own variables, the owner's variables answer.
    int_ hp(-1);
    // The lid has no "hp" of its own, so the search goes on to the object and finds the 40 of its
    // definition.
    ASSERT_TRUE(GetVarFromNode(pLid, CQSID("hp", true), hp));
    EXPECT_EQ(hp.m_iValue, 40);
    EXPECT_FALSE(GetVarFromNode(pLid, CQSID("nowhere", true), hp));
    // With false the search climbs from the lid to the root, which carries the tie to the object.
    // With true it asks the given node alone, and the lid has none.
    EXPECT_EQ(FindWorldObjectForNode(pLid, false), pObject);
    EXPECT_EQ(FindWorldObjectForNode(pLid, true), nullptr);

    // The broken model has no lid.
    ASSERT_TRUE(pObject->InitModel(CQSID("broken", true)));
    // The definition names the lid, this model has no such node, and that one miss makes the whole
    // call return false.
    EXPECT_FALSE(pObject->ApplyNodeVars());
    EXPECT_EQ(pObject->GetModel()->m_uFlags & TModelData::FLAG_NODE_VARS, 0u);

    // Node variables set one by one join the same list.
    NiAVObject* pBox = pObject->GetModel()->GetRoot()->GetObjectByName("Box");
    ASSERT_NE(pBox, nullptr);
    BindNodeVars(pBox, CQSID("glow", true), int_(3));
    int_ glow(-1);
    ASSERT_TRUE(GetVarFromNode(pBox, CQSID("glow", true), glow));
    EXPECT_EQ(glow.m_iValue, 3);
}

TEST_F(WorldObjectModelTest, DoneReleasesTheModelToItsEntryForReuse)
{
    CWorldObject* pObject = MakeObject("crate");
    ASSERT_TRUE(pObject->InitModel(CQSID()));
    // Kept for its address, to recognise the instance when the second object receives it.
    TModelData* pModel = pObject->GetModel();
    pObject->Done();
    EXPECT_EQ(pObject->GetModel(), nullptr);
    CWorldObject* pNext = MakeObject("crate");
    ASSERT_TRUE(pNext->InitModel(CQSID()));
    // Mode 129 allows reuse: the released instance comes back.
    EXPECT_EQ(pNext->GetModel(), pModel);
}

TEST_F(WorldObjectModelTest, TheSkinTexturesEveryGeometryUnlessTheModelIsIgnored)
{
    // A 1 x 1 24-bit image for the skin's base texture.
    const unsigned char aucBmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                      0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 10, 20, 30, 0};
    // The folder and the image must be there before SetupModel looks for the skin's texture.
    std::filesystem::create_directories(m_strFolder + "/data/textures/test");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read.
    std::ofstream(m_strFolder + "/data/textures/test/crate_skin.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(aucBmp), sizeof(aucBmp));

    struct TCase
    {
        const char* m_pszVariant;
        bool m_bSkinned;
    };
    const TCase aCases[] = {{"default", true}, {"broken", false}};
    for (const TCase& c : aCases) {
        CWorldObject* pObject = MakeObject("crate");
        ASSERT_TRUE(pObject->InitModel(CQSID(c.m_pszVariant, true)));
        // A new shape has no texturing property, so one found after SetupModel was put there by
        // the skin. Attaching it gives both models a geometry to texture.
        RefPtr<NiTriShape> spShape = new NiTriShape;
        pObject->GetModel()->GetRoot()->AttachChild(spShape);
        ASSERT_TRUE(pObject->SetupModel());
        auto* pTexturing = DynamicCast<NiTexturingProperty>(spShape->GetPropertyByType(NiProperty::TEXTURING));
        EXPECT_EQ(pTexturing != nullptr, c.m_bSkinned) << c.m_pszVariant;
        if (pTexturing) {
            ASSERT_NE(pTexturing->GetBaseMap(), nullptr);
            EXPECT_NE(pTexturing->GetBaseTexture(), nullptr);
            EXPECT_EQ(pTexturing->GetBaseMap()->m_eClamp, 3u);
            EXPECT_EQ(pTexturing->GetBaseMap()->m_eFilter, 1u);
        }
    }
}

TEST_F(WorldObjectModelTest, TheTestModelsAreWhatTheirToolWrites)
{
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    // The tool writes into the fixture's folder, so the committed models are not overwritten by
    // the ones they are compared with.
    const std::string strOut = m_strFolder + "/regenerated";
    const std::string strCommand =
        TestPython() + " " + strRoot + "/tools/make_default_models.py " + strOut;
    // Stops on a failed tool, because directory_iterator throws when the folder does not exist.
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    auto read = [](const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Every file the tool writes is committed as it writes it.
    int nFiles = 0;
    // Goes through the tool's output, so a committed file that the tool does not write goes
    // unnoticed.
    for (const auto& kEntry : std::filesystem::directory_iterator(strOut)) {
        const std::string strName = kEntry.path().filename().string();
        const std::string strCommitted = read(strRoot + "/data/models/test/" + strName);
        // Tells a missing committed file from one with other contents, as read gives an empty
        // string for it.
        EXPECT_FALSE(strCommitted.empty()) << strName;
        EXPECT_EQ(read(kEntry.path().string()), strCommitted) << strName;
        nFiles++;
    }
    // Without this an empty output folder would pass, since the loop would compare nothing.
    EXPECT_GT(nFiles, 20);
    // The box loads as a shape under the root.
    CWorldObject* pObject = MakeObject("crate");
    ASSERT_TRUE(pObject->InitModel(CQSID()));
    // Null both when there is no "Box" and when the node of that name is not a shape.
    EXPECT_NE(DynamicCast<NiTriShape>(pObject->GetModel()->GetRoot()->GetObjectByName("Box")), nullptr);
}

namespace
{
// A time in seconds and the scale the root must have then.
struct TRingScale
{
    float fTime, fScale;
};

// A ring model of the interface as the tool writes it: flat, between the
// two radii, its root scaled over time as the cases say.
void CheckInterfaceRingModel(const std::string& strFolder, const char* pszFile, float fInnerRadius, float fOuterRadius,
                             const std::vector<TRingScale>& aCases)
{
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    const std::string strOut = strFolder + "/ui";
    const std::string strCommand = TestPython() + " " + strRoot + "/tools/make_default_models.py --ui " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    auto read = [](const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string strCommitted = read(strRoot + "/data/models/ui/" + pszFile);
    // An ASSERT leaves this function but not the calling test, so the call should stay the test's
    // last step.
    ASSERT_FALSE(strCommitted.empty());
    EXPECT_EQ(read(strOut + "/" + pszFile), strCommitted);

    // The animation library reads the controller, as in the game.
    struct TAnimationLibrary
    {
        // True when the library was not yet registered, in which case this guard registers it and
        // later undoes that. A registration made elsewhere is left alone. The guard is declared
        // before the stream and the nodes, so they are destroyed first, while the library is still
        // registered.
        bool bHere = !NiAnimationIsRegistered();
        TAnimationLibrary()
        {
            if (bHere)
                NiAnimationRegister();
        }
        ~TAnimationLibrary()
        {
            if (bHere)
                NiAnimationUnregister();
        }
    } kLibrary;
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(strCommitted.data(), strCommitted.size())) << kStream.GetErrorText();
    // This reference keeps the tree alive for the raw pointers taken below. The root has to be the
    // stream's first object.
    RefPtr<NiNode> spRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
    ASSERT_NE(spRoot, nullptr);
    NiTriShape* pRing = DynamicCast<NiTriShape>(spRoot->GetObjectByName("Ring"));
    ASSERT_NE(pRing, nullptr);
    const NiGeometryData* pData = pRing->GetModelData();
    // With no vertices the loop would leave the inner radius at 1e9 and the outer at 0.
    ASSERT_GT(pData->GetVertexCount(), 0);
    float fInner = 1e9f, fOuter = 0.0f;
    for (uint32_t i = 0; i < pData->GetVertexCount(); ++i) {
        // As z is 0, a vertex's length is its distance from the ring's centre. The smallest and
        // the largest are the two radii, for example 13 and 16.
        const Point3& p = pData->GetVertices()[i];
        EXPECT_EQ(p.z, 0.0f);
        fInner = std::min(fInner, p.Length());
        fOuter = std::max(fOuter, p.Length());
    }
    EXPECT_NEAR(fInner, fInnerRadius, 1e-4);
    EXPECT_NEAR(fOuter, fOuterRadius, 1e-4);

    // Starts the controllers at time 0, so the times in the cases count from the start of the
    // animation.
    NiTimeController::StartAnimationsAt(spRoot, 0.0f);
    for (const TRingScale& c : aCases) {
        // The times are absolute, not steps. A case past the end of the animation, such as 1.5 for
        // the ping, checks that the last scale holds.
        spRoot->Update(c.fTime, true);
        EXPECT_NEAR(spRoot->GetScale(), c.fScale, 1e-5) << "at " << c.fTime;
    }
}
}  // namespace

// The ping's model: a flat ring of radius 13 to 16 whose scale grows
// linearly from 0.25 to 1 in the first second and then holds.
TEST_F(WorldObjectModelTest, ThePingModelIsAnExpandingRingAsItsToolWritesIt)
{
    // 0.25 + 0.75 t over the second.
    CheckInterfaceRingModel(m_strFolder, "ping_general.nif", 13.0f, 16.0f,
                            {{0.0f, 0.25f}, {0.5f, 0.625f}, {1.0f, 1.0f}, {1.5f, 1.0f}});
}

// The ground confirmation's ring, radius 40 to 50, shrinks over the map
// animation's half second from scale 1 to 0.2 and then holds.
TEST_F(WorldObjectModelTest, TheConfirmationModelIsAShrinkingRingAsItsToolWritesIt)
{
    // 1 - 1.6 t over the half second.
    CheckInterfaceRingModel(m_strFolder, "def_confirmation.nif", 40.0f, 50.0f,
                            {{0.0f, 1.0f}, {0.125f, 0.8f}, {0.25f, 0.6f}, {0.5f, 0.2f}, {0.75f, 0.2f}});
}
