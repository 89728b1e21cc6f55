// Generated fixed-function programs on Mesa's software rasteriser: every
// state combination links, the key follows exactly the program-changing
// values, and drawn pixels match the fixed-function formulas.
#include "platform/gpu/GpuGLFixedFunction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gpu/GpuGLFunctions.h"
#include "tests/renderer/GLDrawFixture.h"

namespace
{
// Feeds hand-built state blocks to the fixed-function program generator, without a device in
// between, and checks its programs, its keys and the pixels they draw. FixedStates holds the state
// arrays and a GpuGLFixedState that points into them; a test adjusts it, and the fixture's Draw
// hands it to Use, feeds the vertices to the attributes the program has, and renders into a small
// offscreen target. Pixel and ExpectColor then compare a texel of that target with a value
// computed in the test. The program cache belongs to the fixture, so program counts start afresh
// in each test.
uint32_t Bits(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, sizeof(ui));
    return ui;
}

// The device's states at creation, as far as the programs read them.
struct FixedStates
{
    // States not listed here stay zero through the array initialisers, so a test that depends on
    // another starting value has to set it itself.
    FixedStates()
    {
        rs[GpuRS::LIGHTING] = 1;
        rs[GpuRS::COLORVERTEX] = 1;
        rs[GpuRS::DIFFUSEMATERIALSOURCE] = GpuMCS::COLOR1;
        rs[GpuRS::SPECULARMATERIALSOURCE] = GpuMCS::COLOR2;
        rs[GpuRS::FOGEND] = Bits(1.0f);
        rs[GpuRS::FOGDENSITY] = Bits(1.0f);
        rs[GpuRS::ALPHAFUNC] = GpuCmp::ALWAYS;
        rs[GpuRS::POINTSIZE] = Bits(1.0f);
        rs[GpuRS::TEXTUREFACTOR] = 0xFFFFFFFF;
        for (uint32_t u = 0; u < 8; ++u)
        {
            // Stage 0 multiplies texture by current and takes the texture's alpha: 4 is MODULATE,
            // 2 is SELECTARG1, and arguments 2 and 1 are TEXTURE and CURRENT in the enum below.
            // The other stages get operation 1, which disables them.
            ss[u][GpuTSS::COLOROP] = u == 0 ? 4u : 1u;
            ss[u][GpuTSS::COLORARG1] = 2;
            ss[u][GpuTSS::COLORARG2] = 1;
            ss[u][GpuTSS::ALPHAOP] = u == 0 ? 2u : 1u;
            ss[u][GpuTSS::ALPHAARG1] = 2;
            ss[u][GpuTSS::ALPHAARG2] = 1;
            // Each stage reads the texture set of its own number, so a test that enables stage 1
            // but declares only set 0 has to redirect the stage.
            ss[u][GpuTSS::TEXCOORDINDEX] = u;
            ss[u][GpuTSS::RESULTARG] = 1;
        }
        // kState refers to this object's own arrays, so later writes to rs and ss are seen through
        // it without another call, and the object has to outlive each use of kState.
        kState.puiRenderStates = rs;
        kState.paauiStageStates = ss;
    }
    // A copy would keep pointers into the arrays of the object it came from, so copying is ruled
    // out.
    FixedStates(const FixedStates&) = delete;

    void Input(uint8_t ucUsage, uint8_t ucIndex, uint8_t ucComponents)
    {
        // Inputs are appended in call order and nothing filters duplicates; a test should declare
        // each usage and index once.
        kState.akInputs[kState.uiInputCount++] = GpuGLFixedInput{ucUsage, ucIndex, ucComponents};
    }
    void Stage(uint32_t uiStage, uint32_t uiColorOp, uint32_t uiArg1, uint32_t uiArg2, uint32_t uiAlphaOp,
               uint32_t uiAlphaArg1, uint32_t uiAlphaArg2)
    {
        ss[uiStage][GpuTSS::COLOROP] = uiColorOp;
        ss[uiStage][GpuTSS::COLORARG1] = uiArg1;
        ss[uiStage][GpuTSS::COLORARG2] = uiArg2;
        ss[uiStage][GpuTSS::ALPHAOP] = uiAlphaOp;
        ss[uiStage][GpuTSS::ALPHAARG1] = uiAlphaArg1;
        ss[uiStage][GpuTSS::ALPHAARG2] = uiAlphaArg2;
    }

    // Unlit positions and colours, the stage passing the diffuse colour on.
    void UnlitDiffuse()
    {
        // This declares POSITION and COLOR itself, so callers must not add them again. The stage
        // call reads SELECTARG1 of DIFFUSE for both colour and alpha, written as numbers because
        // the names come later.
        rs[GpuRS::LIGHTING] = 0;
        Input(GpuDeclUsage::POSITION, 0, 3);
        Input(GpuDeclUsage::COLOR, 0, 4);
        Stage(0, 2, 0, 1, 2, 0, 1);
    }

    uint32_t rs[GpuRS::COUNT] = {};
    uint32_t ss[8][GpuTSS::COUNT] = {};
    GpuGLFixedState kState;
};

// Operations and arguments named in the tables below.
enum : uint32_t
{
    // Arguments 0 to 6 choose a source, while COMPLEMENT and ALPHAREPLICATE are flags to be
    // combined with one: TEXTURE | COMPLEMENT is 0x12, one minus the texel.
    SELECTARG1 = 2, SELECTARG2 = 3, MODULATE = 4, MODULATE2X = 5, ADD = 7, SUBTRACT = 10, BLENDTEXTUREALPHA = 13,
    DOTPRODUCT3 = 24, MULTIPLYADD = 25, LERP = 26,
    DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, TFACTOR = 3, SPECULAR = 4, TEMP = 5, CONSTANT = 6, COMPLEMENT = 0x10,
    ALPHAREPLICATE = 0x20,
};

// One vertex of the drawn quads: every input the programs may read.
struct Vertex
{
    // Each field is four floats wide, whatever component count the state declares, so Draw can
    // describe them all with the same size and type and vary only the offset.
    float afPosition[4];
    float afNormal[4];
    float afColor0[4];
    float afColor1[4];
    float afTexCoord[4];
    float afWeights[4];
};

