// Drawing on the GL backend with compiled programs, read back from llvmpipe.
#include <cmath>

#include "platform/gpu/GpuShaderBlob.h"
#include "tests/renderer/GLDrawFixture.h"

namespace
{
// Sixteen bytes a vertex, position then packed ARGB colour. The order matches GpuFVF::XYZ |
// GpuFVF::DIFFUSE, and sizeof(ColorVertex) is passed as the stride, so a new member would have to
// change the vertex format too.
struct ColorVertex
{
    float x, y, z;
    uint32_t uiColor;
};

// The position is a row vector multiplied from the left, so with matrix columns in registers each
// output component is the dot product of pos with one register. The vertices supply three floats
// for a float4; Direct3D fills the absent w with 1, which is what lets a translation take effect.
const char* const s_pcColorVS = R"(float4x4 mWVP;
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = mul(i.pos, mWVP); o.col = i.col; return o; })";

// The scale sits in pixel constant register 0 and multiplies alpha as well, so a fourth component
// of 1 is needed to leave the vertex alpha as it is.
const char* const s_pcColorPS = R"(float4 vScale;
float4 main(float4 col : COLOR0) : COLOR0 { return col * vScale; })";

class GpuGLDrawTest : public GLDrawFixture
{
protected:
    // Binds the colour shader pair, the matching vertex format and both constants; pfScale must
    // point to four floats. A failed ASSERT here leaves this helper alone: the calling test
    // carries on with the failure recorded.
    void UseColorPrograms(const float* pfScale)
    {
        GpuVertexShader* pVS = VertexShader(s_pcColorVS);
        GpuPixelShader* pPS = PixelShader(s_pcColorPS);
        ASSERT_NE(pVS, nullptr);
        ASSERT_NE(pPS, nullptr);
        m_pDevice->SetVertexShader(pVS);
        m_pDevice->SetPixelShader(pPS);
        m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
        // An identity reads the same by rows or by columns, so these draws don't depend on the
        // register order. The count of 4 passed below is in registers of four floats, sixteen
        // floats in all.
        static const float s_afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_pDevice->SetVertexShaderConstantF(0, s_afIdentity, 4);
        m_pDevice->SetPixelShaderConstantF(0, pfScale, 1);
    }
};

TEST_F(GpuGLDrawTest, CompiledQuadTakesVertexColoursAndConstants)
{
    // Red on the left edge, blue on the right, across the whole width; the
    // pixel shader halves green and keeps the rest.
    const ColorVertex akQuad[4] = {{-1, 2, 0.5f, 0xFFFF4000}, {1, 2, 0.5f, 0xFF0040FF},
                                   {-1, -2, 0.5f, 0xFFFF4000}, {1, -2, 0.5f, 0xFF0040FF}};
    // Both edge colours carry green 0x40, so interpolation leaves green constant at 0x40 / 255 and
    // this factor brings it to about 0.125 over the whole picture, while red and blue vary with x.
    const float afScale[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    UseColorPrograms(afScale);
    m_pDevice->SetStreamSource(0, VertexBuffer(akQuad, sizeof(akQuad)), 0, sizeof(ColorVertex));
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_pDevice->BeginScene(), GpuErr::OK);
    // A strip of two triangles reads four vertices. The first triangle goes top left, top right,
    // bottom left, which is clockwise on screen, so culling of counter-clockwise faces leaves it
    // in place.
    ASSERT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
    m_pDevice->EndScene();
    const std::vector<uint32_t> kPixels = BackBufferPixels();
    // Pixel centres sit on whole coordinates: column x is x / width of the way across.
    for (uint32_t y : {0u, 7u, HEIGHT - 1})
        for (uint32_t x : {0u, 5u, 16u, WIDTH - 1})
        {
            // At x = 0 the centre lies exactly on the quad's left edge, giving t = 0 and full red.
            // The last column has t = (WIDTH - 1) / WIDTH, so it stays just short of pure blue. A
            // half-pixel shift would show up as a wrong t.
            const double t = double(x) / WIDTH;
            EXPECT_TRUE(Near(kPixels[y * WIDTH + x], Rgb(1.0 - t, 0x40 / 255.0 * 0.5, t))) << x << ", " << y;
        }
    // One vertex and pixel shader pair has been drawn with, hence one linked program.
    EXPECT_EQ(m_pDevice->GetProgramCount(), 1u);
}

// Quad corners in D3D screen coordinates turned into clip space.
struct ScreenVertex
{
    float x, y, u, v;
};

// Writes four corners in strip order: top left, top right, bottom left, bottom right, with texture
// coordinates 0 to 1 across the quad. pOut must have room for four.
void ScreenQuad(float fLeft, float fTop, float fRight, float fBottom, ScreenVertex* pOut)
{
    // Maps 0 to -1 and WIDTH to 1; an edge at -0.5 becomes -1 - 1 / WIDTH, half a pixel outside
    // the clip range.
    auto fnX = [](float f) { return f / float(GLDrawFixture::WIDTH) * 2.0f - 1.0f; };
    // Screen y grows downwards and clip y upwards, so 0 maps to 1 and HEIGHT to -1.
    auto fnY = [](float f) { return 1.0f - f / float(GLDrawFixture::HEIGHT) * 2.0f; };
    pOut[0] = {fnX(fLeft), fnY(fTop), 0, 0};
    pOut[1] = {fnX(fRight), fnY(fTop), 1, 0};
    pOut[2] = {fnX(fLeft), fnY(fBottom), 0, 1};
    pOut[3] = {fnX(fRight), fnY(fBottom), 1, 1};
}

// Takes clip-space positions directly and needs no constants; the fixed depth 0.5 with w = 1 keeps
// the quad inside the depth range.
const char* const s_pcScreenVS = R"(struct VS_IN { float2 pos : POSITION; float2 uv : TEXCOORD0; };
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = float4(i.pos, 0.5, 1.0); o.uv = i.uv; return o; })";

