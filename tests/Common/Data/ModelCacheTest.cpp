// The database's model cache: one entry per file name whatever its case,
// failed loads remembered, ".kfm" models through the animator, instances
// handed out, given back and reused, and the flush, which frees only the
// entries that no live instance shares.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
// Gives each test a database of its own over a temporary data tree. The engine is started before
// the database is made and shut down only after it is deleted, and only by the fixture that
// started it.
class ModelCacheTest : public ::testing::Test, public TestDataTree
{
protected:
    void SetUp() override
    {
        // Has to be read before NiMainStartup, since afterwards the engine counts as started in
        // either case and TearDown could not tell whose start it was.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_pData = new CData;
    }
    void TearDown() override
    {
        // m_pData may be null here, when a test has deleted the database itself; deleting null
        // does nothing.
        delete m_pData;
        if (m_bStartedHere)
            NiMainShutdown();
    }

    // "Scene Root" over "Root", saved by the scene stream's writer.
    void WriteModel(const char* pszPath)
    {
        // The folders are made through the real disk path, while the stream below saves under the
        // data path, as the cache will ask for it.
        std::filesystem::create_directories(std::filesystem::path(Disk(pszPath)).parent_path());
        RefPtr<NiNode> spTop = new NiNode;
        spTop->SetName("Scene Root");
        NiNode* pkRoot = new NiNode;
        pkRoot->SetName("Root");
        spTop->AttachChild(pkRoot);
        NiSceneStream stream;
        stream.InsertTopObject(spTop);
        ASSERT_TRUE(stream.SaveFile(pszPath)) << pszPath;
    }
    void Remove(const std::string& rel) { std::filesystem::remove(Disk(rel)); }

    CData* m_pData = nullptr;
    bool m_bStartedHere = false;
};

// Visitor for ForEachModelScene. pvCount must point to an int, which the caller sets to zero;
// objects that are not nodes leave it unchanged.
int CountNodes(NiAVObject* pkObject, const char*, void* pvCount)
{
    if (DynamicCast<NiNode>(pkObject))
        ++*static_cast<int*>(pvCount);
    return 1;
}
}  // namespace

TEST_F(ModelCacheTest, NamesOfAnyCaseShareOneEntryAndEveryFileIsReadOnce)
{
    WriteModel("data/models/box.nif");
    // The request is in mixed case and the file was saved in lower case; the entry keeps the lower
    // case name, which is also its key in the map.
    TModelData* pEntry = m_pData->GetModel("DATA/Models/Box.NIF");
    ASSERT_NE(pEntry, nullptr);
    EXPECT_STREQ(pEntry->m_strFileName.GetText(), "data/models/box.nif");
    ASSERT_NE(pEntry->GetRoot(), nullptr);
    EXPECT_STREQ(pEntry->GetRoot()->GetName(), "Scene Root");
    // Compares the whole flag word, so a fresh entry carries neither the keep nor the no-cache
    // bit.
    EXPECT_EQ(pEntry->m_uFlags, uint32_t(TModelData::FLAG_RELEASED | TModelData::FLAG_CACHED));
    // A loaded entry has a free list from the start, even while it is empty; a failed one has
    // none, as the end of this test shows.
    ASSERT_NE(pEntry->m_pPool, nullptr);
    EXPECT_TRUE(pEntry->m_pPool->empty());
    EXPECT_NE(pEntry->m_spVars.Get(), nullptr);
    EXPECT_EQ(pEntry->m_spAnimator.Get(), nullptr);

    // Gone from the disk, the entry still answers: the file is not read again.
    Remove("data/models/box.nif");
    EXPECT_EQ(m_pData->GetModel("data/models/box.nif"), pEntry);
    EXPECT_EQ(m_pData->GetModelCache().size(), 1u);

    // A failed load stays failed, even once the file appears.
    EXPECT_EQ(m_pData->GetModel("data/models/Late.nif"), nullptr);
    WriteModel("data/models/late.nif");
    EXPECT_EQ(m_pData->GetModel("data/models/late.nif"), nullptr);
    EXPECT_EQ(m_pData->GetModelInstance("DATA/MODELS/LATE.NIF", 0), nullptr);
    // One entry for the box and one for the failed name, which three requests in different case
    // share.
    ASSERT_EQ(m_pData->GetModelCache().size(), 2u);
    // GetModel answers null for a failed load, so its entry can only be reached through the map,
    // under the lower case key.
    const TModelData* pFailed = m_pData->GetModelCache().at("data/models/late.nif");
    EXPECT_STREQ(pFailed->m_strFileName.GetText(), "data/models/late.nif");
    EXPECT_EQ(pFailed->m_pPool, nullptr);
}

