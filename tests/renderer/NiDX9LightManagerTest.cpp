/*
 * Checks how scene lights, vertex colour modes and index data become Direct3D 9 device calls and
 * states. LightManagerTest draws with an effect set, then counts the logged calls or reads a
 * render state back; clearing the log between steps ties each count to one step. The manager keeps
 * a record for each converted light that points at the light, so records must be released before
 * their lights are destroyed. IndexBufferTest reads real buffers back to check the quad, line and
 * copied indices, and uses the log to tell a reused buffer from a new one.
 */
#include "engine/renderer/NiDX9LightManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiAmbientLight.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiSpotLight.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "platform/gpu/GpuResource.h"
#include "tests/renderer/DeviceStateFixture.h"

namespace
{
// Holds a light manager on the fixture's device and a vertex colour property that tests change to
// choose the lighting mode.
class LightManagerTest : public DeviceStateTest
{
protected:
    void SetUp() override
    {
        DeviceStateTest::SetUp();
        m_spManager = new NiDX9LightManager(&S(), m_pHost->GetD3DDevice());
        m_spVertexColor = new NiVertexColorProperty;
        // With this mode and source, lighting is on and no material colour comes from the
        // vertices, so the light tests start from a plain state.
        m_spVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E_A_D);
        m_spVertexColor->SetSourceMode(NiVertexColorProperty::SOURCE_IGNORE);
        // Drops whatever the setup logged, so that counts in a test start from zero.
        ClearLog();
    }
    void TearDown() override
    {
        // Records point at their lights: the manager goes first.
        m_spManager = nullptr;
        DeviceStateTest::TearDown();
    }
    uint32_t State(uint32_t uiState) { return m_pHost->Device().GetRenderStateValue(uiState); }
    size_t Count(const char* pcPrefix) { return m_pHost->Log().LinesStartingWith(pcPrefix).size(); }
    // Passes no texturing property, so only the vertex colours and the effects decide the state. A
    // null effect set is accepted.
    void Draw(const NiEffectSet* pkEffects) { m_spManager->SetLightingState(nullptr, m_spVertexColor, pkEffects); }

    RefPtr<NiDX9LightManager> m_spManager;
    RefPtr<NiVertexColorProperty> m_spVertexColor;
};

TEST_F(LightManagerTest, LightsAreSetOnceForTwoDrawsAndDisabledAtTheNextFrame)
{
    NiPointLightPtr spPoint = new NiPointLight;
    NiDirectionalLightPtr spSun = new NiDirectionalLight;
    NiEffectSetPtr spSet = new NiEffectSet;
    spSet->AddEffect(spPoint);
    spSet->AddEffect(spSun);
    Draw(spSet);
    Draw(spSet);
    // One call per light, not four for the two draws: the second draw finds both lights already
    // set and enabled.
    EXPECT_EQ(2u, Count("SetLight("));
    EXPECT_EQ(2u, Count("LightEnable("));
    EXPECT_EQ(1u, State(GpuRS::LIGHTING));
    EXPECT_EQ(2u, m_spManager->GetEnabledCount());

    ClearLog();
    // Starting a frame switches off the two lights left on by the last one, but keeps their
    // converted values.
    m_spManager->BeginFrameLights();
    EXPECT_EQ(2u, Count("LightEnable("));
    EXPECT_EQ(1u, Count(("LightEnable(" + std::to_string(spPoint->GetIndex()) + ", 0)").c_str()));
    // The next frame enables them again without converting them again.
    ClearLog();
    Draw(spSet);
    EXPECT_EQ(0u, Count("SetLight("));
    EXPECT_EQ(2u, Count("LightEnable("));
    // A changed light is converted and set again.
    spPoint->SetDimmer(0.5f);
    // The revision marks the light as changed. It is raised by hand here, after the dimmer is set.
    spPoint->IncRevisionID();
    m_spManager->BeginFrameLights();
    ClearLog();
    Draw(spSet);
    EXPECT_EQ(1u, Count("SetLight("));
    // Both lights are locals and die when the test body ends, before TearDown drops the manager.
    // Their records are therefore released here, one by itself and the other with all that remain.
    m_spManager->ReleaseLight(spPoint);
    EXPECT_EQ(nullptr, spPoint->GetRendererData());
    m_spManager->ReleaseDeviceLights();
    EXPECT_EQ(nullptr, spSun->GetRendererData());
}