class GpuGLFixedFunctionTest : public GLDrawFixture
{
protected:
    // One pixel spans 2 / 16 = 0.125 in clip space, which the tests use to turn positions into
    // columns and rows.
    static constexpr int SIZE = 16;

    void SetUp() override
    {
        GLDrawFixture::SetUp();
        if (HasFatalFailure())
            return;
        // If loading fails, this returns before m_pFixed is set, and TearDown takes the null
        // pointer to mean that no GL objects were made here.
        ASSERT_TRUE(gl.Load());
        m_pFixed = new GpuGLFixedFunction;

        gl.GenTextures(1, &m_uiTarget);
        gl.BindTexture(GL_TEXTURE_2D, m_uiTarget);
        // Only storage is allocated and the contents are undefined, which is why Draw clears the
        // target before each draw.
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SIZE, SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.GenFramebuffers(1, &m_uiFramebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_uiFramebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_uiTarget, 0);
        gl.Viewport(0, 0, SIZE, SIZE);
        // With depth test, culling and blending off, the target receives the program's output as
        // it is, and the winding of the test quads doesn't matter.
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_BLEND);
        gl.GenVertexArrays(1, &m_uiVertexArray);
        gl.BindVertexArray(m_uiVertexArray);
        gl.GenBuffers(1, &m_uiBuffer);
    }
    void TearDown() override
    {
        if (m_pFixed)
        {
            // GL only marks a program for deletion while it is current, so it is unbound before
            // its owner goes.
            gl.UseProgram(0);
            delete m_pFixed;
            gl.DeleteBuffers(1, &m_uiBuffer);
            gl.DeleteVertexArrays(1, &m_uiVertexArray);
            gl.DeleteFramebuffers(1, &m_uiFramebuffer);
            gl.DeleteTextures(1, &m_uiTarget);
            // This texture exists only if a test called BindTexel.
            if (m_uiTexture)
                gl.DeleteTextures(1, &m_uiTexture);
        }
        // The base class goes last, the reverse of SetUp, so that the deletions above run before
        // it tears down its own part.
        GLDrawFixture::TearDown();
    }

    // A 1 x 1 texture of one colour (r, g, b, a bytes) on units 0 and 1.
    void BindTexel(const uint8_t (&aucTexel)[4])
    {
        // The texture object is made on first use and refilled on later calls, so TearDown has a
        // single name to release.
        if (!m_uiTexture)
            gl.GenTextures(1, &m_uiTexture);
        gl.BindTexture(GL_TEXTURE_2D, m_uiTexture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, aucTexel);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and would not sample as its texel.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Unit 1 gets the same texture so that a second stage can sample it. Unit 0 is made active
        // again because later binds, including the next BindTexel, act on the active unit.
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, m_uiTexture);
        gl.ActiveTexture(GL_TEXTURE0);
    }

    // Two triangles over the rectangle, every vertex a copy of kTemplate with
    // its position's x and y replaced.
    static std::vector<Vertex> Quad(const Vertex& kTemplate, float fLeft, float fTop, float fRight, float fBottom)
    {
        // Depth, w and the other attributes come from the template. The corners are in the space
        // the program under test expects: pixels for pre-transformed vertices, clip units
        // otherwise.
        std::vector<Vertex> kVertices(6, kTemplate);
        const float afCorners[6][2] = {{fLeft, fTop},    {fRight, fTop},    {fLeft, fBottom},
                                       {fLeft, fBottom}, {fRight, fTop},    {fRight, fBottom}};
        for (int i = 0; i < 6; ++i)
        {
            kVertices[i].afPosition[0] = afCorners[i][0];
            kVertices[i].afPosition[1] = afCorners[i][1];
        }
        return kVertices;
    }

    // Draws with the generated program over a cleared target; false when no program.
    bool Draw(const GpuGLFixedState& kState, const std::vector<Vertex>& kVertices, uint32_t uiClear = 0)
    {
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_uiFramebuffer);
        // The clear colour is packed as alpha, red, green, blue from the top byte down, so
        // 0xFF000000 is opaque black, and the default 0 is transparent black, which no opaque draw
        // can leave behind.
        gl.ClearColor(float((uiClear >> 16) & 0xFF) / 255.0f, float((uiClear >> 8) & 0xFF) / 255.0f,
                      float(uiClear & 0xFF) / 255.0f, float(uiClear >> 24) / 255.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // Use must also make the program current, since nothing here calls UseProgram before
        // drawing.
        const uint32_t uiProgram = m_pFixed->Use(kState);
        // Fatal assertions can't be used in a function that returns a value, so failure is
        // recorded here and passed back for the caller to stop on.
        EXPECT_NE(uiProgram, 0u) << m_pFixed->GetLastError();
        if (!uiProgram)
            return false;
        gl.BindBuffer(GL_ARRAY_BUFFER, m_uiBuffer);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(kVertices.size() * sizeof(Vertex)), kVertices.data(),
                      GL_STREAM_DRAW);
        // Names and offsets are parallel arrays matched by index, so a new input needs an entry at
        // the same place in both, as well as a field in Vertex. Both position names read
        // afPosition, because a vertex carries one or the other kind.
        static const char* const s_apcNames[] = {"a_POSITION0", "a_POSITIONT0", "a_NORMAL0",   "a_COLOR0",
                                                 "a_COLOR1",    "a_TEXCOORD0",  "a_BLENDWEIGHT0"};
        static const size_t s_auOffsets[] = {offsetof(Vertex, afPosition), offsetof(Vertex, afPosition),
                                             offsetof(Vertex, afNormal),   offsetof(Vertex, afColor0),
                                             offsetof(Vertex, afColor1),   offsetof(Vertex, afTexCoord),
                                             offsetof(Vertex, afWeights)};
        // The vertex array object keeps enabled attributes from the previous draw, and another
        // program may have placed its inputs at other locations, so all eight are switched off
        // first.
        for (GLuint u = 0; u < 8; ++u)
            gl.DisableVertexAttribArray(u);
        for (size_t u = 0; u < sizeof(s_apcNames) / sizeof(s_apcNames[0]); ++u)
        {
            const GLint iLocation = gl.GetAttribLocation(uiProgram, s_apcNames[u]);
            // The location is -1 when the program has no such input or the linker dropped it as
            // unused, which is normal here and not an error.
            if (iLocation < 0)
                continue;
            gl.EnableVertexAttribArray(GLuint(iLocation));
            // This call records the buffer bound to GL_ARRAY_BUFFER at that moment, so the bind
            // above has to come first; the pointer argument is a byte offset into that buffer.
            gl.VertexAttribPointer(GLuint(iLocation), 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                   reinterpret_cast<const void*>(s_auOffsets[u]));
        }
        gl.DrawArrays(GL_TRIANGLES, 0, GLsizei(kVertices.size()));
        return true;
    }

    // The pixel at column x of row y counted from the top, as r, g, b, a bytes.
    std::vector<uint8_t> Pixel(int iX, int iY)
    {
        std::vector<uint8_t> kPixel(4);
        // GL counts rows from the bottom, so row 0 from the top is read at 15 and row 9 at 6.
        gl.ReadPixels(iX, SIZE - 1 - iY, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kPixel.data());
        return kPixel;
    }

    static void ExpectColor(const std::vector<uint8_t>& kPixel, double r, double g, double b, double a)
    {
        const double ad[4] = {r, g, b, a};
        // Expected values are clamped as the 8-bit target clamps them, so formulas may run past 0
        // or 1. For 0.5 the expected byte is 128, and 126 to 130 pass.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(double(kPixel[i]), std::round(std::clamp(ad[i], 0.0, 1.0) * 255.0), 2.0) << "channel " << i;
    }

    // The baseline vertex is white, at depth 0.5 with w 1, and its normal faces the viewer along
    // -z. The second colour, texture coordinates and weights are zero, so a test that reads them
    // has to fill them in.
    static Vertex Plain()
    {
        Vertex k = {};
        k.afPosition[2] = 0.5f;
        k.afPosition[3] = 1.0f;
        k.afNormal[2] = -1.0f;
        for (float& f : k.afColor0)
            f = 1.0f;
        return k;
    }

    GpuGLFunctions gl;
    GpuGLFixedFunction* m_pFixed = nullptr;
    GLuint m_uiTarget = 0, m_uiFramebuffer = 0, m_uiVertexArray = 0, m_uiBuffer = 0, m_uiTexture = 0;
};