TEST_F(ModelCacheTest, AnAnimationDescriptionLoadsThroughTheAnimator)
{
    WriteModel("data/models/walker/walker.nif");
    // The MODEL line names walker.nif without a folder; it is found beside the description in
    // data/models/walker.
    Write("data/models/walker/walker.kfm", ";Veldrane KFM File Version 1.1\nMODEL#walker.nif#Root\nEND_KFM_FILE\n");
    TModelData* pEntry = m_pData->GetModel("data/models/walker/Walker.KFM");
    ASSERT_NE(pEntry, nullptr);
    ASSERT_NE(pEntry->m_spAnimator.Get(), nullptr);
    // The entry has no second copy of the scene: its root is the very object that the animator
    // moves.
    EXPECT_EQ(static_cast<NiAVObject*>(pEntry->GetRoot()), pEntry->m_spAnimator->GetModel());
    EXPECT_STREQ(pEntry->GetRoot()->GetName(), "Scene Root");

    // An instance animates a model of its own.
    TModelData* pInstance = m_pData->GetModelInstance("data/models/walker/walker.kfm", 0);
    ASSERT_NE(pInstance, nullptr);
    ASSERT_NE(pInstance->m_spAnimator.Get(), nullptr);
    EXPECT_NE(pInstance->m_spAnimator.Get(), pEntry->m_spAnimator.Get());
    EXPECT_EQ(static_cast<NiAVObject*>(pInstance->GetRoot()), pInstance->m_spAnimator->GetModel());
    EXPECT_NE(pInstance->GetRoot(), pEntry->GetRoot());
    m_pData->ReleaseModel(pInstance);
}

TEST_F(ModelCacheTest, InstancesComeBackOntoTheFreeListAndAreReused)
{
    WriteModel("data/models/box.nif");
    // No GetModel call comes first, so asking for an instance must load the entry by itself.
    TModelData* pA = m_pData->GetModelInstance("data/models/box.nif", 0);
    TModelData* pB = m_pData->GetModelInstance("Data/Models/Box.nif", 0);
    ASSERT_TRUE(pA && pB);
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    EXPECT_NE(pA, pB);
    EXPECT_NE(pA->GetRoot(), pB->GetRoot());
    // The entry's own scene is never handed out here, so changes to an instance cannot reach later
    // copies.
    EXPECT_NE(pA->GetRoot(), pEntry->GetRoot());
    EXPECT_STREQ(pA->GetRoot()->GetName(), "Scene Root");
    EXPECT_NE(pA->GetRoot()->GetObjectByName("Root"), nullptr);
    EXPECT_STREQ(pA->m_strFileName.GetText(), "data/models/box.nif");

    // Released hidden and scaled, reused shown at scale 1.
    pA->GetRoot()->SetAppCulled(true);
    pA->GetRoot()->SetScale(3.0f);
    m_pData->ReleaseModel(pA);
    ASSERT_EQ(pEntry->m_pPool->size(), 1u);
    TModelData* pReused = m_pData->GetModelInstance("data/models/box.nif", TModelData::CLONE_FROM_FREE_LIST);
    // Pooling does not destroy the instance, so pA is still a valid pointer and the same object
    // comes back.
    EXPECT_EQ(pReused, pA);
    EXPECT_TRUE(pEntry->m_pPool->empty());
    EXPECT_FALSE(pA->GetRoot()->GetAppCulled());
    EXPECT_EQ(pA->GetRoot()->GetScale(), 1.0f);

    // Without the pool bit a released instance stays where it is.
    m_pData->ReleaseModel(pA);
    TModelData* pFresh = m_pData->GetModelInstance("data/models/box.nif", 0);
    EXPECT_NE(pFresh, pA);
    EXPECT_EQ(pEntry->m_pPool->size(), 1u);

    // Flag 2: destroyed (hidden), not kept. Null: nothing.
    RefPtr<NiNode> spRootOfB = pB->GetRoot();
    pB->m_uFlags |= TModelData::FLAG_NO_CACHE;
    m_pData->ReleaseModel(pB);
    EXPECT_EQ(pEntry->m_pPool->size(), 1u);
    EXPECT_TRUE(spRootOfB->GetAppCulled());
    m_pData->ReleaseModel(nullptr);
    m_pData->ReleaseModel(pFresh);
    // The two are pA, which mode 0 left on the list, and pFresh; pB was never added.
    EXPECT_EQ(pEntry->m_pPool->size(), 2u);
}

