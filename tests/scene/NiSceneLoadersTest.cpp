/*
 * Checks the registry that maps class names to create functions, the list of post-process
 * callbacks, and the start and stop of the scene library and the engine. The fixture starts the
 * library before each of its tests and shuts it down afterwards, so a registration changed by one
 * test does not reach the next. Tests tell one create function from another by the class name that
 * the made object reports. The engine test uses no fixture and drives start-up, shutdown and their
 * hooks directly.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiObject.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSystem.h"

namespace
{
class LoaderTestNode : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        LoaderTestNode* pCopy = new LoaderTestNode;
        context.m_CloneMap.SetAt(this, pCopy);
        return pCopy;
    }
};
NI_IMPLEMENT_CLASS(LoaderTestNode, NiObject)

class LoaderTestMarked : public LoaderTestNode
{
    NI_DECLARE_CLASS()
public:
    // False after plain construction, so true proves that the object came through CreateMarked and
    // not through CreateReplacement, which makes the same class.
    bool m_bMarked = false;
};
NI_IMPLEMENT_CLASS(LoaderTestMarked, LoaderTestNode)

NiObject* CreateMarked()
{
    LoaderTestMarked* pObject = new LoaderTestMarked;
    pObject->m_bMarked = true;
    return pObject;
}

// Makes another class than the loader first registered for "LoaderTestNode", so MadeBy can show
// which function the registry holds.
NiObject* CreateReplacement()
{
    return new LoaderTestMarked;
}

void PostProcessA(NiSceneStream&, NiObject*) {}
void PostProcessB(NiSceneStream&, NiObject*) {}

// Starts the scene library for one test and stops it afterwards.
class NiSceneLoadersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before start-up, so whatever the library itself creates must also be gone when
        // TearDown compares.
        m_uiLiveAtStart = LiveObjectCount;
        NiMainStartup();
    }
    void TearDown() override
    {
        NiMainShutdown();
        EXPECT_EQ(LiveObjectCount, m_uiLiveAtStart);
    }

    // The class a registered name makes, or "" when it has no loader.
    static std::string MadeBy(const char* pcName)
    {
        NiCreateFunction pfnCreate = nullptr;
        if (!NiFindLoader(pcName, pfnCreate) || !pfnCreate)
            return "";
        // The smart pointer holds the only reference. The object dies on return, after its class
        // name has been copied into the result.
        RefPtr<NiObject> spObject = pfnCreate();
        return spObject ? spObject->GetClassName() : "(null)";
    }

    uint32_t m_uiLiveAtStart = 0;
};
} // namespace

// These names survive a shutdown: each start-up enters them again, as the restart test below
// checks.
NI_REGISTER_LOADER("LoaderTestNode", LoaderTestNode)
NI_REGISTER_LOADER("LoaderTestAlias", LoaderTestNode)
NI_REGISTER_LOADER_FN("LoaderTestMarked", &CreateMarked)

TEST_F(NiSceneLoadersTest, FindsNamesAndAliasesExactly)
{
    EXPECT_EQ(MadeBy("LoaderTestNode"), "LoaderTestNode");
    // An alias makes the other class, which then reports its own name.
    EXPECT_EQ(MadeBy("LoaderTestAlias"), "LoaderTestNode");
    EXPECT_EQ(MadeBy("loadertestnode"), "");
    EXPECT_EQ(MadeBy("LoaderTestNod"), "");
    EXPECT_EQ(MadeBy(nullptr), "");

    NiCreateFunction pfnCreate = nullptr;
    ASSERT_TRUE(NiFindLoader("LoaderTestMarked", pfnCreate));
    RefPtr<NiObject> spMarked = pfnCreate();
    ASSERT_TRUE(IsExactClass(spMarked, &LoaderTestMarked::ms_Type));
    EXPECT_TRUE(static_cast<LoaderTestMarked*>(spMarked.Get())->m_bMarked);
    EXPECT_EQ(spMarked->GetRefCount(), 1u);   // created without references
}

TEST_F(NiSceneLoadersTest, LaterRegistrationReplacesAndUnregisterRemoves)
{
    uint32_t uiCount = NiLoaderCount();
    // The name is already registered, so its function is replaced and the count stays the same.
    NiRegisterLoader("LoaderTestNode", &CreateReplacement);
    EXPECT_EQ(NiLoaderCount(), uiCount);
    EXPECT_EQ(MadeBy("LoaderTestNode"), "LoaderTestMarked");

    static const char s_acExtra[] = "LoaderTestExtra";
    NiRegisterLoader(s_acExtra, &CreateMarked);
    EXPECT_EQ(NiLoaderCount(), uiCount + 1);
    NiUnregisterLoader(s_acExtra);
    NiUnregisterLoader(s_acExtra);   // absent: nothing
    EXPECT_EQ(MadeBy(s_acExtra), "");
    EXPECT_EQ(NiLoaderCount(), uiCount);
}

TEST_F(NiSceneLoadersTest, StartupRunsOnceAndShutdownClearsTheRegistry)
{
    uint32_t uiCount = NiLoaderCount();
    // The three loaders registered at the top of the tests are the least that must be there.
    EXPECT_GE(uiCount, 3u);
    NiMainStartup();   // already started: nothing
    EXPECT_EQ(NiLoaderCount(), uiCount);
    EXPECT_TRUE(NiMainIsStarted());

    // The second start-up further down leaves TearDown a running library to stop.
    NiMainShutdown();
    EXPECT_FALSE(NiMainIsStarted());
    EXPECT_EQ(g_pLoaderRegistry, nullptr);
    EXPECT_EQ(g_pPostProcessList, nullptr);
    EXPECT_EQ(MadeBy("LoaderTestNode"), "");
    NiRegisterLoader("LoaderTestNode", &CreateMarked);   // no registry: ignored
    EXPECT_EQ(NiRegisterPostProcess(&PostProcessA), -1);

    // A second start-up builds everything again, with the static names back.
    NiMainStartup();
    EXPECT_EQ(NiLoaderCount(), uiCount);
    EXPECT_EQ(MadeBy("LoaderTestNode"), "LoaderTestNode");
}

TEST_F(NiSceneLoadersTest, PostProcessSlotsAreReused)
{
    ASSERT_NE(g_pPostProcessList, nullptr);
    EXPECT_EQ(g_pPostProcessList->GetGrowBy(), 3u);
    EXPECT_EQ(NiRegisterPostProcess(nullptr), -1);
    EXPECT_EQ(NiRegisterPostProcess(&PostProcessA), 0);
    EXPECT_EQ(NiRegisterPostProcess(&PostProcessB), 1);
    // Slot 0 is emptied but slot 1 is in use, so the size stays 2 and the next registration takes
    // slot 0. Removing the callback in the last slot then shrinks the list to 1.
    NiUnregisterPostProcess(&PostProcessA);
    EXPECT_EQ(g_pPostProcessList->GetSize(), 2u);   // not the last slot
    EXPECT_EQ(NiRegisterPostProcess(&PostProcessA), 0);
    NiUnregisterPostProcess(&PostProcessB);
    EXPECT_EQ(g_pPostProcessList->GetSize(), 1u);
    EXPECT_EQ(g_pPostProcessList->GetAt(0), &PostProcessA);
}

namespace
{
int g_iStartupHookCalls = 0;
int g_iShutdownHookCalls = 0;
} // namespace

TEST(NiEngine, StartupAndShutdownPairTheSystemLock)
{
    NiStartupHook = [] { g_iStartupHookCalls++; };
    NiShutdownHook = [] { g_iShutdownHookCalls++; };
    NiEngineStartup();
    EXPECT_TRUE(NiSystemIsSetUp());
    EXPECT_EQ(g_iStartupHookCalls, 1);
    {
        // The inner scope gives the lock back before the engine shuts down and deletes it.
        CritSectionLock lock(NiGetSystemLock());
        EXPECT_EQ(NiGetSystemLock().GetLockCount(), 1u);
    }
    NiEngineShutdown();
    EXPECT_FALSE(NiSystemIsSetUp());
    EXPECT_EQ(g_iShutdownHookCalls, 1);
    NiEngineShutdown();   // not set up: the lock is not deleted twice
    // The hooks are global, so they are cleared to keep later start-ups from calling these
    // lambdas.
    NiStartupHook = nullptr;
    NiShutdownHook = nullptr;
}