// A full-screen quad in clip space (the transforms are identities).
std::vector<Vertex> FullQuad(const Vertex& k)
{
    // Gives the same corners as Quad(k, -1, 1, 1, -1), but outside the fixture.
    std::vector<Vertex> kVertices(6, k);
    const float afCorners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 6; ++i)
    {
        kVertices[i].afPosition[0] = afCorners[i][0];
        kVertices[i].afPosition[1] = afCorners[i][1];
    }
    return kVertices;
}

TEST_F(GpuGLFixedFunctionTest, EveryStateCombinationLinks)
{
    struct Case
    {
        const char* pcName;
        // The lambdas capture nothing, which lets them convert to plain function pointers and sit
        // in a static table.
        void (*pfnSet)(FixedStates&);
    };
    static const Case s_akCases[] = {
        {"defaults", [](FixedStates&) {}},
        {"all operations", [](FixedStates& k) {
             // Stages 0 to 7 get operations 2, 5, 8 and so on up to 23. Together with the
             // "remaining operations" case and LERP below, each number from 2 to 26 is used for
             // colour or alpha at least once.
             for (uint32_t u = 0; u < 8; ++u)
             {
                 k.Stage(u, 2 + u * 3, TEXTURE | COMPLEMENT, CURRENT | ALPHAREPLICATE, 2 + u * 3, TFACTOR, DIFFUSE);
                 k.ss[u][GpuTSS::COLORARG0] = SPECULAR;
                 k.ss[u][GpuTSS::ALPHAARG0] = CONSTANT;
             }
             // MULTIPLYADD and LERP take a third argument, so these two stages make the program
             // read the COLORARG0 set in the loop.
             k.ss[7][GpuTSS::COLOROP] = LERP;
             k.ss[6][GpuTSS::COLOROP] = MULTIPLYADD;
         }},
        {"temporary register", [](FixedStates& k) {
             // Stage 0 writes its result to the temporary register instead of the current one, and
             // stage 1 reads it back as an argument.
             k.Stage(0, SELECTARG1, TFACTOR, CURRENT, SELECTARG1, TFACTOR, CURRENT);
             k.ss[0][GpuTSS::RESULTARG] = TEMP;
             k.Stage(1, MODULATE, TEMP, DIFFUSE, MODULATE, TEMP, DIFFUSE);
         }},
        {"remaining operations", [](FixedStates& k) {
             // Colour operations run 3, 6, up to 24 and alpha operations 4, 7, up to 25.
             for (uint32_t u = 0; u < 8; ++u)
                 k.Stage(u, 3 + u * 3, TEXTURE, SPECULAR, 4 + u * 3 > 26 ? 4 : 4 + u * 3, TEXTURE, CURRENT);
         }},
        {"coordinate generation", [](FixedStates& k) {
             k.Input(GpuDeclUsage::NORMAL, 0, 3);
             k.rs[GpuRS::LOCALVIEWER] = 1;
             for (uint32_t u = 0; u < 4; ++u)
             {
                 k.Stage(u, MODULATE, TEXTURE, CURRENT, SELECTARG2, TEXTURE, CURRENT);
                 // The high half of the index chooses how coordinates are generated and the low
                 // half names a set, so the four stages cover 0, 0x10000, 0x20000 and 0x30000,
                 // with transform counts 1 to 4.
                 k.ss[u][GpuTSS::TEXCOORDINDEX] = u << 16;
                 k.ss[u][GpuTSS::TEXTURETRANSFORMFLAGS] = u + 1;
                 k.kState.auiTextureTypes[u] = u == 3 ? GpuRType::CUBETEXTURE : GpuRType::TEXTURE;
             }
         }},
        {"projected and volume coordinates", [](FixedStates& k) {
             k.Input(GpuDeclUsage::TEXCOORD, 0, 2);
             k.Input(GpuDeclUsage::TEXCOORD, 1, 3);
             k.Input(GpuDeclUsage::TEXCOORD, 2, 1);
             // 0x100 asks for projection and the low byte is the count, so this is three
             // components with the last as divisor. The sets declared above have 2, 3 and 1
             // components, so the generator also meets sets shorter than the texture needs.
             k.ss[0][GpuTSS::TEXTURETRANSFORMFLAGS] = 0x100 | 3;
             k.Stage(1, ADD, TEXTURE, CURRENT, SELECTARG2, TEXTURE, CURRENT);
             k.ss[1][GpuTSS::TEXTURETRANSFORMFLAGS] = 0x100 | 4;
             k.Stage(2, ADD, TEXTURE, CURRENT, SELECTARG2, TEXTURE, CURRENT);
             k.kState.auiTextureTypes[0] = GpuRType::TEXTURE;
             k.kState.auiTextureTypes[1] = GpuRType::VOLUMETEXTURE;
             k.kState.auiTextureTypes[2] = GpuRType::CUBETEXTURE;
         }},
        {"eight lights with material sources", [](FixedStates& k) {
             k.Input(GpuDeclUsage::NORMAL, 0, 3);
             k.Input(GpuDeclUsage::COLOR, 0, 4);
             k.Input(GpuDeclUsage::COLOR, 1, 4);
             k.rs[GpuRS::SPECULARENABLE] = 1;
             k.rs[GpuRS::NORMALIZENORMALS] = 1;
             k.rs[GpuRS::AMBIENTMATERIALSOURCE] = GpuMCS::COLOR2;
             k.rs[GpuRS::EMISSIVEMATERIALSOURCE] = GpuMCS::COLOR1;
             // The state keeps only pointers, and Use reads them after this lambda has returned,
             // so the lights need static storage. Types 1, 2 and 3 take turns over the eight
             // slots.
             static GpuLight s_akLights[8];
             for (uint32_t u = 0; u < 8; ++u)
             {
                 s_akLights[u].Type = 1 + u % 3;
                 k.kState.apLights[u] = &s_akLights[u];
             }
         }},
        {"vertex blending", [](FixedStates& k) {
             k.Input(GpuDeclUsage::BLENDWEIGHT, 0, 3);
             k.Input(GpuDeclUsage::NORMAL, 0, 3);
             k.rs[GpuRS::VERTEXBLEND] = GpuVBF::WEIGHTS3;
         }},
        {"linear vertex range fog", [](FixedStates& k) {
             k.rs[GpuRS::FOGENABLE] = 1;
             k.rs[GpuRS::FOGVERTEXMODE] = GpuFog::LINEAR;
             k.rs[GpuRS::RANGEFOGENABLE] = 1;
         }},
        {"exponential table fog", [](FixedStates& k) {
             k.rs[GpuRS::FOGENABLE] = 1;
             k.rs[GpuRS::FOGTABLEMODE] = GpuFog::EXP2;
         }},
        {"pre-transformed with specular fog", [](FixedStates& k) {
             // The loop below has already declared POSITION, so this case has both kinds of
             // position. No fog mode is chosen here, unlike in the two fog cases above.
             k.Input(GpuDeclUsage::POSITIONT, 0, 4);
             k.Input(GpuDeclUsage::COLOR, 1, 4);
             k.rs[GpuRS::FOGENABLE] = 1;
             k.ss[0][GpuTSS::TEXCOORDINDEX] = 0x30000;
         }},
        {"alpha test", [](FixedStates& k) {
             k.rs[GpuRS::ALPHATESTENABLE] = 1;
             k.rs[GpuRS::ALPHAFUNC] = GpuCmp::GREATEREQUAL;
         }},
        {"point sprites", [](FixedStates& k) {
             k.Input(GpuDeclUsage::PSIZE, 0, 1);
             k.rs[GpuRS::POINTSPRITEENABLE] = 1;
             k.kState.auiTextureTypes[0] = GpuRType::TEXTURE;
         }},
        {"dot product", [](FixedStates& k) {
             k.Stage(0, DOTPRODUCT3, TEXTURE, DIFFUSE, SELECTARG1, TEXTURE, CURRENT);
             k.kState.auiTextureTypes[0] = GpuRType::TEXTURE;
         }},
    };
    for (const Case& kCase : s_akCases)
    {
        // A fresh object for each case keeps one case's states out of the next.
        FixedStates k;
        k.Input(GpuDeclUsage::POSITION, 0, 3);
        kCase.pfnSet(k);
        EXPECT_NE(m_pFixed->Use(k.kState), 0u) << kCase.pcName << ": " << m_pFixed->GetLastError();
    }
    // The count matches only if each case produced a key of its own, so a new case that asks for
    // the same program as an existing one fails here even though it links.
    EXPECT_EQ(m_pFixed->GetProgramCount(), sizeof(s_akCases) / sizeof(s_akCases[0]));
}

