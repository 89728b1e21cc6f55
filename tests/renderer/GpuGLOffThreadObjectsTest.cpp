// Objects made on a thread without the device's context (as the map-loading
// thread makes them): their GL objects come into being on the device's
// thread, in the order they were made and written, and draw there.
#include <gtest/gtest.h>

#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "tests/renderer/GLDrawFixture.h"

namespace
{
struct OffThreadVertex
{
    float x, y, u, v;
};

const char* const s_pcOffThreadVS = R"(struct VS_IN { float2 pos : POSITION; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = float4(i.pos, 0.5, 1.0); o.uv = i.uv; return o; })";

const char* const s_pcMatrixColourPS = R"(float4x4 mColour : register(c0);
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return mul(float4(1.0, 0.0, 0.0, 1.0), mColour); })";

const char* const s_pcOffThreadPS = R"(sampler2D sBase : register(s0);
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(sBase, uv); })";

// A texel of its own per position: red by column, green by row, blue on odd squares.
uint32_t OffThreadTexel(uint32_t x, uint32_t y)
{
    return 0xFF000000 | (x * 8) << 16 | (y * 16) << 8 | ((x + y) % 2 ? 0xFF : 0x00);
}

class GpuGLOffThreadObjects : public GLDrawFixture
{
protected:
    template <class Work>
    void OnAnotherThread(Work fnWork)
    {
        std::thread kLoader(fnWork);
        kLoader.join();
    }
    // The whole target covered with texel centres on pixel centres.
    static void FullQuad(OffThreadVertex* pOut)
    {
        const float fL = -1.0f - 1.0f / WIDTH, fR = 1.0f - 1.0f / WIDTH;
        const float fT = 1.0f + 1.0f / HEIGHT, fB = -1.0f + 1.0f / HEIGHT;
        pOut[0] = {fL, fT, 0, 0};
        pOut[1] = {fR, fT, 1, 0};
        pOut[2] = {fL, fB, 0, 1};
        pOut[3] = {fR, fB, 1, 1};
    }
    void DrawTexturedQuad(GpuVertexShader* pVS, GpuPixelShader* pPS, GpuVertexDeclaration* pDecl, GpuBuffer* pQuad,
                          GpuTexture* pTexture, GpuResult hrExpected)
    {
        m_pDevice->SetVertexShader(pVS);
        m_pDevice->SetPixelShader(pPS);
        m_pDevice->SetVertexDeclaration(pDecl);
        m_pDevice->SetStreamSource(0, pQuad, 0, sizeof(OffThreadVertex));
        m_pDevice->SetTexture(0, pTexture);
        for (uint32_t uiState : {GpuSamp::MINFILTER, GpuSamp::MAGFILTER})
            m_pDevice->SetSamplerState(0, uiState, GpuTexFilter::POINT);
        m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF808080, 1.0f, 0);
        ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
        EXPECT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), hrExpected);
        m_pDevice->EndScene();
    }
};

TEST_F(GpuGLOffThreadObjects, TextureBufferAndShadersMadeElsewhereDrawOnTheDevicesThread)
{
    GpuVertexShader* pVS = nullptr;
    GpuPixelShader* pPS = nullptr;
    GpuVertexDeclaration* pDecl = nullptr;
    GpuBuffer* pQuad = nullptr;
    GpuTexture* pTexture = nullptr;
    GpuResult hrValid = GpuErr::INVALIDCALL;
    OnAnotherThread([&]() {
        pVS = VertexShader(s_pcOffThreadVS);
        pPS = PixelShader(s_pcOffThreadPS);
        pDecl = Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0},
                             {0, 8, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}});
        OffThreadVertex akQuad[4];
        FullQuad(akQuad);
        pQuad = VertexBuffer(akQuad, sizeof(akQuad));
        std::vector<uint32_t> kTexels(WIDTH * HEIGHT);
        for (uint32_t y = 0; y < HEIGHT; y++)
            for (uint32_t x = 0; x < WIDTH; x++)
                kTexels[y * WIDTH + x] = OffThreadTexel(x, y);
        pTexture = Texture(WIDTH, HEIGHT, kTexels);
        // A second lock of one row keeps what the first wrote in the others.
        const GpuRect kRow{0, 1, int32_t(WIDTH), 2};
        GpuLockedRect kLocked;
        ASSERT_EQ(pTexture->LockRect(0, &kLocked, &kRow, 0), GpuErr::OK);
        std::vector<uint32_t> kWhite(WIDTH, 0xFFFFFFFF);
        memcpy(kLocked.pBits, kWhite.data(), WIDTH * 4);
        pTexture->UnlockRect(0);
        hrValid = m_pDevice->ValidateShaders(pVS, pPS);
    });
    ASSERT_TRUE(pVS && pPS && pDecl && pQuad && pTexture);
    EXPECT_EQ(hrValid, GpuErr::OK);
    EXPECT_EQ(m_pDevice->ValidateShaders(pVS, pPS), GpuErr::OK);
    DrawTexturedQuad(pVS, pPS, pDecl, pQuad, pTexture, GpuErr::OK);
    const std::vector<uint32_t> kPixels = BackBufferPixels();
    int iWrong = 0;
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
        {
            const uint32_t uiWant = y == 1 ? 0xFFFFFF : OffThreadTexel(x, y);
            if (!Near(kPixels[y * WIDTH + x], uiWant) && iWrong++ < 4)
                ADD_FAILURE() << x << ", " << y << ": " << Near(kPixels[y * WIDTH + x], uiWant).message();
        }
    EXPECT_EQ(iWrong, 0);
    EXPECT_EQ(m_pDevice->GetProgramCount(), 1u);
}