TEST_F(LightManagerTest, DimOrSwitchedOffLightsAreDisabled)
{
    NiPointLightPtr spPoint = new NiPointLight;
    NiEffectSetPtr spFirst = new NiEffectSet;
    spFirst->AddEffect(spPoint);
    Draw(spFirst);
    ASSERT_EQ(1u, m_spManager->GetEnabledCount());
    ClearLog();
    spPoint->SetDimmer(0.005f);
    // The same light goes into a second set, because a set that was just drawn can pass for
    // unchanged and its lights would not be looked at again.
    NiEffectSetPtr spSecond = new NiEffectSet;
    spSecond->AddEffect(spPoint);
    Draw(spSecond);
    EXPECT_EQ(std::vector<std::string>{"LightEnable(" + std::to_string(spPoint->GetIndex()) + ", 0)"},
              m_pHost->Log().LinesStartingWith("LightEnable("));
    EXPECT_EQ(0u, m_spManager->GetEnabledCount());
    // Full brightness is restored first, so that only the switch can keep the light off.
    spPoint->SetDimmer(1.0f);
    spPoint->SetSwitch(false);
    Draw(spFirst);
    EXPECT_EQ(0u, m_spManager->GetEnabledCount());
    // The light goes before the manager: its record goes first.
    m_spManager->ReleaseLight(spPoint);
}

TEST_F(LightManagerTest, AmbientLightsSumIntoTheAmbientState)
{
    struct Case
    {
        float afFirst[3];
        float afSecond[3];
        uint32_t uiExpected;
    };
    // Channels are summed, then clamped, then cut to a byte without rounding: 0.25 + 0.25 gives
    // 127.5 and is stored as 0x7F. In the last row red is -0.5 + 0.1, which ends at 0; clamping
    // each light first would have left 0.1, or 0x19. Alpha is 0xFF throughout.
    const Case kCases[] = {
        {{0.25f, 0.5f, 0.1f}, {0.25f, 0.0f, 0.1f}, 0xFF7F7F33},
        {{0.9f, 0.0f, 0.0f}, {0.9f, 0.0f, 0.0f}, 0xFFFF0000},
        {{-0.5f, 0.2f, 0.0f}, {0.1f, 0.0f, 0.0f}, 0xFF003300},
    };
    // Sets stay alive: a new set at a freed one's address would look unchanged.
    std::vector<NiEffectSetPtr> kSets;
    for (const Case& k : kCases)
    {
        NiAmbientLightPtr spA = new NiAmbientLight;
        NiAmbientLightPtr spB = new NiAmbientLight;
        spA->SetAmbientColor(Color{k.afFirst[0], k.afFirst[1], k.afFirst[2]});
        spB->SetAmbientColor(Color{k.afSecond[0], k.afSecond[1], k.afSecond[2]});
        NiEffectSetPtr spSet = new NiEffectSet;
        spSet->AddEffect(spA);
        spSet->AddEffect(spB);
        kSets.push_back(spSet);
        ClearLog();
        Draw(spSet);
        EXPECT_EQ(k.uiExpected, State(GpuRS::AMBIENT));
        // Ambient lights live in the render state alone and take no device light.
        EXPECT_EQ(0u, Count("SetLight("));
        EXPECT_EQ(0u, Count("LightEnable("));
    }
    // NaN counts as 0, like a negative sum.
    EXPECT_EQ(0xFF000000u, NiDX9LightManager::AmbientColor(std::nanf(""), 0.0f, -1.0f));
}

