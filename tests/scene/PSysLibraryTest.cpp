/*
 * Checks the table of particle class names against the loaders the particle library offers, and
 * that loading a particle file depends on their registration. The first test looks up a loader for
 * each name and creates one object with it; the second registers twice, then unregisters and
 * counts how many loaders go. Registration is global state, so the second test has to put it back
 * at its end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/scene/PSysTestSupport.h"

TEST(PSysLibraryNames, TheTableHoldsTheFortySixNamesAndEveryBuiltClassIsAmongThem)
{
    // A set counts a repeated name once, so 46 is the number of distinct names.
    const std::set<std::string> kNames(std::begin(g_apcParticleClassNames), std::end(g_apcParticleClassNames));
    EXPECT_EQ(kNames.size(), 46u);
    const std::set<std::string> kBuilt = {
        "NiMeshParticleSystem", "NiMeshPSysData", "NiParticleSystem", "NiPSysAgeDeathModifier",
        "NiPSysBoundUpdateModifier", "NiPSysBoxEmitter", "NiPSysColorModifier", "NiPSysCylinderEmitter",
        "NiPSysData", "NiPSysGrowFadeModifier", "NiPSysMeshEmitter", "NiPSysPartSpawnModifier", "NiPSysPositionModifier",
        "NiPSysRotationModifier", "NiPSysSpawnModifier", "NiPSysSphereEmitter",
        "NiPSysEmitterCtlr", "NiPSysEmitterCtlrData", "NiPSysEmitterDeclinationCtlr", "NiPSysEmitterInitialRadiusCtlr",
        "NiPSysEmitterLifeSpanCtlr", "NiPSysEmitterPlanarAngleCtlr", "NiPSysEmitterSpeedCtlr",
        "NiPSysModifierActiveCtlr", "NiPSysResetOnLoopCtlr", "NiPSysUpdateCtlr", "NiPSysAirFieldAirFrictionCtlr",
        "NiPSysAirFieldInheritVelocityCtlr", "NiPSysAirFieldSpreadCtlr", "NiPSysFieldAttenuationCtlr",
        "NiPSysFieldMagnitudeCtlr", "NiPSysFieldMaxDistanceCtlr", "NiPSysGravityStrengthCtlr",
        "NiPSysGravityModifier", "NiPSysDragModifier", "NiPSysBombModifier", "NiPSysGravityFieldModifier",
        "NiPSysDragFieldModifier", "NiPSysRadialFieldModifier", "NiPSysTurbulenceFieldModifier",
        "NiPSysVortexFieldModifier", "NiPSysAirFieldModifier", "NiPSysColliderManager", "NiPSysPlanarCollider",
        "NiPSysSphericalCollider", "NiPSysMeshUpdateModifier"};
    std::set<std::string> kFound;
    for (const char* pcName : g_apcParticleClassNames)
    {
        // A name without a loader is passed over here. The comparison of the sets below then
        // reports it, and also a loader that kBuilt does not list.
        NiCreateFunction pfnCreate = nullptr;
        if (!NiFindParticleLoader(pcName, pfnCreate))
            continue;
        kFound.insert(pcName);
        NiObjectPtr spObject = pfnCreate();
        ASSERT_TRUE(spObject);
        EXPECT_EQ(spObject->GetClassName(), std::string(pcName));
    }
    EXPECT_EQ(kFound, kBuilt);
}

class PSysLibraryTest : public PSysTest
{
};

TEST_F(PSysLibraryTest, LoadingNeedsTheLibraryAndASecondRegistrationChangesNothing)
{
    PSysDataRecord kData;
    kData.m_kPositions = {{0, 0, 0}};
    kData.m_kInfo.resize(1);
    const std::vector<uint8_t> kFile = SceneBytes(V_CURRENT, {RawRecord("NiPSysData", PSysDataBody(V_CURRENT, kData))});
    ASSERT_TRUE(NiParticleIsRegistered());
    const uint32_t uiLoaders = NiLoaderCount();
    NiParticleRegister();
    EXPECT_EQ(NiLoaderCount(), uiLoaders);
    {
        NiSceneStream kStream;
        EXPECT_TRUE(LoadSceneBytes(kStream, kFile));
    }

    NiParticleUnregister();
    EXPECT_FALSE(NiParticleIsRegistered());
    // Counts the classes the library can build, which is the number of loaders that unregistering
    // must take out, leaving those of other classes alone.
    uint32_t uiBuilt = 0;
    for (const char* pcName : g_apcParticleClassNames)
    {
        NiCreateFunction pfnCreate = nullptr;
        uiBuilt += NiFindParticleLoader(pcName, pfnCreate) ? 1 : 0;
    }
    EXPECT_EQ(NiLoaderCount(), uiLoaders - uiBuilt);
    NiSceneStream kStream;
    EXPECT_FALSE(LoadSceneBytes(kStream, kFile));
    EXPECT_EQ(kStream.GetErrorCode(), (uint32_t)NiSceneStream::ERROR_NO_CREATE_FUNCTION);
    // Registers again, so that whatever runs next in this process finds the library as this test
    // found it.
    NiParticleRegister();
}
