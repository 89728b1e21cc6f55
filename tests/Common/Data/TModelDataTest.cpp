// Model instances: the clone modes and the pool, what instances share with
// their file entry, node groups mapped onto an instance's tree, the hole
// containers and the material variant names.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "Src/Common/Data/MaterialVariants.h"
#include "library/scenegraph/ScenePath.h"
#include "tests/Common/Data/ModelTestFixture.h"

namespace
{
// Loads a small scene through the model cache and follows the instances made from it. GetModel
// gives the file entry, Clone makes an instance from it or takes one from the entry's pool, and
// ReleaseModel puts the instance back into the pool or destroys it. The tests compare pointers to
// tell what an instance owns, such as its tree, from what it shares with the entry, such as attach
// points and variables. Files must be written before GetModel is called. The MaterialVariants
// tests at the end need no model and check plain text functions.
class TModelDataTest : public ModelTest
{
protected:
    // Scene Root / Root / {Body (a quad of class 6), DecalA / {DecalB}, Arm / {DecalC}}
    void WriteBox(const char* pszPath = "data/models/box.nif")
    {
        NiNode* pkTop = Node("Scene Root");
        NiNode* pkRoot = Node("Root", pkTop);
        Quad("Body", pkRoot);
        NiNode* pkDecal = Node("DecalA", pkRoot);
        // Spelled with a small d on purpose of the group test: the "Decal" group must find this
        // node as well.
        Node("decalB", pkDecal);
        // Placed under a node that is no decal, so a search that stopped at Arm would miss it.
        Node("DecalC", Node("Arm", pkRoot));
        SaveModel(pszPath, pkTop);
    }
    // Gives the model one attach point, hand, with all the parts a description needs. It has to be
    // written before the model is loaded.
    void WriteDescription(const char* pszPath = "data/models/box.nif.dt")
    {
        Write(pszPath,
              "model {\n"
              "  hand { name = hand; translation = 1,2,3; rotation { 0 = 1,0,0; 1 = 0,1,0; 2 = 0,0,1 } }\n"
              "}\n");
    }
};

// Joins the names with single spaces in list order, so one string comparison checks both content
// and order. An empty list gives an empty string.
std::string NamesOf(const TNodeVector& nodes)
{
    std::string names;
    for (NiAVObject* pkNode : nodes)
        names += std::string(names.empty() ? "" : " ") + pkNode->GetName();
    return names;
}

// Climbs the parent links until it meets pkRoot or runs out of parents. An object counts as below
// itself, and a null object gives false.
bool IsBelow(const NiAVObject* pkObject, const NiAVObject* pkRoot)
{
    for (; pkObject; pkObject = pkObject->GetParent()) {
        if (pkObject == pkRoot)
            return true;
    }
    return false;
}
}  // namespace

struct TCloneModeCase
{
    // Also becomes the suffix of the generated test's name, so it must be unique and made of
    // letters, digits and underscores.
    const char* m_pszName;
    int m_iMode;
    // Whether Clone leaves a shared copy on the entry. In the table this is so for the modes with
    // bit 2 set: 2, 3 and 0x82.
    bool m_bMakesSharedCopy;
};

// GoogleTest picks this up by the argument's type and shows the case's name in failures instead of
// the raw bytes of the struct.
void PrintTo(const TCloneModeCase& c, std::ostream* pOut)
{
    *pOut << c.m_pszName;
}

class CloneModeTest : public TModelDataTest, public ::testing::WithParamInterface<TCloneModeCase>
{
};