TEST_F(ModelCacheTest, FlushKeepsMarkedAndFailedEntriesAndDestroysReleasedInstances)
{
    WriteModel("data/models/kept.nif");
    WriteModel("data/models/dropped.nif");
    TModelData* pKept = m_pData->GetModel("data/models/kept.nif");
    ASSERT_NE(pKept, nullptr);
    // This mark alone keeps the entry: its one instance is released before the flush and so does
    // not hold it.
    pKept->m_uFlags |= TModelData::FLAG_KEEP_ON_FLUSH;
    ASSERT_NE(m_pData->GetModel("data/models/dropped.nif"), nullptr);
    EXPECT_EQ(m_pData->GetModel("data/models/missing.nif"), nullptr);
    TModelData* pInstance = m_pData->GetModelInstance("data/models/kept.nif", 0);
    // The flush destroys the pooled instance; this reference lets the root be examined afterwards.
    RefPtr<NiNode> spInstanceRoot = pInstance->GetRoot();
    m_pData->ReleaseModel(pInstance);

    m_pData->FlushModelCache();
    const CData::TModelMap& cache = m_pData->GetModelCache();
    // Three names went in. "kept" stays for its mark and "missing" as a remembered failure, while
    // "dropped" has neither mark nor instance and goes.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.count("data/models/kept.nif"), 1u);
    EXPECT_EQ(cache.count("data/models/missing.nif"), 1u);
    EXPECT_EQ(cache.count("data/models/dropped.nif"), 0u);
    EXPECT_TRUE(pKept->m_pPool->empty());
    EXPECT_TRUE(spInstanceRoot->GetAppCulled());

    // The kept entry answers without its file; the dropped one loads again.
    Remove("data/models/kept.nif");
    Remove("data/models/dropped.nif");
    EXPECT_EQ(m_pData->GetModel("data/models/kept.nif"), pKept);
    EXPECT_EQ(m_pData->GetModel("data/models/dropped.nif"), nullptr);
}

TEST_F(ModelCacheTest, WalkingTheScenesVisitsEveryEntryAndEmptiesTheFreeLists)
{
    WriteModel("data/models/a.nif");
    WriteModel("data/models/b.nif");
    TModelData* pA = m_pData->GetModelInstance("data/models/a.nif", 0);
    RefPtr<NiNode> spRootOfA = pA->GetRoot();
    m_pData->ReleaseModel(pA);
    ASSERT_NE(m_pData->GetModel("data/models/b.nif"), nullptr);
    // Adds a failed entry, which has no scene and must add nothing to the count during the walk.
    EXPECT_EQ(m_pData->GetModel("data/models/none.nif"), nullptr);

    int iNodes = 0;
    m_pData->ForEachModelScene(&CountNodes, &iNodes);
    // Two entries of two nodes and their "pt_top" and "pt_ground"; released
    // instances are not walked.
    EXPECT_EQ(iNodes, 8);
    EXPECT_TRUE(m_pData->GetModel("data/models/a.nif")->m_pPool->empty());
    EXPECT_TRUE(spRootOfA->GetAppCulled());
}

