/*
 * Tests how the animation classes enter and leave the scene loader: which table names can be
 * created, what registering, unregistering and repeating either does, and which class an alias
 * loads as. The fixture swaps two global function pointers for counting functions, so converter
 * runs and pool frees show up as numbers. Its tests start with the library already registered by
 * the base SetUp. The two plain tests look at the name table and the module entry without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiBoolData.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "tests/scene/AnimTestSupport.h"

namespace
{
uint32_t g_uiConverted = 0;
// Leaves the stream and the object untouched, so a test sees how often a load calls the converter
// without any conversion taking place.
void CountConversion(NiSceneStream&, NiObject*) { g_uiConverted++; }
uint32_t g_uiPoolFreed = 0;
void CountPoolFree() { g_uiPoolFreed++; }

std::vector<uint8_t> FloatInterpolatorFile()
{
    return SceneFile(V10_4_0_1, {RawRecord("NiFloatInterpolator", Body().F32(1).U32(0xFFFFFFFF))});
}

class AnimLibraryRegistration : public AnimLibraryTest
{
protected:
    void SetUp() override
    {
        AnimLibraryTest::SetUp();
        // The real converter must be saved before the next line replaces it, because TearDown puts
        // it back from here.
        m_pfnConverter = g_pfnOldAnimationConverter;
        g_pfnOldAnimationConverter = &CountConversion;
        g_pfnFreeAnimationNodePool = &CountPoolFree;
        g_uiConverted = 0;
        g_uiPoolFreed = 0;
    }
    void TearDown() override
    {
        g_pfnOldAnimationConverter = m_pfnConverter;
        // The pool hook is set to null, not to an earlier value; SetUp does not save one.
        g_pfnFreeAnimationNodePool = nullptr;
        AnimLibraryTest::TearDown();
    }

    NiPostProcessFunction* m_pfnConverter = nullptr;
};
} // namespace

TEST(AnimLibraryNames, TheTableHoldsTheFiftyOneNamesAndEveryBuiltClassIsAmongThem)
{
    // The set folds repeated entries, so 51 counts distinct names and not table rows.
    const std::set<std::string> kNames(std::begin(g_apcAnimationClassNames), std::end(g_apcAnimationClassNames));
    EXPECT_EQ(kNames.size(), 51u);
    for (const char* pcAlias : {"NiKeyframeController", "NiKeyframeData", "NiVisData"})
        EXPECT_EQ(kNames.count(pcAlias), 1u) << pcAlias;
    // The classes built so far, and only they, have create functions.
    const std::set<std::string> kBuilt = {
        "NiBlendAccumTransformInterpolator", "NiBlendBoolInterpolator", "NiBlendColorInterpolator",
        "NiBlendFloatInterpolator", "NiBlendPoint3Interpolator", "NiBlendQuaternionInterpolator",
        "NiBlendTransformInterpolator", "NiBoneLODController",
        "NiAlphaController", "NiColorExtraDataController", "NiFlipController", "NiFloatExtraDataController",
        "NiFloatsExtraDataController", "NiGeomMorpherController", "NiKeyframeController",
        "NiLightColorController", "NiMaterialColorController", "NiMultiTargetTransformController",
        "NiTextureTransformController",
        "NiTransformController", "NiVisController",
        "NiBoolData", "NiBoolInterpolator", "NiBoolTimelineInterpolator", "NiColorData", "NiColorInterpolator",
        "NiFloatData", "NiFloatInterpolator", "NiKeyframeData", "NiMorphData", "NiPoint3Interpolator",
        "NiPosData", "NiQuaternionInterpolator", "NiRotData", "NiTransformData", "NiTransformInterpolator",
        "NiUVData", "NiVisData",
        "NiLookAtInterpolator", "NiPathInterpolator", "NiLookAtController", "NiPathController",
        "NiRollController", "NiUVController",
        "NiControllerManager", "NiControllerSequence", "NiKeyframeManager", "NiSequence", "NiSequenceStreamHelper",
        "NiStringPalette", "NiTextKeyExtraData"};
    // Collects the names whose lookup succeeds. The comparison after the loop fails for a missing
    // name as well as for an extra one, so a class added to the table with a create function has
    // to be added to kBuilt too. kBuilt lists 51 names, which means the whole table can be
    // created.
    std::set<std::string> kFound;
    for (const char* pcName : g_apcAnimationClassNames)
    {
        NiCreateFunction pfnCreate = nullptr;
        if (!NiFindAnimationLoader(pcName, pfnCreate))
            continue;
        kFound.insert(pcName);
        NiObject* pkObject = pfnCreate();
        ASSERT_TRUE(pkObject);
        // Aliases make the class they stand for.
        const std::string kName = pcName;
        const std::string kExpected = kName == "NiKeyframeData"         ? "NiTransformData"
                                      : kName == "NiVisData"            ? "NiBoolData"
                                      : kName == "NiKeyframeController" ? "NiTransformController"
                                                                        : kName;
        EXPECT_EQ(pkObject->GetClassName(), kExpected);
        // The create function returns a raw pointer; the smart pointer takes a reference here and
        // deletes the object at the end of the turn.
        NiObjectPtr spHold = pkObject;
    }
    EXPECT_EQ(kFound, kBuilt);
}

TEST_F(AnimLibraryRegistration, LoadingNeedsTheLibraryAndEachLoadRunsTheConverter)
{
    ASSERT_TRUE(NiAnimationIsRegistered());
    NiObjectPtr spLoaded = LoadTop(FloatInterpolatorFile());
    ASSERT_TRUE(spLoaded);
    EXPECT_EQ(g_uiConverted, 1u);
    // Dropped before the library is switched off, so no animation object outlives its
    // registration.
    spLoaded = nullptr;

    NiAnimationUnregister();
    EXPECT_FALSE(NiAnimationIsRegistered());
    EXPECT_EQ(g_uiPoolFreed, 1u);
    uint32_t uiError = 0;
    EXPECT_FALSE(LoadTop(FloatInterpolatorFile(), &uiError));
    EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_NO_CREATE_FUNCTION);
    // A file of other classes loads without running the converter.
    RegisterTestSceneClasses();
    TestRecord kLeaf;
    kLeaf.m_pcClass = "TestLeaf";
    EXPECT_TRUE(LoadTop(SceneFile(V10_4_0_1, {kLeaf})));
    EXPECT_EQ(g_uiConverted, 1u);
    UnregisterTestSceneClasses();
    NiAnimationUnregister();    // already off: nothing
    EXPECT_EQ(g_uiPoolFreed, 1u);

    NiAnimationRegister();
    EXPECT_TRUE(LoadTop(FloatInterpolatorFile()));
    // The count goes from 1 to 2, which shows that registering again brings back the converter
    // call along with the loaders.
    EXPECT_EQ(g_uiConverted, 2u);
}

TEST_F(AnimLibraryRegistration, ASecondRegistrationChangesNothing)
{
    const uint32_t uiLoaders = NiLoaderCount();
    NiAnimationRegister();
    EXPECT_EQ(NiLoaderCount(), uiLoaders);
    EXPECT_TRUE(LoadTop(FloatInterpolatorFile()));
    EXPECT_EQ(g_uiConverted, 1u);    // one callback entry
    NiAnimationUnregister();
    // Every name of the table that has a create function leaves again.
    uint32_t uiBuilt = 0;
    for (const char* pcName : g_apcAnimationClassNames)
    {
        NiCreateFunction pfnCreate = nullptr;
        // The library is already unregistered here, so the lookup has to answer from its own table
        // and not from the registered loaders. Otherwise uiBuilt would stay 0 and the check below
        // would demand an unchanged loader count.
        uiBuilt += NiFindAnimationLoader(pcName, pfnCreate) ? 1 : 0;
    }
    EXPECT_EQ(NiLoaderCount(), uiLoaders - uiBuilt);
}

TEST_F(AnimLibraryRegistration, AliasesLoadTheirClassAndSaveUnderItsName)
{
    NiObjectPtr spLoaded = LoadTop(SceneFile(V10_4_0_1, {RawRecord("NiVisData", Body().U32(0))}));
    ASSERT_TRUE(spLoaded);
    EXPECT_TRUE(IsExactClass(spLoaded, &NiBoolData::ms_Type));
    // The two files differ in the class name alone; the body is the same zero count, so the alias
    // is not remembered for saving.
    EXPECT_EQ(SaveObject(spLoaded), SceneFile(V10_4_0_1, {RawRecord("NiBoolData", Body().U32(0))}));
}

TEST(AnimLibraryEntry, TheLibraryIsEnteredAfterTheRenderer)
{
    NiRegisterAnimationLibrary();
    // The second call checks that entering the library again leaves a usable entry behind.
    NiRegisterAnimationLibrary();
    SceneModule* pkModule = FindSceneModule("NiAnimation");
    ASSERT_TRUE(pkModule);
    EXPECT_STREQ(pkModule->m_pcDependency, "NiDX9Renderer");
    EXPECT_EQ(pkModule->m_pfnStartup, &NiAnimationRegister);
    EXPECT_EQ(pkModule->m_pfnShutdown, &NiAnimationUnregister);
}