TEST_P(CloneModeTest, OnAnEmptyPoolEachModeMakesItsOwnScene)
{
    const TCloneModeCase& c = GetParam();
    WriteBox();
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    ASSERT_NE(pEntry, nullptr);
    // The 0x80 modes are expected to act like 0 and 2 here, which holds only while there is
    // nothing in the pool to take.
    ASSERT_TRUE(pEntry->m_pPool->empty());
    // A fast clone names its parts exactly whatever the engine's mode.
    CloneNameCopyMode = NAME_COPY_APPEND;
    TModelData* pInstance = pEntry->Clone(c.m_iMode);
    // The copy mode is a global of the engine, and a clone has to leave it as it found it.
    EXPECT_EQ(CloneNameCopyMode, NAME_COPY_APPEND);
    // Put back before the next ASSERT, so that a failure there cannot leave the append mode to
    // later tests.
    CloneNameCopyMode = NAME_COPY_EXACT;
    ASSERT_NE(pInstance, nullptr);
    EXPECT_EQ(pEntry->m_pSharedCopy != nullptr, c.m_bMakesSharedCopy);
    EXPECT_NE(pInstance, pEntry);
    // The shared copy stays with the entry as a source for clones; it is not handed out itself.
    EXPECT_NE(pInstance, pEntry->m_pSharedCopy);
    ASSERT_NE(pInstance->GetRoot(), nullptr);
    EXPECT_NE(pInstance->GetRoot(), pEntry->GetRoot());
    // The append mode was in force during the call, so an unchanged name shows that it was not
    // applied to this clone.
    EXPECT_STREQ(pInstance->GetRoot()->GetName(), "Scene Root");
    EXPECT_NE(pInstance->GetRoot()->GetObjectByName("DecalC"), nullptr);
    EXPECT_STREQ(pInstance->m_strFileName.GetText(), "data/models/box.nif");
    // The same variables object, not an equal one: what is stored through the entry is seen by its
    // instances.
    EXPECT_EQ(pInstance->m_spVars.Get(), pEntry->m_spVars.Get());
    EXPECT_FALSE(pInstance->IsFileEntry());
    if (pEntry->m_pSharedCopy) {
        EXPECT_NE(pInstance->GetRoot(), pEntry->m_pSharedCopy->GetRoot());
        EXPECT_NE(pEntry->m_pSharedCopy->GetRoot(), pEntry->GetRoot());
        // The shared copy has none of its own, so there is one level of sharing and no chain.
        EXPECT_EQ(pEntry->m_pSharedCopy->m_pSharedCopy, nullptr);
    }
    m_pData->ReleaseModel(pInstance);
    // Whatever the mode, the instance returns to its entry's pool. A shared copy is not counted
    // there.
    EXPECT_EQ(pEntry->m_pPool->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, CloneModeTest,
                         ::testing::Values(TCloneModeCase{"fast", 0, false},
                                           TCloneModeCase{"pool_empty_is_fast", 0x80, false},
                                           TCloneModeCase{"duplicate", 1, false},
                                           TCloneModeCase{"shared_fast", 2, true},
                                           TCloneModeCase{"pool_empty_is_shared_fast", 0x82, true},
                                           TCloneModeCase{"shared_duplicate", 3, true}),
                         [](const ::testing::TestParamInfo<TCloneModeCase>& info) { return info.param.m_pszName; });

// Two instances are released in a known order and taken out again, with the first one altered to
// show at which moment its state is reset.
TEST_F(TModelDataTest, TheSharedCopyIsMadeOnceAndPooledInstancesComeBackFirstInFirstOut)
{
    WriteBox();
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    ASSERT_NE(pEntry, nullptr);
    TModelData* pA = pEntry->Clone(2);
    TModelData* pShared = pEntry->m_pSharedCopy;
    TModelData* pB = pEntry->Clone(3);
    // Mode 3 finds the copy made by mode 2 and uses it again.
    EXPECT_EQ(pEntry->m_pSharedCopy, pShared);
    ASSERT_TRUE(pA && pB);

    // Changes to look for later: they survive the release and are undone when the instance is
    // taken out of the pool.
    pA->GetRoot()->SetScale(4.0f);
    pA->GetRoot()->SetAppCulled(true);
    m_pData->ReleaseModel(pA);
    m_pData->ReleaseModel(pB);
    // Appended unchanged.
    EXPECT_EQ(pA->GetRoot()->GetScale(), 4.0f);
    ASSERT_EQ(pEntry->m_pPool->size(), 2u);

    // The pool bit comes first: with instances waiting, the low bits 3 make no new copy. pA was
    // released first and so comes back first.
    TModelData* pFirst = pEntry->Clone(TModelData::CLONE_POOL | 3);
    EXPECT_EQ(pFirst, pA);
    EXPECT_EQ(pFirst->GetRoot()->GetScale(), 1.0f);
    EXPECT_FALSE(pFirst->GetRoot()->GetAppCulled());
    // Taking an instance out clears the released flag and sets the pool flag; the mask checks both
    // at once.
    EXPECT_EQ(pFirst->m_uFlags & (TModelData::FLAG_RELEASED | TModelData::FLAG_FROM_POOL),
              uint32_t(TModelData::FLAG_FROM_POOL));
    // pB was made with mode 3 and is given out for a request without those bits, so the pool does
    // not sort its instances by mode.
    EXPECT_EQ(pEntry->Clone(TModelData::CLONE_POOL), pB);
    EXPECT_TRUE(pEntry->m_pPool->empty());
    m_pData->ReleaseModel(pFirst);
    m_pData->ReleaseModel(pB);
}

TEST_F(TModelDataTest, InstancesShareTheAttachPointsAndReleasingThemFreesNeither)
{
    WriteBox();
    WriteDescription();
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    ASSERT_NE(pEntry, nullptr);
    ASSERT_NE(pEntry->m_pAttachPoints, nullptr);
    TModelData* pA = pEntry->Clone(0);
    TModelData* pB = pEntry->Clone(0);
    TModelData* pCopy = pEntry->Clone(1);
    ASSERT_TRUE(pA && pB && pCopy);
    // The duplicate is included: even a full copy of the tree points to the entry's attach point
    // list and does not get one of its own.
    for (TModelData* p : {pA, pB, pCopy}) {
        EXPECT_EQ(p->m_pAttachPoints, pEntry->m_pAttachPoints);
        EXPECT_EQ(p->m_pAnimRecords, pEntry->m_pAnimRecords);
        EXPECT_EQ(p->m_fRadius, pEntry->m_fRadius);
    }
    // This flag makes ReleaseModel destroy the instance. The others still point to the same list
    // at that moment, so destroying one must leave the list alone.
    pB->m_uFlags |= TModelData::FLAG_NO_CACHE;
    m_pData->ReleaseModel(pB);   // destroyed
    m_pData->ReleaseModel(pA);   // pooled
    m_pData->ReleaseModel(pCopy);
    m_pData->FlushModelCache();  // the pooled ones destroyed too; the entry goes
    // With every instance back, nothing holds the entry and the flush can remove it.
    EXPECT_TRUE(m_pData->GetModelCache().empty());
}

TEST_F(TModelDataTest, ADuplicateKeepsTheRenderClassesButNotTheNoVariantsByte)
{
    WriteBox();
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    ASSERT_NE(pEntry, nullptr);
    NiGeometry* pkBody = DynamicCast<NiGeometry>(pEntry->GetRoot()->GetObjectByName("Body"));
    ASSERT_NE(pkBody, nullptr);
    // Set on the entry before cloning, so that both kinds of clone have a value to carry over that
    // did not come from the file.
    pkBody->SetRenderClass(6);
    pEntry->m_bNoVariants = 1;
    TModelData* pFast = pEntry->Clone(0);
    TModelData* pCopy = pEntry->Clone(1);
    ASSERT_TRUE(pFast && pCopy);
    for (TModelData* p : {pFast, pCopy}) {
        NiGeometry* pkOwn = DynamicCast<NiGeometry>(p->GetRoot()->GetObjectByName("Body"));
        ASSERT_NE(pkOwn, nullptr);
        EXPECT_NE(pkOwn, pkBody);
        EXPECT_EQ(pkOwn->GetRenderClass(), 6);
    }
    // The two modes part here: the fast clone takes the byte over, the duplicate starts again at
    // 0.
    EXPECT_EQ(pFast->m_bNoVariants, 1);
    EXPECT_EQ(pCopy->m_bNoVariants, 0);
    m_pData->ReleaseModel(pFast);
    m_pData->ReleaseModel(pCopy);
}

TEST_F(TModelDataTest, AnInstancesDecalGroupHoldsItsOwnNodesFoundByTheEntrysPaths)
{
    WriteBox();
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    ASSERT_NE(pEntry, nullptr);
    TModelData* pInstance = pEntry->Clone(0);
    ASSERT_NE(pInstance, nullptr);
    const CQSID sidDecal("Decal", true);
    // With false the call just looks, and nothing has been built so far.
    EXPECT_EQ(pInstance->FindNodeGroup(sidDecal, false), nullptr);
    TNodeVector* pNodes = pInstance->FindNodeGroup(sidDecal, true);
    ASSERT_NE(pNodes, nullptr);
    // Depth-first order: DecalA, its child decalB, then DecalC from under Arm. A name belongs to
    // the group when it begins with "Decal" in either case, so Arm itself is left out.
    EXPECT_EQ(NamesOf(*pNodes), "DecalA decalB DecalC");
    for (NiAVObject* pkNode : *pNodes)
        EXPECT_TRUE(IsBelow(pkNode, pInstance->GetRoot())) << pkNode->GetName();
    // The entry built its group on the way, over its own tree.
    TNodeVector* pEntryNodes = pEntry->FindNodeGroup(sidDecal, false);
    ASSERT_NE(pEntryNodes, nullptr);
    ASSERT_EQ(pEntryNodes->size(), 3u);
    EXPECT_TRUE(IsBelow((*pEntryNodes)[0], pEntry->GetRoot()));
    // A second request returns the same vector, so the group is built once per instance.
    EXPECT_EQ(pInstance->FindNodeGroup(sidDecal, true), pNodes);
    m_pData->ReleaseModel(pInstance);
}

TEST_F(TModelDataTest, HoleContainersAreMadeOnRequestAndSharedThroughTheVariables)
{
    WriteBox();
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    ASSERT_NE(pEntry, nullptr);
    // Asking with false must not create the container as a side effect.
    EXPECT_EQ(pEntry->GetHoles(false), nullptr);
    CModelHoleBounds* pBounds = pEntry->GetHoleBounds(true);
    ASSERT_NE(pBounds, nullptr);
    for (int v : pBounds->m_aiRect)
        EXPECT_EQ(v, 0);
    CModelHoles* pHoles = pEntry->GetHoles(true);
    ASSERT_NE(pHoles, nullptr);
    pHoles->m_aCells.push_back({3, 4});
    TModelData* pInstance = pEntry->Clone(0);
    // The instance was cloned after the container was made and finds the same object without
    // creating one, because both use one set of variables.
    EXPECT_EQ(pInstance->GetHoles(false), pHoles);
    m_pData->ReleaseModel(pInstance);
}

struct TVariantCase
{
    const char* m_pszName;
    const char* m_pszText;
    // A sum of bits, as the cases show: 1 for _Trans, 2 for _Tint, 4 for _Shadows and 8 for _HO.
    // "_Skin_Trans_Shadows" gives 1 + 4 = 5.
    uint32_t m_uFlags;
    const char* m_pszBase;
};

TEST(MaterialVariants, SuffixesAreFoundAnywhereAndTheBaseEndsAtTheFirst)
{
    const TVariantCase aCases[] = {
        {"trans_shadows", "_Skin_Trans_Shadows", 5, "_Skin"},
        {"none", "_Units_Metal", 0, "_Units_Metal"},
        {"all_in_order", "_Bld_HO_Trans_Shadows_Tint", 15, "_Bld"},
        {"out_of_order", "_Bld_Tint_HO", 10, "_Bld"},
        {"case_matters", "_Bld_shadows", 0, "_Bld_shadows"},
    };
    for (const TVariantCase& c : aCases) {
        SCOPED_TRACE(c.m_pszName);
        // Starts at a value no case expects, so the cases with 0 prove that the flags were
        // written.
        uint32_t uFlags = 99;
        CQString base;
        ASSERT_TRUE(ParseMaterialVariant(uFlags, c.m_pszText, base));
        // For "_Bld_Tint_HO" the flags are 2 + 8 = 10. The base is cut at _Tint, the first suffix
        // in the text, although _HO comes first in the fixed order.
        EXPECT_EQ(uFlags, c.m_uFlags);
        EXPECT_STREQ(base.GetText(), c.m_pszBase);
    }
    uint32_t uFlags = 7;
    CQString base("kept");
    EXPECT_FALSE(ParseMaterialVariant(uFlags, "", base));
    EXPECT_FALSE(ParseMaterialVariant(uFlags, nullptr, base));
}

TEST(MaterialVariants, NamesAppendTheSuffixesInTheirFixedOrder)
{
    CQString name;
    // 13 is 8 + 1 + 4, and the suffixes follow in the order _HO, _Trans, _Shadows, _Tint, not by
    // the size of their bits.
    ASSERT_TRUE(MakeMaterialVariantName(name, "_Skin", 13));
    EXPECT_STREQ(name.GetText(), "_Skin_HO_Trans_Shadows");
    ASSERT_TRUE(MakeMaterialVariantName(name, "_Skin", 2 | 4));
    EXPECT_STREQ(name.GetText(), "_Skin_Shadows_Tint");
    // The name still holds the previous result, so this also shows that it is replaced and not
    // added to.
    ASSERT_TRUE(MakeMaterialVariantName(name, "_Skin", 0));
    EXPECT_STREQ(name.GetText(), "_Skin");
    EXPECT_FALSE(MakeMaterialVariantName(name, "", 1));
}

TEST(MaterialVariants, PrefixesCompareWithoutCaseOverTheirLength)
{
    EXPECT_TRUE(TextBeginsWithNoCase("_skin", "_SKIN_Alpha"));
    EXPECT_TRUE(TextBeginsWithNoCase("_Skin", "_Skin"));
    // A text shorter than the prefix does not match, even though it agrees as far as it goes.
    EXPECT_FALSE(TextBeginsWithNoCase("_Skin", "_Ski"));
    EXPECT_FALSE(TextBeginsWithNoCase("_Skin", "x_Skin"));
    EXPECT_TRUE(TextBeginsWithNoCase("", "anything"));
}

// The default data's decal models through the model cache, as a decal
// definition loads them: their square and its material stay in the model
// (a node named as a model's own decal would be taken out of it).
TEST_F(TModelDataTest, TheDefaultDecalModelsKeepTheirSquareThroughTheCache)
{
    // The global database is the test's own during the loop and is set back after it.
    CData* pOldData = g_Data;
    g_Data = m_pData;
    for (const auto& [pszFile, pszMaterial] :
         {std::pair{"selection_ring.nif", "_Decal_Selection"}, std::pair{"scorch.nif", "_Decal"}}) {
        const std::string strPath = std::string("data/terrain/decals/") + pszFile;
        std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../" + strPath, std::ios::binary);
        ASSERT_TRUE(kFile.good()) << strPath;
        // Copies the shipped model under the same relative path into the test's folder, where
        // GetModel looks for it. The stream is opened as binary so that the bytes arrive
        // unchanged.
        Write(strPath, std::string(std::istreambuf_iterator<char>(kFile), std::istreambuf_iterator<char>()));
        TModelData* pEntry = m_pData->GetModel(strPath.c_str());
        ASSERT_NE(pEntry, nullptr) << strPath;
        // If the square had been taken out of the tree, the first leaf would no longer be a
        // geometry and the cast would give null.
        auto* pLeaf = DynamicCast<NiGeometry>(FindFirstLeaf(pEntry->GetRoot()));
        ASSERT_NE(pLeaf, nullptr) << strPath;
        ASSERT_NE(pLeaf->GetShader(), nullptr) << strPath;
        EXPECT_STREQ(pLeaf->GetShader()->GetName(), pszMaterial);
    }
    g_Data = pOldData;
}