namespace
{
// One way to obtain an instance that shares the entry's attach points.
struct TCloneCase
{
    const char* pszName;
    int iMode;
    bool bFromPool;   // the instance is taken back off the free list
};

// The entry's attach point list, with one named point.
TAttachPointList* GiveAttachPoint(TModelData& entry, const char* pszName)
{
    // A list that the load already made is extended, not replaced, so the new point is always the
    // last one and the tests read it with back().
    if (!entry.m_pAttachPoints)
        entry.m_pAttachPoints = new TAttachPointList;
    TAttachPoint point;
    point.m_strName = pszName;
    entry.m_pAttachPoints->push_back(point);
    return entry.m_pAttachPoints;
}
}  // namespace

TEST_F(ModelCacheTest, AFlushKeepsAnEntryWhileAnInstanceSharesItsAttachPoints)
{
    static const TCloneCase kCases[] = {
        {"fast", TModelData::CLONE_FAST, false},
        {"duplicate", TModelData::CLONE_DUPLICATE, false},
        {"shared fast", TModelData::CLONE_SHARED_FAST, false},
        {"shared duplicate", TModelData::CLONE_SHARED_DUPLICATE, false},
        {"taken from the free list", TModelData::CLONE_FROM_FREE_LIST, true},
    };
    const std::string key = "data/models/held.nif";
    for (const TCloneCase& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Saved anew in each round, because the round before removed the file and its last flush
        // dropped the entry.
        WriteModel(key.c_str());
        TModelData* pEntry = m_pData->GetModel(key.c_str());
        ASSERT_NE(pEntry, nullptr);
        TAttachPointList* pPoints = GiveAttachPoint(*pEntry, "pt_hand");
        // Puts an instance on the free list, so that the clone below has one to take.
        if (c.bFromPool)
            m_pData->ReleaseModel(pEntry->Clone(TModelData::CLONE_FAST));
        TModelData* pInstance = pEntry->Clone(c.iMode);
        ASSERT_NE(pInstance, nullptr);
        if (c.bFromPool) {
            EXPECT_TRUE(pEntry->m_pPool->empty());
        }
        // The entry's own shared copy is not a user.
        EXPECT_EQ(pEntry->GetLiveInstanceCount(), 1u);
        EXPECT_EQ(pInstance->GetCountingEntry(), pEntry);
        // The instance holds the same pointer and not a copy, so freeing the entry under it would
        // leave the instance with a dead list.
        EXPECT_EQ(pInstance->m_pAttachPoints, pPoints);
        // A spare instance on the free list goes with the flush either way.
        m_pData->ReleaseModel(pEntry->Clone(TModelData::CLONE_FAST));
        ASSERT_EQ(pEntry->m_pPool->size(), 1u);

        // Without the file, the requests after the flush can only be answered by the entry that
        // was kept.
        Remove(key);
        m_pData->FlushModelCache();
        ASSERT_EQ(m_pData->GetModelCache().count(key), 1u);
        EXPECT_EQ(m_pData->GetModel(key.c_str()), pEntry);
        EXPECT_TRUE(pEntry->m_pPool->empty());
        EXPECT_EQ(pEntry->GetLiveInstanceCount(), 1u);
        // Reads the list through the instance, which is what would fail if the flush had freed the
        // entry.
        ASSERT_FALSE(pInstance->m_pAttachPoints->empty());
        EXPECT_STREQ(pInstance->m_pAttachPoints->back().m_strName.GetText(), "pt_hand");

        // Given back it waits on the free list, which the next flush empties
        // before it drops the entry.
        m_pData->ReleaseModel(pInstance);
        // Release only moves the instance to the free list, so the count stays at 1 until the next
        // flush destroys it. It is then 0 and nothing holds the entry.
        EXPECT_EQ(pEntry->GetLiveInstanceCount(), 1u);
        m_pData->FlushModelCache();
        EXPECT_EQ(m_pData->GetModelCache().count(key), 0u);
    }
}

