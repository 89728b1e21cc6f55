/*
 * Checks the texturing property: its slots for maps, its shader maps, the texture transforms and
 * how all of these are read from and written to scene files. MapSpec and PropertySpec describe a
 * property as a file would hold it, and WriteMap and PropertyRecord turn that into the bytes of a
 * chosen version. Tests load such bytes, look at the maps, and in the version sweep also save,
 * reload and clone. The remaining tests work on properties and transforms built in memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTexturingProperty.h"
#include "tests/scene/TextureRecords.h"

namespace
{
constexpr uint32_t V3_3_0_12 = NiStreamVersion(3, 3, 0, 12);
constexpr uint32_t V3_3_0_13 = NiStreamVersion(3, 3, 0, 13);
constexpr uint32_t V4_1_0_0 = NiStreamVersion(4, 1, 0, 0);
constexpr uint32_t V4_1_0_15 = NiStreamVersion(4, 1, 0, 15);
constexpr uint32_t V4_1_0_16 = NiStreamVersion(4, 1, 0, 16);
constexpr uint32_t V5_0_0_16 = NiStreamVersion(5, 0, 0, 16);
constexpr uint32_t V5_0_0_17 = NiStreamVersion(5, 0, 0, 17);
constexpr uint32_t V10_0_1_2 = NiStreamVersion(10, 0, 1, 2);
constexpr uint32_t V10_0_1_9 = NiStreamVersion(10, 0, 1, 9);
constexpr uint32_t V10_0_1_10 = NiStreamVersion(10, 0, 1, 10);

using Property = NiTexturingProperty;

// The values differ from those of a new map (filter 1, L 0, K -75), so a field that was not read
// would stand out.
struct MapSpec
{
    // Record 1, which is where the tests put the texture, right after the property; -1 means no
    // texture.
    int32_t m_iLink = 1;
    uint32_t m_uiClamp = 2;
    uint32_t m_uiFilter = 4;
    uint32_t m_uiTexCoord = 0;
    int16_t m_sL = 3;
    int16_t m_sK = -9;
    // 1 writes a transform after the byte; any other value none.
    uint8_t m_ucHasTransform = 0;
    float m_afTransform[5] = {0.25f, 0.5f, 2.0f, 3.0f, 0.75f};   // Tu, Tv, Su, Sv, rotate
    uint32_t m_uiMethod = 1;
    float m_afCenter[2] = {0.4f, 0.6f};
    // The file has no mark for this. The reader decides by position, so it must be set exactly for
    // the map that lands in the bump slot, or the six floats throw off everything behind them.
    bool m_bBump = false;
    float m_afBump[6] = {1.5f, 0.25f, 0.1f, 0.2f, 0.3f, 0.4f};
    bool m_bShader = false;
    uint32_t m_uiID = 0;
};

// Writes the fields in file order. That order and the version gates must agree with the loader,
// since a map has no length by which a reader could find its way back.
void WriteMap(NiSceneWriter& w, const MapSpec& m)
{
    const uint32_t v = w.GetVersion();
    w.U32((uint32_t)m.m_iLink);
    w.U32(m.m_uiClamp);
    w.U32(m.m_uiFilter);
    w.U32(m.m_uiTexCoord);
    w.U16((uint16_t)m.m_sL);
    // The cast keeps the bits of a negative number: -9 is written as 0xFFF7 and must be read back
    // as signed.
    w.U16((uint16_t)m.m_sK);
    // Older files carry two more bytes here, which the reader has to step over.
    if (v < V4_1_0_16)
        w.U16(0xBEEF);
    if (v >= V10_0_1_10)
    {
        w.U8(m.m_ucHasTransform);
        // Any other value is written without data behind it, which lets a test check that the
        // reader does not take 2 for a yes.
        if (m.m_ucHasTransform == 1)
        {
            for (float f : m.m_afTransform)
                w.F32(f);
            w.U32(m.m_uiMethod);
            w.F32(m.m_afCenter[0]);
            w.F32(m.m_afCenter[1]);
        }
    }
    if (m.m_bBump)
        for (float f : m.m_afBump)
            w.F32(f);
    if (m.m_bShader)
        w.U32(m.m_uiID);
}

// Entries without a value are absent.
struct PropertySpec
{
    uint32_t m_uiApply = 4;
    // The inner vector serves as an optional value: empty for an absent map, otherwise its first
    // element is the map. The position in the outer vector is the position in the file.
    std::vector<std::vector<MapSpec>> m_kPositions;   // empty vector: absent
    bool m_bShaderMaps = false;
    std::vector<std::vector<MapSpec>> m_kShaderMaps;
};

// Builds the whole record for version v. Parts of the spec that the version cannot hold are left
// out silently, so callers must adjust what they expect after loading.
TestRecord PropertyRecord(uint32_t v, const PropertySpec& k)
{
    NiSceneWriter w(v);
    WriteNETPart(w, "tp");
    if (v < V10_0_1_2)
        w.U16(0x0001);
    w.U32(k.m_uiApply);
    w.U32((uint32_t)k.m_kPositions.size());
    for (const std::vector<MapSpec>& kPos : k.m_kPositions)
    {
        if (v >= V4_1_0_0)
            w.U8(kPos.empty() ? 0 : 1);
        else
            w.U32(kPos.empty() ? 0 : 7);
        if (!kPos.empty())
            WriteMap(w, kPos[0]);
    }
    // Unlike the main maps, this list is written even when it is empty, as a count of 0.
    if (v >= V5_0_0_17)
    {
        w.U32((uint32_t)k.m_kShaderMaps.size());
        for (const std::vector<MapSpec>& kEntry : k.m_kShaderMaps)
        {
            w.U8(kEntry.empty() ? 0 : 1);
            if (!kEntry.empty())
                WriteMap(w, kEntry[0]);
        }
    }
    return RawRecord("NiTexturingProperty", w);
}

// An external texture with just a name; preloading is off in this fixture, so no renderer or image
// is needed for it.
TestRecord Texture(uint32_t v)
{
    SourceTextureRecord kTexture;
    kTexture.m_pcFileName = "maps/t.tga";
    return SourceTexture(v, kTexture);
}

class NiTexturingPropertyTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        // The flag is static and reaches beyond this fixture, so TearDown turns it on again.
        NiSourceTexture::s_bPreload = false;
    }
    void TearDown() override
    {
        NiSourceTexture::s_bPreload = true;
        NiSceneClassTest::TearDown();
    }
};

// The tolerance is needed for the quarter turn: the cosine of the nearest float to half of pi is
// about -4e-8 and not exactly 0.
void ExpectRow(const Matrix3& kM, int iRow, float a, float b, float c)
{
    EXPECT_NEAR(kM.GetEntry(iRow, 0), a, 1e-6f) << "row " << iRow;
    EXPECT_NEAR(kM.GetEntry(iRow, 1), b, 1e-6f) << "row " << iRow;
    EXPECT_NEAR(kM.GetEntry(iRow, 2), c, 1e-6f) << "row " << iRow;
}
} // namespace

TEST_F(NiTexturingPropertyTest, ANewPropertyIsEmptyAndIsTheDefaultOfItsType)
{
    NiTexturingPropertyPtr spProperty = new Property;
    EXPECT_EQ(spProperty->GetPropertyType(), NiProperty::TEXTURING);
    // Room for seven slots is set aside at once, while the size stays 0 until a map is set.
    EXPECT_EQ(spProperty->GetMaps().GetAllocatedSize(), 7u);
    EXPECT_EQ(spProperty->GetMaps().GetSize(), 0u);
    EXPECT_EQ(spProperty->GetApplyMode(), 2u);
    EXPECT_EQ(spProperty->GetShaderMapCount(), 0u);
    EXPECT_FALSE(spProperty->HasShaderMapArray());
    EXPECT_FALSE(spProperty->IsMultiTexture());
    EXPECT_EQ(spProperty->GetDecalCount(), 0u);
    EXPECT_EQ(spProperty->GetBaseTexture(), nullptr);
    EXPECT_NE(DynamicCast<NiTexturingProperty>(NiProperty::GetDefault(NiProperty::TEXTURING)), nullptr);
}

TEST_F(NiTexturingPropertyTest, BaseSettersCreateADefaultBaseMapAndCountReferences)
{
    NiSourceTexturePtr spA = NiSourceTexture::Create(TexturePrefs(), nullptr);
    NiSourceTexturePtr spB = NiSourceTexture::Create(TexturePrefs(), nullptr);
    NiTexturingPropertyPtr spProperty = new Property;
    // The property has no base map yet, so this setter has to make one first. The checks below
    // then show the clamp mode just set beside the defaults of the other fields.
    spProperty->SetBaseClampMode(Property::CLAMP_S_WRAP_T);
    Property::Map* pkBase = spProperty->GetBaseMap();
    ASSERT_NE(pkBase, nullptr);
    EXPECT_EQ(pkBase->m_eClamp, 1u);
    EXPECT_EQ(pkBase->m_eFilter, 1u);
    EXPECT_EQ(pkBase->m_uiTexCoord, 0u);
    EXPECT_EQ(pkBase->m_sL, 0);
    EXPECT_EQ(pkBase->m_sK, -75);
    EXPECT_EQ(pkBase->GetTexture(), nullptr);

    // Reference counts are compared with this value, since spA itself already holds a reference.
    const uint32_t uiRefs = spA->GetRefCount();
    spProperty->SetBaseTexture(spA);
    // Setting the same texture twice must not add a second reference.
    spProperty->SetBaseTexture(spA);
    EXPECT_EQ(spA->GetRefCount(), uiRefs + 1);
    // The base map made earlier is reused, so pointers to it stay valid when the texture changes.
    EXPECT_EQ(spProperty->GetBaseMap(), pkBase);
    spProperty->SetBaseTexture(spB);
    EXPECT_EQ(spA->GetRefCount(), uiRefs);
    EXPECT_EQ(spProperty->GetBaseTexture(), spB);

    NiTexturingPropertyPtr spWithTexture = new Property(spA);
    EXPECT_EQ(spWithTexture->GetBaseTexture(), spA);
    spWithTexture->SetBaseFilterMode(Property::FILTER_TRILERP);
    EXPECT_EQ(spWithTexture->GetBaseMap()->m_eFilter, 2u);
    // The property takes over the map passed in and disposes of its old one, which also gives up
    // the reference to spA; the last check of the test depends on that.
    spWithTexture->SetBaseMap(new Property::Map(spB, 2));
    EXPECT_EQ(spWithTexture->GetBaseTexture(), spB);
    EXPECT_EQ(spA->GetRefCount(), uiRefs);
}

TEST_F(NiTexturingPropertyTest, FilesBefore3_3_0_13SkipTheBumpSlot)
{
    for (uint32_t uiVersion : {V3_3_0_12, V3_3_0_13})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        const bool bOld = uiVersion == V3_3_0_12;
        PropertySpec kSpec;
        for (uint32_t i = 0; i < 6; i++)
        {
            MapSpec kMap;
            // Each map carries its file position as its coordinate index, which later tells from
            // which position a slot was filled.
            kMap.m_uiTexCoord = i;
            // The bump floats are written just for position 5 of the newer version. In the older
            // one that position holds an ordinary map.
            kMap.m_bBump = !bOld && i == 5;
            kSpec.m_kPositions.push_back({kMap});
        }
        NiSceneStream kStream;
        // The texture is listed as a root next to the property so that the test can fetch it as
        // object 1 and compare pointers.
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {PropertyRecord(uiVersion, kSpec), Texture(uiVersion)}, {0, 1})))
            << kStream.GetErrorText();
        Property* pkProperty = DynamicCast<Property>(kStream.GetObjectAt(0));
        ASSERT_NE(pkProperty, nullptr);
        EXPECT_EQ(pkProperty->GetApplyMode(), 4u);
        EXPECT_EQ(kStream.m_usSavedPropertyFlags, 1u);
        EXPECT_TRUE(pkProperty->IsMultiTexture());
        NiObject* pkTexture = kStream.GetObjectAt(1);
        ASSERT_NE(pkTexture, nullptr);
        for (uint32_t i = 0; i < 5; i++)
        {
            ASSERT_NE(pkProperty->GetMap(i), nullptr) << i;
            EXPECT_EQ(pkProperty->GetMap(i)->m_uiTexCoord, i);
            EXPECT_EQ(pkProperty->GetMap(i)->GetTexture(), pkTexture);
            EXPECT_EQ(pkProperty->GetMap(i)->m_sK, -9);
        }
        if (bOld)
        {
            // File position 5 was moved on by one: the bump slot stays empty and the map with
            // coordinate index 5 sits in slot 6, where it counts as a decal.
            EXPECT_EQ(pkProperty->GetMap(5), nullptr);
            ASSERT_NE(pkProperty->GetMap(6), nullptr);
            EXPECT_EQ(pkProperty->GetMap(6)->m_uiTexCoord, 5u);
            EXPECT_EQ(pkProperty->GetMap(6)->GetTexture(), pkTexture);
            EXPECT_EQ(pkProperty->GetDecalCount(), 1u);
        }
        else
        {
            auto* pkBump = dynamic_cast<Property::BumpMap*>(pkProperty->GetMap(5));
            ASSERT_NE(pkBump, nullptr);
            // The first and the last of the six floats are checked, so a float too many or too few
            // in between would show.
            EXPECT_EQ(pkBump->m_fLumaScale, 1.5f);
            EXPECT_EQ(pkBump->m_fBumpMat11, 0.4f);
            EXPECT_EQ(pkProperty->GetMap(6), nullptr);
            EXPECT_EQ(pkProperty->GetDecalCount(), 0u);
        }
    }
}

// For each version the same spec is loaded, saved in the current form, reloaded and cloned.
// bTransforms and bShaders say what that version can carry.
TEST_F(NiTexturingPropertyTest, EachVersionGateLoadsSavesTheCurrentFormAndReloadsEqual)
{
    const uint32_t auiVersions[] = {V4_1_0_15, V4_1_0_16, V5_0_0_16, V5_0_0_17, V10_0_1_9, V10_0_1_10, V_CURRENT};
    for (uint32_t uiVersion : auiVersions)
    {
        SCOPED_TRACE(VersionText(uiVersion));
        const bool bTransforms = uiVersion >= V10_0_1_10;
        const bool bShaders = uiVersion >= V5_0_0_17;
        PropertySpec kSpec;
        MapSpec kBase;
        kBase.m_ucHasTransform = 1;
        MapSpec kBump;
        kBump.m_bBump = true;
        kBump.m_iLink = -1;
        // Slots 0, 5 and 7 are filled. Slot 7 lies beyond the seven that a new property has room
        // for, so the array has to grow. With slot 6 empty there is one decal.
        kSpec.m_kPositions = {{kBase}, {}, {}, {}, {}, {kBump}, {}, {kBase}};
        MapSpec kShader;
        kShader.m_bShader = true;
        kShader.m_uiID = 42;
        // The gap at index 0 checks that an absent entry keeps its place and does not shift the
        // one after it.
        kSpec.m_kShaderMaps = {{}, {kShader}};

        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {PropertyRecord(uiVersion, kSpec), Texture(uiVersion)}, {0, 1})))
            << kStream.GetErrorText();
        Property* pkProperty = DynamicCast<Property>(kStream.GetObjectAt(0));
        ASSERT_NE(pkProperty, nullptr);
        EXPECT_EQ(pkProperty->GetMaps().GetSize(), 8u);
        EXPECT_EQ(pkProperty->GetDecalCount(), 1u);
        const Property::Map* pkBase = pkProperty->GetBaseMap();
        ASSERT_NE(pkBase, nullptr);
        EXPECT_EQ(pkBase->m_eClamp, 2u);
        EXPECT_EQ(pkBase->m_eFilter, 4u);
        EXPECT_EQ(pkBase->m_sL, 3);
        ASSERT_EQ(pkBase->GetTextureTransform() != nullptr, bTransforms);
        if (bTransforms)
        {
            const TextureTransform* pkTransform = pkBase->GetTextureTransform();
            EXPECT_EQ(pkTransform->GetTranslate(), Point2(0.25f, 0.5f));
            EXPECT_EQ(pkTransform->GetScale(), Point2(2.0f, 3.0f));
            EXPECT_EQ(pkTransform->GetRotate(), 0.75f);
            EXPECT_EQ(pkTransform->GetMethod(), 1u);
            EXPECT_EQ(pkTransform->GetCenter(), Point2(0.4f, 0.6f));
            // A loaded transform is still marked as changed.
            EXPECT_TRUE(pkTransform->IsChanged());
        }
        // The bump map exists, but its link of -1 leaves it without a texture.
        EXPECT_EQ(pkProperty->GetMap(5)->GetTexture(), nullptr);
        EXPECT_EQ(pkProperty->GetShaderMapCount(), bShaders ? 2u : 0u);
        if (bShaders)
        {
            EXPECT_EQ(pkProperty->GetShaderMap(0), nullptr);
            ASSERT_NE(pkProperty->GetShaderMap(1), nullptr);
            EXPECT_EQ(pkProperty->GetShaderMap(1)->m_uiID, 42u);
            EXPECT_EQ(pkProperty->GetShaderMap(1)->GetTexture(), kStream.GetObjectAt(1));
        }

        PropertySpec kSaved = kSpec;
        if (!bTransforms)
            kSaved.m_kPositions[0][0].m_ucHasTransform = kSaved.m_kPositions[7][0].m_ucHasTransform = 0;
        if (!bShaders)
            kSaved.m_kShaderMaps.clear();
        const std::vector<uint8_t> kBytes = SaveSceneBytes(kStream);
        EXPECT_EQ(kBytes, SceneBytes(V_CURRENT, {PropertyRecord(V_CURRENT, kSaved), Texture(V_CURRENT)}, {0, 1}));
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, kBytes));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkProperty));

        // The copy mode is global and is put back right after the clone. An exact copy of the name
        // prevents the clone from differing from its source by name.
        const CloneNameMode eOld = CloneNameCopyMode;
        CloneNameCopyMode = NAME_COPY_EXACT;
        NiTexturingPropertyPtr spClone = static_cast<Property*>(pkProperty->Clone());
        CloneNameCopyMode = eOld;
        EXPECT_TRUE(spClone->IsEqual(pkProperty));
        EXPECT_EQ(spClone->GetDecalCount(), 1u);
        EXPECT_TRUE(spClone->IsMultiTexture());
        // The clone refers to the same texture object; textures are not duplicated.
        EXPECT_EQ(spClone->GetBaseTexture(), pkProperty->GetBaseTexture());
        // The cast proves that the clone's slot 5 is still a bump map and was not reduced to a
        // plain one.
        EXPECT_NE(dynamic_cast<Property::BumpMap*>(spClone->GetMap(5)), nullptr);
        if (bTransforms) {
            // Being marked as changed is not carried over: the source was marked after loading,
            // yet the clone's transform is not.
            EXPECT_FALSE(spClone->GetBaseMap()->GetTextureTransform()->IsChanged());
        }
    }
}

TEST_F(NiTexturingPropertyTest, OnlyATransformByteOfOneReadsATransform)
{
    PropertySpec kSpec;
    MapSpec kMap;
    // No transform data follows a 2. A reader that took any nonzero byte for a yes would consume
    // 32 bytes (five floats, the method, two floats) that were not written.
    kMap.m_ucHasTransform = 2;
    kSpec.m_kPositions = {{kMap}};
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V10_0_1_10, {PropertyRecord(V10_0_1_10, kSpec), Texture(V10_0_1_10)})))
        << kStream.GetErrorText();
    Property* pkProperty = DynamicCast<Property>(kStream.GetObjectAt(0));
    ASSERT_NE(pkProperty, nullptr);
    EXPECT_EQ(pkProperty->GetBaseMap()->GetTextureTransform(), nullptr);
    // A base map alone does not make a property multi-textured.
    EXPECT_FALSE(pkProperty->IsMultiTexture());
}

TEST_F(NiTexturingPropertyTest, ShaderMapArraysExistOnlyWhenUsed)
{
    PropertySpec kSpec;
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V5_0_0_17, {PropertyRecord(V5_0_0_17, kSpec)})));
    Property* pkLoaded = DynamicCast<Property>(kStream.GetObjectAt(0));
    ASSERT_NE(pkLoaded, nullptr);
    // The file says 0 shader maps, and loading then creates no array at all.
    EXPECT_FALSE(pkLoaded->HasShaderMapArray());

    NiTexturingPropertyPtr spA = new Property;
    NiTexturingPropertyPtr spB = new Property;
    EXPECT_TRUE(spA->IsEqual(spB));
    // Even setting null creates the array, but the count stays 0.
    spA->SetShaderMap(3, nullptr);
    EXPECT_TRUE(spA->HasShaderMapArray());
    EXPECT_EQ(spA->GetShaderMapCount(), 0u);
    // An array without maps and no array at all compare as different, although neither property
    // has a shader map.
    EXPECT_FALSE(spA->IsEqual(spB));

    spA->SetShaderMap(2, new Property::ShaderMap(nullptr, 1, 3, 1, 7));
    // The count reaches to the highest index in use plus one, so a single map at index 2 gives 3.
    // Indices 0 and 1 are empty and read as null.
    EXPECT_EQ(spA->GetShaderMapCount(), 3u);
    EXPECT_EQ(spA->GetShaderMap(0), nullptr);
    EXPECT_EQ(spA->GetShaderMap(2)->m_uiID, 7u);
    EXPECT_EQ(spA->GetShaderMap(3), nullptr);
    spA->SetShaderMap(2, new Property::ShaderMap(nullptr, 1, 3, 1, 8));
    EXPECT_EQ(spA->GetShaderMap(2)->m_uiID, 8u);
    // Clearing an index below the highest one leaves the count alone.
    spA->SetShaderMap(0, nullptr);
    EXPECT_EQ(spA->GetShaderMapCount(), 3u);

    spB->SetShaderMap(2, new Property::ShaderMap(nullptr, 1, 3, 1, 9));
    spB->SetShaderMap(0, nullptr);
    EXPECT_FALSE(spA->IsEqual(spB));
    spB->SetShaderMap(2, new Property::ShaderMap(nullptr, 1, 3, 1, 8));
    // spA once had index 3 set to null and spB did not, yet they are equal: what counts is the
    // maps in the array.
    EXPECT_TRUE(spA->IsEqual(spB));
}

TEST_F(NiTexturingPropertyTest, MapsWithAndWithoutATextureDiffer)
{
    NiSourceTexturePtr spTexture = NiSourceTexture::Create(TexturePrefs(), nullptr);
    NiTexturingPropertyPtr spA = new Property(spTexture);
    NiTexturingPropertyPtr spB = new Property;
    // Makes a base map without a texture, so both properties have a base map and differ in the
    // texture alone.
    spB->SetBaseClampMode(Property::WRAP_S_WRAP_T);
    EXPECT_FALSE(spA->IsEqual(spB));
    // Checked in both directions, because the null texture is on the other side each time.
    EXPECT_FALSE(spB->IsEqual(spA));
    spB->SetBaseTexture(spTexture);
    EXPECT_TRUE(spA->IsEqual(spB));

    // Transforms compare by value, not by matrix or changed mark.
    auto* pkT1 = new TextureTransform;
    // Both transforms are handed to their maps below; the bare pointer is kept to change the
    // second one afterwards.
    auto* pkT2 = new TextureTransform;
    // Init sets every value, while the other transform gets just translation and rotation by
    // setters. They can be equal because scale (1, 1), centre (0.5, 0.5) and method 0 are what a
    // new transform starts with.
    pkT1->Init(Point2(0.1f, 0.2f), 0.5f, Point2(1, 1), Point2(0.5f, 0.5f), 0);
    pkT2->SetTranslate(Point2(0.1f, 0.2f));
    pkT2->SetRotate(0.5f);
    spA->GetBaseMap()->SetTextureTransform(pkT1);
    EXPECT_FALSE(spA->IsEqual(spB));
    spB->GetBaseMap()->SetTextureTransform(pkT2);
    EXPECT_TRUE(spA->IsEqual(spB));
    // The method takes part in the comparison too.
    pkT2->SetMethod(1);
    EXPECT_FALSE(spA->IsEqual(spB));
}

TEST_F(NiTexturingPropertyTest, TransformMatricesOfBothMethods)
{
    TextureTransform kT;
    // With no turn and unit scale the centre cancels out and the translation stands alone in the
    // last column. Method 0 adds it (0.25), method 1 below subtracts it (-0.25).
    kT.Init(Point2(0.25f, 0.0f), 0.0f, Point2(1, 1), Point2(0.5f, 0.5f), 0);
    ExpectRow(kT.GetMatrix(), 0, 1, 0, 0.25f);
    ExpectRow(kT.GetMatrix(), 1, 0, 1, 0);
    ExpectRow(kT.GetMatrix(), 2, 0, 0, 1);
    kT.Init(Point2(0.25f, 0.0f), 0.0f, Point2(1, 1), Point2(0.5f, 0.5f), 1);
    ExpectRow(kT.GetMatrix(), 0, 1, 0, -0.25f);
    ExpectRow(kT.GetMatrix(), 1, 0, 1, 0);

    // A quarter turn, worked by hand: c = 0, s = 1.
    const float fQuarter = 1.5707963267948966f;
    // The expected rows fit scaling first, then translating, then turning about the centre. Row 0:
    // 0.5 - (3v + 0.2 - 0.5) = -3v + 0.8. Row 1: 0.5 + (2u + 0.1 - 0.5) = 2u + 0.1.
    kT.Init(Point2(0.1f, 0.2f), fQuarter, Point2(2, 3), Point2(0.5f, 0.5f), 0);
    ExpectRow(kT.GetMatrix(), 0, 0, -3, 0.8f);
    ExpectRow(kT.GetMatrix(), 1, 2, 0, 0.1f);
    kT.Init(Point2(0.1f, 0.2f), fQuarter, Point2(2, 3), Point2(0.5f, 0.5f), 1);
    // Row 0: 0.5 + 2 * (0 + 1 * (0.2 - 0.5)); row 1: 0.5 + 3 * (0 - (-0.1 - 0.5)).
    ExpectRow(kT.GetMatrix(), 0, 0, 2, -0.1f);
    ExpectRow(kT.GetMatrix(), 1, -3, 0, 2.3f);
    EXPECT_FALSE(kT.IsChanged());

    // Another method keeps the matrix and still clears the mark.
    kT.SetTranslate(Point2(9, 9));
    // The translation of 9 set just before would be plain to see in the last column if the matrix
    // were rebuilt.
    kT.SetMethod(2);
    EXPECT_TRUE(kT.IsChanged());
    kT.UpdateMatrix();
    EXPECT_FALSE(kT.IsChanged());
    ExpectRow(kT.GetMatrix(), 1, -3, 0, 2.3f);
}

TEST_F(NiTexturingPropertyTest, SettersMarkChangesOnlyForNewValues)
{
    TextureTransform kT;
    // A new transform counts as changed, so the mark is cleared first by an update.
    EXPECT_TRUE(kT.IsChanged());
    kT.UpdateMatrix();
    // These four calls repeat the starting values, and equal values must not set the mark, since
    // that would cause a needless matrix update.
    kT.SetTranslate(Point2(0, 0));
    kT.SetRotate(0.0f);
    kT.SetScale(Point2(1, 1));
    kT.SetCenter(Point2(0.5f, 0.5f));
    EXPECT_FALSE(kT.IsChanged());
    kT.SetCenter(Point2(0.5f, 0.25f));
    EXPECT_TRUE(kT.IsChanged());
    // Setting the same value again does not set the mark, but it must not clear it either: the
    // matrix is still out of date from the call before.
    kT.SetCenter(Point2(0.5f, 0.25f));
    EXPECT_TRUE(kT.IsChanged());
}

TEST_F(NiTexturingPropertyTest, DebugLinesNameSlotsAndModes)
{
    NiTexturingPropertyPtr spProperty = new Property;
    spProperty->SetBaseClampMode(Property::MIRROR_S_MIRROR_T);
    // Clamp value 0 is the source of the CLAMP_S_CLAMP_T line below, as the base map uses the
    // mirror mode. Index 1 and id 5 differ so that the two numbers cannot be mixed up.
    spProperty->SetShaderMap(1, new Property::ShaderMap(nullptr, 0, 0, Property::FILTER_BILERP_MIPNEAREST, 5));
    DebugLineList kLines;
    spProperty->AppendDebugLines(kLines);
    std::vector<std::string> kText;
    // An entry may be null, and a std::string must not be built from a null pointer, so an empty
    // text is stored for it.
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
        kText.push_back(kLines.GetAt(i) ? kLines.GetAt(i) : "");
    // kText holds copies by now, so the lines can be freed before the checks.
    FreeDebugLines(kLines);
    // Whole lines are compared, so spacing matters, including the two spaces before some of the
    // equal signs.
    auto Has = [&](const char* pc) { return std::find(kText.begin(), kText.end(), pc) != kText.end(); };
    EXPECT_TRUE(Has("--- NiTexturingProperty ---"));
    EXPECT_TRUE(Has("MultiTexture Decal Map = 0"));
    EXPECT_TRUE(Has("m_eClamp  = MIRROR_S_MIRROR_T"));
    EXPECT_TRUE(Has("m_eClamp  = CLAMP_S_CLAMP_T"));
    EXPECT_TRUE(Has("m_eFilter  = FILTER_BILERP_MIPNEAREST"));
    EXPECT_TRUE(Has("m_sK = -75"));
    EXPECT_TRUE(Has("Shader Map = 1"));
    EXPECT_TRUE(Has("m_uiID = 5"));
}
