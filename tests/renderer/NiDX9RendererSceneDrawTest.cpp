// Scenes drawn end to end through the renderer's default shader on the
// OpenGL backend (Mesa's software rasteriser, SDL's offscreen driver); the
// colours expected are worked out here from the fixed-function formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/renderer/NiDX9RenderedTextureData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiStencilProperty.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiViewFrustum.h"
#include "platform/gpu/GpuDevice.h"
#include "tests/renderer/GLRendererTest.h"
#include "tests/renderer/VertexTestHost.h"
#include "tests/scene/NiSceneRecords.h"

namespace
{
using R = NiDX9Renderer;

// The pixel positions in the tests follow from this size: the middle half of the view is columns
// 16-47 and rows 8-23.
constexpr uint32_t WIDTH = 64, HEIGHT = 32;

// An expected colour with channels from 0 to 1; ExpectPixel clamps values outside that range
// before it compares.
struct Rgb
{
    float r, g, b;
};

// Gives the tests a renderer with a fixed camera and the parts of a small scene. A test fills
// m_spRoot with quads and properties, Draw renders them and returns the picture, and ExpectPixel
// compares single pixels of it.
class NiDX9RendererSceneDrawTest : public GLRendererTest
{
protected:
    void SetUp() override
    {
        // An ASSERT inside the helper leaves just the helper, so the wrapper is needed to stop
        // SetUp from going on without a renderer.
        ASSERT_NO_FATAL_FAILURE(SetUpRenderer(WIDTH, HEIGHT));
        ASSERT_NE(m_spRenderer->GetDefaultShader(), nullptr);
        SetCamera();
    }
    void SetCamera()
    {
        // Camera at z = -10 looking down +z; a frustum of +-1 at the near
        // plane 1 maps world x, y in [-5, 5] at z = 0 to the middle half.
        ViewFrustum kFrustum;
        kFrustum.m_fLeft = -1.0f;
        kFrustum.m_fRight = 1.0f;
        kFrustum.m_fTop = 1.0f;
        kFrustum.m_fBottom = -1.0f;
        kFrustum.m_fNear = 1.0f;
        kFrustum.m_fFar = 100.0f;
        // The arguments after the position are the view direction, up and right. At z = 0 the view
        // is 10 units to each side, so x = -5 falls on column (-5 / 10 + 1) x 32 = 16 and y = 5 on
        // row (1 - 5 / 10) x 16 = 8.
        m_spRenderer->SetCameraData(Point3(0.0f, 0.0f, -10.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f),
                                    Point3(1.0f, 0.0f, 0.0f), kFrustum, NiViewport());
    }
    void TearDown() override
    {
        // The scene goes first, so that whatever its shapes hold from the renderer is released
        // while the renderer still exists.
        m_spRoot = nullptr;
        TearDownRenderer();
    }

