// Draws without shaders on the GL device: each full-screen quad's colour is
// the one the fixed-function formulas give for its states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/renderer/GLDrawFixture.h"

namespace
{
// Draws one full-screen quad per check through the device's fixed-function path and compares the
// centre pixel with a colour worked out from the same states. The fixture's SetUp puts the device
// into a plain baseline without lighting, fog or blending; a test then changes the states it is
// about, calls DrawQuad and reads the result with Interior. States persist on the device between
// draws, so a second draw in one test inherits what the first one set.
struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t uiColor;
    float u, v;
};
// The flags have to describe LitVertex field for field: position, normal, diffuse colour, then one
// texture set. DrawQuad passes sizeof(LitVertex) as the stride, so a field added to one side
// without the other shifts what the device reads.
constexpr uint32_t LIT_FVF = GpuFVF::XYZ | GpuFVF::NORMAL | GpuFVF::DIFFUSE | GpuFVF::TEX1;

// Float states travel through SetRenderState as 32-bit integers, so the bit pattern is copied, not
// the value: 2.0f becomes 0x40000000, not 2.
uint32_t Bits(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, sizeof(ui));
    return ui;
}

// Shifts 16, 8 and 0 pick red, green and blue: Channel(0xFFC86432, 16) is 200 / 255, about 0.784.
double Channel(uint32_t uiColor, int iShift) { return double((uiColor >> iShift) & 0xFF) / 255.0; }

class GpuGLFixedDrawTest : public GLDrawFixture
{
protected:
    void SetUp() override
    {
        GLDrawFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would run on after a failed start.
        if (HasFatalFailure())
            return;
        GpuMatrix kIdentity;
        for (int i = 0; i < 4; i++)
            kIdentity.m[i][i] = 1.0f;
        for (uint32_t uiTransform : {uint32_t(GpuTS::WORLD), uint32_t(GpuTS::VIEW), uint32_t(GpuTS::PROJECTION)})
            m_pDevice->SetTransform(uiTransform, &kIdentity);
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
        m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
        m_pDevice->SetRenderState(GpuRS::LIGHTING, 0);
        m_pDevice->SetRenderState(GpuRS::FOGENABLE, 0);
        m_pDevice->SetRenderState(GpuRS::ALPHABLENDENABLE, 0);
        m_pDevice->SetRenderState(GpuRS::SPECULARENABLE, 0);
        // Stage 0 passes the diffuse colour through and stage 1 is disabled, so the pixel is the
        // vertex or lit colour until a test changes the stage.
        Stage(GpuTexOp::SELECTARG1, GpuTA::DIFFUSE, GpuTA::CURRENT);
        m_pDevice->SetTextureStageState(1, GpuTSS::COLOROP, GpuTexOp::DISABLE);
        m_pDevice->SetTextureStageState(1, GpuTSS::ALPHAOP, GpuTexOp::DISABLE);
        m_pDevice->SetFVF(LIT_FVF);
    }
    void Stage(uint32_t uiOp, uint32_t uiArg1, uint32_t uiArg2)
    {
        m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, uiOp);
        m_pDevice->SetTextureStageState(0, GpuTSS::COLORARG1, uiArg1);
        m_pDevice->SetTextureStageState(0, GpuTSS::COLORARG2, uiArg2);
        m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAOP, uiOp);
        m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAARG1, uiArg1);
        m_pDevice->SetTextureStageState(0, GpuTSS::ALPHAARG2, uiArg2);
    }
    // A full-screen quad at depth 0.5 facing the viewer, its colour given.
    void DrawQuad(uint32_t uiColor, uint32_t uiBackground = 0xFF000000)
    {
        const LitVertex akQuad[4] = {{-1, 1, 0.5f, 0, 0, -1, uiColor, 0, 0},
                                     {1, 1, 0.5f, 0, 0, -1, uiColor, 1, 0},
                                     {-1, -1, 0.5f, 0, 0, -1, uiColor, 0, 1},
                                     {1, -1, 0.5f, 0, 0, -1, uiColor, 1, 1}};
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET, uiBackground, 1.0f, 0);
        ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(LitVertex)), GpuErr::OK);
        m_pDevice->EndScene();
    }
    // The centre lies well inside the quad, away from its edges.
    uint32_t Interior() { return BackBufferPixels()[size_t(HEIGHT / 2) * WIDTH + WIDTH / 2]; }
};

