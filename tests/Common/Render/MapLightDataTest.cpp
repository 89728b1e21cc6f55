/*
 * Checks how point and spot lights become shader data. A light's range comes from its attenuation
 * or from a stored "fMaxDist"; BuildLightArrays turns a null-terminated list of lights into flat
 * arrays of four entries, and these are written either to one geometry or to a set of records
 * shared by a whole subtree. The sign of the stored range matters throughout: negative means
 * computed and cached, positive means authored. The registration of the global shader constants is
 * tested on its own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Src/Common/Render/MapLightData.h"
#include "engine/renderer/NiD3DShaderConstant.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiSpotLight.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQSID.h"

namespace
{
// The update at the end carries the translation into the world transform, so the light is ready to
// use wherever the test placed it.
RefPtr<NiPointLight> MakePoint(float c0, float c1, float c2, const Point3& kAt = Point3(0, 0, 0))
{
    RefPtr<NiPointLight> sp(new NiPointLight);
    sp->SetConstantAttenuation(c0);
    sp->SetLinearAttenuation(c1);
    sp->SetQuadraticAttenuation(c2);
    sp->SetTranslate(kAt);
    sp->Update(0.0f);
    return sp;
}

// Returns 0 when nothing is stored, which no test uses as a real range, so 0 can stand for "not
// cached".
float MaxDist(NiPointLight* pLight)
{
    auto* p = DynamicCast<NiFloatExtraData>(pLight->GetExtraData(CQSID("fMaxDist")));
    return p ? p->GetValue() : 0.0f;
}

TEST(LightRange, ComputedOnceAndCachedNegated)
{
    struct TCase
    {
        float c0, c1, c2, fRange;
    };
    // A linear term decides the range alone: 4 / 0.01 = 400, even with a quadratic term of 0.5
    // beside it. The quadratic term counts when the linear one is 0, and with neither the range is
    // 10000.
    const TCase aCases[] = {
        {1.0f, 0.0f, 0.0f, 10000.0f},
        {1.0f, 0.01f, 0.5f, 400.0f},
        {0.5f, 0.0f, 0.0004f, 200.0f},
    };
    for (const TCase& c : aCases)
    {
        RefPtr<NiPointLight> sp = MakePoint(c.c0, c.c1, c.c2);
        // Taken before the first call: computing the range changes the light and raises the
        // revision by exactly one, while a cached answer must not raise it again.
        const uint32_t uRevision = sp->GetRevisionID();
        EXPECT_FLOAT_EQ(GetLightRange(sp), c.fRange);
        EXPECT_FLOAT_EQ(MaxDist(sp), -c.fRange);
        EXPECT_EQ(sp->GetConstantAttenuation(), 0.0f);
        EXPECT_EQ(sp->GetRevisionID(), uRevision + 1);
        // Later calls read the cache.
        sp->SetLinearAttenuation(1.0f);
        // Computed afresh from a linear term of 1 the range would be 4, so the unchanged result
        // proves that the cache was read.
        EXPECT_FLOAT_EQ(GetLightRange(sp), c.fRange);
        EXPECT_EQ(sp->GetRevisionID(), uRevision + 1);
    }
    // An authored range is kept, the attenuation untouched.
    RefPtr<NiPointLight> sp = MakePoint(1.0f, 0.5f, 0.0f);
    sp->AddExtraDataNamed(CQSID("fMaxDist"), new NiFloatExtraData(500.0f));
    EXPECT_EQ(GetLightRange(sp), 500.0f);
    EXPECT_EQ(sp->GetConstantAttenuation(), 1.0f);
    EXPECT_EQ(MaxDist(sp), 500.0f);
}

// The strongest channel counts by its size without the sign, so -0.8 gives 0.8. The reach is the
// range of 400 plus the radius of 100.
TEST(LightInfluence, FallsToZeroAtRangePlusRadius)
{
    RefPtr<NiPointLight> sp = MakePoint(1.0f, 0.01f, 0.0f);   // range 400
    sp->SetDiffuseColor(Color(0.2f, -0.8f, 0.5f));
    sp->SetDimmer(0.5f);
    EXPECT_EQ(GetLightInfluence(sp, 500.0f, 100.0f), 0.0f);
    // Past the reach the factor would be 1 - 900 / 500 = -0.8; the result is held at 0 and does
    // not turn negative.
    EXPECT_EQ(GetLightInfluence(sp, 900.0f, 100.0f), 0.0f);
    // 0.5 x 0.8 x (1 - 250 / 500)
    EXPECT_FLOAT_EQ(GetLightInfluence(sp, 250.0f, 100.0f), 0.2f);
    EXPECT_FLOAT_EQ(GetLightInfluence(sp, 0.0f, 100.0f), 0.4f);
}

TEST(LightArrays, EmptyStatePointAndSpotEntries)
{
    TLightArrays kArrays;
    // Starts at -1 so that the 0 below must have been written by the call.
    int iCount = -1;
    BuildLightArrays(kArrays, nullptr, iCount);
    EXPECT_EQ(iCount, 0);
    // Each light takes four consecutive floats, so entry i starts at 4 * i. An unused entry has 0
    // as the fourth position value, where a used one has 1.
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(kArrays.afPositions[4 * i], 100.0f);
        EXPECT_EQ(kArrays.afPositions[4 * i + 3], 0.0f);
        EXPECT_EQ(kArrays.afDirections[4 * i + 3], 1.0f);
        EXPECT_EQ(kArrays.afAttenuations[4 * i], 1.0f);
        EXPECT_EQ(kArrays.afSpotParams[4 * i + 1], 1.0f);
    }

    RefPtr<NiPointLight> aspLights[5];
    for (int i = 0; i < 5; i++)
    {
        aspLights[i] = MakePoint(1.0f, 0.0f, 0.0f, Point3(10.0f * i, 20.0f, 30.0f));
        aspLights[i]->SetDiffuseColor(Color(0.5f, 0.25f, 1.0f));
    }
    // Negative, as GetLightRange would have cached it; the arrays must show 250.
    aspLights[1]->AddExtraDataNamed(CQSID("fMaxDist"), new NiFloatExtraData(-250.0f));
    aspLights[2]->SetLinearAttenuation(0.02f);
    RefPtr<NiSpotLight> spSpot(new NiSpotLight);
    spSpot->SetSpotAngle(90.0f);
    spSpot->SetSpotExponent(3.0f);
    spSpot->SetConstantAttenuation(1.0f);
    spSpot->Update(0.0f);
    // The spot takes the place of the point light made in the loop, which is released by this
    // assignment.
    aspLights[3] = spSpot.Get();
    // Five lights before the closing null, one more than the arrays hold: the fifth is dropped and
    // the count stops at 4.
    NiPointLight* apList[6] = {aspLights[0], aspLights[1], aspLights[2], aspLights[3], aspLights[4], nullptr};
    BuildLightArrays(kArrays, apList, iCount);
    EXPECT_EQ(iCount, 4);
    // Light 0: no attenuation, flag 10, range 10000, point spot params.
    EXPECT_EQ(kArrays.afPositions[0], 0.0f);
    EXPECT_EQ(kArrays.afPositions[3], 1.0f);
    EXPECT_EQ(kArrays.afColors[3], 10.0f);
    EXPECT_EQ(kArrays.afDirections[0], 1.0f);
    EXPECT_EQ(kArrays.afDirections[3], 10000.0f);
    EXPECT_EQ(kArrays.afSpotParams[0], 1.0f);
    EXPECT_EQ(kArrays.afSpotParams[1], 1.0f);
    EXPECT_EQ(kArrays.afSpotParams[2], 0.0f);
    EXPECT_EQ(kArrays.afSpotParams[3], 0.0f);
    // Colours scaled by brightness 1 without a map.
    EXPECT_EQ(kArrays.afColors[1], 0.25f);
    // Light 1: the cached range made positive; light 2: 4 / linear, no flag,
    // and nothing cached by the build.
    EXPECT_EQ(kArrays.afDirections[4 + 3], 250.0f);
    EXPECT_EQ(kArrays.afPositions[4], 10.0f);
    EXPECT_FLOAT_EQ(kArrays.afDirections[8 + 3], 200.0f);
    EXPECT_EQ(kArrays.afColors[8 + 3], 0.0f);
    // Unlike GetLightRange, building the arrays leaves the light as it was.
    EXPECT_EQ(MaxDist(aspLights[2]), 0.0f);
    // Light 3: the spot.
    EXPECT_NEAR(kArrays.afSpotParams[12], 0.0f, 1e-6f);
    EXPECT_EQ(kArrays.afSpotParams[13], 3.0f);
    EXPECT_EQ(kArrays.afSpotParams[14], 1.0f);
}

TEST(MapShaderConstants, RegisteredOnceWithStartValues)
{
    // The registry is shared by the process. The test destroys it only if it created it, so that
    // one set up elsewhere survives.
    const bool bOwnRegistry = NiD3DShaderRegistry::GetD3DRegistry() == nullptr;
    if (bOwnRegistry)
        NiD3DShaderRegistry::Create();
    ASSERT_TRUE(RegisterMapShaderConstants());
    NiD3DShaderRegistry* pRegistry = NiD3DShaderRegistry::GetD3DRegistry();
    const NiD3DShaderConstant* pWind = pRegistry->FindGlobalConstant(CQSID("fWindPower"));
    ASSERT_NE(pWind, nullptr);
    // Both numbers are read after the first registration. If the second one added a constant or
    // took another reference, they would change.
    const uint32_t uRefs = pWind->GetRefCount();
    const uint32_t uCount = pRegistry->GetGlobalConstantCount();
    ASSERT_TRUE(RegisterMapShaderConstants());
    EXPECT_EQ(pWind->GetRefCount(), uRefs);
    EXPECT_EQ(pRegistry->GetGlobalConstantCount(), uCount);
    for (const char* psz : {"fFogDepth", "vWorldCamera", "fFarPlane", "vWindDirection", "mProjectShadows"})
        EXPECT_NE(pRegistry->FindGlobalConstant(CQSID(psz)), nullptr) << psz;
    uint32_t uSize = 0;
    const void* pv = nullptr;
    ASSERT_TRUE(NiD3DShaderRegistry::GetGlobalConstant(uSize, pv, CQSID("vWindDirection")));
    ASSERT_EQ(uSize, 12u);
    EXPECT_EQ(static_cast<const float*>(pv)[0], 0.7f);
    EXPECT_EQ(static_cast<const float*>(pv)[2], 0.0f);
    ASSERT_TRUE(NiD3DShaderRegistry::GetGlobalConstant(uSize, pv, CQSID("mProjectShadows")));
    // 64 bytes are sixteen floats, a 4 x 4 matrix. Element 5 lies on the diagonal and element 4
    // beside it, so 1 and 0 fit an identity start value.
    ASSERT_EQ(uSize, 64u);
    EXPECT_EQ(static_cast<const float*>(pv)[5], 1.0f);
    EXPECT_EQ(static_cast<const float*>(pv)[4], 0.0f);
    if (bOwnRegistry)
        NiD3DShaderRegistry::Destroy();
}
}   // namespace

namespace
{
// Gives the record's own array or null when there is none, so an element may be read directly only
// where the record is known to exist.
float* FloatsOf(NiAVObject* pObject, const char* pszName)
{
    auto* p = DynamicCast<NiFloatsExtraData>(pObject->GetExtraData(CQSID(pszName)));
    return p ? p->GetArray() : nullptr;
}

// The -1 keeps a missing record apart from a record that holds the count 0.
int CountOf(NiAVObject* pObject)
{
    auto* p = DynamicCast<NiIntegerExtraData>(pObject->GetExtraData(CQSID("LightCount")));
    return p ? p->GetValue() : -1;
}

// The flag remembers that the geometry was last written with lights. It allows one more write when
// the count falls to 0, which clears the old lights, and after that unlit geometry is skipped.
TEST(GeometryLightData, WrittenCreatedOrLeftByCountAndFlag)
{
    RefPtr<NiTriShape> spShape(new NiTriShape);
    TLightArrays kArrays;
    kArrays.Reset();
    kArrays.afPositions[0] = 7.0f;
    // Holds a pointer to kArrays, so changes made to the arrays between the calls below are what
    // the next write sees.
    TLightWrite kWrite{&kArrays, 0};
    // No data yet: created even for count 0, flag clear.
    WriteGeometryLightData(spShape, nullptr, &kWrite);
    ASSERT_NE(FloatsOf(spShape, "LightPositions"), nullptr);
    EXPECT_EQ(FloatsOf(spShape, "LightPositions")[0], 7.0f);
    EXPECT_EQ(CountOf(spShape), 0);
    EXPECT_EQ(spShape->GetFlags() & GEOMETRY_LIGHT_DATA, 0);
    // Count 0 with the flag clear leaves existing data alone.
    kArrays.afPositions[0] = 8.0f;
    WriteGeometryLightData(spShape, nullptr, &kWrite);
    EXPECT_EQ(FloatsOf(spShape, "LightPositions")[0], 7.0f);
    // A count writes and sets the flag; a later 0 writes once more, clears it.
    kWrite.iCount = 2;
    WriteGeometryLightData(spShape, nullptr, &kWrite);
    EXPECT_EQ(FloatsOf(spShape, "LightPositions")[0], 8.0f);
    EXPECT_EQ(CountOf(spShape), 2);
    EXPECT_NE(spShape->GetFlags() & GEOMETRY_LIGHT_DATA, 0);
    kWrite.iCount = 0;
    kArrays.afPositions[0] = 9.0f;
    WriteGeometryLightData(spShape, nullptr, &kWrite);
    EXPECT_EQ(FloatsOf(spShape, "LightPositions")[0], 9.0f);
    EXPECT_EQ(CountOf(spShape), 0);
    EXPECT_EQ(spShape->GetFlags() & GEOMETRY_LIGHT_DATA, 0);
}

// The geometries point to the same records, so changing the set once is enough and the tree need
// not be walked again.
TEST(GeometryLightData, SubtreeSharesOneLightSet)
{
    RefPtr<NiNode> spRoot(new NiNode);
    NiTriShape* pA = new NiTriShape;
    NiTriShape* pB = new NiTriShape;
    NiNode* pInner = new NiNode;
    spRoot->AttachChild(pA);
    spRoot->AttachChild(pInner);
    pInner->AttachChild(pB);
    TLightSet kSet;
    CreateLightSet(kSet);
    // Only the geometries receive the records. The root node stays without them, and the inner
    // node is passed through to reach pB.
    ApplyLightSetToTree(kSet, spRoot);
    EXPECT_EQ(pA->GetExtraData(CQSID("LightColors")), kSet.aspRecords[2].Get());
    EXPECT_EQ(pB->GetExtraData(CQSID("LightColors")), kSet.aspRecords[2].Get());
    EXPECT_NE(pA->GetFlags() & GEOMETRY_LIGHT_DATA, 0);
    EXPECT_EQ(spRoot->GetExtraData(CQSID("LightColors")), nullptr);
    // One write of the set reaches every geometry.
    RefPtr<NiPointLight> spLight = MakePoint(1.0f, 0.0f, 0.0f, Point3(5.0f, 6.0f, 7.0f));
    NiPointLight* apList[2] = {spLight, nullptr};
    TLightArrays kArrays;
    int iCount = 0;
    BuildLightArrays(kArrays, apList, iCount);
    // Writes into the existing records, which is why pA and pB show the new light without another
    // ApplyLightSetToTree.
    UpdateLightSet(kSet, kArrays, iCount);
    EXPECT_EQ(FloatsOf(pB, "LightPositions")[1], 6.0f);
    EXPECT_EQ(CountOf(pA), 1);
    // Default lights: new shared records describing none.
    ApplyDefaultLightsToTree(spRoot);
    // The defaults replace the attached records and do not overwrite them, so kSet keeps its own.
    // Both geometries again share a single new record.
    EXPECT_NE(pA->GetExtraData(CQSID("LightPositions")), kSet.aspRecords[0].Get());
    EXPECT_EQ(pA->GetExtraData(CQSID("LightPositions")), pB->GetExtraData(CQSID("LightPositions")));
    EXPECT_EQ(FloatsOf(pA, "LightPositions")[0], 100.0f);
    EXPECT_EQ(CountOf(pB), 0);
}
}   // namespace