TEST_F(GpuGLFixedFunctionTest, KeyHoldsOnlyProgramChangingValues)
{
    FixedStates kBase;
    kBase.Input(GpuDeclUsage::POSITION, 0, 3);
    kBase.Input(GpuDeclUsage::NORMAL, 0, 3);
    GpuLight kLight;
    kLight.Type = GpuLightType::DIRECTIONAL;
    // The state holds the address of kLight, so the edits made to it at the end of the test reach
    // kBase without setting the slot again.
    kBase.kState.apLights[0] = &kLight;
    GpuGLFixedKey kBaseKey;
    GpuGLFixedFunction::MakeKey(kBase.kState, kBaseKey);

    struct Case
    {
        const char* pcName;
        void (*pfnSet)(FixedStates&);
        // True means the state must lead to another program. False marks a value that may change
        // under the same program, or one that the current states leave unread, such as a fog mode
        // while fog is off.
        bool bChanges;
    };
    static const Case s_akCases[] = {
        {"fog start", [](FixedStates& k) { k.rs[GpuRS::FOGSTART] = Bits(3.0f); }, false},
        {"texture factor", [](FixedStates& k) { k.rs[GpuRS::TEXTUREFACTOR] = 0x12345678; }, false},
        {"alpha reference", [](FixedStates& k) { k.rs[GpuRS::ALPHAREF] = 0x80; }, false},
        {"ambient", [](FixedStates& k) { k.rs[GpuRS::AMBIENT] = 0xFF202020; }, false},
        {"states of a disabled stage", [](FixedStates& k) { k.ss[3][GpuTSS::COLORARG1] = SPECULAR; }, false},
        {"a blend state", [](FixedStates& k) { k.rs[GpuRS::SRCBLEND] = GpuBlend::SRCALPHA; }, false},
        {"fog mode while fog is off", [](FixedStates& k) { k.rs[GpuRS::FOGTABLEMODE] = GpuFog::EXP; }, false},
        {"colour operation", [](FixedStates& k) { k.ss[0][GpuTSS::COLOROP] = ADD; }, true},
        {"alpha argument", [](FixedStates& k) { k.ss[0][GpuTSS::ALPHAARG1] = DIFFUSE; }, true},
        {"second stage enabled", [](FixedStates& k) { k.ss[1][GpuTSS::COLOROP] = MODULATE; }, true},
        {"coordinate generation", [](FixedStates& k) { k.ss[0][GpuTSS::TEXCOORDINDEX] = 0x20000; }, true},
        {"texture transform count", [](FixedStates& k) { k.ss[0][GpuTSS::TEXTURETRANSFORMFLAGS] = 2; }, true},
        {"fog on", [](FixedStates& k) { k.rs[GpuRS::FOGENABLE] = 1; }, true},
        {"alpha test on", [](FixedStates& k) { k.rs[GpuRS::ALPHATESTENABLE] = 1; }, true},
        {"lighting off", [](FixedStates& k) { k.rs[GpuRS::LIGHTING] = 0; }, true},
        {"specular on", [](FixedStates& k) { k.rs[GpuRS::SPECULARENABLE] = 1; }, true},
        {"bound texture", [](FixedStates& k) { k.kState.auiTextureTypes[0] = GpuRType::TEXTURE; }, true},
    };
    for (const Case& kCase : s_akCases)
    {
        FixedStates k;
        // Inputs and light repeat those of kBase, so that any difference in the key comes from the
        // case's own change.
        k.Input(GpuDeclUsage::POSITION, 0, 3);
        k.Input(GpuDeclUsage::NORMAL, 0, 3);
        k.kState.apLights[0] = &kLight;
        kCase.pfnSet(k);
        GpuGLFixedKey kKey;
        GpuGLFixedFunction::MakeKey(k.kState, kKey);
        // Both directions count: a missing difference would reuse a wrong program, and a needless
        // one would build the same program twice.
        EXPECT_EQ(!(kKey == kBaseKey), kCase.bChanges) << kCase.pcName;
    }

    // Another light colour or direction reuses the program.
    ASSERT_NE(m_pFixed->Use(kBase.kState), 0u) << m_pFixed->GetLastError();
    kLight.Diffuse.r = 0.5f;
    kLight.Direction.z = 1.0f;
    ASSERT_NE(m_pFixed->Use(kBase.kState), 0u);
    EXPECT_EQ(m_pFixed->GetProgramCount(), 1u);
    // The light's type is part of the key, unlike its colour and direction, so this one edit
    // brings the count to two.
    kLight.Type = GpuLightType::POINT;
    ASSERT_NE(m_pFixed->Use(kBase.kState), 0u);
    EXPECT_EQ(m_pFixed->GetProgramCount(), 2u);
}

