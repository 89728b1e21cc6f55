/*
 * Checks screen geometry from its pooled elements up to whole scene files. Elements added as
 * rectangles or polygons become vertex, colour, texture and triangle arrays only when Rebuild
 * runs, so the tests read those arrays after it. For the file tests, ScreenDataBody turns
 * ElementPart lists into bytes, GeometryFile wraps them as a scene, and the loaded data is
 * inspected, saved and loaded again. Damaged variants of the same lists must fail to load, and the
 * seed files of the fuzz target must survive repeated saving.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiScreenPolygon.h"
#include "engine/scene/NiScreenTexture.h"
#include "engine/scene/ScreenElement.h"
#include "engine/scene/ScreenElementPool.h"
#include "tests/scene/TestGeometryRecords.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
// Copies the values into a block from NiContainerAlloc, the allocator that pairs with
// NiContainerFree, because elements keep the arrays they accept. T has to be named at the call,
// since it cannot be deduced from a braced list.
template <class T>
T* Array(const std::vector<T>& kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    std::copy(kValues.begin(), kValues.end(), p);
    return p;
}

class NiScreenGeometryTest : public NiSceneClassTest
{
protected:
    // Copies the index list, three entries per triangle, into a vector so that a test can compare
    // it as a whole.
    static std::vector<uint16_t> Triangles(const NiScreenGeometryData& k)
    {
        return std::vector<uint16_t>(k.GetTriList(), k.GetTriList() + 3 * k.GetTriangleCount());
    }
};

TEST_F(NiScreenGeometryTest, APoolHandsOutBlocksThatDoubleAndTakesElementsBack)
{
    // Starts from a fresh pool, as the block counts below would otherwise depend on what earlier
    // tests took.
    ScreenElementPool::Destroy();
    ScreenElementPool::Create();
    ScreenElementPool& kPool = ScreenElementPool::Get();
    std::vector<ScreenElement*> kTaken;
    for (int i = 0; i < 8; i++)
        kTaken.push_back(kPool.Take());
    EXPECT_EQ(kPool.GetBlockCount(), 1u);
    // The eight elements used up the first block, and the next one will be twice as large.
    EXPECT_EQ(kPool.GetNextBlockSize(), 16u);
    // The first free element goes, the last moves into its place.
    EXPECT_EQ(kTaken[1], kTaken[0] + 7);
    EXPECT_EQ(kTaken[2], kTaken[0] + 6);
    // The ninth element needs the second block: 16 new elements less the one taken leave 15 free.
    kTaken.push_back(kPool.Take());
    EXPECT_EQ(kPool.GetBlockCount(), 2u);
    EXPECT_EQ(kPool.GetNextBlockSize(), 32u);
    EXPECT_EQ(kPool.GetFreeCount(), 15u);
    for (ScreenElement* pkElement : kTaken)
        kPool.Return(pkElement);
    // This element is already back in the pool. The free count must stay at 8 + 16 = 24, so a
    // second return may not list it twice.
    kPool.Return(kTaken[0]);
    EXPECT_EQ(kPool.GetFreeCount(), 24u);
    EXPECT_EQ(kPool.GetFreeCapacity(), 32u);
}

TEST_F(NiScreenGeometryTest, RectanglesRebuildIntoFansOfTriangles)
{
    NiScreenGeometryDataPtr spData = new NiScreenGeometryData;
    // Pixel-accurate data takes its coordinates as pixels, so the vertices below equal the corners
    // without any scaling.
    spData->SetPixelAccurate(true);
    EXPECT_EQ(spData->GetElementListCapacity(), 4u);
    ASSERT_EQ(spData->AddRect(10, 20, 30, 40, nullptr, nullptr, 0), 0u);
    const ScreenElement* pkFirst = spData->GetElement(0);
    ASSERT_EQ(pkFirst->m_usCorners, 4u);
    // The arguments are x, y, width and height: 10, 20, 30, 40 puts the opposite corner at (10 +
    // 30, 20 + 40) = (40, 60). The corners run from the first one along y, then along x.
    const std::vector<Point2> kCorners(pkFirst->m_pkCorners, pkFirst->m_pkCorners + 4);
    EXPECT_EQ(kCorners, (std::vector<Point2>{Point2(10, 20), Point2(10, 60), Point2(40, 60), Point2(40, 20)}));

    // Only the second has colours; only the third has a texture set.
    spData->AddRect(0, 0, 1, 1, Array<ColorA>({ColorA(1, 0, 0, 1), ColorA(0, 1, 0, 1), ColorA(0, 0, 1, 1),
                                               ColorA(1, 1, 1, 1)}),
                    nullptr, 0);
    spData->AddPolygon(Array<Point2>({Point2(5, 5), Point2(5, 6), Point2(6, 6), Point2(6, 5)}),
                       Array<Point2>({Point2(0, 0), Point2(0, 1), Point2(1, 1), Point2(1, 0)}), 1);
    ASSERT_TRUE(spData->Rebuild());
    EXPECT_EQ(spData->GetVertexCount(), 12u);
    EXPECT_EQ(spData->GetActiveVertexCount(), 12u);
    EXPECT_EQ(spData->GetTriangleCount(), 6u);
    // An element of n corners gives n - 2 triangles that share its first corner. The indices are
    // offset by the corners of the elements before it, so the second rectangle starts at 4 and
    // gives 4, 5, 6 and 4, 6, 7.
    EXPECT_EQ(Triangles(*spData), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    EXPECT_EQ(spData->GetVertices()[2], Point3(40, 60, 0));
    EXPECT_EQ(spData->GetVertices()[11], Point3(6, 5, 0));
    // One coloured element is enough to give all 12 vertices a colour; those of the other elements
    // are filled with zeros. Vertex 5 is corner 1 of the second element, the green one.
    ASSERT_NE(spData->GetColors(), nullptr);
    EXPECT_EQ(spData->GetColors()[0], ColorA(0, 0, 0, 0));
    EXPECT_EQ(spData->GetColors()[5], ColorA(0, 1, 0, 1));
    EXPECT_EQ(spData->GetColors()[8], ColorA(0, 0, 0, 0));
    ASSERT_EQ(spData->GetTextureSets(), 1u);
    // Texture coordinates are filled up in the same way: vertex 3 belongs to an element without
    // any, while vertex 10 is corner 2 of the third element.
    EXPECT_EQ(spData->GetTextures()[3], Point2(0, 0));
    EXPECT_EQ(spData->GetTextures()[10], Point2(1, 1));
    EXPECT_EQ(spData->GetDirtyFlags() & 0x0FFF, 0x0FFF);
    SphereBound kBound;
    // The bound that Rebuild leaves behind must match one computed afresh from the same vertices.
    kBound.ComputeFromPoints(12, spData->GetVertices());
    EXPECT_EQ(spData->GetBound(), kBound);

    // A smaller list reuses the arrays; emptied, the data keeps them but
    // uses no vertex.
    const Point3* pkVertex = spData->GetVertices();
    spData->RemoveAll();
    EXPECT_EQ(spData->GetElementListCapacity(), 0u);
    spData->AddRect(1, 1, 1, 1, nullptr, nullptr, 0);
    ASSERT_TRUE(spData->Rebuild());
    // The same pointer shows that the array was not allocated again. The vertex count keeps
    // telling the size of the arrays, 12, while the active count tells how many vertices are in
    // use.
    EXPECT_EQ(spData->GetVertices(), pkVertex);
    EXPECT_EQ(spData->GetActiveVertexCount(), 4u);
    // Unlike the vertices, colours and texture sets go away once no element in the list has them.
    EXPECT_EQ(spData->GetColors(), nullptr);
    EXPECT_EQ(spData->GetTextureSets(), 0u);
    spData->RemoveAll();
    ASSERT_TRUE(spData->Rebuild());
    EXPECT_EQ(spData->GetActiveVertexCount(), 0u);
    EXPECT_EQ(spData->GetVertices(), pkVertex);
    EXPECT_EQ(spData->GetVertexCount(), 12u);
}

TEST_F(NiScreenGeometryTest, FractionsOfTheTargetScaleToItsPixels)
{
    RefPtr<TestRecordingRenderer> spRenderer = new TestRecordingRenderer;
    spRenderer->m_uiWidth = 800;
    spRenderer->m_uiHeight = 600;
    NiScreenGeometryDataPtr spData = new NiScreenGeometryData;
    spData->AddRect(0.5f, 0.5f, 0.25f, 0.5f, nullptr, nullptr, 0);
    ASSERT_TRUE(spData->Rebuild());
    // Without pixel accuracy, which is off by default, x is scaled by the target's width and y by
    // its height: 0.5 * 800 = 400 and 0.5 * 600 = 300. The opposite corner is (0.75 * 800, 1.0 *
    // 600) = (600, 600).
    EXPECT_EQ(spData->GetVertices()[0], Point3(400, 300, 0));
    EXPECT_EQ(spData->GetVertices()[2], Point3(600, 600, 0));
    spData = nullptr;
}

TEST_F(NiScreenGeometryTest, ElementsOfFewerThanThreeCornersAreRefused)
{
    ScreenElement* pkElement = ScreenElementPool::Get().Take();
    Point2* pkCorners = Array<Point2>({Point2(0, 0), Point2(1, 1)});
    EXPECT_FALSE(pkElement->SetData(2, pkCorners, nullptr, nullptr, 0));
    EXPECT_EQ(pkElement->m_usCorners, 0u);
    EXPECT_EQ(pkElement->m_pkCorners, nullptr);
    // A refused array stays with the caller, who still has to free it. The arrays accepted below
    // are left to the element.
    NiContainerFree(pkCorners);
    // A changed count keeps an array handed back in.
    Point2* pkTriangle = Array<Point2>({Point2(0, 0), Point2(1, 1), Point2(2, 0)});
    ASSERT_TRUE(pkElement->SetData(3, pkTriangle, nullptr, nullptr, 0));
    // The assignment inside the call makes pkTriangle the new block of four corners. Its values
    // are never set, because only the pointer is compared afterwards.
    ASSERT_TRUE(pkElement->SetData(4, pkTriangle = static_cast<Point2*>(NiContainerAlloc(4 * sizeof(Point2))),
                                   nullptr, nullptr, 0));
    EXPECT_EQ(pkElement->m_pkCorners, pkTriangle);
    pkElement->Empty();
    ScreenElementPool::Get().Return(pkElement);
}

// The data record: the triangle-shape part, then the elements as
// {corners, colours (may be empty), sets x corners texture coordinates}.
struct ElementPart
{
    std::vector<Point2> m_kCorners;
    std::vector<ColorA> m_kColors;
    // The coordinates lie set after set, so corner c of set s is at s * corners + c.
    uint16_t m_usSets = 0;
    std::vector<Point2> m_kTexture;
    // Sets only the flag byte; the corners in m_kCorners are written whatever it says.
    bool m_bHasCorners = true;
    // From 0 up, written in place of the true corner count, so that a file can contradict itself.
    int32_t m_iCornerCount = -1;
};

NiSceneWriter ScreenDataBody(uint32_t v, const std::vector<ElementPart>& kElements, uint32_t uiCountOverride = 0)
{
    GeometryDataPart kPart;
    kPart.m_kVertices = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    const std::vector<uint16_t> kTriangles = {0, 1, 2};
    NiSceneWriter w(v);
    if (v >= NiStreamVersion(10, 0, 1, 15))
    {
        w = TriShapeDataBody(v, kPart, 1, kTriangles);
        w.U8(1);
    }
    else
    {
        WriteGeometryDataPart(w, kPart);
        w.U8(1);
        w.U16(3);
        w.U16(1);
        w.U16(3);
        for (uint16_t us : kTriangles)
            w.U16(us);
    }
    w.U32(uiCountOverride ? uiCountOverride : (uint32_t)kElements.size());
    for (const ElementPart& k : kElements)
    {
        const uint16_t usCorners = (uint16_t)(k.m_iCornerCount >= 0 ? k.m_iCornerCount : (int32_t)k.m_kCorners.size());
        w.U16(usCorners);
        // An empty place consists of its zero count alone, with no flags or arrays after it.
        if (!usCorners)
            continue;
        w.U8(k.m_bHasCorners ? 1 : 0);
        for (const Point2& p : k.m_kCorners)
        {
            w.F32(p.x);
            w.F32(p.y);
        }
        // The colours carry no count of their own, only this flag; their number has to follow from
        // the corner count.
        w.U8(k.m_kColors.empty() ? 0 : 1);
        for (const ColorA& c : k.m_kColors)
        {
            w.F32(c.r);
            w.F32(c.g);
            w.F32(c.b);
            w.F32(c.a);
        }
        w.U16(k.m_usSets);
        for (const Point2& p : k.m_kTexture)
        {
            w.F32(p.x);
            w.F32(p.y);
        }
    }
    return w;
}

// A rectangle with colours, an empty place, and a triangle with two texture sets. The gap is a
// default ElementPart, whose corner count is 0.
std::vector<ElementPart> ElementsWithAGap()
{
    ElementPart kRect, kGap, kTriangle;
    kRect.m_kCorners = {Point2(0, 0), Point2(0, 2), Point2(2, 2), Point2(2, 0)};
    kRect.m_kColors = {ColorA(1, 0, 0, 1), ColorA(1, 0, 0, 1), ColorA(1, 0, 0, 1), ColorA(1, 0, 0, 1)};
    kTriangle.m_kCorners = {Point2(5, 5), Point2(6, 6), Point2(7, 5)};
    kTriangle.m_usSets = 2;
    kTriangle.m_kTexture = {Point2(0, 0), Point2(1, 1), Point2(1, 0), Point2(0.5f, 0), Point2(0.5f, 1), Point2(1, 1)};
    return {kRect, kGap, kTriangle};
}

TEST_F(NiScreenGeometryTest, AnEmptyPlaceLoadsAndSavesInItsPlace)
{
    for (uint32_t v : {V_CURRENT, NiStreamVersion(10, 0, 1, 14)})
    {
        SCOPED_TRACE(VersionText(v));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream,
                                   GeometryFile(v, "NiScreenGeometry", "NiScreenGeometryData",
                                                ScreenDataBody(v, ElementsWithAGap()))));
        NiScreenGeometryData* pkData = LoadedDataOf<NiScreenGeometry, NiScreenGeometryData>(kStream);
        ASSERT_NE(pkData, nullptr);
        EXPECT_TRUE(pkData->GetPixelAccurate());
        // The list size counts places, the gap included; the element count leaves the gap out.
        EXPECT_EQ(pkData->GetElementListSize(), 3u);
        EXPECT_EQ(pkData->GetElementCount(), 2u);
        EXPECT_EQ(pkData->GetElement(1), nullptr);
        // This is still the one triangle stored in the file. The elements themselves would give 2
        // + 1 = 3, but nothing has been rebuilt yet.
        EXPECT_EQ(pkData->GetTriangleCount(), 1u);
        ASSERT_NE(pkData->GetElement(2), nullptr);
        // Entry 4 is corner 1 of the second set: 1 * 3 + 1.
        EXPECT_EQ(pkData->GetElement(2)->m_pkCornerTexture[4], Point2(0.5f, 1));

        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        NiScreenGeometryData* pkReloaded = LoadedDataOf<NiScreenGeometry, NiScreenGeometryData>(kAgain);
        ASSERT_NE(pkReloaded, nullptr);
        EXPECT_TRUE(pkReloaded->IsEqual(pkData));
        EXPECT_EQ(pkReloaded->GetElement(1), nullptr);

        // New elements fill the gap only when asked to.
        pkReloaded->AddRect(0, 0, 1, 1, nullptr, nullptr, 0);
        EXPECT_EQ(pkReloaded->GetElementListSize(), 4u);
        pkReloaded->SetFillGaps(true);
        // The returned index is that of the gap, so the list does not grow.
        EXPECT_EQ(pkReloaded->AddRect(0, 0, 1, 1, nullptr, nullptr, 0), 1u);
        EXPECT_FALSE(pkReloaded->IsEqual(pkData));
        ASSERT_TRUE(pkReloaded->Rebuild());
        // In list order: the loaded rectangle, the one in the gap, the loaded triangle and the
        // rectangle added at the end.
        EXPECT_EQ(pkReloaded->GetTriangleCount(), 2u + 2u + 1u + 2u);
    }
}

TEST_F(NiScreenGeometryTest, DamagedElementListsFailTheirLoad)
{
    std::vector<ElementPart> kTwoCorners = ElementsWithAGap();
    kTwoCorners[2].m_kCorners.resize(2);
    // Two sets of two corners need four coordinates. With these cut as well, the file is
    // consistent and only the corner count is at fault.
    kTwoCorners[2].m_kTexture.resize(4);
    std::vector<ElementPart> kNoCorners = ElementsWithAGap();
    kNoCorners[0].m_bHasCorners = false;
    kNoCorners[0].m_kCorners.clear();
    // The element claims four corners, but its flag says that none follow, and none are written.
    kNoCorners[0].m_iCornerCount = 4;
    // The third file claims 0x7FFFFFFF elements and holds three. The data in the last one is of a
    // class that screen geometry cannot draw.
    std::vector<BadGeometryFile> kFiles = {
        {"an element of two corners",
         GeometryFile(V_CURRENT, "NiScreenGeometry", "NiScreenGeometryData", ScreenDataBody(V_CURRENT, kTwoCorners))},
        {"an element without its corners",
         GeometryFile(V_CURRENT, "NiScreenGeometry", "NiScreenGeometryData", ScreenDataBody(V_CURRENT, kNoCorners))},
        {"an element count past the file",
         GeometryFile(V_CURRENT, "NiScreenGeometry", "NiScreenGeometryData",
                      ScreenDataBody(V_CURRENT, ElementsWithAGap(), 0x7FFFFFFF))},
        {"screen geometry drawing other data",
         GeometryFile(V_CURRENT, "NiScreenGeometry", "NiTriShapeData",
                      TriShapeDataBody(V_CURRENT, GeometryDataPart(), 0, {}))},
    };
    ExpectEachFailsCleanly(kFiles);
}

TEST_F(NiScreenGeometryTest, DebugLinesNameThePixelModeAndTheElements)
{
    NiScreenGeometryDataPtr spData = new NiScreenGeometryData;
    spData->AddRect(0, 0, 1, 1, nullptr, nullptr, 0);
    spData->AddRect(0, 0, 1, 1, nullptr, nullptr, 0);
    DebugLineList kLines;
    spData->AppendDebugLines(kLines);
    // Counted from the end, because lines of the base classes may come before those of the class
    // itself.
    ASSERT_GE(kLines.GetSize(), 3u);
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 3), "--- NiScreenGeometryData ---");
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 2), "m_bPixelAccurate = false");
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "Num Elements = 2");
    FreeDebugLines(kLines);

    NiScreenGeometryPtr spGeometry = new NiScreenGeometry(spData);
    NiScreenGeometryPtr spClone = static_cast<NiScreenGeometry*>(spGeometry->Clone());
    // A clone shares the data object and does not copy it.
    EXPECT_EQ(spClone->GetModelData(), spData.Get());
    spGeometry->AppendDebugLines(kLines);
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "--- NiScreenGeometry ---");
    FreeDebugLines(kLines);
}
} // namespace

namespace
{
TEST_F(NiScreenGeometryTest, TheFuzzSeedsOfScreenClassesLoadAndSaveBack)
{
    // Written by tools/make_skin_screen_seeds.py from the file layout.
    for (const char* pcName : {"screen_geometry_v10.4.0.1.nif", "screen_polygon_v10.4.0.1.nif",
                               "screen_texture_v10.4.0.1.nif"})
    {
        SCOPED_TRACE(pcName);
        std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + pcName,
                            std::ios::binary);
        // A file that cannot be opened gives an empty vector here, not an error.
        const std::vector<uint8_t> kBytes((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, kBytes));
        NiObject* pkTop = kStream.GetObjectAt(0);
        // The class of the first object tells which seed this is. The last branch casts without a
        // check, so a new seed of another class needs its own branch before it.
        if (NiScreenGeometry* pkGeometry = DynamicCast<NiScreenGeometry>(pkTop))
        {
            NiScreenGeometryData* pkData = static_cast<NiScreenGeometryData*>(pkGeometry->GetModelData());
            EXPECT_EQ(pkData->GetElementListSize(), 3u);
            ASSERT_TRUE(pkData->Rebuild());
            EXPECT_EQ(pkData->GetTriangleCount(), 3u);
        }
        else if (NiScreenPolygon* pkPolygon = DynamicCast<NiScreenPolygon>(pkTop))
            EXPECT_NE(pkPolygon->GetPropertySet()->GetProperty(NiProperty::WIREFRAME), nullptr);
        else
            ASSERT_EQ(static_cast<NiScreenTexture*>(pkTop)->GetScreenRectCount(), 2u);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        NiSceneStream kThird;
        ASSERT_TRUE(LoadSceneBytes(kThird, SaveSceneBytes(kAgain)));
        // Compares two saves with each other and not with the seed: saving has to settle after the
        // first round, but it need not reproduce the seed's bytes.
        EXPECT_EQ(SaveSceneBytes(kThird), SaveSceneBytes(kAgain));
    }
}
} // namespace