TEST_F(LightManagerTest, LightsConvertByTheirKind)
{
    NiSpotLightPtr spSpot = new NiSpotLight;
    spSpot->SetSpotAngle(45.0f);
    spSpot->SetSpotExponent(3.0f);
    spSpot->SetDimmer(0.5f);
    spSpot->SetDiffuseColor(Color{1.0f, 0.5f, 0.25f});
    spSpot->SetLinearAttenuation(0.125f);
    GpuLight kLight;
    ASSERT_TRUE(NiDX9LightManager::ConvertLight(*spSpot, kLight));
    EXPECT_EQ(uint32_t(GpuLightType::SPOT), kLight.Type);
    // Phi is the full cone in radians while the spot angle is half of it in degrees: 45 becomes 90
    // degrees, or pi / 2. The conversion rounds, hence the tolerant comparison; the values below
    // are exact binary fractions.
    EXPECT_FLOAT_EQ(float(M_PI / 2), kLight.Phi);
    EXPECT_EQ(0.0f, kLight.Theta);
    EXPECT_EQ(3.0f, kLight.Falloff);
    EXPECT_EQ(0.125f, kLight.Attenuation1);
    // The dimmer scales the colour, 1.0 * 0.5 and 0.25 * 0.5, but leaves the attenuation of 0.125
    // as it was.
    EXPECT_EQ(0.5f, kLight.Diffuse.r);
    EXPECT_EQ(0.125f, kLight.Diffuse.b);
    EXPECT_EQ(0.0f, kLight.Diffuse.a);
    EXPECT_EQ(1.0f, kLight.Direction.x);

    NiDirectionalLightPtr spSun = new NiDirectionalLight;
    ASSERT_TRUE(NiDX9LightManager::ConvertLight(*spSun, kLight));
    EXPECT_EQ(uint32_t(GpuLightType::DIRECTIONAL), kLight.Type);
    EXPECT_EQ(0.0f, kLight.Attenuation0);
    NiAmbientLightPtr spAmbient = new NiAmbientLight;
    // False tells the caller that the light has no device form.
    EXPECT_FALSE(NiDX9LightManager::ConvertLight(*spAmbient, kLight));
}

TEST_F(LightManagerTest, VertexColoursChooseTheMaterialSources)
{
    struct Case
    {
        uint32_t uiLighting, uiSource;
        uint32_t uiLightingState, uiEmissive, uiAmbient, uiDiffuse;
    };
    // A source of 1 takes that colour from the vertex and 0 takes it from the material.
    // Emissive-only lighting with vertex emissive turns lighting off, since the vertex colour can
    // then be shown unlit. States carry over from row to row, so the second and third rows also
    // check that earlier sources are put back.
    const Case kCases[] = {
        {NiVertexColorProperty::LIGHTING_E_A_D, NiVertexColorProperty::SOURCE_EMISSIVE, 1, 1, 0, 0},
        {NiVertexColorProperty::LIGHTING_E_A_D, NiVertexColorProperty::SOURCE_AMB_DIFF, 1, 0, 1, 1},
        {NiVertexColorProperty::LIGHTING_E_A_D, NiVertexColorProperty::SOURCE_IGNORE, 1, 0, 0, 0},
        {NiVertexColorProperty::LIGHTING_E, NiVertexColorProperty::SOURCE_EMISSIVE, 0, 0, 0, 0},
        {NiVertexColorProperty::LIGHTING_E, NiVertexColorProperty::SOURCE_IGNORE, 1, 0, 0, 0},
    };
    for (const Case& k : kCases)
    {
        m_spVertexColor->SetLightingMode(NiVertexColorProperty::LightingMode(k.uiLighting));
        m_spVertexColor->SetSourceMode(NiVertexColorProperty::SourceVertexMode(k.uiSource));
        Draw(nullptr);
        EXPECT_EQ(k.uiLightingState, State(GpuRS::LIGHTING));
        EXPECT_EQ(k.uiEmissive, State(GpuRS::EMISSIVEMATERIALSOURCE));
        EXPECT_EQ(k.uiAmbient, State(GpuRS::AMBIENTMATERIALSOURCE));
        EXPECT_EQ(k.uiDiffuse, State(GpuRS::DIFFUSEMATERIALSOURCE));
    }
    // A replacing base texture turns lighting off.
    RefPtr<NiTexturingProperty> spTexturing = new NiTexturingProperty;
    spTexturing->SetApplyMode(0);
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(TexturePrefs(), nullptr);
    spTexturing->SetBaseTexture(spTexture);
    // The source is still SOURCE_IGNORE from the last row, and the table shows lighting on for
    // this pair. The 0 below therefore comes from the texture.
    m_spVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E_A_D);
    m_spManager->SetLightingState(spTexturing, m_spVertexColor, nullptr);
    EXPECT_EQ(0u, State(GpuRS::LIGHTING));
}

// Reads index buffers back from the device and counts creation calls in the log.
class IndexBufferTest : public DeviceStateTest
{
protected:
    std::vector<uint16_t> Read(GpuBuffer* pkBuffer, uint32_t uiCount)
    {
        void* pv = nullptr;
        // An offset and size of 0 lock the whole buffer, so uiCount must not exceed the indices it
        // holds. They are copied out before Unlock, after which the pointer is no longer valid.
        EXPECT_EQ(GpuErr::OK, pkBuffer->Lock(0, 0, &pv, GpuLock::READONLY));
        std::vector<uint16_t> k(static_cast<uint16_t*>(pv), static_cast<uint16_t*>(pv) + uiCount);
        pkBuffer->Unlock();
        return k;
    }
    size_t Count(const char* pcPrefix) { return m_pHost->Log().LinesStartingWith(pcPrefix).size(); }
};