TEST_F(GpuGLFixedFunctionTest, StagesBlendTexelDiffuseAndFactor)
{
    const uint8_t aucTexel[4] = {200, 100, 50, 128};
    BindTexel(aucTexel);
    const double t[4] = {200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0};
    const double d[4] = {0.5, 0.25, 1.0, 0.75};
    // These are the bytes of the texture factor 0x204080C0 set in the loop, reordered from
    // alpha-first to r, g, b, a; the two must be changed together.
    const double f[4] = {0x40 / 255.0, 0x80 / 255.0, 0xC0 / 255.0, 0x20 / 255.0};
    Vertex kVertex = Plain();
    for (int i = 0; i < 4; ++i)
        kVertex.afColor0[i] = float(d[i]);

    struct Case
    {
        const char* pcName;
        void (*pfnSet)(FixedStates&);
        double ad[4];
    };
    // The expected colours use t, d and f, so this table can't be static. A worked value: modulate
    // twice gives red 2 * 0.784 * 0.5 = 0.784, or 200. The factor minus the texel is negative in
    // red, 0.251 - 0.784, and ExpectColor clamps it to 0.
    const Case akCases[] = {
        {"texel", [](FixedStates& k) { k.Stage(0, SELECTARG1, TEXTURE, CURRENT, SELECTARG1, TEXTURE, CURRENT); },
         {t[0], t[1], t[2], t[3]}},
        {"texel times diffuse", [](FixedStates&) {}, {t[0] * d[0], t[1] * d[1], t[2] * d[2], t[3]}},
        {"modulate twice, alpha from diffuse",
         [](FixedStates& k) { k.Stage(0, MODULATE2X, TEXTURE, DIFFUSE, SELECTARG2, TEXTURE, DIFFUSE); },
         {2 * t[0] * d[0], 2 * t[1] * d[1], 2 * t[2] * d[2], d[3]}},
        {"factor minus texel, complemented alpha",
         [](FixedStates& k) { k.Stage(0, SUBTRACT, TFACTOR, TEXTURE, SELECTARG1, TEXTURE | COMPLEMENT, CURRENT); },
         {f[0] - t[0], f[1] - t[1], f[2] - t[2], 1 - t[3]}},
        {"blend by texel alpha through the temporary register",
         [](FixedStates& k) {
             // Stage 0 stores the factor in the temporary register, then stage 1 blends texel and
             // factor by the texel's alpha. Red is 0.784 * 0.502 + 0.251 * 0.498, about 0.519, or
             // 132.
             k.Stage(0, SELECTARG1, TFACTOR, CURRENT, SELECTARG1, TFACTOR, CURRENT);
             k.ss[0][GpuTSS::RESULTARG] = TEMP;
             k.Stage(1, BLENDTEXTUREALPHA, TEXTURE, TEMP, ADD, TEMP, DIFFUSE);
             // Stage 1 would read set 1 by default, but only set 0 is declared.
             k.ss[1][GpuTSS::TEXCOORDINDEX] = 0;
             k.kState.auiTextureTypes[1] = GpuRType::TEXTURE;
         },
         {t[0] * t[3] + f[0] * (1 - t[3]), t[1] * t[3] + f[1] * (1 - t[3]), t[2] * t[3] + f[2] * (1 - t[3]),
          f[3] + d[3]}},
        {"replicated alpha added to the diffuse",
         [](FixedStates& k) { k.Stage(0, ADD, TEXTURE | ALPHAREPLICATE, DIFFUSE, MODULATE, TEXTURE, DIFFUSE); },
         {t[3] + d[0], t[3] + d[1], t[3] + d[2], t[3] * d[3]}},
    };
    for (const Case& kCase : akCases)
    {
        FixedStates k;
        k.rs[GpuRS::LIGHTING] = 0;
        k.rs[GpuRS::TEXTUREFACTOR] = 0x204080C0;
        k.Input(GpuDeclUsage::POSITION, 0, 3);
        k.Input(GpuDeclUsage::COLOR, 0, 4);
        k.Input(GpuDeclUsage::TEXCOORD, 0, 2);
        k.kState.auiTextureTypes[0] = GpuRType::TEXTURE;
        kCase.pfnSet(k);
        ASSERT_TRUE(Draw(k.kState, FullQuad(kVertex))) << kCase.pcName;
        SCOPED_TRACE(kCase.pcName);
        // Pixel (8, 8) lies in the interior of the full-screen quad, where the colour is constant
        // because all vertices carry the same attributes.
        ExpectColor(Pixel(8, 8), kCase.ad[0], kCase.ad[1], kCase.ad[2], kCase.ad[3]);
    }
}
TEST_F(GpuGLFixedFunctionTest, LightingFollowsTheLightingFormula)
{
    GpuMaterial kMaterial;
    kMaterial.Diffuse = {1.0f, 0.5f, 0.25f, 0.75f};
    kMaterial.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    kMaterial.Emissive = {0.0f, 0.125f, 0.0f, 0.0f};
    kMaterial.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    kMaterial.Power = 4.0f;
    const double dAmbient = 0x20 / 255.0;

    struct Case
    {
        const char* pcName;
        uint32_t uiType;
        GpuVector3 kPosition, kDirection;
        bool bSpecular;
    };
    // The direction is the way the light travels, so the vector towards the light is its negative:
    // (0, 0.6, -0.8).
    const Case akCases[] = {
        {"directional", GpuLightType::DIRECTIONAL, {}, {0.0f, -0.6f, 0.8f}, false},
        {"point", GpuLightType::POINT, {0.0f, 0.0f, -1.5f}, {}, false},
        {"directional with specular", GpuLightType::DIRECTIONAL, {}, {0.0f, -0.6f, 0.8f}, true},
    };
    for (const Case& kCase : akCases)
    {
        FixedStates k;
        // No colour input is declared, so the material supplies the diffuse and specular terms
        // even though the default sources name the vertex colours.
        k.Input(GpuDeclUsage::POSITION, 0, 3);
        k.Input(GpuDeclUsage::NORMAL, 0, 3);
        k.Stage(0, SELECTARG1, DIFFUSE, CURRENT, SELECTARG1, DIFFUSE, CURRENT);
        k.rs[GpuRS::AMBIENT] = 0xFF202020;
        k.rs[GpuRS::SPECULARENABLE] = kCase.bSpecular;
        GpuLight kLight;
        kLight.Type = kCase.uiType;
        kLight.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        kLight.Specular = {0.25f, 0.5f, 0.0f, 1.0f};
        kLight.Ambient = {0.25f, 0.25f, 0.25f, 1.0f};
        kLight.Position = kCase.kPosition;
        kLight.Direction = kCase.kDirection;
        // The range is far beyond the point light's distance of about 2.45, so it doesn't cut the
        // light off.
        kLight.Range = 100.0f;
        kLight.Attenuation0 = 0.5f;
        kLight.Attenuation1 = 0.5f;
        k.kState.apLights[0] = &kLight;
        k.kState.pMaterial = &kMaterial;
        ASSERT_TRUE(Draw(k.kState, FullQuad(Plain()))) << kCase.pcName;

        // Lighting is per vertex; the four corners (+-1, +-1, 0.5) light alike, so
        // the whole quad has the colour of the corner (1, 1, 0.5), normal (0, 0, -1).
        const double px = 1.0, py = 1.0, pz = 0.5;
        // Attenuation stays 1 for directional lights, although the light carries attenuation
        // factors that the point case uses.
        double l[3], dAtten = 1.0;
        if (kCase.uiType == GpuLightType::DIRECTIONAL)
        {
            const double dLength = std::sqrt(0.36 + 0.64);
            l[0] = 0.0, l[1] = 0.6 / dLength, l[2] = -0.8 / dLength;
        }
        else
        {
            const double v[3] = {0.0 - px, 0.0 - py, -1.5 - pz};
            const double dDist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int i = 0; i < 3; ++i)
                l[i] = v[i] / dDist;
            // The vector is (-1, -1, -2) with length 2.449, so attenuation is 1 / (0.5 + 1.225) =
            // 0.580 and N.L is 2 / 2.449 = 0.816. Red then comes to 0.135 ambient plus 0.473
            // diffuse, about 155 of 255.
            dAtten = 1.0 / (0.5 + 0.5 * dDist);
        }
        const double dNdotL = std::max(-l[2], 0.0);
        double dSpecular = 0.0;
        if (kCase.bSpecular)
        {
            // LOCALVIEWER is off, so the direction to the viewer is the constant (0, 0, -1), and
            // the half vector is the light vector plus that. For the directional light it is (0,
            // 0.6, -1.8); its squared cosine with the normal is 0.9, and power 4 gives 0.81.
            const double h[3] = {l[0], l[1], l[2] - 1.0};
            const double dLength = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            dSpecular = std::pow(std::max(-h[2] / dLength, 0.0), 4.0);
        }
        const double dLightAmbient = dAmbient + dAtten * 0.25;
        const double ad[3] = {1.0, 0.5, 0.25}, aa[3] = {0.5, 0.5, 0.5}, ae[3] = {0.0, 0.125, 0.0},
                     asp[3] = {0.25, 0.5, 0.0};
        double aColor[3];
        // Global and attenuated light ambient are summed before the material's ambient scales
        // them. The specular row asp is the light's colour alone, since the material's specular is
        // white. Alpha comes from the material's diffuse, 0.75.
        for (int i = 0; i < 3; ++i)
            aColor[i] = ae[i] + aa[i] * dLightAmbient + ad[i] * dAtten * dNdotL + asp[i] * dAtten * dSpecular;
        SCOPED_TRACE(kCase.pcName);
        ExpectColor(Pixel(8, 8), aColor[0], aColor[1], aColor[2], 0.75);
    }
}

