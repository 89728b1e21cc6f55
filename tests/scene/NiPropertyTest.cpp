/*
 * Loads, saves, clones and compares property objects through small scene files built in memory. A
 * table gives for each tested class a writer of its record body and a checker of the loaded
 * object. The same writer makes both the old file and the bytes that saving it in the current form
 * must give. Further tests cover the shared defaults and the property sets that fall back on them,
 * then materials, renderer data, controllers and debug text. The last test stands outside the
 * fixture, because it makes sets on two threads at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>

#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiDitherProperty.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiRendererSpecificProperty.h"
#include "engine/scene/NiShadeProperty.h"
#include "engine/scene/NiSpecularProperty.h"
#include "engine/scene/NiStencilProperty.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestController.h"

namespace
{
constexpr uint32_t V4_1_0_4 = NiStreamVersion(4, 1, 0, 4);
constexpr uint32_t V4_1_0_5 = NiStreamVersion(4, 1, 0, 5);
constexpr uint32_t V5_0_0_21 = NiStreamVersion(5, 0, 0, 21);
constexpr uint32_t V5_0_0_22 = NiStreamVersion(5, 0, 0, 22);
constexpr uint32_t V10_0_1_0 = NiStreamVersion(10, 0, 1, 0);
constexpr uint32_t V10_0_1_1 = NiStreamVersion(10, 0, 1, 1);
constexpr uint32_t V10_0_1_2 = NiStreamVersion(10, 0, 1, 2);

// The record after the NiObjectNET part, in the form of the writer's version,
// holding what a load from uiFrom gives.
using BodyWriter = std::function<void(NiSceneWriter& kBody, uint32_t uiFrom)>;
using Checker = std::function<void(const NiProperty* pProperty, uint32_t uiFrom)>;

// One row of the class table. The body writer and the checker must agree on the values, since
// nothing else ties them together.
struct PropertyCase
{
    const char* m_pcClass;
    // The value GetPropertyType must return for the class.
    int32_t m_iType;
    BodyWriter m_fnBody;
    Checker m_fnCheck;
};

// Classes without a flags field still carry the shared word in old files.
void OldWord(NiSceneWriter& w)
{
    // The value is arbitrary: it does not reach the object, and the current form has no place for
    // it, so the saved bytes are compared without it.
    if (w.GetVersion() < V10_0_1_2)
        w.U16(0x1234);
}

void Color3(NiSceneWriter& w, float r, float g, float b)
{
    w.F32(r);
    w.F32(g);
    w.F32(b);
}

std::vector<PropertyCase> PropertyCases()
{
    std::vector<PropertyCase> k;
    k.push_back({"NiAlphaProperty", NiProperty::ALPHA,
                 [](NiSceneWriter& w, uint32_t) {
                     // From the low bit up, 0x328B holds blending on, source mode 5, destination
                     // mode 4, testing on, test mode 4 and the no-sorter bit at 13. Every field is
                     // non-zero, so a wrong shift or mask shows in the checker.
                     w.U16(0x328B);
                     w.U8(128);
                 },
                 [](const NiProperty* p, uint32_t) {
                     auto* q = static_cast<const NiAlphaProperty*>(p);
                     EXPECT_EQ(q->GetFlags(), 0x328B);
                     EXPECT_TRUE(q->GetAlphaBlending());
                     EXPECT_EQ(q->GetSrcBlendMode(), NiAlphaProperty::ALPHA_INVDESTCOLOR);
                     EXPECT_EQ(q->GetDestBlendMode(), NiAlphaProperty::ALPHA_DESTCOLOR);
                     EXPECT_TRUE(q->GetAlphaTesting());
                     EXPECT_EQ(q->GetTestMode(), NiAlphaProperty::TEST_GREATER);
                     EXPECT_TRUE(q->GetNoSorter());
                     EXPECT_EQ(q->GetTestRef(), 128);
                 }});
    // These four classes have the same body, one flags word, and are checked through their common
    // base. The type is set to -1 here and filled in below.
    for (const char* pcClass : {"NiDitherProperty", "NiShadeProperty", "NiSpecularProperty", "NiWireframeProperty"})
        k.push_back({pcClass, -1, [](NiSceneWriter& w, uint32_t) { w.U16(1); },
                     [](const NiProperty* p, uint32_t) { EXPECT_EQ(static_cast<const NiSingleBitProperty*>(p)->GetFlags(), 1); }});
    // The indices count on the alpha row being at 0 and on the order of the names in the loop. A
    // row put in ahead of these would give the types to the wrong classes.
    k[1].m_iType = NiProperty::DITHER;
    k[2].m_iType = NiProperty::SHADE;
    k[3].m_iType = NiProperty::SPECULAR;
    k[4].m_iType = NiProperty::WIREFRAME;
    k.push_back({"NiFogProperty", NiProperty::FOG,
                 [](NiSceneWriter& w, uint32_t) {
                     // On, FOG_RANGE_SQ: packed differently before 5.0.0.22.
                     w.U16(w.GetVersion() < V5_0_0_22 ? 0x000A : 0x0003);
                     w.F32(0.5f);
                     Color3(w, 0.1f, 0.2f, 0.3f);
                 },
                 [](const NiProperty* p, uint32_t) {
                     auto* q = static_cast<const NiFogProperty*>(p);
                     EXPECT_TRUE(q->GetFog());
                     EXPECT_EQ(q->GetFogFunction(), NiFogProperty::FOG_RANGE_SQ);
                     EXPECT_EQ(q->GetDepth(), 0.5f);
                     EXPECT_EQ(q->GetFogColor(), Color(0.1f, 0.2f, 0.3f));
                 }});
    k.push_back({"NiMaterialProperty", NiProperty::MATERIAL,
                 [](NiSceneWriter& w, uint32_t) {
                     OldWord(w);
                     // The order is ambient, diffuse, specular, emittance, then shineness and
                     // alpha. No two colours are alike, so a swapped pair is caught.
                     Color3(w, 0.1f, 0.2f, 0.3f);
                     Color3(w, 0.4f, 0.5f, 0.6f);
                     Color3(w, 0.7f, 0.8f, 0.9f);
                     Color3(w, 1.0f, 0.0f, 0.5f);
                     w.F32(12.0f);
                     w.F32(0.75f);
                 },
                 [](const NiProperty* p, uint32_t) {
                     auto* q = static_cast<const NiMaterialProperty*>(p);
                     EXPECT_EQ(q->GetAmbientColor(), Color(0.1f, 0.2f, 0.3f));
                     EXPECT_EQ(q->GetDiffuseColor(), Color(0.4f, 0.5f, 0.6f));
                     EXPECT_EQ(q->GetSpecularColor(), Color(0.7f, 0.8f, 0.9f));
                     EXPECT_EQ(q->GetEmittance(), Color(1.0f, 0.0f, 0.5f));
                     EXPECT_EQ(q->GetShineness(), 12.0f);
                     EXPECT_EQ(q->GetAlpha(), 0.75f);
                 }});
    // The renderer's data are not part of the record: in the current form the body is empty, and
    // after a load the pointer is null.
    k.push_back({"NiRendererSpecificProperty", NiProperty::RENDERER_SPECIFIC, [](NiSceneWriter& w, uint32_t) { OldWord(w); },
                 [](const NiProperty* p, uint32_t) {
                     EXPECT_EQ(static_cast<const NiRendererSpecificProperty*>(p)->GetData(), nullptr);
                 }});
    k.push_back({"NiStencilProperty", NiProperty::STENCIL,
                 [](NiSceneWriter& w, uint32_t) {
                     OldWord(w);
                     w.U8(1);
                     // In file order: test, reference, mask, the actions for fail, z-fail and
                     // pass, and the draw mode. The enable switch before them is a single byte.
                     for (uint32_t ui : {2u, 7u, 0xF0u, 1u, 2u, 5u, 3u})
                         w.U32(ui);
                 },
                 [](const NiProperty* p, uint32_t) {
                     auto* q = static_cast<const NiStencilProperty*>(p);
                     EXPECT_TRUE(q->m_bEnable);
                     EXPECT_EQ(q->m_eTest, NiStencilProperty::TEST_EQUAL);
                     EXPECT_EQ(q->m_uiRef, 7u);
                     EXPECT_EQ(q->m_uiMask, 0xF0u);
                     EXPECT_EQ(q->m_eFailAct, NiStencilProperty::ACTION_ZERO);
                     EXPECT_EQ(q->m_eZFailAct, NiStencilProperty::ACTION_REPLACE);
                     EXPECT_EQ(q->m_ePassAct, NiStencilProperty::ACTION_INVERT);
                     EXPECT_EQ(q->m_eDrawMode, NiStencilProperty::DRAW_BOTH);
                 }});
    k.push_back({"NiVertexColorProperty", NiProperty::VERTEX_COLOR,
                 [](NiSceneWriter& w, uint32_t) {
                     // The modes are read from the two words after the flags, source first and
                     // lighting second.
                     w.U16(5);
                     w.U32(2);
                     w.U32(0);
                 },
                 [](const NiProperty* p, uint32_t) {
                     auto* q = static_cast<const NiVertexColorProperty*>(p);
                     EXPECT_EQ(q->GetFlags(), 5);
                     EXPECT_EQ(q->GetSourceMode(), NiVertexColorProperty::SOURCE_AMB_DIFF);
                     EXPECT_EQ(q->GetLightingMode(), NiVertexColorProperty::LIGHTING_E);
                 }});
    k.push_back({"NiZBufferProperty", NiProperty::ZBUFFER,
                 [](NiSceneWriter& w, uint32_t uiFrom) {
                     w.U16(2);
                     // Files before 4.1.0.5 have no function: it stays TEST_LESSEQUAL.
                     if (w.GetVersion() >= V4_1_0_5)
                         w.U32(uiFrom >= V4_1_0_5 ? 5 : 3);
                 },
                 [](const NiProperty* p, uint32_t uiFrom) {
                     auto* q = static_cast<const NiZBufferProperty*>(p);
                     EXPECT_FALSE(q->GetZBufferTest());
                     EXPECT_TRUE(q->GetZBufferWrite());
                     EXPECT_EQ(q->GetTestFunction(),
                               uiFrom >= V4_1_0_5 ? NiZBufferProperty::TEST_NOTEQUAL : NiZBufferProperty::TEST_LESSEQUAL);
                 }});
    return k;
}

// uiVersion sets the form of the record and uiFrom its content. They are equal for a file to be
// loaded; for the expected save uiVersion is the current one and uiFrom the version the object was
// loaded from.
TestRecord PropertyRecord(const PropertyCase& kCase, uint32_t uiVersion, uint32_t uiFrom)
{
    NiSceneWriter kBody(uiVersion);
    // The common part has to come first, as the class body follows it in the record.
    WriteNETPart(kBody, "prop");
    kCase.m_fnBody(kBody, uiFrom);
    return RawRecord(kCase.m_pcClass, kBody);
}

// One property record with the given flags word, loaded.
class LoadedProperty
{
public:
    // Builds a scene of one record and loads it at once. A failed load is only remembered, so that
    // the test can report the stream's error text.
    LoadedProperty(const char* pcClass, uint32_t uiVersion, const std::function<void(NiSceneWriter&)>& fnBody)
    {
        NiSceneWriter kBody(uiVersion);
        WriteNETPart(kBody, "p");
        fnBody(kBody);
        m_bLoaded = LoadSceneBytes(m_kStream, SceneBytes(uiVersion, {RawRecord(pcClass, kBody)}));
    }
    template <class T>
    T* Get()
    {
        // Null both when the load failed and when the object is of another class, so callers have
        // one check to make.
        return m_bLoaded ? DynamicCast<T>(m_kStream.GetObjectAt(0)) : nullptr;
    }
    // Public because the tests also read the error text and the saved flags word from it.
    NiSceneStream m_kStream;
    bool m_bLoaded = false;
};

// Adds nothing to the base fixture; it gives these tests their own suite name.
class NiPropertyTest : public NiSceneClassTest
{
};
} // namespace

TEST_F(NiPropertyTest, EveryClassLoadsAtEachVersionGateSavesTheCurrentFormAndReloadsEqual)
{
    // Both sides of each format change, and the current version last.
    const uint32_t auiVersions[] = {V4_1_0_4, V4_1_0_5, V5_0_0_21, V5_0_0_22, V10_0_1_1, V10_0_1_2, V_CURRENT};
    for (const PropertyCase& kCase : PropertyCases())
    {
        for (uint32_t uiVersion : auiVersions)
        {
            SCOPED_TRACE(std::string(kCase.m_pcClass) + " " + VersionText(uiVersion));
            NiSceneStream kStream;
            // A failed assertion here ends the whole test and not just this version; the trace
            // above tells which class and version it was.
            ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {PropertyRecord(kCase, uiVersion, uiVersion)})))
                << kStream.GetErrorText();
            NiProperty* pProperty = DynamicCast<NiProperty>(kStream.GetObjectAt(0));
            ASSERT_NE(pProperty, nullptr);
            EXPECT_STREQ(pProperty->GetClassName(), kCase.m_pcClass);
            EXPECT_EQ(pProperty->GetPropertyType(), kCase.m_iType);
            EXPECT_STREQ(pProperty->GetName(), "prop");
            kCase.m_fnCheck(pProperty, uiVersion);

            const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
            // The comparison is byte for byte. The expected file is written in the current form
            // with what a load from uiVersion gives, so a default that came in for a missing field
            // is checked as well.
            EXPECT_EQ(kSaved, SceneBytes(V_CURRENT, {PropertyRecord(kCase, V_CURRENT, uiVersion)}));
            NiSceneStream kReload;
            ASSERT_TRUE(LoadSceneBytes(kReload, kSaved));
            // The reload closes the circle: the saved bytes must also read back as the same
            // object.
            EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pProperty));

            // Named clones, so that the names compare too.
            const CloneNameMode eOld = CloneNameCopyMode;
            // The mode is a global, so it is put back right after the clone and before the next
            // check.
            CloneNameCopyMode = NAME_COPY_EXACT;
            NiPropertyPtr spClone = static_cast<NiProperty*>(pProperty->Clone());
            CloneNameCopyMode = eOld;
            EXPECT_TRUE(spClone->IsEqual(pProperty));
            // The clone goes through the same checker as the loaded object, so a field that both
            // Clone and IsEqual forget is still noticed.
            kCase.m_fnCheck(spClone, uiVersion);
        }
    }
}

TEST_F(NiPropertyTest, OldFilesKeepTheSharedFlagsWordWithTheStreamAndOnlyTheMeaningfulBits)
{
    struct Row
    {
        const char* m_pcClass;
        uint32_t m_uiVersion;
        // The word in the file, followed by the flags the object must have and the word the stream
        // must keep.
        uint16_t m_usWord;
        uint16_t m_usFlags;
        uint16_t m_usSaved;
    };
    // The masks follow from the rows: 14 bits for alpha (0x3FFF), three for vertex colour, two for
    // the z-buffer and one for the single-bit classes. The wireframe word 0xFFFE has just that one
    // bit clear, so its flags become 0.
    const Row aRows[] = {
        {"NiAlphaProperty", V10_0_1_1, 0xFFFF, 0x3FFF, 0xFFFF},
        {"NiAlphaProperty", V10_0_1_2, 0xFFFF, 0xFFFF, 0},
        {"NiVertexColorProperty", V10_0_1_0, 0xFFFF, 0x0007, 0xFFFF},
        {"NiWireframeProperty", V10_0_1_1, 0xFFFE, 0x0000, 0xFFFE},
        {"NiShadeProperty", V10_0_1_1, 0x0003, 0x0001, 0x0003},
        {"NiZBufferProperty", V10_0_1_1, 0xFFFF, 0x0003, 0xFFFF},
        {"NiZBufferProperty", V_CURRENT, 0xFFFF, 0xFFFF, 0},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(std::string(kRow.m_pcClass) + " " + VersionText(kRow.m_uiVersion));
        LoadedProperty kLoaded(kRow.m_pcClass, kRow.m_uiVersion, [&](NiSceneWriter& w) {
            w.U16(kRow.m_usWord);
            // The rest of the record: alpha's reference, vertex colour's modes,
            // z-buffer's function.
            if (std::string(kRow.m_pcClass) == "NiAlphaProperty")
                w.U8(0);
            else if (std::string(kRow.m_pcClass) == "NiVertexColorProperty")
            {
                w.U32(0);
                w.U32(1);
            }
            else if (std::string(kRow.m_pcClass) == "NiZBufferProperty")
                w.U32(3);
        });
        NiProperty* pProperty = kLoaded.Get<NiProperty>();
        ASSERT_NE(pProperty, nullptr) << kLoaded.m_kStream.GetErrorText();
        uint16_t usFlags = 0;
        // GetFlags is called on the class that has it, so the class is found first. The rows left
        // for the last branch, wireframe and shade, are single-bit classes.
        if (auto* p = DynamicCast<NiAlphaProperty>(pProperty))
            usFlags = p->GetFlags();
        else if (auto* p = DynamicCast<NiVertexColorProperty>(pProperty))
            usFlags = p->GetFlags();
        else if (auto* p = DynamicCast<NiZBufferProperty>(pProperty))
            usFlags = p->GetFlags();
        else
            usFlags = static_cast<NiSingleBitProperty*>(pProperty)->GetFlags();
        EXPECT_EQ(usFlags, kRow.m_usFlags);
        EXPECT_EQ(kLoaded.m_kStream.m_usSavedPropertyFlags, kRow.m_usSaved);
    }
}

TEST_F(NiPropertyTest, FogFlagsOfFilesBefore5_0_0_22AreUnpacked)
{
    // The same word is loaded just before and just after the change of packing.
    for (uint32_t uiVersion : {V5_0_0_21, V5_0_0_22})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        LoadedProperty kLoaded("NiFogProperty", uiVersion, [](NiSceneWriter& w) {
            w.U16(0x000A);
            w.F32(1.0f);
            Color3(w, 0, 0, 0);
        });
        NiFogProperty* pFog = kLoaded.Get<NiFogProperty>();
        ASSERT_NE(pFog, nullptr);
        // 0x000A: bit 1 and bit 3 in the old packing; 0x000A & 7 = 2 in the new.
        EXPECT_EQ(pFog->GetFog(), uiVersion == V5_0_0_21);
        // Both packings give the same function for this word; only the switch differs, as bit 0 is
        // clear and bit 1 is set.
        EXPECT_EQ(pFog->GetFogFunction(), NiFogProperty::FOG_RANGE_SQ);
        EXPECT_EQ(kLoaded.m_kStream.m_usSavedPropertyFlags, 0x000A);
    }
}

TEST_F(NiPropertyTest, EachTypeHasItsSharedDefault)
{
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
    {
        if (i == NiProperty::TEXTURING)
            continue;   // its class is not part of this library yet
        // The later checks in this test use the defaults without a null check, which this
        // assertion allows.
        ASSERT_NE(NiProperty::GetDefault(i), nullptr) << i;
        EXPECT_EQ(NiProperty::GetDefault(i)->GetPropertyType(), i);
    }
    // An index just outside the range on either side gives null.
    EXPECT_EQ(NiProperty::GetDefault(-1), nullptr);
    EXPECT_EQ(NiProperty::GetDefault(NiProperty::MAX_TYPES), nullptr);

    auto* pAlpha = DynamicCast<NiAlphaProperty>(NiProperty::GetDefault(NiProperty::ALPHA));
    // 236 is 0xEC: bit 0 is clear, then come source mode 6 and destination mode 7, while the test
    // bit and test mode are 0. The blend modes are thus set up although blending is off.
    EXPECT_EQ(pAlpha->GetFlags(), 236);
    EXPECT_FALSE(pAlpha->GetAlphaBlending());
    EXPECT_FALSE(pAlpha->GetAlphaTesting());
    EXPECT_EQ(pAlpha->GetSrcBlendMode(), NiAlphaProperty::ALPHA_SRCALPHA);
    EXPECT_EQ(pAlpha->GetDestBlendMode(), NiAlphaProperty::ALPHA_INVSRCALPHA);
    EXPECT_EQ(pAlpha->GetTestMode(), NiAlphaProperty::TEST_ALWAYS);
    auto* pZ = DynamicCast<NiZBufferProperty>(NiProperty::GetDefault(NiProperty::ZBUFFER));
    // Both low bits are set: depth test and depth write are on.
    EXPECT_EQ(pZ->GetFlags(), 3);
    EXPECT_EQ(pZ->GetTestFunction(), NiZBufferProperty::TEST_LESSEQUAL);
    auto* pVC = DynamicCast<NiVertexColorProperty>(NiProperty::GetDefault(NiProperty::VERTEX_COLOR));
    EXPECT_EQ(pVC->GetSourceMode(), NiVertexColorProperty::SOURCE_IGNORE);
    EXPECT_EQ(pVC->GetLightingMode(), NiVertexColorProperty::LIGHTING_E_A_D);
    EXPECT_FALSE(DynamicCast<NiWireframeProperty>(NiProperty::GetDefault(NiProperty::WIREFRAME))->GetWireframe());
    EXPECT_TRUE(DynamicCast<NiShadeProperty>(NiProperty::GetDefault(NiProperty::SHADE))->GetSmooth());
    auto* pStencil = DynamicCast<NiStencilProperty>(NiProperty::GetDefault(NiProperty::STENCIL));
    EXPECT_EQ(pStencil->m_eTest, NiStencilProperty::TEST_GREATER);
    EXPECT_EQ(pStencil->m_uiMask, 0xFFFFFFFFu);
    EXPECT_EQ(pStencil->m_ePassAct, NiStencilProperty::ACTION_INCREMENT);
    auto* pMaterial = DynamicCast<NiMaterialProperty>(NiProperty::GetDefault(NiProperty::MATERIAL));
    EXPECT_EQ(pMaterial->GetDiffuseColor(), Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(pMaterial->GetShineness(), 4.0f);
    EXPECT_EQ(DynamicCast<NiFogProperty>(NiProperty::GetDefault(NiProperty::FOG))->GetDepth(), 1.0f);
}

TEST_F(NiPropertyTest, ASetHoldsTheDefaultsUntilAnObjectPushesItsOwnAndTheFirstAttachedWins)
{
    NiPropertySetPtr spSet = new NiPropertySet;
    // A new set points to the shared default objects themselves, so the pointers can be compared.
    EXPECT_EQ(spSet->GetProperty(NiProperty::ZBUFFER), NiProperty::GetDefault(NiProperty::ZBUFFER));

    // Properties as an AV object keeps them: each new one at the head.
    NiWireframeProperty* pOff = new NiWireframeProperty;
    NiWireframeProperty* pOn = new NiWireframeProperty;
    pOn->SetWireframe(true);
    NiZBufferProperty* pZ = new NiZBufferProperty;
    RefList<NiProperty> kProperties;
    // After the three calls the list runs pOn, pZ, pOff: the property attached first is at the
    // tail.
    kProperties.AddHead(pOff);
    kProperties.AddHead(pZ);
    kProperties.AddHead(pOn);

    // The last argument asks for a copy, so the result is another set and the given one keeps its
    // defaults.
    NiPropertySetPtr spCopy = NiPropertySet::PushProperties(spSet, kProperties, true);
    EXPECT_NE(spCopy.Get(), spSet.Get());
    // The list holds two wireframe properties. The one nearest the tail wins, that is pOff, the
    // first attached, although pOn comes first in the list.
    EXPECT_EQ(spCopy->GetProperty(NiProperty::WIREFRAME), pOff);
    EXPECT_EQ(spCopy->GetProperty(NiProperty::ZBUFFER), pZ);
    // A type that is not in the list keeps what the set had before.
    EXPECT_EQ(spCopy->GetProperty(NiProperty::ALPHA), NiProperty::GetDefault(NiProperty::ALPHA));
    // The given set is untouched by a copying push, changed by the other.
    EXPECT_EQ(spSet->GetProperty(NiProperty::ZBUFFER), NiProperty::GetDefault(NiProperty::ZBUFFER));
    // Without the copy the properties go into the given set, and the same set is returned.
    NiPropertySetPtr spSame = NiPropertySet::PushProperties(spSet, kProperties, false);
    EXPECT_EQ(spSame.Get(), spSet.Get());
    EXPECT_EQ(spSet->GetProperty(NiProperty::ZBUFFER), pZ);

    RefList<NiProperty> kNone;
    // With an empty list there is nothing to change, so the given set comes back even when a copy
    // is asked for.
    EXPECT_EQ(NiPropertySet::PushProperties(spSet, kNone, true).Get(), spSet.Get());
    spSet->Reset();
    EXPECT_EQ(spSet->GetProperty(NiProperty::WIREFRAME), NiProperty::GetDefault(NiProperty::WIREFRAME));
}

TEST_F(NiPropertyTest, AlphaEqualityIgnoresTheSorterBit)
{
    NiAlphaProperty kA, kB;
    // Only the sorter bit differs here. Each step below starts again from the flags of kA, so that
    // one difference is tested at a time.
    kB.SetFlags(kA.GetFlags() | NiAlphaProperty::NO_SORTER_MASK);
    EXPECT_TRUE(kA.IsEqual(&kB));
    kB.SetFlags(kA.GetFlags() | NiAlphaProperty::TEST_ENABLE_MASK);
    EXPECT_FALSE(kA.IsEqual(&kB));
    // The flags are equal again, which leaves the test reference as the only difference.
    kB.SetFlags(kA.GetFlags());
    kB.SetTestRef(1);
    EXPECT_FALSE(kA.IsEqual(&kB));
    // Different classes never compare equal.
    NiWireframeProperty kWire;
    EXPECT_FALSE(kA.IsEqual(&kWire));
}

TEST_F(NiPropertyTest, MaterialsCountRevisionsAndCloneWithAFreshIndex)
{
    NiMaterialProperty kMaterial;
    EXPECT_EQ(kMaterial.GetRevisionID(), 1u);
    kMaterial.SetShineness(8.0f);
    kMaterial.SetEmittance(Color(1, 1, 1));
    // The count starts at 1 and each of the two setters adds one, giving 3.
    EXPECT_EQ(kMaterial.GetRevisionID(), 3u);
    NiPropertyPtr spClone = static_cast<NiProperty*>(kMaterial.Clone());
    auto* pClone = static_cast<NiMaterialProperty*>(spClone.Get());
    EXPECT_TRUE(pClone->IsEqual(&kMaterial));
    // The clone equals its source in content but begins its own count at 1, so neither the
    // revision nor the index can take part in IsEqual.
    EXPECT_EQ(pClone->GetRevisionID(), 1u);
    EXPECT_NE(pClone->GetIndex(), kMaterial.GetIndex());
}

TEST_F(NiPropertyTest, ReleasingAMaterialTellsTheRenderer)
{
    // Static, because the hook takes a plain function pointer and a lambda that captures nothing
    // can reach no local variable.
    static NiMaterialProperty* s_pReleased = nullptr;
    NiMaterialProperty::ms_pfnReleaseMaterial = [](NiMaterialProperty* p) { s_pReleased = p; };
    NiMaterialProperty* pMaterial = new NiMaterialProperty;
    NiPropertyPtr spHold = pMaterial;
    // Dropping the last reference deletes the material, and the hook must be called on the way.
    spHold = nullptr;
    // The hook is global and is cleared before the check, so materials released later do not call
    // it. The pointer below is only compared, not followed.
    NiMaterialProperty::ms_pfnReleaseMaterial = nullptr;
    EXPECT_EQ(s_pReleased, pMaterial);
}

TEST_F(NiPropertyTest, RendererDataAreClonedWithTheProperty)
{
    struct Data : NiRendererSpecificProperty::RendererData
    {
        explicit Data(int i) : m_i(i) {}
        // Adding one tells a call of Clone apart from a shared pointer or a plain copy: 1 becomes
        // 2.
        RendererData* Clone(NiCloneContext&) const override { return new Data(m_i + 1); }
        int m_i;
    };
    NiRendererSpecificProperty kProperty;
    kProperty.SetData(new Data(1));
    NiPropertyPtr spClone = static_cast<NiProperty*>(kProperty.Clone());
    auto* pData = static_cast<Data*>(static_cast<NiRendererSpecificProperty*>(spClone.Get())->GetData());
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->m_i, 2);
}

TEST_F(NiPropertyTest, UpdateRunsEveryControllerOfTheProperty)
{
    RegisterTestControllers();
    NiPropertyPtr spProperty = new NiZBufferProperty;
    TestController* pA = new TestController;
    TestController* pB = new TestController;
    pA->SetTarget(spProperty);
    pB->SetTarget(spProperty);
    // The two ranges differ, so each result shows that its own controller ran. Time 3 lies inside
    // 0 to 10 and stays 3; it is past the end of 0 to 1 and becomes 1.
    pA->SetKeyTimes(0.0f, 10.0f);
    pB->SetKeyTimes(0.0f, 1.0f);
    spProperty->Update(3.0f);
    EXPECT_EQ(pA->m_fMapped, 3.0f);
    EXPECT_EQ(pB->m_fMapped, 1.0f);
}

TEST_F(NiPropertyTest, DebugLinesNameTheEnumeratedValues)
{
    NiZBufferProperty kZ;
    DebugLineList kLines;
    kZ.AppendDebugLines(kLines);
    ASSERT_GE(kLines.GetSize(), 4u);
    // The lines are counted from the end, so the number of lines the base classes put in front
    // does not matter. The base class heading comes right before the class's own.
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 5), "--- NiProperty ---");
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 4), "--- NiZBufferProperty ---");
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 3), "m_bZTest = true");
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "m_eTest = TEST_LESSEQUAL");
    // The lines are freed here because the same list is filled again for the next property.
    FreeDebugLines(kLines);

    NiAlphaProperty kAlpha;
    kAlpha.AppendDebugLines(kLines);
    const uint32_t n = kLines.GetSize();
    // The heading is followed by seven lines, one for each alpha setting; changing their number or
    // order shifts the offsets below.
    EXPECT_STREQ(kLines.GetAt(n - 8), "--- NiAlphaProperty ---");
    EXPECT_STREQ(kLines.GetAt(n - 6), "m_eSrcBlend = ALPHA_SRCALPHA");
    EXPECT_STREQ(kLines.GetAt(n - 5), "m_eDestBlend = ALPHA_INVSRCALPHA");
    EXPECT_STREQ(kLines.GetAt(n - 3), "m_eTestMode = TEST_ALWAYS");
    FreeDebugLines(kLines);

    NiFogProperty kFog;
    kFog.AppendDebugLines(kLines);
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 2), "Function = FOG_Z_LINEAR");
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "Color = (0.000,0.000,0.000)");
    FreeDebugLines(kLines);
}

// Property sets are made on the map-loading thread and the main thread at
// once, and every new set holds each shared default: the defaults' counts
// come back to where they were, so the last release is the defaults' own.
// (Not under the fixture: the live-object tally is a plain counter.)
TEST(NiPropertySetThreadsTest, SetsMadeOnTwoThreadsAtOnceLeaveTheDefaultsCountsAsTheyWere)
{
    // Read before the startup call, so that the engine is shut down at the end only if this test
    // was the one to start it.
    const bool bStartedHere = !NiMainIsStarted();
    NiMainStartup();
    NiProperty* pAlpha = NiProperty::GetDefault(NiProperty::ALPHA);
    ASSERT_NE(pAlpha, nullptr);
    // The count is compared with this starting value and not with a fixed number, as other holders
    // of the default may exist.
    const uint32_t uBefore = pAlpha->GetRefCount();
    // Each pass makes a new set and a copy of it and releases both at the end of the pass. Over
    // two threads that is 200000 references to the alpha default taken and given back; one lost
    // update would leave the count changed.
    auto MakeSets = [] {
        for (int i = 0; i < 50000; i++)
        {
            NiPropertySetPtr spSet = new NiPropertySet;
            NiPropertySetPtr spCopy = new NiPropertySet(*spSet);
        }
    };
    std::thread kOther(MakeSets);
    MakeSets();
    // The count may be read only after the other thread has ended, or its sets could still be
    // holding the default.
    kOther.join();
    EXPECT_EQ(pAlpha->GetRefCount(), uBefore);
    if (bStartedHere)
        NiMainShutdown();
}