constexpr uint32_t TEXEL = 0xFFC86432;
constexpr uint32_t DIFFUSE = 0xFF8040FF;

TEST_F(GpuGLFixedDrawTest, TexelAndTexelTimesDiffuse)
{
    m_pDevice->SetTexture(0, Texture(1, 1, {TEXEL}));
    Stage(GpuTexOp::SELECTARG1, GpuTA::TEXTURE, GpuTA::DIFFUSE);
    DrawQuad(DIFFUSE);
    EXPECT_TRUE(Near(Interior(), TEXEL, 2));

    Stage(GpuTexOp::MODULATE, GpuTA::TEXTURE, GpuTA::DIFFUSE);
    DrawQuad(DIFFUSE);
    // Red is 200 * 128 / 255, about 100, green 100 * 64 / 255, about 25, and blue stays 50 because
    // the diffuse blue is full.
    EXPECT_TRUE(Near(Interior(), Rgb(Channel(TEXEL, 16) * Channel(DIFFUSE, 16), Channel(TEXEL, 8) * Channel(DIFFUSE, 8),
                                     Channel(TEXEL, 0) * Channel(DIFFUSE, 0)),
                     2));
}

TEST_F(GpuGLFixedDrawTest, DirectionalLightGivesNDotLTimesTheMaterial)
{
    GpuMaterial kMaterial;
    kMaterial.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    GpuLight kLight;
    kLight.Type = GpuLightType::DIRECTIONAL;
    kLight.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    kLight.Direction = {0.0f, -0.6f, 0.8f};
    ASSERT_EQ(m_pDevice->SetLight(0, &kLight), GpuErr::OK);
    m_pDevice->LightEnable(0, true);
    m_pDevice->SetMaterial(&kMaterial);
    m_pDevice->SetRenderState(GpuRS::LIGHTING, 1);
    // With vertex colours off the material supplies the diffuse term, so the DIFFUSE passed to
    // DrawQuad must not show in the result.
    m_pDevice->SetRenderState(GpuRS::COLORVERTEX, 0);
    m_pDevice->SetRenderState(GpuRS::AMBIENT, 0);
    DrawQuad(DIFFUSE);
    // The normal (0, 0, -1) against the light towards (0, 0.6, -0.8): N.L = 0.8.
    EXPECT_TRUE(Near(Interior(), Rgb(0.8, 0.4, 0.2), 2));
}

TEST_F(GpuGLFixedDrawTest, LinearFogAtAKnownDepth)
{
    m_pDevice->SetRenderState(GpuRS::FOGENABLE, 1);
    m_pDevice->SetRenderState(GpuRS::FOGVERTEXMODE, GpuFog::LINEAR);
    m_pDevice->SetRenderState(GpuRS::FOGTABLEMODE, GpuFog::NONE);
    m_pDevice->SetRenderState(GpuRS::FOGSTART, Bits(0.0f));
    m_pDevice->SetRenderState(GpuRS::FOGEND, Bits(2.0f));
    m_pDevice->SetRenderState(GpuRS::FOGCOLOR, 0xFF0000FF);
    DrawQuad(0xFFFF0000);
    // Depth 0.5 of 0-2: the fog factor is 0.75 of the red, a quarter of the blue.
    EXPECT_TRUE(Near(Interior(), Rgb(0.75, 0.0, 0.25), 2));
}

TEST_F(GpuGLFixedDrawTest, SourceAlphaOverAKnownBackground)
{
    constexpr uint32_t BACKGROUND = 0xFF204080;
    m_pDevice->SetRenderState(GpuRS::ALPHABLENDENABLE, 1);
    m_pDevice->SetRenderState(GpuRS::SRCBLEND, GpuBlend::SRCALPHA);
    m_pDevice->SetRenderState(GpuRS::DESTBLEND, GpuBlend::INVSRCALPHA);
    DrawQuad(0x40FFFFFF, BACKGROUND);
    // The source is white, so each channel is a + (1 - a) * background: for red 0.251 + 0.749 *
    // 0.125, about 88 of 255.
    const double a = 0x40 / 255.0;
    EXPECT_TRUE(Near(Interior(), Rgb(a + (1 - a) * Channel(BACKGROUND, 16), a + (1 - a) * Channel(BACKGROUND, 8),
                                     a + (1 - a) * Channel(BACKGROUND, 0)),
                     2));
}
} // namespace