TEST_F(GpuGLFixedFunctionTest, FogMixesTheFogColourByDepth)
{
    struct Case
    {
        const char* pcName;
        uint32_t uiTable, uiVertex;
        float fStart, fEnd, fDensity;
        double dFog;   // the factor at depth 0.5
    };
    // Each row turns on either the table or the vertex mode. At depth 0.5 the exponential factor
    // with density 2 is exp(-1), about 0.368, and the squared one with density 3 is exp(-(1.5 *
    // 1.5)), about 0.105.
    const Case akCases[] = {
        {"linear vertex fog", GpuFog::NONE, GpuFog::LINEAR, 0.25f, 1.25f, 1.0f, (1.25 - 0.5) / 1.0},
        {"exponential vertex fog", GpuFog::NONE, GpuFog::EXP, 0.0f, 1.0f, 2.0f, std::exp(-1.0)},
        {"linear table fog", GpuFog::LINEAR, GpuFog::NONE, 0.0f, 2.0f, 1.0f, 0.75},
        {"squared exponential table fog", GpuFog::EXP2, GpuFog::NONE, 0.0f, 1.0f, 3.0f, std::exp(-2.25)},
    };
    for (const Case& kCase : akCases)
    {
        FixedStates k;
        k.UnlitDiffuse();
        k.rs[GpuRS::FOGENABLE] = 1;
        k.rs[GpuRS::FOGCOLOR] = 0xFF00FF80;
        k.rs[GpuRS::FOGTABLEMODE] = kCase.uiTable;
        k.rs[GpuRS::FOGVERTEXMODE] = kCase.uiVertex;
        k.rs[GpuRS::FOGSTART] = Bits(kCase.fStart);
        k.rs[GpuRS::FOGEND] = Bits(kCase.fEnd);
        k.rs[GpuRS::FOGDENSITY] = Bits(kCase.fDensity);
        Vertex kVertex = Plain();
        // The vertex is pure red and the fog has only green and blue, so each channel shows one
        // side of the mix: a factor of 0.368 gives red 94 and green 161.
        kVertex.afColor0[0] = 1.0f, kVertex.afColor0[1] = 0.0f, kVertex.afColor0[2] = 0.0f;
        ASSERT_TRUE(Draw(k.kState, FullQuad(kVertex))) << kCase.pcName;
        // With identity transforms the depth is the position's z, 0.5, in both modes.
        const double f = kCase.dFog;
        SCOPED_TRACE(kCase.pcName);
        ExpectColor(Pixel(8, 8), f * 1.0 + (1 - f) * 0.0, (1 - f) * 1.0, (1 - f) * (0x80 / 255.0), 1.0);
    }
}