    // A quad at z = 0 over [x0, x1] x [y0, y1] facing the camera (normal -z),
    // every vertex of the colour, texture coordinates over the whole map;
    // drawn from both sides so that its winding does not matter.
    NiTriShape* Quad(float fX0, float fX1, float fY0, float fY1, const ColorA& kColor)
    {
        const std::vector<Point3> kPositions{
            {fX0, fY0, 0.0f}, {fX1, fY0, 0.0f}, {fX1, fY1, 0.0f}, {fX0, fY1, 0.0f}};
        const std::vector<Point3> kNormals(4, Point3(0.0f, 0.0f, -1.0f));
        const std::vector<ColorA> kColors(4, kColor);
        // v runs against y: the lower edge has v = 1 and the upper edge v = 0, which puts the
        // first row of a texture at the top of the quad.
        const std::vector<Point2> kUVs{{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
        const std::vector<uint16_t> kTriangles{0, 1, 2, 0, 2, 3};
        // The new shape is returned as a bare pointer without an owner; the tests attach it to
        // m_spRoot, which then keeps it alive.
        NiTriShape* pkShape = new NiTriShape(new NiTriShapeData(
            4, TestEngineArray(kPositions), TestEngineArray(kNormals), TestEngineArray(kColors),
            TestEngineArray(kUVs), 1, 0, 2, TestEngineArray(kTriangles)));
        NiStencilProperty* pkStencil = new NiStencilProperty;
        pkStencil->m_eDrawMode = NiStencilProperty::DRAW_BOTH;
        pkShape->AttachProperty(pkStencil);
        return pkShape;
    }
    // Vertex colours as the emissive term and the only one lit.
    static NiVertexColorProperty* EmissiveColors()
    {
        NiVertexColorProperty* pkProperty = new NiVertexColorProperty;
        pkProperty->SetSourceMode(NiVertexColorProperty::SOURCE_EMISSIVE);
        // With no light in the scene the lit result is then the vertex colour itself, and tests
        // can name the colour they expect directly.
        pkProperty->SetLightingMode(NiVertexColorProperty::LIGHTING_E);
        return pkProperty;
    }
    // Every term but the diffuse one is black, so a lit pixel is the diffuse colour times N.L and
    // nothing else adds to it.
    static NiMaterialProperty* Material(const Color& kDiffuse, float fAlpha)
    {
        NiMaterialProperty* pkMaterial = new NiMaterialProperty;
        pkMaterial->SetAmbientColor(Color(0.0f, 0.0f, 0.0f));
        pkMaterial->SetDiffuseColor(kDiffuse);
        pkMaterial->SetSpecularColor(Color(0.0f, 0.0f, 0.0f));
        pkMaterial->SetEmittance(Color(0.0f, 0.0f, 0.0f));
        pkMaterial->SetAlpha(fAlpha);
        return pkMaterial;
    }
    // A 2 x 2 texture of one opaque texel.
    static NiSourceTexture* Texture(uint8_t ucR, uint8_t ucG, uint8_t ucB)
    {
        NiPixelData* pkPixels = NiPixelData::Create(2, 2, NiPixelLayout::RGBA32);
        // All four texels are the same, so the colour sampled does not depend on the filter or on
        // the texture coordinates.
        for (uint32_t i = 0; i < 4; i++)
        {
            uint8_t* pc = pkPixels->GetPixels() + i * 4;
            pc[0] = ucR;
            pc[1] = ucG;
            pc[2] = ucB;
            pc[3] = 0xFF;
        }
        TexturePrefs kPrefs;
        kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
        kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
        kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_NONE;
        return NiSourceTexture::Create(kPrefs, pkPixels);
    }

    // Draws the root's shapes in one frame over the background; answers the shot.
    RefPtr<NiPixelData> Draw(uint32_t uiBackground)
    {
        // The order matters: transforms first, then the properties and lights are handed down to
        // the shapes. Render works from those results, so a scene changed after this point would
        // be drawn in its old state.
        m_spRoot->Update(0.0f);
        m_spRoot->UpdateProperties();
        m_spRoot->UpdateEffects();
        m_spRenderer->SetBackgroundColorRaw(uiBackground);
        m_spRenderer->BeginFrame();
        m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
        // Only direct children are drawn. Lights, bones and empty slots give null from the cast
        // and are passed over; a shape deeper in the tree would not be drawn.
        for (uint32_t i = 0; i < m_spRoot->GetArrayCount(); i++)
            if (auto* pkShape = dynamic_cast<NiTriShape*>(m_spRoot->GetAt(i)))
                pkShape->Render(m_spRenderer);
        m_spRenderer->EndFrame();
        // Taken before DisplayFrame, because a back buffer need not keep its contents once it has
        // been presented.
        RefPtr<NiPixelData> spShot = m_spRenderer->TakeScreenShot(nullptr);
        m_spRenderer->DisplayFrame();
        return spShot;
    }
    // Each channel within 2 of the expected colour rounded to 8 bits.
    static void ExpectPixel(NiPixelData* pkShot, uint32_t uiX, uint32_t uiY, const Rgb& kExpected, const char* pcWhat)
    {
        // On a null shot this leaves just ExpectPixel; the test itself goes on to its next check.
        ASSERT_NE(pkShot, nullptr);
        uint32_t uiValue = 0;
        // Rows are taken to follow one another without padding, top row first. Pixel (20, 10) of a
        // shot 64 wide starts at byte (10 x 64 + 20) x 4 = 2640.
        memcpy(&uiValue, pkShot->GetPixels() + (size_t(uiY) * pkShot->GetWidth() + uiX) * 4, 4);
        // The word holds red in bits 16-23, green in 8-15 and blue in 0-7, so 0xFFFF0000 is opaque
        // red. Alpha is not compared.
        const int iR = int((uiValue >> 16) & 0xFF), iG = int((uiValue >> 8) & 0xFF), iB = int(uiValue & 0xFF);
        // Clamps to 0..1 and then rounds to the nearest step: 0.5 becomes 127.5 and so 128. The
        // tolerance of 2 takes up rounding differences in the rasteriser.
        const auto To8 = [](float f) { return int(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f)); };
        EXPECT_NEAR(iR, To8(kExpected.r), 2) << pcWhat << " red at " << uiX << "," << uiY;
        EXPECT_NEAR(iG, To8(kExpected.g), 2) << pcWhat << " green at " << uiX << "," << uiY;
        EXPECT_NEAR(iB, To8(kExpected.b), 2) << pcWhat << " blue at " << uiX << "," << uiY;
    }

    // Owns the scene. Assigning a new node drops the previous case's shapes, lights and
    // properties, unless something else still refers to them.
    NiNodePtr m_spRoot;
};

TEST_F(NiDX9RendererSceneDrawTest, QuadsTakeTheFixedFunctionColours)
{
    const Rgb kBackground{0.0f, 0.0f, 1.0f};
    // The same blue as kBackground, written as alpha, red, green, blue bytes; the two have to be
    // changed together.
    const uint32_t uiBackground = 0xFF0000FF;
    const uint8_t aucTexel[3] = {200, 100, 50};
    const float afTexel[3] = {200.0f / 255.0f, 100.0f / 255.0f, 50.0f / 255.0f};
    // The three channels differ, so a mixed-up channel or a vertex colour used in the wrong place
    // shows in the result.
    const ColorA kVertex(0.5f, 1.0f, 0.25f, 1.0f);
    const Color kDiffuse(0.8f, 0.6f, 0.4f);
    // A light at 60 degrees from the quad's normal: N.L = cos 60 = 0.5.
    const float fCos = 0.5f, fSin = std::sqrt(3.0f) * 0.5f;
    // Unlit, the vertex colour and its alpha are the source.
    const float fAlpha = 0.25f;
    // Over the blue background this gives red 1 x 0.25 = 0.25, green 0.2 x 0.25 = 0.05 and blue
    // 0.6 x 0.25 + 0.75 = 0.9.
    const ColorA kBlended(1.0f, 0.2f, 0.6f, fAlpha);
    // Linear fog from far - depth x (far - near) to far; the quad is 10 from the eye.
    const float fFogDepth = 1.5f;
    // 100 is the camera's far plane and 99 the distance between its planes, so both lines must
    // follow SetCamera. The start is 100 - 148.5 = -48.5, behind the eye, which leaves the quad
    // partly fogged.
    const float fFogStart = 100.0f - fFogDepth * 99.0f;
    // The share of the quad's own colour that is left: 90 / 148.5, about 0.61. Red becomes 0.5 x
    // 0.61 + 0.39, about 0.70.
    const float fFog = (100.0f - 10.0f) / (100.0f - fFogStart);
    const Color kFogColor(1.0f, 1.0f, 0.0f);

    // fnBuild attaches what the case is about to the quad, or to the root in the case of the
    // light. kExpected is the colour then wanted inside the quad.
    struct Case
    {
        const char* pcName;
        ColorA kColor;   // of the quad's vertices
        std::function<void(NiTriShape&, NiNode&)> fnBuild;
        Rgb kExpected;
    };
    // The builders capture the locals above by reference, so they can be called only while this
    // test is running.
    const Case akCases[] = {
        {"texel", kVertex,
         [&](NiTriShape& kShape, NiNode&) {
             NiTexturingProperty* pkTexturing =
                 new NiTexturingProperty(Texture(aucTexel[0], aucTexel[1], aucTexel[2]));
             // Mode 0 replaces: the texel must come out unchanged although the vertices carry
             // another colour.
             pkTexturing->SetApplyMode(0);
             kShape.AttachProperty(pkTexturing);
         },
         {afTexel[0], afTexel[1], afTexel[2]}},
        {"texel x diffuse", kVertex,
         [&](NiTriShape& kShape, NiNode&) {
             NiTexturingProperty* pkTexturing =
                 new NiTexturingProperty(Texture(aucTexel[0], aucTexel[1], aucTexel[2]));
             // Mode 2 multiplies the texel by the lit colour, here the vertex colour. In bytes
             // that is 200 x 0.5 = 100, 100 x 1 = 100 and 50 x 0.25 = 12.5.
             pkTexturing->SetApplyMode(2);
             kShape.AttachProperty(pkTexturing);
             kShape.AttachProperty(EmissiveColors());
             // A black diffuse colour leaves the emissive vertex colour as the one term that the
             // texel is multiplied by.
             kShape.AttachProperty(Material(Color(0.0f, 0.0f, 0.0f), 1.0f));
         },
         {afTexel[0] * kVertex.r, afTexel[1] * kVertex.g, afTexel[2] * kVertex.b}},
        {"N.L of a directional light", kVertex,
         [&](NiTriShape& kShape, NiNode& kRoot) {
             // No vertex colour property is attached here, so the material's diffuse colour is
             // used: half of (0.8, 0.6, 0.4) is (0.4, 0.3, 0.2).
             kShape.AttachProperty(Material(kDiffuse, 1.0f));
             NiDirectionalLight* pkLight = new NiDirectionalLight;
             pkLight->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
             pkLight->SetAmbientColor(Color(0.0f, 0.0f, 0.0f));
             pkLight->SetSpecularColor(Color(0.0f, 0.0f, 0.0f));
             pkLight->SetDimmer(1.0f);
             // Its direction is the x axis of its rotation: (sin 60, 0, cos 60).
             pkLight->SetRotate(Matrix3(Point3(fSin, 0.0f, -fCos), Point3(0.0f, 1.0f, 0.0f),
                                        Point3(fCos, 0.0f, fSin)));
             // Both calls are needed. As a child the light gets its world rotation from Update; as
             // an effect on kRoot it is handed down to the quad by UpdateEffects.
             kRoot.AttachChild(pkLight);
             pkLight->AttachAffectedNode(&kRoot);
         },
         {kDiffuse.r * fCos, kDiffuse.g * fCos, kDiffuse.b * fCos}},
        {"SRCALPHA over the background", kBlended,
         [&](NiTriShape& kShape, NiNode&) {
             kShape.AttachProperty(EmissiveColors());
             NiAlphaProperty* pkAlpha = new NiAlphaProperty;
             // SetFlags replaces the whole word, so the enable bit and both blend factors have to
             // be given together, each factor shifted to its own position.
             pkAlpha->SetFlags(uint16_t(NiAlphaProperty::ALPHA_BLEND_MASK |
                                        (NiAlphaProperty::ALPHA_SRCALPHA << NiAlphaProperty::SRC_BLEND_POS) |
                                        (NiAlphaProperty::ALPHA_INVSRCALPHA << NiAlphaProperty::DEST_BLEND_POS)));
             kShape.AttachProperty(pkAlpha);
         },
         {kBlended.r * fAlpha + kBackground.r * (1.0f - fAlpha), kBlended.g * fAlpha + kBackground.g * (1.0f - fAlpha),
          kBlended.b * fAlpha + kBackground.b * (1.0f - fAlpha)}},
        {"fog at a known depth", kVertex,
         [&](NiTriShape& kShape, NiNode&) {
             kShape.AttachProperty(EmissiveColors());
             NiFogProperty* pkFog = new NiFogProperty;
             // As with the blending flags, the enable bit and the fog function are written in one
             // word, and leaving out the first would switch the fog off.
             pkFog->SetFlags(uint16_t(NiFogProperty::FOG_MASK |
                                      (NiFogProperty::FOG_Z_LINEAR << NiFogProperty::FOG_FUNC_POS)));
             pkFog->SetDepth(fFogDepth);
             pkFog->SetFogColor(kFogColor);
             kShape.AttachProperty(pkFog);
         },
         {kVertex.r * fFog + kFogColor.r * (1.0f - fFog), kVertex.g * fFog + kFogColor.g * (1.0f - fFog),
          kVertex.b * fFog + kFogColor.b * (1.0f - fFog)}},
    };
    for (const Case& kCase : akCases)
    {
        // A new root for each case keeps the light, fog or blending of one case out of the next.
        m_spRoot = new NiNode;
        NiTriShape* pkShape = Quad(-5.0f, 5.0f, -5.0f, 5.0f, kCase.kColor);
        m_spRoot->AttachChild(pkShape);
        kCase.fnBuild(*pkShape, *m_spRoot);
        RefPtr<NiPixelData> spShot = Draw(uiBackground);
        // The quad covers x 16-47, rows 8-23; inside and outside it.
        ExpectPixel(spShot, 32, 16, kCase.kExpected, kCase.pcName);
        ExpectPixel(spShot, 20, 10, kCase.kExpected, kCase.pcName);
        // Outside the quad the background must stay as it was cleared, untouched by the case's
        // light, fog or blending.
        ExpectPixel(spShot, 4, 16, kBackground, kCase.pcName);
    }
}

TEST_F(NiDX9RendererSceneDrawTest, ClearTexelsOfABlendedTextureShowTheBackground)
{
    // Left column of texels clear (alpha 0), right column opaque white, as
    // in a cursor image; the default blend is SRCALPHA, INVSRCALPHA.
    const Rgb kBackground{0.0f, 0.0f, 1.0f};
    // Four texels stored row by row, so odd indices are the right column.
    NiPixelData* pkPixels = NiPixelData::Create(2, 2, NiPixelLayout::RGBA32);
    for (uint32_t i = 0; i < 4; i++)
    {
        uint8_t* pc = pkPixels->GetPixels() + i * 4;
        const uint8_t uc = (i % 2) ? 0xFF : 0x00;
        // The clear texels are black as well as transparent, so if their alpha were ignored the
        // left half would turn black instead of staying blue.
        pc[0] = pc[1] = pc[2] = pc[3] = uc;
    }
    // The smart pointer keeps the texture alive between the cases, whose texturing properties go
    // away with their root.
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(TexturePrefs(), pkPixels);
    struct Case
    {
        const char* pcName;
        uint32_t uiApplyMode;
        float fVertexAlpha;
        Rgb kOpaque;   // where the texel is opaque
    };
    // Half alpha over blue gives white x 0.5 + blue x 0.5 = (0.5, 0.5, 1). In the second row a
    // vertex alpha of 0 would make the quad vanish if replace mode took it into account.
    const Case akCases[] = {
        {"replace", 0, 1.0f, {1.0f, 1.0f, 1.0f}},
        {"replace ignores the vertex alpha", 0, 0.0f, {1.0f, 1.0f, 1.0f}},
        {"modulate", 2, 1.0f, {1.0f, 1.0f, 1.0f}},
        {"modulate by half the vertex alpha", 2, 0.5f, {0.5f, 0.5f, 1.0f}},
    };
    for (const Case& kCase : akCases)
    {
        m_spRoot = new NiNode;
        NiTriShape* pkShape = Quad(-5.0f, 5.0f, -5.0f, 5.0f, ColorA(1.0f, 1.0f, 1.0f, kCase.fVertexAlpha));
        m_spRoot->AttachChild(pkShape);
        NiTexturingProperty* pkTexturing = new NiTexturingProperty(spTexture);
        pkTexturing->SetApplyMode(kCase.uiApplyMode);
        pkTexturing->SetBaseFilterMode(0);
        pkShape->AttachProperty(pkTexturing);
        pkShape->AttachProperty(EmissiveColors());
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        // Adds the enable bit to the flags the property starts with, which keeps its default blend
        // factors; setting the bit alone would wipe them.
        pkAlpha->SetFlags(uint16_t(pkAlpha->GetFlags() | NiAlphaProperty::ALPHA_BLEND_MASK));
        pkShape->AttachProperty(pkAlpha);
        RefPtr<NiPixelData> spShot = Draw(0xFF0000FF);
        // The quad covers x 16-47: the clear texels x 16-31, the opaque ones 32-47.
        ExpectPixel(spShot, 20, 16, kBackground, kCase.pcName);
        // Columns 20 and 43 both lie well away from column 32, where the two halves meet.
        ExpectPixel(spShot, 43, 16, kCase.kOpaque, kCase.pcName);
    }
}

TEST_F(NiDX9RendererSceneDrawTest, ASkinnedQuadDrawsWhereItsBoneMovedItPrecachedOrNot)
{
    // Stops the test where the renderer has no hardware skinning, since that is the path it is
    // meant to exercise.
    ASSERT_TRUE(m_spRenderer->GetFlags() & R::CAPS_HW_SKINNING);
    const Rgb kBackground{0.0f, 0.0f, 1.0f};
    // One colour for each quad, so a wrong pixel tells which of the two paths failed.
    const ColorA kPrecachedColor(1.0f, 0.0f, 0.0f, 1.0f), kDrawnColor(0.0f, 1.0f, 0.0f, 1.0f);
    m_spRoot = new NiNode;
    // Each quad lies over x -4..-1 and hangs on one bone of its own that
    // carries it 5 along x, to 1..4.
    const auto SkinnedQuad = [&](float fY0, float fY1, const ColorA& kColor) {
        NiTriShape* pkShape = Quad(-4.0f, -1.0f, fY0, fY1, kColor);
        pkShape->AttachProperty(EmissiveColors());
        NiNode* pkBone = new NiNode;
        pkBone->SetTranslate(Point3(5.0f, 0.0f, 0.0f));
        // The bone has to hang in the scene, as Update works out its world position from there;
        // Draw passes it over because it is not a shape.
        m_spRoot->AttachChild(pkBone);
        NiSkinData::BoneRecord* pkRecords = NiSkinData::AllocateBones(1);
        // Each of the four vertices follows the one bone with full weight, so the whole quad moves
        // by exactly the bone's 5 units.
        const std::vector<NiSkinData::WeightEntry> kWeights{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}};
        pkRecords[0].m_usWeightCount = 4;
        pkRecords[0].m_pkVertexWeights = TestEngineArray(kWeights);
        NiSkinData* pkSkinData = new NiSkinData(1, pkRecords, Transform());
        NiAVObject* apkBones[] = {pkBone};
        // The skin data was made for one bone, and the array of bones has to hold the same number
        // in the same order.
        NiSkinInstance* pkSkin = new NiSkinInstance(pkSkinData, m_spRoot, apkBones);
        NiSkinPartition* pkPartition = new NiSkinPartition;
        // An EXPECT, because the lambda returns a shape and an ASSERT can be used only where
        // nothing is returned.
        EXPECT_TRUE(pkPartition->BuildPartitions(*static_cast<NiTriShapeData*>(pkShape->GetModelData()), *pkSkinData, 4));
        pkSkin->SetSkinPartition(pkPartition);
        pkShape->SetSkinInstance(pkSkin);
        m_spRoot->AttachChild(pkShape);
        return pkShape;
    };
    NiTriShape* pkPrecached = SkinnedQuad(1.0f, 4.0f, kPrecachedColor);
    NiTriShape* pkDrawn = SkinnedQuad(-4.0f, -1.0f, kDrawnColor);
    m_spRoot->Update(0.0f);
    ASSERT_TRUE(m_spRenderer->PrecacheGeometry(pkPrecached));
    // Precaching may leave the packing queued; flushing finishes it, so the first quad is ready
    // before anything is drawn.
    m_spRenderer->FlushPendingGeometry();
    // Makes sure the second quad has not been packed along with the first. Otherwise both would
    // take the same path and the test would check it twice.
    ASSERT_EQ(pkDrawn->GetSkinInstance()->GetSkinPartition()->GetPartitions()[0].m_pkRendererData, nullptr);