// Register s0 ties the sampler to texture and sampler states set for index 0.
const char* const s_pcTexturePS = R"(sampler2D sBase : register(s0);
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(sBase, uv); })";

// Gives each texel a colour that tells its place: red from the column, green from the row, blue
// from a checkerboard. Texel(3, 2) is 0xFF1820FF: 3 * 8 = 0x18, 2 * 16 = 0x20, and 3 + 2 is odd.
// Nothing is masked, so x must stay below 32 and y below 16 or a channel spills into the next.
// Neighbours differ by the full blue range, which makes any mixing between them plain.
uint32_t Texel(uint32_t x, uint32_t y)
{
    return 0xFF000000 | (x * 8) << 16 | (y * 16) << 8 | ((x + y) % 2 ? 0xFF : 0x00);
}

// The parameter is true for a render target texture and false for the window's back buffer.
class GpuGLTextureDrawTest : public GLDrawFixture, public testing::WithParamInterface<bool>
{
};

// A quad from (-0.5, -0.5) to (width - 0.5, height - 0.5) with a texture of
// the target's size lands every texel centre on its pixel centre: linear
// filtering then gives each texel unmixed, top row at the top, on the window
// and on a texture target alike.
TEST_P(GpuGLTextureDrawTest, TexelsLandOnTheirPixels)
{
    const bool bTextureTarget = GetParam();
    std::vector<uint32_t> kTexels(WIDTH * HEIGHT);
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
            kTexels[y * WIDTH + x] = Texel(x, y);
    GpuTexture* pTexture = Texture(WIDTH, HEIGHT, kTexels);
    // Stays null for the window run, where the back buffer is read instead.
    GpuSurface* pTarget = nullptr;
    if (bTextureTarget)
    {
        GpuTexture* pTargetTexture = nullptr;
        ASSERT_EQ(m_pDevice->CreateTexture(WIDTH, HEIGHT, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8,
                                           GpuPool::DEFAULT, &pTargetTexture),
                  GpuErr::OK);
        Hold(pTargetTexture);
        ASSERT_EQ(pTargetTexture->GetSurfaceLevel(0, &pTarget), GpuErr::OK);
        Hold(pTarget);
        ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget), GpuErr::OK);
    }
    m_pDevice->SetVertexShader(VertexShader(s_pcScreenVS));
    m_pDevice->SetPixelShader(PixelShader(s_pcTexturePS));
    // Offsets 0 and 8 follow ScreenVertex: two floats of position, then two of texture
    // coordinates. No FVF is used because the position has just two components.
    m_pDevice->SetVertexDeclaration(Declaration({{0, 0, GpuDeclType::FLOAT2, 0, GpuDeclUsage::POSITION, 0},
                                                 {0, 8, GpuDeclType::FLOAT2, 0, GpuDeclUsage::TEXCOORD, 0}}));
    m_pDevice->SetTexture(0, pTexture);
    // Linear filtering is what gives the test its teeth: point sampling would still pick the right
    // texel with a small misalignment, whereas here a shift blends in the neighbour's opposite
    // blue.
    for (uint32_t uiState : {GpuSamp::MINFILTER, GpuSamp::MAGFILTER})
        m_pDevice->SetSamplerState(0, uiState, GpuTexFilter::LINEAR);
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    ScreenVertex akQuad[4];
    // With these corners the coordinate at pixel x is (x + 0.5) / WIDTH, the exact centre of texel
    // x; rows work the same way.
    ScreenQuad(-0.5f, -0.5f, WIDTH - 0.5f, HEIGHT - 0.5f, akQuad);
    // Grey has blue 0x80, while the texels have 0 or 0xFF, so a pixel the quad fails to cover
    // cannot pass for a texel.
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF808080, 1.0f, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(ScreenVertex)), GpuErr::OK);
    const std::vector<uint32_t> kPixels = bTextureTarget ? Pixels(pTarget) : BackBufferPixels();
    // Counts all wrong pixels but prints the first four: the increment runs only after Near has
    // failed, and the comparison with 4 then limits the messages, so a wholly wrong picture
    // doesn't flood the log.
    int iWrong = 0;
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
            if (!Near(kPixels[y * WIDTH + x], Texel(x, y)) && iWrong++ < 4)
                ADD_FAILURE() << x << ", " << y << ": " << Near(kPixels[y * WIDTH + x], Texel(x, y)).message();
    EXPECT_EQ(iWrong, 0);
}

INSTANTIATE_TEST_SUITE_P(WindowAndTexture, GpuGLTextureDrawTest, testing::Bool());

// Two triangles over the whole target, wound clockwise or counter-clockwise on screen.
void WoundQuad(bool bClockwise, uint32_t uiColor, ColorVertex* pOut)
{
    // All corners share depth 0.5; the depth test below overwrites z afterwards.
    const ColorVertex kTL{-1, 1, 0.5f, uiColor}, kTR{1, 1, 0.5f, uiColor}, kBL{-1, -1, 0.5f, uiColor},
        kBR{1, -1, 0.5f, uiColor};
    // Top left, top right, bottom left, then top right, bottom right, bottom left: both triangles
    // turn clockwise, so a cull mode keeps or drops the quad as a whole.
    const ColorVertex akClockwise[6] = {kTL, kTR, kBL, kTR, kBR, kBL};
    // Reading the list backwards reverses the order inside both triangles, which flips their
    // winding and covers the same area. pOut needs room for six vertices.
    for (int i = 0; i < 6; i++)
        pOut[i] = bClockwise ? akClockwise[i] : akClockwise[5 - i];
}

