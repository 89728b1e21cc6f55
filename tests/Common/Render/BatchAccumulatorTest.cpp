// The main view's sorter: the near-detail variant, map walls facing away,
// what a reflection view leaves out, the two draws of transparent geometry
// and the order inside a bucket.
#include <gtest/gtest.h>

#include "Src/Common/Render/BatchAccumulator.h"
#include "Src/Common/Render/RenderClasses.h"
#include "Src/Common/Render/SorterSupport.h"
#include "engine/scene/NiFloatExtraData.h"
#include "library/foundation/CQSID.h"
#include "tests/Common/World/MapSorterFixture.h"

namespace
{
// Runs shapes through a fresh sorter and compares the order in which the renderer recorded them,
// as "name:shader" strings. A shape the sorter refuses is drawn on the spot, ahead of everything
// it holds back until FinishAccumulating. Camera and renderer are shared within a test, so what is
// attached to the camera also affects later draws.
class BatchAccumulatorTest : public MapSorterFixture
{
protected:
    std::vector<std::string> Draw(const std::vector<NiGeometry*>& vecGeometry)
    {
        // Without this a second Draw in the same test would return the first one's shapes as well.
        m_spRenderer->m_vecDrawn.clear();
        RefPtr<CBatchAccumulator> spSorter = new CBatchAccumulator;
        EXPECT_TRUE(spSorter->StartAccumulating(m_spCamera));
        for (NiGeometry* p : vecGeometry)
            if (!spSorter->RegisterObject(p))
                p->Render(m_spRenderer);
        spSorter->FinishAccumulating();
        return m_spRenderer->m_vecDrawn;
    }
    // A map wall at the origin whose first normal is n.
    NiTriShape* MapWall(const Point3& kNormal)
    {
        return Shape("__MapWall", 15, "_Cliff", 0.0f, &kNormal);
    }
};

// A unit at y = 2500 is exactly 3500 from the camera and still counts as near; at y = 2501 it does
// not. The near variant moves it from the unit bucket to the transparent one.
TEST_F(BatchAccumulatorTest, AUnitWithin3500TakesItsNearVariantAndTheTransparentBucket)
{
    // The camera stands at (0, -1000, 0).
    for (const int iDistance : {3500, 3501}) {
        NiTriShape* pkShape = Shape("unit", RENDER_CLASS_UNIT, "_Units");
        CMapObject* pUnit = Own(pkShape);
        pUnit->SetPositionField(Vec3{FixpFromInt(0), FixpFromInt(iDistance - 1000), FixpFromInt(0)});
        RefPtr<CBatchAccumulator> spSorter = new CBatchAccumulator;
        spSorter->StartAccumulating(m_spCamera);
        EXPECT_TRUE(spSorter->RegisterObject(pkShape));
        const bool bNear = iDistance <= 3500;
        EXPECT_STREQ(ShaderNameOf(pkShape), bNear ? "_Units_HO" : "_Units") << iDistance;
        EXPECT_EQ(spSorter->GetCount(CBatchAccumulator::BUCKET_TRANSPARENT), bNear ? 1u : 0u);
        EXPECT_EQ(spSorter->GetCount(RENDER_CLASS_UNIT), bNear ? 0u : 1u);
        spSorter->FinishAccumulating();
        // Back out of reach the variant goes again.
        pUnit->SetPositionField(Vec3{FixpFromInt(0), FixpFromInt(5000), FixpFromInt(0)});
        // The unit is now 6000 away. The second pass uses the same shape, so a variant set by the
        // first pass has to be undone, not merely left unset.
        spSorter->StartAccumulating(m_spCamera);
        spSorter->RegisterObject(pkShape);
        EXPECT_STREQ(ShaderNameOf(pkShape), "_Units");
        spSorter->FinishAccumulating();
    }
}

// The test is the sign of the normal against the direction to the camera, (0, -1000, 0): +y gives
// a negative product and is dropped, x gives 0 and is kept, -y is positive and kept.
TEST_F(BatchAccumulatorTest, AMapWallFacingAwayIsDroppedAndAnEdgeOnOneKept)
{
    // From the wall's first vertex the camera lies along -y.
    EXPECT_TRUE(Draw({MapWall(Point3(0.0f, 1.0f, 0.0f))}).empty());
    EXPECT_EQ(Draw({MapWall(Point3(1.0f, 0.0f, 0.0f))}).size(), 1u);
    EXPECT_EQ(Draw({MapWall(Point3(0.0f, -1.0f, 0.0f))}).size(), 1u);
}

TEST_F(BatchAccumulatorTest, AReflectionViewLeavesOutDecalsWaterDetailsAndBuckets17And22)
{
    std::vector<NiGeometry*> vec;
    for (const int32_t iClass : {5, 12, 16, 17, 19, 22})
        vec.push_back(Shape(("c" + std::to_string(iClass)).c_str(), iClass, "_Bld"));
    // The same six shapes all draw in an ordinary view, so the losses below come from the
    // reflection alone.
    EXPECT_EQ(Draw(vec).size(), 6u);
    // The extra data under this name is what turns the camera's view into a reflection.
    m_spCamera->AddExtraDataNamed(CQSID("Reflection"), new NiFloatExtraData(120.0f));
    EXPECT_EQ(Draw(vec), std::vector<std::string>{"c5:_Bld"});
}

// The two draws of a shape follow each other directly; there is no second pass over the whole
// bucket. The shape drawn once is placed farther away, so it leads.
TEST_F(BatchAccumulatorTest, TransparentGeometryDrawsTwiceUnlessRenderedOnce)
{
    NiTriShape* pkTwice = Shape("twice", RENDER_CLASS_TRANSPARENT, "_Bld");
    NiTriShape* pkOnce = Shape("once", RENDER_CLASS_TRANSPARENT, "_Bld", 500.0f);
    pkOnce->SetFlags(uint16_t(pkOnce->GetFlags() | OBJECT_FLAG_RENDER_ONCE));
    // Farthest first.
    EXPECT_EQ(Draw({pkTwice, pkOnce}), (std::vector<std::string>{"once:_Bld", "twice:_Bld", "twice:_Bld"}));
}

// State outranks distance: "other" at 50 and "none" at 10 are nearer than both unit shapes but
// draw after them, and the shape without a shader comes last. Among equal states the order is the
// reverse of the transparent bucket's.
TEST_F(BatchAccumulatorTest, EqualStatesDrawNearestFirstAfterTheGreaterState)
{
    NiTriShape* pkFar = Shape("far", RENDER_CLASS_UNIT, "_Units", 500.0f);
    NiTriShape* pkNear = Shape("near", RENDER_CLASS_UNIT, "_Units", 100.0f);
    NiTriShape* pkOther = Shape("other", RENDER_CLASS_UNIT, "_Bld", 50.0f);
    NiTriShape* pkNone = Shape("none", RENDER_CLASS_UNIT, nullptr, 10.0f);
    EXPECT_EQ(Draw({pkFar, pkNone, pkOther, pkNear}),
              (std::vector<std::string>{"near:_Units", "far:_Units", "other:_Bld", "none:-"}));
}

// Two shapes share class none, but only the water splat is accepted. The sky leads the sorted
// shapes although it is the farthest and was registered last.
TEST_F(BatchAccumulatorTest, UnsortedGeometryIsTheWaterAccumulatorsAndTheSkyDrawsFirst)
{
    NiTriShape* pkSky = Shape("sky", RENDER_CLASS_SKY, nullptr, 900.0f);
    NiTriShape* pkPlain = Shape("plain", RENDER_CLASS_NONE, nullptr);
    NiTriShape* pkSplat = Shape("__WaterSplat", RENDER_CLASS_NONE, "_Splat");
    NiTriShape* pkBuilding = Shape("bld", 5, "_Bld");
    // The class-0 shape is refused (drawn at once, first); the splat goes last.
    EXPECT_EQ(Draw({pkSplat, pkBuilding, pkPlain, pkSky}),
              (std::vector<std::string>{"plain:-", "sky:-", "bld:_Bld", "__WaterSplat:_Splat"}));
}
}  // namespace
