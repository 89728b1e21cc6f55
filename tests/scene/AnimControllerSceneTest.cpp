/*
 * Builds a small animated scene as raw records for several file versions, loads it, plays it to
 * the middle of its key range and checks each animated value, then saves and reloads it.
 * AnimatedScene first reserves record indices, so records can link to one another before they are
 * written, then fills them through helpers that follow the version's layout. Links are record
 * indices, with -1 for none. The key ranges run over two seconds, so one update at 1 s lands
 * halfway.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/animation/NiFlipController.h"
#include "engine/scene/animation/NiGeomMorpherController.h"
#include "engine/scene/animation/NiMaterialColorController.h"
#include "engine/scene/animation/NiTransformController.h"
#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/TestAVObjects.h"
#include "tests/scene/TestGeometryRecords.h"
#include "tests/scene/TextureRecords.h"

// A scene of a node tree, a textured material and a morphing shape, every
// part animated, written record by record at three versions: files before
// 10.1.0.104 keep the keys in the controllers, later ones in interpolators.
// With QUANDOR_WRITE_SCENE_SEEDS set to a folder the files are also written
// there as seeds of the scene-stream fuzz target.

namespace
{
class AnimControllerScene : public AnimLibraryTest
{
};

const uint32_t V10_0_1_0_SCENE = NiStreamVersion(10, 0, 1, 0);
// Uses bits 2 and 3 of the controller's flag word. ControllerHead puts the old selector in from
// bit 4 up, so the two do not overlap.
const uint16_t ACTIVE_CLAMP = 0x0C;

// Records appended in order; links are their indices.
struct Records
{
    std::vector<TestRecord> m_kList;
    // Appends an empty placeholder and returns its index, which other records may link to at once.
    // An index that is never passed to Set stays an empty record in the list.
    int32_t Reserve()
    {
        m_kList.emplace_back();
        return (int32_t)m_kList.size() - 1;
    }
    // The index must come from Reserve; a -1 link would turn into a huge unsigned index here.
    void Set(int32_t i, const TestRecord& k) { m_kList[(size_t)i] = k; }
};

// The controller part at the file's version: interpolator link (and the
// manager byte) for newer files, the old key data link after the class's own
// fields for older ones. The flag word of old files carries the selector.
void ControllerHead(NiSceneWriter& w, int32_t iNext, int32_t iTarget, int32_t iInterp, uint16_t usOldSelector = 0)
{
    // The selector goes into the flag word for old files alone. For newer ones it is dropped here,
    // and the caller writes it as a field of its own.
    const bool bOld = w.GetVersion() < V10_1_0_104;
    WriteSingleInterpPart(w, iNext, (uint16_t)(ACTIVE_CLAMP | (bOld ? usOldSelector << 4 : 0)), iTarget, iInterp);
}

// Writes nothing for newer versions, so callers need no version check. It must come after the
// class's own fields, where the old layout has the link.
void OldDataLink(NiSceneWriter& w, int32_t iData)
{
    if (w.GetVersion() < V10_1_0_104)
        w.U32((uint32_t)iData);
}

// Keys at 0 s and 2 s make the value at 1 s the mean of both ends: 1 to 0 gives 0.5.
TestRecord LinearFloats(uint32_t v, float fFrom, float fTo)
{
    return FloatDataRecord(v, {{0.0f, fFrom}, {2.0f, fTo}});
}

// A 2 x 1 RGBA32 pixel data record; files before 10.1.0.103 pack the channel
// shifts in 5-bit fields and before 10.0.1.11 have no extra word.
TestRecord Pixels(uint32_t v, uint32_t uiFirst, uint32_t uiSecond)
{
    NiSceneWriter w(v);
    const NiPixelLayout& kLayout = NiPixelLayout::RGBA32;
    w.U32(kLayout.m_eKind);
    for (uint32_t uiMask : kLayout.m_auiMask)
        w.U32(uiMask);
    w.U32(kLayout.m_uiBitsPerPixel);
    w.U32(kLayout.m_uiDescriptor);
    uint32_t uiShifts = kLayout.m_uiShifts;
    if (v < NiStreamVersion(10, 1, 0, 103))
    {
        // Each channel's shift moves from an 8-bit to a 5-bit field. A word 0x18100800, with
        // shifts 0, 8, 16 and 24, becomes 8 << 5 | 16 << 10 | 24 << 15 = 0xC4100.
        uiShifts = 0;
        for (uint32_t k = 0; k < 4; k++)
            uiShifts |= ((kLayout.m_uiShifts >> (8 * k)) & 0x1F) << (5 * k);
    }
    w.U32(uiShifts);
    if (v >= NiStreamVersion(10, 0, 1, 11))
        w.U32(kLayout.m_uiExtra);
    w.U32((uint32_t)-1);
    w.U32(1);
    // Two pixels of 4 bytes each give the 8 written below, which has to match the two pixel words
    // that end the record.
    w.U32(4);
    w.U32(2);
    w.U32(1);
    w.U32(0);
    w.U32(8);
    w.U32(uiFirst);
    w.U32(uiSecond);
    return RawRecord("NiPixelData", w);
}

TestRecord TexturingProperty(uint32_t v, int32_t iController, int32_t iTexture)
{
    NiSceneWriter w(v);
    WriteNETPart(w, "texturing", {}, iController);
    // Fields that belong to some versions only must be left out elsewhere, or each later field
    // would be read from the wrong offset.
    if (v < NiStreamVersion(10, 0, 1, 2))
        w.U16(0);
    w.U32(2);                       // modulate
    w.U32(1);                       // one map position: the base map
    w.U8(1);
    w.U32((uint32_t)iTexture);
    w.U32(NiTexturingProperty::WRAP_S_WRAP_T);
    w.U32(NiTexturingProperty::FILTER_BILERP);
    w.U32(0);
    w.U16(0);
    w.U16((uint16_t)-75);
    if (v >= NiStreamVersion(10, 0, 1, 10))
        w.U8(0);                    // no texture transform
    w.U32(0);                       // no shader maps
    return RawRecord("NiTexturingProperty", w);
}

std::vector<uint8_t> AnimatedScene(uint32_t v)
{
    const bool bOld = v < V10_1_0_104;
    Records r;
    // Declarators are initialised from left to right, so the root gets index 0 and the flip
    // controller 14. Key and interpolator records, whose number depends on the version, are
    // appended from 15 on.
    const int32_t iRoot = r.Reserve(), iFace = r.Reserve(), iFaceData = r.Reserve(), iMaterial = r.Reserve(),
                  iTexturing = r.Reserve(), iFrame0 = r.Reserve(), iFrame1 = r.Reserve(), iPixels0 = r.Reserve(),
                  iPixels1 = r.Reserve(), iMove = r.Reserve(), iMorpher = r.Reserve(), iMorphData = r.Reserve(),
                  iAlpha = r.Reserve(), iColor = r.Reserve(), iFlip = r.Reserve();

    // Root node (moved), the face shape (morphed) below it.
    AVPart kRoot;
    kRoot.m_pcName = "Root";
    kRoot.m_iController = iMove;
    NiSceneWriter w(v);
    WriteNodePart(w, kRoot, {iFace});
    r.Set(iRoot, RawRecord("NiNode", w));
    AVPart kFace;
    kFace.m_pcName = "Face";
    kFace.m_iController = iMorpher;
    kFace.m_kProperties = {iMaterial, iTexturing};
    r.Set(iFace, RawRecord("NiTriShape", GeometryBody(v, kFace, iFaceData)));
    GeometryDataPart kPart;
    kPart.m_kVertices = {Point3(), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f)};
    kPart.m_kBound = SphereBound(Point3(0.5f, 0.5f, 0.0f), 1.0f);
    r.Set(iFaceData, RawRecord("NiTriShapeData", TriShapeDataBody(v, kPart, 1, {0, 1, 2})));

    // Material (alpha, then diffuse colour) and the flipbook base map.
    r.Set(iMaterial, MaterialRecord(v, iAlpha));
    r.Set(iTexturing, TexturingProperty(v, iFlip, iFrame0));
    for (int i = 0; i < 2; i++)
    {
        SourceTextureRecord kTexture;
        kTexture.m_pcName = i ? "frame1" : "frame0";
        kTexture.m_bExternal = false;
        kTexture.m_iPixelLink = i ? iPixels1 : iPixels0;
        r.Set(i ? iFrame1 : iFrame0, SourceTexture(v, kTexture));
    }
    // Each frame is filled with one colour of its own, so its first pixel is enough to tell which
    // frame is shown.
    r.Set(iPixels0, Pixels(v, 0xFF0000FF, 0xFF0000FF));
    r.Set(iPixels1, Pixels(v, 0xFF00FF00, 0xFF00FF00));

    // The root moves from the origin to (4, 0, 0) over two seconds.
    const int32_t iMoveKeys = r.Reserve();
    // Only the middle key group is filled, with x = 2t, which gives 2 at 1 s. The zero counts
    // before and after it leave the other channels without keys.
    NiSceneWriter kKeys(v);
    kKeys.U32(0);
    kKeys.U32(2);
    kKeys.U32(KEYKIND_LINEAR);
    for (float t : {0.0f, 2.0f})
    {
        kKeys.F32(t);
        kKeys.F32(2.0f * t);
        kKeys.F32(0.0f);
        kKeys.F32(0.0f);
    }
    kKeys.U32(0);
    r.Set(iMoveKeys, RawRecord(bOld ? "NiKeyframeData" : "NiTransformData", kKeys));
    int32_t iMoveInterp = -1;
    if (!bOld)
    {
        iMoveInterp = r.Reserve();
        NiSceneWriter t(v);
        // The eight floats are translation (3), rotation (4) and scale (1). -FLT_MAX marks them as
        // not set, so the root's scale must still be 1 after an update.
        for (int k = 0; k < 8; k++)
            t.F32(-FLT_MAX);
        if (v < V10_1_0_110)
        {
            t.U8(0);
            t.U8(0);
            t.U8(0);
        }
        t.U32((uint32_t)iMoveKeys);
        r.Set(iMoveInterp, RawRecord("NiTransformInterpolator", t));
    }
    // The writer still holds the root node's bytes, so each further record needs a fresh one.
    w = NiSceneWriter(v);
    ControllerHead(w, -1, iRoot, iMoveInterp);
    OldDataLink(w, iMoveKeys);
    r.Set(iMove, RawRecord(bOld ? "NiKeyframeController" : "NiTransformController", w));

    // The face: relative morph data, the smile's weight 0 to 1.
    NiSceneWriter m(v);
    m.U32(2);
    m.U32(3);
    m.U8(1);
    const int32_t iSmileKeys = bOld ? -1 : r.Reserve();
    const int32_t iSmileInterp = bOld ? -1 : r.Reserve();
    for (int t = 0; t < 2; t++)
    {
        // Old files keep each target's keys inside the morph data, and the key kind is written
        // even for the base, which has none. Newer files store a name and a weight here and leave
        // the keys to an interpolator.
        if (bOld)
        {
            m.U32(t ? 2 : 0);
            m.U32(KEYKIND_LINEAR);
            if (t)
            {
                for (float f : {0.0f, 0.0f, 2.0f, 1.0f})
                    m.F32(f);
            }
        }
        else
        {
            m.String(t ? "Smile" : "Base");
            m.F32(t ? 0.0f : 1.0f);
        }
        // The data is relative, so the second target holds offsets and not positions. At 1 s the
        // weight is 0.5 and each vertex is its base position plus 0.5 x (0, 0, 1).
        if (t)
            WritePoints(m, {Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 1.0f)});
        else
            WritePoints(m, kPart.m_kVertices);
    }
    r.Set(iMorphData, RawRecord("NiMorphData", m));
    if (!bOld)
    {
        r.Set(iSmileKeys, LinearFloats(v, 0.0f, 1.0f));
        r.Set(iSmileInterp, FloatInterpolatorRecord(iSmileKeys));
    }
    w = NiSceneWriter(v);
    // ControllerHead does not fit here, since this controller carries a list of interpolators and
    // not a single link. The byte it would have added is therefore written by hand below.
    WriteControllerPart(w, -1, ACTIVE_CLAMP, iFace, 0.0f, 2.0f);
    if (v >= V10_1_0_104 && v <= NiStreamVersion(10, 1, 0, 108))
        w.U8(0);
    if (v > NiStreamVersion(10, 0, 1, 1))
        w.U16(0);
    w.U32((uint32_t)iMorphData);
    w.U8(0);
    if (!bOld)
    {
        // One interpolator link per target: the base has none and the smile has its own.
        w.U32(2);
        w.U32((uint32_t)-1);
        w.U32((uint32_t)iSmileInterp);
    }
    r.Set(iMorpher, RawRecord("NiGeomMorpherController", w));

    // Alpha from 1 to 0; the diffuse colour a constant out of range.
    const int32_t iAlphaKeys = r.Reserve();
    r.Set(iAlphaKeys, LinearFloats(v, 1.0f, 0.0f));
    int32_t iAlphaInterp = -1;
    if (!bOld)
    {
        iAlphaInterp = r.Reserve();
        r.Set(iAlphaInterp, FloatInterpolatorRecord(iAlphaKeys));
    }
    w = NiSceneWriter(v);
    // The alpha controller names the colour controller as its successor, so the material's single
    // controller link reaches both.
    ControllerHead(w, iColor, iMaterial, iAlphaInterp);
    OldDataLink(w, iAlphaKeys);
    r.Set(iAlpha, RawRecord("NiAlphaController", w));
    const int32_t iColorKeys = bOld ? r.Reserve() : -1;
    int32_t iColorInterp = -1;
    if (bOld)
    {
        NiSceneWriter p(v);
        p.U32(1);
        p.U32(KEYKIND_LINEAR);
        // One key at time 0 makes the colour constant. Newer files put the same colour straight
        // into the interpolator and give -1 as its key data link.
        for (float f : {0.0f, 1.5f, -0.2f, 0.3f})
            p.F32(f);
        r.Set(iColorKeys, RawRecord("NiPosData", p));
    }
    else
    {
        iColorInterp = r.Reserve();
        r.Set(iColorInterp, RawRecord("NiPoint3Interpolator", Body().Floats({1.5f, -0.2f, 0.3f}).U32((uint32_t)-1)));
    }
    w = NiSceneWriter(v);
    ControllerHead(w, -1, iMaterial, iColorInterp, NiMaterialColorController::DIFF);
    if (v > NiStreamVersion(10, 0, 1, 1))
        w.U16(NiMaterialColorController::DIFF);
    OldDataLink(w, iColorKeys);
    r.Set(iColor, RawRecord("NiMaterialColorController", w));

    // The flipbook: frame value 0 to 2 over two seconds (old files: start 0,
    // one second per frame).
    int32_t iFlipInterp = -1;
    // Both forms reach frame 1 at 1 s: the newer by its value rising from 0 to 2, the older by (1
    // - 0) / 1 = 1.
    if (!bOld)
    {
        const int32_t iFlipKeys = r.Reserve();
        r.Set(iFlipKeys, LinearFloats(v, 0.0f, 2.0f));
        iFlipInterp = r.Reserve();
        r.Set(iFlipInterp, FloatInterpolatorRecord(iFlipKeys));
    }
    w = NiSceneWriter(v);
    ControllerHead(w, -1, iTexturing, iFlipInterp);
    w.U32(0);
    if (bOld)
    {
        w.F32(0.0f);
        w.F32(1.0f);
    }
    w.U32(2);
    w.U32((uint32_t)iFrame0);
    w.U32((uint32_t)iFrame1);
    r.Set(iFlip, RawRecord("NiFlipController", w));

    NiSceneWriter kFile(v);
    kFile.Scene(r.m_kList, {iRoot});
    return kFile.GetBytes();
}

void WriteSeed(uint32_t v, const std::vector<uint8_t>& kBytes)
{
    // Without the variable nothing is written, and a file that cannot be opened is skipped
    // quietly, so seed writing does not decide whether the test passes.
    const char* pcFolder = std::getenv("QUANDOR_WRITE_SCENE_SEEDS");
    if (!pcFolder)
        return;
    const std::string kPath = std::string(pcFolder) + "/anim_controllers_v" + VersionText(v) + ".nif";
    if (FILE* pFile = std::fopen(kPath.c_str(), "wb"))
    {
        std::fwrite(kBytes.data(), 1, kBytes.size(), pFile);
        std::fclose(pFile);
    }
}

uint32_t FirstPixel(const NiTexture* pkTexture)
{
    const NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pkTexture);
    // 0 stands for a texture that is not a source texture or has no pixel data, and it differs
    // from both frame colours. Copying the bytes avoids reading the buffer through a pointer of
    // another type.
    uint32_t ui = 0;
    if (pkSource && pkSource->GetPixelData())
        std::memcpy(&ui, pkSource->GetPixelData()->GetPixels(), 4);
    return ui;
}
} // namespace

TEST_F(AnimControllerScene, AnAnimatedSceneLoadsUpdatesAndSavesAtEveryVersion)
{
    for (uint32_t v : {V10_1_0_103, V10_0_1_0_SCENE, V10_1_0_106, V10_4_0_1})
    {
        SCOPED_TRACE(VersionText(v));
        const std::vector<uint8_t> kFile = AnimatedScene(v);
        WriteSeed(v, kFile);
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
        NiNodePtr spRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_TRUE(spRoot);
        NiTriShape* pkFace = DynamicCast<NiTriShape>(spRoot->GetObjectByName("Face"));
        ASSERT_TRUE(pkFace);
        NiMaterialProperty* pkMaterial = DynamicCast<NiMaterialProperty>(pkFace->GetPropertyByType(NiProperty::MATERIAL));
        NiTexturingProperty* pkTexturing =
            DynamicCast<NiTexturingProperty>(pkFace->GetPropertyByType(NiProperty::TEXTURING));
        ASSERT_TRUE(pkMaterial && pkTexturing);
        EXPECT_EQ(FirstPixel(pkTexturing->GetBaseTexture()), 0xFF0000FFu);

        // One second in: half way along every key range.
        spRoot->Update(1.0f);
        // The vertices are checked below only after the shape's controllers have also been
        // prepared for rendering, not straight after the update.
        for (NiTimeController* p = pkFace->GetControllers(); p; p = p->GetNext())
            p->PrepareForRender();
        EXPECT_FLOAT_EQ(spRoot->GetTranslate().x, 2.0f);
        EXPECT_EQ(spRoot->GetScale(), 1.0f);
        EXPECT_FLOAT_EQ(spRoot->GetWorldTranslate().x, 2.0f);
        EXPECT_FLOAT_EQ(pkMaterial->GetAlpha(), 0.5f);
        // The keys hold (1.5, -0.2, 0.3), so the first two channels are clamped to 1 and 0 and the
        // third passes unchanged. Ambient keeps its own value, since the selector names diffuse
        // alone.
        EXPECT_EQ(pkMaterial->GetDiffuseColor(), Color(1.0f, 0.0f, 0.3f));
        EXPECT_EQ(pkMaterial->GetAmbientColor(), Color(0.5f, 0.5f, 0.5f));
        NiFlipController* pkFlip = DynamicCast<NiFlipController>(pkTexturing->GetControllers());
        ASSERT_TRUE(pkFlip);
        // The property points at the controller's shared texture and not at a frame from the file;
        // its pixels must be those of frame 1.
        EXPECT_EQ(pkTexturing->GetBaseTexture(), pkFlip->GetSharedTexture());
        EXPECT_EQ(FirstPixel(pkTexturing->GetBaseTexture()), 0xFF00FF00u);
        const Point3* pkVertices = pkFace->GetModelData()->GetVertices();
        EXPECT_EQ(pkVertices[0], Point3(0.0f, 0.0f, 0.5f));
        EXPECT_EQ(pkVertices[1], Point3(1.0f, 0.0f, 0.5f));
        EXPECT_EQ(pkVertices[2], Point3(0.0f, 1.0f, 0.5f));

        // The updated scene saves in the current form and loads back equal.
        const std::vector<uint8_t> kSaved = SaveBytes(kStream);
        NiSceneStream kReload;
        ASSERT_TRUE(kReload.LoadFromMemory(kSaved.data(), kSaved.size())) << kReload.GetErrorText();
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(spRoot));
        EXPECT_EQ(SaveBytes(kReload), kSaved);
    }
}