TEST_F(GpuGLDrawTest, CullingFollowsScreenWindingOnEveryTarget)
{
    // A scale of one passes the vertex colour through unchanged.
    const float afOne[4] = {1, 1, 1, 1};
    UseColorPrograms(afOne);
    GpuTexture* pTargetTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(WIDTH, HEIGHT, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8, GpuPool::DEFAULT,
                                       &pTargetTexture),
              GpuErr::OK);
    Hold(pTargetTexture);
    GpuSurface* pTexture = nullptr;
    pTargetTexture->GetSurfaceLevel(0, &pTexture);
    Hold(pTexture);
    GpuSurface* pBack = nullptr;
    m_pDevice->GetBackBuffer(0, 0, &pBack);
    Hold(pBack);
    struct Case
    {
        // The mode names the winding that is thrown away: CCW drops counter-clockwise triangles
        // and keeps clockwise ones.
        uint32_t uiCull;
        bool bClockwise;
        bool bDrawn;
    };
    // Each mode meets both windings. The last pair uses a value that is none of the named modes
    // and expects the same results as CCW.
    const Case akCases[] = {{GpuCull::CCW, true, true},   {GpuCull::CCW, false, false}, {GpuCull::CW, true, false},
                            {GpuCull::CW, false, true},   {GpuCull::NONE, true, true},  {GpuCull::NONE, false, true},
                            {0x7FFFFFFF, true, true},     {0x7FFFFFFF, false, false}};
    // Flipping a picture vertically also reverses its winding, so both kinds of target go through
    // the same table: a flip applied to one of them without a matching change of front face would
    // swap the results there.
    for (GpuSurface* pTarget : {pBack, pTexture})
        for (const Case& kCase : akCases)
        {
            m_pDevice->SetRenderTarget(0, pTarget);
            m_pDevice->SetRenderState(GpuRS::CULLMODE, kCase.uiCull);
            // The clear below resets colour alone, so depth testing is off to keep depth left by
            // earlier draws out of the result.
            m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
            ColorVertex akQuad[6];
            WoundQuad(kCase.bClockwise, 0xFF00FF00, akQuad);
            m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
            ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akQuad, sizeof(ColorVertex)), GpuErr::OK);
            // One pixel, column 16 of row 8, is enough because the quad is either drawn over the
            // whole target or culled entirely.
            const uint32_t uiPixel = Pixels(pTarget)[8 * WIDTH + 16];
            EXPECT_TRUE(Near(uiPixel, kCase.bDrawn ? 0x00FF00 : 0))
                << (pTarget == pBack ? "window" : "texture") << " cull " << kCase.uiCull << " clockwise "
                << kCase.bClockwise;
        }
}

// The three parts share one device and its states, so each part has to undo what would disturb the
// next: blending goes off before the alpha test, and the alpha test goes off before the depth
// test.
TEST_F(GpuGLDrawTest, BlendingAlphaTestAndDepthTestApply)
{
    const float afOne[4] = {1, 1, 1, 1};
    UseColorPrograms(afOne);
    ColorVertex akQuad[6];
    // Blending a quarter of green over grey 0x80.
    WoundQuad(true, 0x4000FF00, akQuad);
    // Depth is cleared to the far value 1.0, because this test doesn't switch ZENABLE off here and
    // the quad at 0.5 has to pass.
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF808080, 1.0f, 0);
    m_pDevice->SetRenderState(GpuRS::ALPHABLENDENABLE, 1);
    m_pDevice->SetRenderState(GpuRS::SRCBLEND, GpuBlend::SRCALPHA);
    m_pDevice->SetRenderState(GpuRS::DESTBLEND, GpuBlend::INVSRCALPHA);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akQuad, sizeof(ColorVertex)), GpuErr::OK);
    // Source alpha 0x40 is about 0.251 and the grey about 0.502. Red and blue become 0.502 *
    // 0.749, about 96 of 255; green adds 0.251 to that and reaches about 160.
    const double dA = 0x40 / 255.0, dGrey = 0x80 / 255.0;
    EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 16], Rgb(dGrey * (1 - dA), dA + dGrey * (1 - dA), dGrey * (1 - dA))));

    // The alpha test keeps alpha 0x40 only where the comparison with the reference holds.
    struct AlphaCase
    {
        // The fragment's alpha is the left operand of the comparison and the reference the right
        // one.
        uint32_t uiFunc;
        uint32_t uiRef;
        bool bKept;
    };
    // References one step either side of 0x40 catch an inexact conversion of the 8-bit reference:
    // 0x40 > 0x3F keeps the pixel, 0x40 > 0x40 does not, and EQUAL must still hold.
    const AlphaCase akAlpha[] = {{GpuCmp::GREATER, 0x3F, true}, {GpuCmp::GREATER, 0x40, false},
                                 {GpuCmp::LESS, 0x41, true},    {GpuCmp::EQUAL, 0x40, true},
                                 {GpuCmp::NOTEQUAL, 0x40, false}, {GpuCmp::NEVER, 0, false}};
    // With blending still on, a kept fragment would mix with the grey at a quarter strength and
    // not show the pure green expected below.
    m_pDevice->SetRenderState(GpuRS::ALPHABLENDENABLE, 0);
    m_pDevice->SetRenderState(GpuRS::ALPHATESTENABLE, 1);
    for (const AlphaCase& kCase : akAlpha)
    {
        // Cleared for each case, since a kept quad leaves both its green and its depth behind.
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF808080, 1.0f, 0);
        m_pDevice->SetRenderState(GpuRS::ALPHAFUNC, kCase.uiFunc);
        m_pDevice->SetRenderState(GpuRS::ALPHAREF, kCase.uiRef);
        m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akQuad, sizeof(ColorVertex));
        EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 16], kCase.bKept ? 0x00FF00 : 0x808080))
            << "function " << kCase.uiFunc << " reference " << kCase.uiRef;
    }
    // The last case left the function at NEVER, which would reject both quads of the depth test.
    m_pDevice->SetRenderState(GpuRS::ALPHATESTENABLE, 0);

    // Depth: a far quad after a near one stays behind; with the test off it covers it.
    ColorVertex akNear[6], akFar[6];
    WoundQuad(true, 0xFFFF0000, akNear);
    WoundQuad(true, 0xFF0000FF, akFar);
    for (int i = 0; i < 6; i++)
    {
        // Smaller z is nearer, so 0.25 lies in front of 0.75; WoundQuad had set both quads to 0.5.
        akNear[i].z = 0.25f;
        akFar[i].z = 0.75f;
    }
    // With testing on, the far quad's 0.75 fails against the stored 0.25 and red stays. With it
    // off, the later draw wins and the pixel is blue.
    for (uint32_t uiZ : {1u, 0u})
    {
        m_pDevice->SetRenderState(GpuRS::ZENABLE, uiZ);
        // The depth buffer must go back to 1.0 as well, or the second pass would start from the
        // first one's values.
        m_pDevice->Clear(0, nullptr, GpuClear::TARGET | GpuClear::ZBUFFER, 0xFF000000, 1.0f, 0);
        m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akNear, sizeof(ColorVertex));
        m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akFar, sizeof(ColorVertex));
        EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 16], uiZ ? 0xFF0000 : 0x0000FF)) << "z enable " << uiZ;
    }
}