TEST_F(GpuGLFixedFunctionTest, AlphaTestComparesEightBitAlpha)
{
    struct Case
    {
        uint32_t uiFunc, uiRef;
        bool bDrawn;
    };
    // The vertex alpha is 0.5, which is 128 in eight bits.
    const Case akCases[] = {
        {GpuCmp::GREATEREQUAL, 128, true}, {GpuCmp::GREATER, 128, false}, {GpuCmp::LESS, 129, true},
        {GpuCmp::EQUAL, 127, false},       {GpuCmp::NEVER, 0, false},     {GpuCmp::ALWAYS, 255, true},
    };
    for (const Case& kCase : akCases)
    {
        FixedStates k;
        k.UnlitDiffuse();
        k.rs[GpuRS::ALPHATESTENABLE] = 1;
        k.rs[GpuRS::ALPHAFUNC] = kCase.uiFunc;
        k.rs[GpuRS::ALPHAREF] = kCase.uiRef;
        Vertex kVertex = Plain();
        kVertex.afColor0[3] = 0.5f;
        // The clear colour is opaque black, so a rejected pixel keeps alpha 255 and can't be
        // mistaken for a drawn one, which is white with alpha 128.
        ASSERT_TRUE(Draw(k.kState, FullQuad(kVertex), 0xFF000000));
        SCOPED_TRACE(testing::Message() << "function " << kCase.uiFunc << " reference " << kCase.uiRef);
        if (kCase.bDrawn)
            ExpectColor(Pixel(8, 8), 1.0, 1.0, 1.0, 128 / 255.0);
        else
            ExpectColor(Pixel(8, 8), 0.0, 0.0, 0.0, 1.0);
    }
}

TEST_F(GpuGLFixedFunctionTest, PretransformedVerticesLandOnTheirPixels)
{
    FixedStates k;
    k.Input(GpuDeclUsage::POSITIONT, 0, 4);
    k.Input(GpuDeclUsage::COLOR, 0, 4);
    k.Stage(0, SELECTARG1, DIFFUSE, CURRENT, SELECTARG1, DIFFUSE, CURRENT);
    // Positions are given in pixels, and the viewport size is what lets the program map them to
    // the target.
    k.kState.kViewport = GpuViewport{0, 0, SIZE, SIZE, 0.0f, 1.0f};
    Vertex kVertex = Plain();
    // A value other than 1 checks that it leaves the place on screen unchanged.
    kVertex.afPosition[3] = 0.5f;   // rhw
    // Pixel edges lie half a pixel before the centres: this covers columns 4-7, rows 2-9.
    ASSERT_TRUE(Draw(k.kState, Quad(kVertex, 3.5f, 1.5f, 7.5f, 9.5f)));
    const struct
    {
        // Two opposite corner pixels of the rectangle must be covered, and the pixels one step
        // outside the left, right, top and bottom edges must not.
        int iX, iY;
        bool bInside;
    } akPixels[] = {{4, 2, true}, {7, 9, true}, {3, 5, false}, {8, 5, false}, {5, 1, false}, {5, 10, false}};
    for (const auto& kPixel : akPixels)
    {
        SCOPED_TRACE(testing::Message() << kPixel.iX << ", " << kPixel.iY);
        const double d = kPixel.bInside ? 1.0 : 0.0;
        ExpectColor(Pixel(kPixel.iX, kPixel.iY), d, d, d, d);
    }
}