TEST_F(ModelCacheTest, InstancesAreCountedUntilTheyAreDestroyed)
{
    WriteModel("data/models/box.nif");
    TModelData* pEntry = m_pData->GetModel("data/models/box.nif");
    ASSERT_NE(pEntry, nullptr);
    TModelData* pA = m_pData->GetModelInstance("data/models/box.nif", 0);
    TModelData* pB = m_pData->GetModelInstance("data/models/box.nif", 0);
    // A clone of an instance counts on the same entry.
    TModelData* pC = pA->Clone(TModelData::CLONE_FAST);
    ASSERT_TRUE(pA && pB && pC);
    EXPECT_EQ(pEntry->GetLiveInstanceCount(), 3u);
    EXPECT_EQ(pC->GetCountingEntry(), pEntry);

    // Flag 2 destroys at once; a walk destroys the pooled ones.
    pB->m_uFlags |= TModelData::FLAG_NO_CACHE;
    m_pData->ReleaseModel(pB);
    EXPECT_EQ(pEntry->GetLiveInstanceCount(), 2u);
    // pA goes to the free list and still counts, so the number stays at 2 until the walk destroys
    // it and leaves only pC.
    m_pData->ReleaseModel(pA);
    int iNodes = 0;
    // Run for its side effect of emptying the free lists; the node count is not looked at.
    m_pData->ForEachModelScene(&CountNodes, &iNodes);
    EXPECT_EQ(pEntry->GetLiveInstanceCount(), 1u);
    // Destroys the clone directly, without a stop on the free list, so the count falls at once and
    // the flush can drop the entry.
    CData::DestroyModelInstance(pC);
    EXPECT_EQ(pEntry->GetLiveInstanceCount(), 0u);
    m_pData->FlushModelCache();
    EXPECT_TRUE(m_pData->GetModelCache().empty());

    // An instance that outlives the database no longer points at its entry.
    WriteModel("data/models/box.nif");
    TModelData* pLate = m_pData->GetModelInstance("data/models/box.nif", 0);
    ASSERT_NE(pLate, nullptr);
    delete m_pData;
    // Keeps TearDown from deleting the database a second time.
    m_pData = nullptr;
    // The database does not free instances that are still out, but it clears their link to the
    // entry, which is gone by now.
    EXPECT_EQ(pLate->GetCountingEntry(), nullptr);
    // A static call, so it works with no database left; with the link cleared, there is no entry
    // whose count it would have to lower.
    CData::DestroyModelInstance(pLate);
}

TEST_F(ModelCacheTest, ADecalDefinitionKeepsItsModelEntryThroughAFlush)
{
    WriteModel("data/terrain/decals/pit.nif");
    TDecalDef* pDef = CreateDecalDef("pit", "pit.nif", 8, "");
    ASSERT_NE(pDef, nullptr);
    TModelData* pEntry = m_pData->GetModel("data/terrain/decals/pit.nif");
    ASSERT_NE(pEntry, nullptr);
    // Done before GetScene is called, so the list already exists when the definition's model comes
    // to share it.
    GiveAttachPoint(*pEntry, "pt_rim");
    RefPtr<NiNode> spScene;
    ASSERT_NE(pDef->GetScene(spScene), nullptr);
    ASSERT_NE(pDef->m_pModel, nullptr);

    m_pData->FlushModelCache();
    ASSERT_EQ(m_pData->GetModelCache().count("data/terrain/decals/pit.nif"), 1u);
    // The definition's model is the live instance that holds the entry: no keep flag was set, and
    // both still share one list.
    ASSERT_EQ(pDef->m_pModel->m_pAttachPoints, pEntry->m_pAttachPoints);
    EXPECT_STREQ(pDef->m_pModel->m_pAttachPoints->back().m_strName.GetText(), "pt_rim");

    // The definition gives up its model when it is deleted, so the second flush finds no user and
    // drops the entry.
    delete pDef;
    m_pData->FlushModelCache();
    EXPECT_EQ(m_pData->GetModelCache().count("data/terrain/decals/pit.nif"), 0u);
}