// Later steps reuse the vertex buffer, stream and states bound by earlier ones, so their order
// matters: the scissor part, for example, draws from the offset stream set before it.
TEST_F(GpuGLDrawTest, IndexedDrawsPointsLinesAndScissor)
{
    const float afOne[4] = {1, 1, 1, 1};
    UseColorPrograms(afOne);
    // Neither depth nor winding is under test here, and the clears below reset colour alone.
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
    // Two unused vertices first: the base vertex skips them.
    const ColorVertex akVertices[6] = {{0, 0, 0, 0xFFFFFFFF}, {0, 0, 0, 0xFFFFFFFF}, {-1, 1, 0.5f, 0xFF0000FF},
                                       {1, 1, 0.5f, 0xFF0000FF}, {-1, -1, 0.5f, 0xFF0000FF},
                                       {1, -1, 0.5f, 0xFF0000FF}};
    GpuBuffer* pVertices = VertexBuffer(akVertices, sizeof(akVertices));
    GpuBuffer* pIndices = nullptr;
    // Twelve 16-bit indices, with the size given in bytes.
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(12 * 2, 0, GpuFmt::INDEX16, GpuPool::DEFAULT, &pIndices), GpuErr::OK);
    Hold(pIndices);
    void* pTo = nullptr;
    // Offset 0 and size 0 lock the whole buffer, as in Direct3D 9.
    pIndices->Lock(0, 0, &pTo, 0);
    // The leading nines name no vertex in the buffer, so a draw that ignored the start index would
    // go wrong. From index 6 on, base vertex 2 turns 0, 1, 2 and 1, 3, 2 into vertices 2, 3, 4 and
    // 3, 5, 4, the blue quad.
    const uint16_t auiIndices[12] = {9, 9, 9, 9, 9, 9, 0, 1, 2, 1, 3, 2};
    memcpy(pTo, auiIndices, sizeof(auiIndices));
    pIndices->Unlock();
    m_pDevice->SetStreamSource(0, pVertices, 0, sizeof(ColorVertex));
    m_pDevice->SetIndices(pIndices);
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    // Arguments after the type: base vertex 2, lowest index 0, 4 vertices, start index 6, 2
    // triangles. This uses both buffers to their very end: indices 6 to 11 and vertices 2 to 5.
    ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(GpuPrim::TRIANGLELIST, 2, 0, 4, 6, 2), GpuErr::OK);
    EXPECT_TRUE(Near(BackBufferPixels()[3 * WIDTH + 20], 0x0000FF));
    // Indices or vertices past the buffers are refused.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(GpuPrim::TRIANGLELIST, 2, 0, 4, 8, 2), GpuErr::INVALIDCALL);
    // Base vertex 3 moves the four-vertex range to 3 to 6, one past the six stored. The call
    // before it fails on indices instead: starting at 8, six of them would end at 13.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(GpuPrim::TRIANGLELIST, 3, 0, 4, 6, 2), GpuErr::INVALIDCALL);
    // Two listed triangles from vertex 1 need vertices 1 to 6, again one too many.
    EXPECT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLELIST, 1, 2), GpuErr::INVALIDCALL);
    // Here the type itself is at fault, as 7 is not a primitive type the device accepts.
    EXPECT_EQ(m_pDevice->DrawPrimitive(7, 0, 1), GpuErr::INVALIDCALL);
    // A stream offset moves the first vertex.
    m_pDevice->SetStreamSource(0, pVertices, 2 * sizeof(ColorVertex), sizeof(ColorVertex));
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    // Past the 32-byte offset the buffer still holds four vertices, just what a strip of two
    // triangles needs.
    EXPECT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2), GpuErr::OK);
    EXPECT_TRUE(Near(BackBufferPixels()[12 * WIDTH + 4], 0x0000FF));
    // Starting one vertex later needs vertices 1 to 4 counted from the offset, and only 0 to 3 are
    // there: the bounds check has to take the stream offset into account.
    EXPECT_EQ(m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 1, 2), GpuErr::INVALIDCALL);

    // The scissor keeps its rectangle only while its state is on.
    const GpuRect kScissor{4, 2, 10, 6};
    // Right and bottom are exclusive, so the rectangle keeps columns 4 to 9 and rows 2 to 5.
    m_pDevice->SetScissorRect(&kScissor);
    m_pDevice->SetRenderState(GpuRS::SCISSORTESTENABLE, 1);
    // The strip before left the whole target blue, so the black expected outside the rectangle
    // also requires this clear to reach past the scissor while its state is on. A plain glClear is
    // limited by GL's scissor test.
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    m_pDevice->DrawPrimitive(GpuPrim::TRIANGLESTRIP, 0, 2);
    std::vector<uint32_t> kPixels = BackBufferPixels();
    // The first two checks take the opposite inner corners, (4, 2) and (9, 5); the next two step
    // one row below and one column to the right, where nothing may be drawn.
    EXPECT_TRUE(Near(kPixels[2 * WIDTH + 4], 0x0000FF));
    EXPECT_TRUE(Near(kPixels[5 * WIDTH + 9], 0x0000FF));
    EXPECT_TRUE(Near(kPixels[6 * WIDTH + 9], 0));
    EXPECT_TRUE(Near(kPixels[5 * WIDTH + 10], 0));
    // Row 10 lies outside the rectangle, so the line drawn below would vanish with the scissor
    // still on.
    m_pDevice->SetRenderState(GpuRS::SCISSORTESTENABLE, 0);

    // A point at the centre of pixel (5, 3) and a line along row 10 from column 2 to 12.
    auto fnX = [](float f) { return f / float(WIDTH) * 2.0f - 1.0f; };
    auto fnY = [](float f) { return 1.0f - f / float(HEIGHT) * 2.0f; };
    // Whole coordinates are pixel centres here, so no half is added before the conversion to clip
    // space.
    const ColorVertex akPoint[1] = {{fnX(5), fnY(3), 0.5f, 0xFFFF0000}};
    const ColorVertex akLine[2] = {{fnX(2), fnY(10), 0.5f, 0xFF00FF00}, {fnX(12), fnY(10), 0.5f, 0xFF00FF00}};
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::POINTLIST, 1, akPoint, sizeof(ColorVertex)), GpuErr::OK);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::LINELIST, 1, akLine, sizeof(ColorVertex)), GpuErr::OK);
    kPixels = BackBufferPixels();
    EXPECT_TRUE(Near(kPixels[3 * WIDTH + 5], 0xFF0000));
    // The neighbour must stay black: the point covers a single pixel. The check of row 9 below
    // does the same for the line's thickness.
    EXPECT_TRUE(Near(kPixels[3 * WIDTH + 6], 0));
    EXPECT_TRUE(Near(kPixels[10 * WIDTH + 7], 0x00FF00));
    EXPECT_TRUE(Near(kPixels[9 * WIDTH + 7], 0));

    // Indices from the caller's memory must lie in the vertex range given.
    const uint16_t auiQuad[6] = {2, 3, 4, 3, 5, 4};
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    // Lowest index 2 and four vertices allow indices 2 to 5, which covers the list. The vertex
    // pointer still refers to vertex 0, so the indices are not rebased.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitiveUP(GpuPrim::TRIANGLELIST, 2, 4, 2, auiQuad, GpuFmt::INDEX16,
                                                akVertices, sizeof(ColorVertex)),
              GpuErr::OK);
    EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 16], 0x0000FF));
    // With three vertices the range ends at 4, and index 5 in the second triangle falls outside
    // it.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitiveUP(GpuPrim::TRIANGLELIST, 2, 3, 2, auiQuad, GpuFmt::INDEX16,
                                                akVertices, sizeof(ColorVertex)),
              GpuErr::INVALIDCALL);
}