TEST_F(IndexBufferTest, QuadsAndLinesShareBuffersThatOnlyGrow)
{
    RefPtr<NiDX9IndexBufferManager> spManager = new NiDX9IndexBufferManager(m_pHost->GetD3DDevice());
    GpuBuffer* pkTwenty = spManager->GetQuadIndexBuffer(20);
    ASSERT_NE(nullptr, pkTwenty);
    const std::vector<uint16_t> kQuad = Read(pkTwenty, 12);
    // Quad n covers vertices 4n to 4n + 3, split into two triangles that share its first and third
    // corners. The last of twenty quads therefore starts at vertex 76.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}), kQuad);
    const std::vector<uint16_t> kAll = Read(pkTwenty, 120);
    EXPECT_EQ((std::vector<uint16_t>{76, 77, 78, 76, 78, 79}), std::vector<uint16_t>(kAll.end() - 6, kAll.end()));
    ClearLog();
    EXPECT_EQ(pkTwenty, spManager->GetQuadIndexBuffer(10));
    EXPECT_EQ(0u, Count("CreateIndexBuffer("));
    EXPECT_NE(nullptr, spManager->GetQuadIndexBuffer(30));
    // 30 quads * 6 indices * 2 bytes = 360.
    EXPECT_EQ(1u, Count("CreateIndexBuffer(360, "));

    // Flag i asks for the edge from point i to the next one, and the last edge closes back to
    // point 0. uiCount returns indices, two per edge, so two flagged edges give 4.
    const bool abAll[4] = {true, true, true, true};
    uint32_t uiCount = 0;
    GpuBuffer* pkLines = spManager->GetLineIndexBuffer(4, abAll, uiCount);
    ASSERT_NE(nullptr, pkLines);
    EXPECT_EQ(8u, uiCount);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 1, 2, 2, 3, 3, 0}), Read(pkLines, 8));
    const bool abOpen[4] = {true, false, true, false};
    pkLines = spManager->GetLineIndexBuffer(4, abOpen, uiCount);
    EXPECT_EQ(4u, uiCount);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3}), Read(pkLines, 4));
    spManager->ReleaseDeviceBuffers();
    // 0x4001 quads need 65540 vertices, more than 16-bit indices can address. 0x4000 quads would
    // just fit, ending at index 65535.
    EXPECT_EQ(nullptr, spManager->GetQuadIndexBuffer(0x4001));
}

TEST_F(IndexBufferTest, FillReusesAFittingBufferAndDropsOneThatFailsToLock)
{
    RefPtr<NiDX9IndexBufferManager> spManager = new NiDX9IndexBufferManager(m_pHost->GetD3DDevice());
    const uint16_t ausIndices[6] = {5, 4, 3, 2, 1, 0};
    GpuBuffer* pkBuffer = spManager->FillIndexBuffer(ausIndices, 6, GpuUsage::WRITEONLY, nullptr);
    ASSERT_NE(nullptr, pkBuffer);
    EXPECT_EQ(1u, Count("CreateIndexBuffer(12, 0x8, 101, 1)"));
    ClearLog();
    // Four indices need 8 bytes and the buffer has 12, so it is filled again in place.
    EXPECT_EQ(pkBuffer, spManager->FillIndexBuffer(ausIndices, 4, GpuUsage::WRITEONLY, pkBuffer));
    EXPECT_EQ(0u, Count("CreateIndexBuffer("));
    EXPECT_EQ((std::vector<uint16_t>{5, 4, 3, 2}), Read(pkBuffer, 4));
    // Another usage or too few bytes make a new buffer.
    pkBuffer = spManager->FillIndexBuffer(ausIndices, 6, GpuUsage::DYNAMIC, pkBuffer);
    ASSERT_NE(nullptr, pkBuffer);
    EXPECT_EQ(1u, Count("CreateIndexBuffer(12, 0x200, 101, 1)"));
    m_pHost->Log().FailCall("Lock", GpuErr::INVALIDCALL);
    // The buffer fits in size and usage, so the failed lock is what makes the result null.
    EXPECT_EQ(nullptr, spManager->FillIndexBuffer(ausIndices, 6, GpuUsage::DYNAMIC, pkBuffer));
}
}