    RefPtr<NiPixelData> spShot = Draw(0xFF0000FF);
    // World x 2.5 is column 40, -2.5 column 24; y 2.5 is row 12, -2.5 row 20.
    ExpectPixel(spShot, 40, 12, {1.0f, 0.0f, 0.0f}, "precached, moved");
    ExpectPixel(spShot, 40, 20, {0.0f, 1.0f, 0.0f}, "packed when drawn, moved");
    ExpectPixel(spShot, 24, 12, kBackground, "precached, where it was");
    // A quad drawn without its bone would show at column 24, so these last two checks catch a
    // shape that was left in its place.
    ExpectPixel(spShot, 24, 20, kBackground, "packed when drawn, where it was");
}

TEST_F(NiDX9RendererSceneDrawTest, SceneIsRightSideUpInTheWindow)
{
    // A quad over the top half of the view lands in the shot's upper rows.
    m_spRoot = new NiNode;
    // y from 0 to 5 maps to rows 8-15, with the middle of the view at row 16.
    NiTriShape* pkShape = Quad(-5.0f, 5.0f, 0.0f, 5.0f, ColorA(1.0f, 0.0f, 0.0f, 1.0f));
    pkShape->AttachProperty(EmissiveColors());
    m_spRoot->AttachChild(pkShape);
    RefPtr<NiPixelData> spShot = Draw(0xFF000000);
    ExpectPixel(spShot, 32, 10, {1.0f, 0.0f, 0.0f}, "upper half");
    // Row 21 mirrors row 10 (31 - 10), so a picture drawn upside down would be red here and black
    // above.
    ExpectPixel(spShot, 32, 21, {0.0f, 0.0f, 0.0f}, "lower half");
}

TEST_F(NiDX9RendererSceneDrawTest, SceneIsRightSideUpInARenderedTexture)
{
    // The same size as the window, so that columns and rows mean the same as in the test before.
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(TexturePrefs(), WIDTH, HEIGHT, m_spRenderer);
    ASSERT_NE(spTarget, nullptr);
    m_spRoot = new NiNode;
    NiTriShape* pkShape = Quad(-5.0f, 5.0f, 0.0f, 5.0f, ColorA(1.0f, 0.0f, 0.0f, 1.0f));
    pkShape->AttachProperty(EmissiveColors());
    m_spRoot->AttachChild(pkShape);
    // Draw takes its picture from the window, so its steps are repeated by hand here and the
    // result is read from the texture.
    m_spRoot->Update(0.0f);
    m_spRoot->UpdateProperties();
    m_spRoot->UpdateEffects();
    // Has to come before BeginFrame and ClearBuffer, so that the clear and the quad both go into
    // the texture.
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(spTarget));
    // Sets the camera once more now that the texture is the current target, so the view does not
    // depend on what the switch left behind.
    SetCamera();
    m_spRenderer->SetBackgroundColorRaw(0xFF000000);
    m_spRenderer->BeginFrame();
    m_spRenderer->ClearBuffer(nullptr, R::CLEAR_ALL);
    pkShape->Render(m_spRenderer);
    m_spRenderer->EndFrame();
    // Null goes back to the default target, which unbinds the texture before it is locked and
    // read.
    ASSERT_TRUE(m_spRenderer->SetRenderTarget(nullptr));