// Return codes and the program count are what matters here; the shader constants are not set and
// no pixel is read.
TEST_F(GpuGLDrawTest, ProgramsAreKeptPerPairAndDroppedWithTheirShaders)
{
    GpuVertexShader* pVS = VertexShader(s_pcColorVS);
    // Two pixel shader objects from the same source: the count of 2 below shows that programs go
    // by object and not by text.
    GpuPixelShader* pFirst = PixelShader(s_pcColorPS);
    GpuPixelShader* pSecond = PixelShader(s_pcColorPS);
    ColorVertex akQuad[6];
    WoundQuad(true, 0xFFFFFFFF, akQuad);
    m_pDevice->SetVertexShader(pVS);
    m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
    // The third pass returns to the first pair and must find its program again instead of linking
    // another.
    for (GpuPixelShader* pPS : {pFirst, pSecond, pFirst})
    {
        m_pDevice->SetPixelShader(pPS);
        EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akQuad, sizeof(ColorVertex)), GpuErr::OK);
    }
    EXPECT_EQ(m_pDevice->GetProgramCount(), 2u);
    // Unbinds pFirst, which the loop left set; the final draw needs an empty pixel stage.
    m_pDevice->SetPixelShader(nullptr);
    // Taken out of the fixture's list before the release by hand, so that the list no longer
    // refers to a shader that is gone.
    m_kHeld.erase(std::find(m_kHeld.begin(), m_kHeld.end(), pSecond));
    pSecond->Release();
    // The program linked with pSecond goes with it, while the pair with pFirst stays.
    EXPECT_EQ(m_pDevice->GetProgramCount(), 1u);
    // A vertex shader without a pixel shader draws with the fixed pixel stages.
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akQuad, sizeof(ColorVertex)), GpuErr::OK);
}

