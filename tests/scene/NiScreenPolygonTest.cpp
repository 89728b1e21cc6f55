/*
 * Exercises a screen polygon through construction, cloning, streaming and its debug listing. Two
 * constant arrays feed the polygons built directly, while PolygonBody lays out a stored record by
 * hand so that loading is checked against known bytes and not against the class's own writer. The
 * loaded scene is then saved and loaded again, which ties writer and reader together. The property
 * set runs through the tests: its slots start from shared defaults and are replaced by type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiWireframeProperty.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
using NiScreenPolygonTest = NiSceneClassTest;

const Point3 VERTICES[3] = {Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 20, 0)};
const Point2 TEXTURE[3] = {Point2(0, 0), Point2(1, 0), Point2(1, 1)};

TEST_F(NiScreenPolygonTest, APolygonCopiesItsArraysAndStartsFromTheDefaults)
{
    NiScreenPolygonPtr spPolygon = new NiScreenPolygon(3, VERTICES, TEXTURE, nullptr);
    // The polygon must hold its own block, since the source arrays here are constants that it
    // could neither change nor free.
    ASSERT_NE(spPolygon->GetVertices(), VERTICES);
    EXPECT_EQ(spPolygon->GetVertices()[2], Point3(10, 20, 0));
    EXPECT_EQ(spPolygon->GetTextures()[1], Point2(1, 0));
    EXPECT_EQ(spPolygon->GetColors(), nullptr);
    EXPECT_EQ(spPolygon->GetPolygonFlags(), 0u);
    const NiPropertySet kDefaults;
    // Pointers are compared, not contents: a new polygon's slots hold the very same default
    // property objects as an unrelated set.
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
        EXPECT_EQ(spPolygon->GetPropertySet()->GetProperty(i), kDefaults.GetProperty(i)) << i;

    // A clone has its own arrays and its own set of the same properties.
    NiWireframeProperty* pkWire = new NiWireframeProperty;
    spPolygon->GetPropertySet()->SetProperty(pkWire);
    NiScreenPolygonPtr spClone = static_cast<NiScreenPolygon*>(spPolygon->Clone());
    EXPECT_NE(spClone->GetVertices(), spPolygon->GetVertices());
    EXPECT_NE(spClone->GetPropertySet(), spPolygon->GetPropertySet());
    EXPECT_EQ(spClone->GetPropertySet()->GetProperty(NiProperty::WIREFRAME), pkWire);
    EXPECT_TRUE(spClone->IsEqual(spPolygon));
    // Resetting the clone's set drops the wireframe property there only, so the two polygons now
    // differ in that slot and equality has to notice it.
    spClone->GetPropertySet()->Reset();
    EXPECT_FALSE(spClone->IsEqual(spPolygon));

    // The renderer hears of the polygon's end.
    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    // The raw address is taken before the last reference goes; afterwards it is only compared,
    // never dereferenced.
    const NiScreenPolygon* pkGone = spClone;
    spClone = nullptr;
    ASSERT_FALSE(spRenderer->m_kCalls.empty());
    EXPECT_EQ(spRenderer->m_kCalls.back(), "ReleaseScreenPolygonData");
    EXPECT_EQ(spRenderer->m_kObjects.back(), pkGone);
}

// Builds a record body with three vertices, no texture coordinates, three colours and a list of
// property links. A link is the index of a record in the same file, and -1 stands for no object.
NiSceneWriter PolygonBody(uint32_t v, const std::vector<int32_t>& kProperties)
{
    NiSceneWriter w(v);
    w.U16(3);
    for (const Point3& p : VERTICES)
    {
        w.F32(p.x);
        w.F32(p.y);
        w.F32(p.z);
    }
    v >= NiStreamVersion(4, 1, 0, 0) ? w.U8(0) : w.U32(0);
    v >= NiStreamVersion(4, 1, 0, 0) ? w.U8(1) : w.U32(1);
    for (int i = 0; i < 3; i++)
    {
        w.F32(1);
        w.F32(0.5f);
        w.F32(0.25f);
        // Alpha carries the vertex index, so colour 2 reads back as (1, 0.5, 0.25, 2) and a
        // mixed-up order shows.
        w.F32((float)i);
    }
    w.U32((uint32_t)kProperties.size());
    for (int32_t i : kProperties)
        w.U32((uint32_t)i);
    return w;
}

TEST_F(NiScreenPolygonTest, LoadedPropertiesTakeTheSlotsOfTheirTypes)
{
    for (uint32_t v : {V_CURRENT, NiStreamVersion(4, 0, 0, 2)})
    {
        SCOPED_TRACE(VersionText(v));
        NiSceneWriter kWire(v);
        WriteNETPart(kWire, "wire");
        kWire.U16(1);
        NiSceneStream kStream;
        // Link 1 names the second record, the wireframe property; the -1 beside it must be skipped
        // without failing the load.
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(v, {RawRecord("NiScreenPolygon", PolygonBody(v, {1, -1})),
                                                          RawRecord("NiWireframeProperty", kWire)})));
        NiScreenPolygon* pkPolygon = DynamicCast<NiScreenPolygon>(kStream.GetObjectAt(0));
        ASSERT_NE(pkPolygon, nullptr);
        EXPECT_EQ(pkPolygon->GetVertices()[1], Point3(10, 0, 0));
        EXPECT_EQ(pkPolygon->GetTextures(), nullptr);
        ASSERT_NE(pkPolygon->GetColors(), nullptr);
        EXPECT_EQ(pkPolygon->GetColors()[2], ColorA(1, 0.5f, 0.25f, 2));
        const NiProperty* pkWireframe = pkPolygon->GetPropertySet()->GetProperty(NiProperty::WIREFRAME);
        ASSERT_NE(pkWireframe, nullptr);
        EXPECT_STREQ(pkWireframe->GetName(), "wire");
        // A slot that no loaded property claims keeps the shared default. The temporary set lives
        // until the end of this statement, long enough for the pointer comparison.
        EXPECT_EQ(pkPolygon->GetPropertySet()->GetProperty(NiProperty::ALPHA),
                  NiPropertySet().GetProperty(NiProperty::ALPHA));

        // Saved with all twelve slots; the reload has the same arrays and a
        // wireframe property of its own in the same slot.
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        NiScreenPolygon* pkReloaded = DynamicCast<NiScreenPolygon>(kAgain.GetObjectAt(0));
        ASSERT_NE(pkReloaded, nullptr);
        EXPECT_EQ(pkReloaded->GetColors()[1], pkPolygon->GetColors()[1]);
        EXPECT_TRUE(pkReloaded->GetPropertySet()->GetProperty(NiProperty::WIREFRAME)->IsEqual(pkWireframe));
    }
}

TEST_F(NiScreenPolygonTest, DebugLinesNameTheArraysAndEverySlot)
{
    NiScreenPolygonPtr spPolygon = new NiScreenPolygon(3, VERTICES, nullptr, nullptr);
    DebugLineList kLines;
    spPolygon->AppendDebugLines(kLines);
    std::vector<std::string> kOwn;
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
        kOwn.push_back(kLines.GetAt(i));
    // The texts were copied into strings above, so the list can be freed before the checks.
    FreeDebugLines(kLines);
    const auto it = std::find(kOwn.begin(), kOwn.end(), "--- NiScreenPolygon ---");
    ASSERT_NE(it, kOwn.end());
    EXPECT_EQ(*(it + 1), "m_usVertices = 3");
    // Searching backwards from position 0 can match only at the start, which leaves the changing
    // pointer text after the prefix unchecked.
    EXPECT_EQ((it + 3)->rfind("m_pkTexture = ", 0), 0u);
    // One heading, four lines for the polygon's own fields and one for each property slot, with
    // nothing after them.
    EXPECT_EQ(kOwn.end() - it, 1 + 4 + NiProperty::MAX_TYPES);
}
} // namespace