TEST_F(GpuGLOffThreadObjects, TextThatDoesNotCompileElsewhereFailsItsDrawAndObjectsReleasedThereGo)
{
    static const char acBroken[] = "#version 330 core\nout vec4 c;\nvoid main() { c = undeclared; }\n";
    GpuVertexShader* pVS = VertexShader(s_pcOffThreadVS);
    GpuPixelShader* pPS = PixelShader(s_pcOffThreadPS);
    GpuVertexDeclaration* pDecl = Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0},
                                               {0, 8, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}});
    OffThreadVertex akQuad[4];
    FullQuad(akQuad);
    GpuBuffer* pQuad = VertexBuffer(akQuad, sizeof(akQuad));
    GpuTexture* pTexture = Texture(1, 1, {0xFF204060});
    GpuPixelShader* pBroken = nullptr;
    GpuPixelShader* pLeaving = nullptr;
    OnAnotherThread([&]() {
        // Nothing compiles here: the text passes and is refused where it is compiled.
        EXPECT_EQ(m_pDevice->CreatePixelShader(acBroken, sizeof(acBroken) - 1, &pBroken), GpuErr::OK);
        pLeaving = PixelShader(s_pcOffThreadPS);
        m_kHeld.pop_back();
    });
    ASSERT_NE(pBroken, nullptr);
    DrawTexturedQuad(pVS, pBroken, pDecl, pQuad, pTexture, GpuErr::INVALIDCALL);
    // On the device's thread the same text is refused at once.
    GpuPixelShader* pRefused = nullptr;
    EXPECT_EQ(m_pDevice->CreatePixelShader(acBroken, sizeof(acBroken) - 1, &pRefused), GpuErr::INVALIDCALL);
    EXPECT_EQ(pRefused, nullptr);

    // A pair linked here loses its program when its shader is released elsewhere.
    DrawTexturedQuad(pVS, pLeaving, pDecl, pQuad, pTexture, GpuErr::OK);
    const size_t uiLinked = m_pDevice->GetProgramCount();
    m_pDevice->SetPixelShader(pPS);
    OnAnotherThread([&]() { pLeaving->Release(); });
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF808080, 1.0f, 0);
    EXPECT_EQ(m_pDevice->GetProgramCount(), uiLinked - 1);
    DrawTexturedQuad(pVS, pPS, pDecl, pQuad, pTexture, GpuErr::OK);
    EXPECT_TRUE(Near(BackBufferPixels()[0], 0x204060));
    pBroken->Release();
}

// A geometry's buffers and textures are made at its first draw: each one
// used to renew both constant rings (a megabyte of fresh storage per draw,
// which stalled the map's first frames). The pixel constants of a draw after
// a buffer or a texture was made go on in the ring, after those of the draw
// before it, and still reach the picture.
TEST_F(GpuGLOffThreadObjects, ABufferOrATextureMadeBetweenTwoDrawsLeavesTheConstantRingsAlone)
{
    auto pfnGetIntegeri = reinterpret_cast<PFNGLGETINTEGERI_VPROC>(SDL_GL_GetProcAddress("glGetIntegeri_v"));
    ASSERT_NE(pfnGetIntegeri, nullptr);
    GpuVertexShader* pVS = VertexShader(s_pcOffThreadVS);
    GpuPixelShader* pPS = PixelShader(s_pcMatrixColourPS);
    GpuVertexDeclaration* pDecl = Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0},
                                               {0, 8, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}});
    OffThreadVertex akQuad[4];
    FullQuad(akQuad);
    GpuBuffer* pQuad = VertexBuffer(akQuad, sizeof(akQuad));
    GpuTexture* pTexture = Texture(1, 1, {0xFFFFFFFF});
    // Where the pixel stage's block (binding 1) starts in its ring.
    auto fnPixelBlockStart = [&]() {
        GLint iStart = -1;
        pfnGetIntegeri(GL_UNIFORM_BUFFER_START, 1, &iStart);
        return iStart;
    };
    // A matrix makes the pixel stage's constants a block (kept in the ring);
    // all sixteen at half the shade draw the shade in rows or in columns.
    auto fnDraw = [&](float fShade) {
        float afMatrix[16];
        std::fill(afMatrix, afMatrix + 16, fShade / 2.0f);
        m_pDevice->SetPixelShaderConstantF(0, afMatrix, 4);
        DrawTexturedQuad(pVS, pPS, pDecl, pQuad, pTexture, GpuErr::OK);
        return fnPixelBlockStart();
    };
    const GLint iFirst = fnDraw(0.25f);
    const GLint iSecond = fnDraw(0.5f);
    ASSERT_GE(iFirst, 0);
    ASSERT_GT(iSecond, iFirst);

    // Made and written here, on the device's thread, as a first draw does.
    const float afBytes[8] = {};
    VertexBuffer(afBytes, sizeof(afBytes));
    const GLint iThird = fnDraw(0.75f);
    EXPECT_GT(iThird, iSecond) << "the ring was renewed for a buffer";
    // A texture made here binds its name behind the draw's back: the next
    // draw binds afresh, still further on in the ring.
    Texture(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
    const GLint iFourth = fnDraw(0.5f);
    EXPECT_GT(iFourth, iThird) << "the ring was renewed for a texture";
    EXPECT_TRUE(Near(BackBufferPixels()[0], 0x808080));
}
}  // namespace