TEST_F(GpuGLDrawTest, ReleasingAShaderKeepsTheProgramsOfShadersOfTheOtherStage)
{
    // Vertex and pixel shaders made in turn: a pixel shader going must not
    // take with it a program of a vertex shader it was never linked with.
    constexpr size_t COUNT = 4;
    // Creating the two kinds in step gives the i-th vertex shader and the i-th pixel shader the
    // same place in their own stage's order, so a lookup that confused the stages would hit a live
    // program.
    std::vector<GpuVertexShader*> kVertex;
    std::vector<GpuPixelShader*> kUnused;
    for (size_t i = 0; i < COUNT; i++)
    {
        kVertex.push_back(VertexShader(s_pcColorVS));
        kUnused.push_back(PixelShader(s_pcColorPS));
    }
    // The single pixel shader that is drawn with; paired with each vertex shader it makes COUNT
    // programs.
    GpuPixelShader* pLinked = PixelShader(s_pcColorPS);
    ColorVertex akQuad[6];
    WoundQuad(true, 0xFFFFFFFF, akQuad);
    m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
    m_pDevice->SetPixelShader(pLinked);
    for (GpuVertexShader* pVS : kVertex)
    {
        m_pDevice->SetVertexShader(pVS);
        EXPECT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akQuad, sizeof(ColorVertex)), GpuErr::OK);
    }
    ASSERT_EQ(m_pDevice->GetProgramCount(), COUNT);
    // None of these was ever bound, so the count must hold after each release and not just at the
    // end.
    for (GpuPixelShader* pPS : kUnused)
    {
        m_kHeld.erase(std::find(m_kHeld.begin(), m_kHeld.end(), pPS));
        pPS->Release();
        EXPECT_EQ(m_pDevice->GetProgramCount(), COUNT);
    }
    // pLinked is still bound from the loop above, so it is unset before its release.
    m_pDevice->SetPixelShader(nullptr);
    m_kHeld.erase(std::find(m_kHeld.begin(), m_kHeld.end(), pLinked));
    pLinked->Release();
    // All the programs shared this pixel shader, so its release empties the cache although the
    // vertex shaders live on.
    EXPECT_EQ(m_pDevice->GetProgramCount(), 0u);
}

// Small DX9-style programs: each case sets its constants and textures, and
// the pixel at (24, 8) and at (8, 8) must show what the test computes.
struct ProgramCase
{
    // More than a label: the test compares it with "bones" and "cube" to choose constants, and the
    // suite builds the test name from it.
    const char* pcName;
    const char* pcVertex;
    const char* pcPixel;
    // Expected colours at (24, 8) and (8, 8), one in each half, so a picture moved right by half
    // the target differs between them.
    uint32_t uiRight;
    uint32_t uiLeft;
};

// Uses no constants, so the translation set for all cases leaves these quads covering both halves.
const char* const s_pcPassVS = R"(struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = i.pos; o.col = i.col; return o; })";

// The quad is 0xFF8040 and the scale one half, hence 0x804020 in the first two cases. In "bool and
// int", two steps of 0.25 make green 0.5, or 0x80. In "cube" the vertex colour is ignored and a
// face's texel is expected.
const ProgramCase s_akPrograms[] = {
    // Translated by +1 in x through the matrix's fourth row: only the right half is drawn.
    {"matrix", s_pcColorVS, s_pcColorPS, 0x804020, 0x000000},
    {"bones",
     R"(float4x3 aBones[4];
struct VS_IN { float4 pos : POSITION; float4 col : COLOR0; };
struct VS_OUT { float4 pos : POSITION; float4 col : COLOR0; };
VS_OUT main(VS_IN i) { VS_OUT o; o.pos = float4(mul(i.pos, aBones[2]), 1.0); o.col = i.col; return o; })",
     s_pcColorPS, 0x804020, 0x000000},
    {"bool and int", s_pcPassVS,
     R"(bool bRed; int iSteps;
float4 main(float4 col : COLOR0) : COLOR0 {
  float4 c = float4(0.0, 0.0, 0.0, 1.0);
  if (bRed) c.r = 1.0;
  for (int k = 0; k < iSteps; k++) c.g += 0.25;
  return c; })",
     0xFF8000, 0xFF8000},
    {"cube", s_pcPassVS,
     R"(samplerCUBE sSky : register(s1); float4 vDirection;
float4 main(float4 col : COLOR0) : COLOR0 { return texCUBE(sSky, vDirection.xyz); })",
     0x30A050, 0x30A050},
};

// Runs once per row of s_akPrograms.
class GpuGLProgramDrawTest : public GLDrawFixture, public testing::WithParamInterface<ProgramCase>
{
};

TEST_P(GpuGLProgramDrawTest, DrawsWhatItsConstantsAndTexelsSay)
{
    const ProgramCase& kCase = GetParam();
    GpuVertexShader* pVS = VertexShader(kCase.pcVertex);
    GpuPixelShader* pPS = PixelShader(kCase.pcPixel);
    ASSERT_TRUE(pVS && pPS);
    m_pDevice->SetVertexShader(pVS);
    m_pDevice->SetPixelShader(pPS);
    m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    // Registers hold matrix columns (the DX9 default): column 0 is (1, 0, 0, 1).
    const float afTranslate[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Halves the colour and leaves alpha at 1.
    const float afHalf[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    m_pDevice->SetVertexShaderConstantF(0, afTranslate, 4);
    m_pDevice->SetPixelShaderConstantF(0, afHalf, 1);
    // Bone 2 (registers 6-8) translates; the other bones squash everything to nothing.
    const float afZero[12 * 4] = {};
    if (strcmp(kCase.pcName, "bones") == 0)
    {
        // Zeroes all twelve registers first, because the matrix set above still occupies 0 to 3.
        // Bone 2 goes in afterwards; in the other order it would be wiped.
        m_pDevice->SetVertexShaderConstantF(0, afZero, 12);
        // A float4x3 has three columns and so takes three registers, which puts bone 2 at 2 * 3 =
        // 6. The first three registers of afTranslate give x + w, y and z; the fourth is not
        // needed as the shader adds w = 1 itself.
        m_pDevice->SetVertexShaderConstantF(6, afTranslate, 3);
    }
    // An integer register has four components and iSteps reads the first, so the loop runs twice;
    // a boolean register is a single value.
    const int32_t aiTrue[1] = {1}, aiSteps[4] = {2, 0, 0, 0};
    m_pDevice->SetPixelShaderConstantB(0, aiTrue, 1);
    m_pDevice->SetPixelShaderConstantI(0, aiSteps, 1);
    GpuCubeTexture* pCube = nullptr;
    // One texel per face and one level: the colour then depends on the face chosen and not on the
    // position within it.
    ASSERT_EQ(m_pDevice->CreateCubeTexture(1, 1, 0, GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pCube), GpuErr::OK);
    Hold(pCube);
    for (uint32_t uiFace = 0; uiFace < 6; uiFace++)
    {
        GpuLockedRect kLocked;
        pCube->LockRect(uiFace, 0, &kLocked, nullptr, 0);
        // +y holds the colour the case expects; the others differ.
        const uint32_t uiTexel = uiFace == 2 ? 0xFF30A050 : 0xFF000000 | (uiFace * 0x20);
        memcpy(kLocked.pBits, &uiTexel, 4);
        pCube->UnlockRect(uiFace, 0);
    }
    // Index 1 matches register s1 in the cube shader; the other programs sample nothing.
    m_pDevice->SetTexture(1, pCube);
    if (strcmp(kCase.pcName, "cube") == 0)
    {
        // The y component is the largest in size and positive, which selects the +y face, number
        // 2. This replaces afHalf in register 0, where vDirection lives.
        const float afUp[4] = {0.1f, 1.0f, -0.2f, 0.0f};
        m_pDevice->SetPixelShaderConstantF(0, afUp, 1);
    }
    ColorVertex akQuad[6];
    WoundQuad(true, 0xFFFF8040, akQuad);
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akQuad, sizeof(ColorVertex)), GpuErr::OK);
    const std::vector<uint32_t> kPixels = BackBufferPixels();
    EXPECT_TRUE(Near(kPixels[8 * WIDTH + 24], kCase.uiRight));
    EXPECT_TRUE(Near(kPixels[8 * WIDTH + 8], kCase.uiLeft));
}