    // Rows top first: the quad over the top half fills rows 8-15.
    auto* pkData = static_cast<NiDX9RenderedTextureData*>(spTarget->GetRendererData());
    ASSERT_NE(pkData, nullptr);
    auto* pkTexture = static_cast<GpuTexture*>(pkData->GetD3DTexture());
    GpuLockedRect kLocked;
    ASSERT_FALSE(GpuFailed(pkTexture->LockRect(0, &kLocked, nullptr, GpuLock::READONLY)));
    // Used simply as a store of four bytes a pixel, for ExpectPixel to read. The words are copied
    // as they are in the texture and nothing is converted to the named layout.
    RefPtr<NiPixelData> spRows = NiPixelData::Create(WIDTH, HEIGHT, NiPixelLayout::RGBA32);
    // Copies row by row because the pitch of a locked texture can be larger than the 256 bytes a
    // row of pixels takes, while ExpectPixel expects rows without gaps.
    for (uint32_t y = 0; y < HEIGHT; y++)
        memcpy(spRows->GetPixels() + size_t(y) * WIDTH * 4, static_cast<const uint8_t*>(kLocked.pBits) +
                                                                 size_t(y) * uint32_t(kLocked.Pitch),
               WIDTH * 4);
    pkTexture->UnlockRect(0);
    ExpectPixel(spRows, 32, 10, {1.0f, 0.0f, 0.0f}, "upper half");
    ExpectPixel(spRows, 32, 21, {0.0f, 0.0f, 0.0f}, "lower half");
    // The quad's left edge at x = -5 maps to pixel 16 exactly; 15 stays clear.
    ExpectPixel(spRows, 16, 10, {1.0f, 0.0f, 0.0f}, "left edge");
    // A pixel is 20 / 64 = 0.3125 units wide. The centre of column 16 is at about -4.84, inside
    // the quad, and that of column 15 at about -5.16, outside, so a shift by one pixel fails one
    // of these checks.
    ExpectPixel(spRows, 15, 10, {0.0f, 0.0f, 0.0f}, "left of the edge");
}
}  // namespace