TEST_F(GpuGLFixedFunctionTest, VertexBlendingWeighsTheWorldMatrices)
{
    FixedStates k;
    k.rs[GpuRS::LIGHTING] = 0;
    k.rs[GpuRS::VERTEXBLEND] = GpuVBF::WEIGHTS1;
    k.Input(GpuDeclUsage::POSITION, 0, 3);
    k.Input(GpuDeclUsage::BLENDWEIGHT, 0, 1);
    k.Input(GpuDeclUsage::COLOR, 0, 4);
    k.Stage(0, SELECTARG1, DIFFUSE, CURRENT, SELECTARG1, DIFFUSE, CURRENT);
    // World 0 moves one unit right; weighted by a quarter, the quad moves a quarter unit (two pixels).
    GpuMatrix kMove;
    for (int i = 0; i < 4; ++i)
        kMove.m[i][i] = 1.0f;
    // Matrices work on row vectors, so the x translation sits in row 3.
    kMove.m[3][0] = 1.0f;
    k.kState.apWorld[0] = &kMove;
    Vertex kVertex = Plain();
    // One weight is given and the second matrix takes the rest, 0.75. World 1 is left unset and
    // acts as the identity here, so the move is 0.25 * 1.
    kVertex.afWeights[0] = 0.25f;
    ASSERT_TRUE(Draw(k.kState, Quad(kVertex, -1.0f, 1.0f, 0.0f, -1.0f)));
    // The quad spans x -1 to 0 and moves to -0.75 to 0.25, which is columns 2 to 9. Testing the
    // pixels on both sides of each edge catches a shift of a single pixel.
    ExpectColor(Pixel(9, 8), 1.0, 1.0, 1.0, 1.0);
    ExpectColor(Pixel(10, 8), 0.0, 0.0, 0.0, 0.0);
    ExpectColor(Pixel(1, 8), 0.0, 0.0, 0.0, 0.0);
    ExpectColor(Pixel(2, 8), 1.0, 1.0, 1.0, 1.0);
}

TEST_F(GpuGLFixedFunctionTest, TextureTransformAndGenerationMoveCoordinates)
{
    // A 2 x 1 texture: black on the left half, white on the right.
    const uint8_t aucTexels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    GLuint uiTexture;
    gl.GenTextures(1, &uiTexture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, uiTexture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, aucTexels);
    // Nearest filtering makes a hard switch at u = 0.5, so the colour tells which half the
    // coordinate fell in.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    struct Case
    {
        const char* pcName;
        uint32_t uiIndex, uiFlags;
        float fScale, fOffset;   // u' = u * scale + offset (row 0 and the translation row)
        bool bPositionRow;       // the translation sits in row 3 (generated positions) or row 2 (2D sets)
        float fU;                // the set's u at every vertex
        bool bWhite;
    };
    // Each u is chosen so that a transform left out would flip the colour: 0.25 + 0.5 = 0.75 turns
    // white, -0.75 + 1 = 0.25 turns black, and 0.375 / 0.5 = 0.75 turns white only after the
    // division.
    const Case akCases[] = {
        {"plain set", 0, 0, 1.0f, 0.0f, false, 0.75f, true},
        {"count-2 transform, translation in row 2", 0, 2, 1.0f, 0.5f, false, 0.25f, true},
        {"count-2 transform pulls it back", 0, 2, -1.0f, 1.0f, false, 0.75f, false},
        {"projected by the third component", 0, 0x100 | 3, 1.0f, 0.0f, false, 0.375f, true},
        {"camera-space position", 0x20000, 2, 1.0f, 0.5f, true, 0.0f, false},
    };
    for (const Case& kCase : akCases)
    {
        FixedStates k;
        k.rs[GpuRS::LIGHTING] = 0;
        k.Input(GpuDeclUsage::POSITION, 0, 3);
        k.Input(GpuDeclUsage::TEXCOORD, 0, 2);
        k.Stage(0, SELECTARG1, TEXTURE, CURRENT, SELECTARG1, TEXTURE, CURRENT);
        k.ss[0][GpuTSS::TEXCOORDINDEX] = kCase.uiIndex;
        k.ss[0][GpuTSS::TEXTURETRANSFORMFLAGS] = kCase.uiFlags;
        k.kState.auiTextureTypes[0] = GpuRType::TEXTURE;
        GpuMatrix kMatrix;
        for (int i = 0; i < 4; ++i)
            kMatrix.m[i][i] = 1.0f;
        kMatrix.m[0][0] = kCase.fScale;
        // A two-component set is padded with 1 in the third place, so row 2 acts as its
        // translation; a generated position has its 1 in the fourth place, so there it is row 3.
        kMatrix.m[kCase.bPositionRow ? 3 : 2][0] = kCase.fOffset;
        if ((kCase.uiFlags & 0xFF) == 3)
            kMatrix.m[2][2] = 0.5f;   // the padded 1 becomes a divisor of 0.5
        k.kState.apTexture[0] = &kMatrix;
        Vertex kVertex = Plain();
        kVertex.afTexCoord[0] = kCase.fU;
        kVertex.afTexCoord[1] = 0.5f;
        ASSERT_TRUE(Draw(k.kState, FullQuad(kVertex))) << kCase.pcName;
        SCOPED_TRACE(kCase.pcName);
        // The camera-space case reads x + 0.5: column 4 (x -0.44) is black, column 10 (x 0.31) white.
        const double d = kCase.bWhite ? 1.0 : 0.0;
        ExpectColor(Pixel(kCase.bPositionRow ? 4 : 8, 8), d, d, d, 1.0);
        // All vertices have the same u in this case, so a change of colour across the quad can
        // come only from the generated coordinates.
        if (kCase.bPositionRow)
            ExpectColor(Pixel(10, 8), 1.0, 1.0, 1.0, 1.0);
    }
    gl.DeleteTextures(1, &uiTexture);
}
} // namespace