// Test names may hold letters, digits and underscores, so spaces are replaced: "bool and int"
// becomes "bool_and_int".
INSTANTIATE_TEST_SUITE_P(Programs, GpuGLProgramDrawTest, testing::ValuesIn(s_akPrograms),
                         [](const testing::TestParamInfo<ProgramCase>& kInfo) {
                             std::string kName = kInfo.param.pcName;
                             std::replace(kName.begin(), kName.end(), ' ', '_');
                             return kName;
                         });

// Without shaders the fixed function draws: screen-space vertices of 28
// bytes (position and reciprocal w, diffuse, one coordinate pair) with the
// default stage 0, the texture modulated by the diffuse colour.
TEST_F(GpuGLDrawTest, FixedFunctionDrawsPretransformedAndTransformedVertices)
{
    struct ScreenTexVertex
    {
        // Member order follows the FVF set below: position with reciprocal w, diffuse, then the
        // first texture coordinates.
        float x, y, z, rhw;
        uint32_t uiColor;
        float u, v;
    };
    // Four floats, a colour and two floats make 16 + 4 + 8 = 28 bytes; padding would shift what
    // the device reads.
    static_assert(sizeof(ScreenTexVertex) == 28);
    std::vector<uint32_t> kTexels(WIDTH * HEIGHT);
    for (uint32_t y = 0; y < HEIGHT; y++)
        for (uint32_t x = 0; x < WIDTH; x++)
            kTexels[y * WIDTH + x] = Texel(x, y);
    m_pDevice->SetTexture(0, Texture(WIDTH, HEIGHT, kTexels));
    m_pDevice->SetFVF(GpuFVF::XYZRHW | GpuFVF::DIFFUSE | GpuFVF::TEX1);
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    // Positions are in pixels here, and the half-pixel shift again puts texel centres on pixel
    // centres.
    const float fRight = WIDTH - 0.5f, fBottom = HEIGHT - 0.5f;
    const uint32_t uiDiffuse = 0xFF808080;
    const ScreenTexVertex akQuad[4] = {{-0.5f, -0.5f, 0.5f, 1, uiDiffuse, 0, 0},
                                       {fRight, -0.5f, 0.5f, 1, uiDiffuse, 1, 0},
                                       {-0.5f, fBottom, 0.5f, 1, uiDiffuse, 0, 1},
                                       {fRight, fBottom, 0.5f, 1, uiDiffuse, 1, 1}};
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLESTRIP, 2, akQuad, sizeof(ScreenTexVertex)), GpuErr::OK);
    std::vector<uint32_t> kPixels = BackBufferPixels();
    const double dHalf = 0x80 / 255.0;
    for (uint32_t y : {0u, 5u, HEIGHT - 1})
        for (uint32_t x : {0u, 9u, WIDTH - 1})
        {
            const uint32_t uiTexel = Texel(x, y);
            // Modulating multiplies channel by channel. At (9, 5) the texel has red 72 and green
            // 80, and 128 / 255 brings them to about 36 and 40.
            EXPECT_TRUE(Near(kPixels[y * WIDTH + x], Rgb(((uiTexel >> 16) & 0xFF) / 255.0 * dHalf,
                                                         ((uiTexel >> 8) & 0xFF) / 255.0 * dHalf,
                                                         (uiTexel & 0xFF) / 255.0 * dHalf)))
                << x << ", " << y;
        }

    // Untransformed vertices through identity transforms, unlit: the diffuse colour.
    m_pDevice->SetTexture(0, nullptr);
    // With no texture bound, stage 0 passes on its second argument, by default the current colour,
    // which in the first stage is the diffuse one.
    m_pDevice->SetTextureStageState(0, GpuTSS::COLOROP, GpuTexOp::SELECTARG2);
    m_pDevice->SetFVF(GpuFVF::XYZ | GpuFVF::DIFFUSE);
    // Direct3D has lighting on by default, and these vertices carry no normals to light.
    m_pDevice->SetRenderState(GpuRS::LIGHTING, 0);
    ColorVertex akColored[6];
    WoundQuad(true, 0xFF20C040, akColored);
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 2, akColored, sizeof(ColorVertex)), GpuErr::OK);
    EXPECT_TRUE(Near(BackBufferPixels()[8 * WIDTH + 16], 0x20C040));
}

// A multisampled target keeps several samples a pixel: a triangle's slanted
// edge resolves to in-between values, at the same size and stretched.
TEST_F(GpuGLDrawTest, MultisampledTargetsResolveOnStretchRect)
{
    GpuSurface* pSamples = nullptr;
    // Four samples a pixel at quality 0, not lockable.
    ASSERT_EQ(m_pDevice->CreateRenderTarget(WIDTH, HEIGHT, GpuFmt::A8R8G8B8, 4, 0, false, &pSamples), GpuErr::OK);
    Hold(pSamples);
    GpuSurfaceDesc kDesc;
    pSamples->GetDesc(&kDesc);
    EXPECT_EQ(kDesc.MultiSampleType, 4u);
    GpuLockedRect kLocked;
    // Samples cannot be mapped as plain rows of pixels, so reading them goes through StretchRect
    // into a texture target.
    EXPECT_EQ(pSamples->LockRect(&kLocked, nullptr, 0), GpuErr::INVALIDCALL);
    GpuSurface* pBad = nullptr;
    // Two requests beyond the limits: quality 16 for type 1, then 17 samples.
    EXPECT_EQ(m_pDevice->CreateRenderTarget(WIDTH, HEIGHT, GpuFmt::A8R8G8B8, 1, 16, false, &pBad), GpuErr::INVALIDCALL);
    EXPECT_EQ(m_pDevice->CreateRenderTarget(WIDTH, HEIGHT, GpuFmt::A8R8G8B8, 17, 0, false, &pBad), GpuErr::INVALIDCALL);

    const float afOne[4] = {1, 1, 1, 1};
    UseColorPrograms(afOne);
    m_pDevice->SetRenderState(GpuRS::ZENABLE, 0);
    m_pDevice->SetRenderState(GpuRS::CULLMODE, GpuCull::NONE);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pSamples), GpuErr::OK);
    m_pDevice->Clear(0, nullptr, GpuClear::TARGET, 0xFF000000, 1.0f, 0);
    // The lower-left half below the diagonal from the top-left to the bottom-right corner.
    const ColorVertex akTriangle[3] = {{-1, 1, 0.5f, 0xFF00FF00}, {1, -1, 0.5f, 0xFF00FF00},
                                       {-1, -1, 0.5f, 0xFF00FF00}};
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(GpuPrim::TRIANGLELIST, 1, akTriangle, sizeof(ColorVertex)), GpuErr::OK);

    // Makes a single-sample target of the given size and hands both texture and surface to the
    // fixture. It uses EXPECT because ASSERT returns without a value, which a lambda returning a
    // surface cannot do.
    auto fnTarget = [&](uint32_t uiWidth, uint32_t uiHeight) {
        GpuTexture* pTexture = nullptr;
        EXPECT_EQ(m_pDevice->CreateTexture(uiWidth, uiHeight, 1, GpuUsage::RENDERTARGET, GpuFmt::A8R8G8B8,
                                           GpuPool::DEFAULT, &pTexture),
                  GpuErr::OK);
        Hold(pTexture);
        GpuSurface* pSurface = nullptr;
        pTexture->GetSurfaceLevel(0, &pSurface);
        return Hold(pSurface);
    };
    // Every row of the resolved picture: green near the left, black at the
    // right and, where the diagonal crosses (x = 2 y), a partly covered pixel.
    GpuSurface* pSame = fnTarget(WIDTH, HEIGHT);
    ASSERT_EQ(m_pDevice->StretchRect(pSamples, nullptr, pSame, nullptr, GpuTexFilter::NONE), GpuErr::OK);
    const std::vector<uint32_t> kFull = Pixels(pSame);
    // The end rows are left out because the diagonal meets the checked columns there. In row 2 it
    // runs from x = 3 to 5, clear of column 1, whereas in row 1 it starts at x = 1, inside that
    // pixel.
    for (uint32_t y = 2; y + 1 < HEIGHT; y++)
    {
        EXPECT_TRUE(Near(kFull[y * WIDTH + 1], 0x00FF00)) << y;
        EXPECT_TRUE(Near(kFull[y * WIDTH + WIDTH - 1], 0)) << y;
        bool bPartial = false;
        for (uint32_t x = 0; x < WIDTH; x++)
        {
            // Four samples give green in steps of about 64, so a partly covered pixel lies well
            // between the limits 8 and 247, which merely absorb rounding at empty and full.
            const uint32_t uiGreen = (kFull[y * WIDTH + x] >> 8) & 0xFF;
            bPartial = bPartial || (uiGreen > 8 && uiGreen < 247);
        }
        EXPECT_TRUE(bPartial) << y;
    }
    // Stretched to half size without filtering, each pixel is one of the four resolved ones it covers.
    GpuSurface* pHalf = fnTarget(WIDTH / 2, HEIGHT / 2);
    ASSERT_EQ(m_pDevice->StretchRect(pSamples, nullptr, pHalf, nullptr, GpuTexFilter::NONE), GpuErr::OK);
    const std::vector<uint32_t> kHalf = Pixels(pHalf);
    for (uint32_t y = 0; y < HEIGHT / 2; y++)
        for (uint32_t x = 0; x < WIDTH / 2; x++)
        {
            bool bFound = false;
            // v walks the 2 by 2 block, v / 2 giving the row and v % 2 the column: pixel (3, 2) is
            // compared with columns 6 and 7 of rows 4 and 5. Any of the four will do, as the
            // choice of the nearest one is left open.
            for (uint32_t v = 0; v < 4; v++)
                bFound = bFound || Near(kHalf[y * WIDTH / 2 + x], kFull[(2 * y + v / 2) * WIDTH + 2 * x + v % 2]);
            EXPECT_TRUE(bFound) << x << ", " << y;
        }
}
} // namespace
