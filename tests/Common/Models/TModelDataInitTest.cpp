// Model preparation: hole cells, the pt_top and pt_ground markers, bounds
// from collision volumes or the geometry, and the render classes that shader
// names give.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Render/RenderClasses.h"
#include "Src/Common/Vars/NodeVars.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/animation/NiBoolInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/particle/NiPSysAgeDeathModifier.h"
#include "engine/scene/particle/NiPSysBoxEmitter.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysEmitterCtlr.h"
#include "engine/scene/particle/NiPSysPositionModifier.h"
#include "engine/scene/particle/NiPSysUpdateCtlr.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "library/shell/scene/CNiPSysInstancingData.h"
#include "tests/Common/Data/ModelTestFixture.h"

namespace
{
// A square of side fSide centred at (fCx, fCy) in the plane z = fZ.
NiTriShape* Square(const char* pszName, NiNode* pkParent, float fCx, float fCy, float fSide, float fZ = 0.0f)
{
    // Reuses the quad's index list and overwrites its four vertices in place. The corners run
    // around the outline from the lower left, so indices 2 and 3 are the upper right and upper
    // left.
    NiTriShape* pkShape = MakeQuad(0.0f);
    pkShape->SetName(pszName);
    Point3* pkVertex = pkShape->GetModelData()->GetVertices();
    const float h = fSide / 2.0f;
    pkVertex[0] = Point3(fCx - h, fCy - h, fZ);
    pkVertex[1] = Point3(fCx + h, fCy - h, fZ);
    pkVertex[2] = Point3(fCx + h, fCy + h, fZ);
    pkVertex[3] = Point3(fCx - h, fCy + h, fZ);
    // Writing vertices does not recompute the bound, so it is set by hand. The radius is half the
    // diagonal: side 100 gives h = 50 and a radius of about 70.7.
    SphereBound kBound;
    kBound.m_kCenter = Point3(fCx, fCy, fZ);
    kBound.m_fRadius = h * std::sqrt(2.0f);
    pkShape->GetModelData()->SetBound(kBound);
    pkParent->AttachChild(pkShape);
    return pkShape;
}

// A file entry as the cache makes it, on a tree built in memory.
void PrepareEntry(TModelData& entry, const char* pszName, NiNode* pkTop)
{
    // Skips saving and loading, so the nodes a test built are the very nodes that get prepared and
    // its pointers into the tree can be checked afterwards. InitModel comes last because it works
    // on the entry filled in above it.
    entry.m_strFileName = pszName;
    entry.m_spVars = CQVarObjectPtr(new CQVarList);
    entry.m_uFlags |= TModelData::FLAG_CACHED;
    entry.m_pPool = new TModelData::TPool;
    entry.SetSceneRoot(pkTop);
    entry.InitModel();
}

// A particle system of six particles drawn with the shader, under the parent.
NiParticleSystem* Particles(const char* pszName, NiNode* pkParent, const char* pszShader)
{
    // All six positions are the same, (1, 2, 3), so a test can check any slot of a converted
    // system against that value.
    NiPSysData* pkData = new NiPSysData(6, Filled<Point3>(6, Point3(1.0f, 2.0f, 3.0f)),
                                        Filled<ColorA>(6, ColorA(1.0f, 1.0f, 1.0f, 1.0f)), nullptr, nullptr);
    NiParticleSystem* pkSystem = new NiParticleSystem(pkData);
    pkSystem->SetName(pszName);
    // The shader carries nothing but a name, which is what preparation goes by when it chooses the
    // kind of system.
    NiShader* pkShader = new NiShader;
    pkShader->SetName(pszShader);
    pkSystem->SetShader(pkShader);
    pkParent->AttachChild(pkSystem);
    return pkSystem;
}

}  // namespace

TEST_F(ModelTest, AHoleNodeCutsTheCellsItsRaysHitAndLeavesTheTree)
{
    NiNode* pkTop = Node("Scene Root");
    Square("Body", Node("Root", pkTop), 0.0f, 0.0f, 100.0f);
    // The shape spans 175 to 325 on both axes, and the node hangs beside "Root" rather than inside
    // it.
    Square("HoleShape", Node("hole", pkTop), 250.0f, 250.0f, 150.0f);
    SaveModel("data/models/pit.nif", pkTop);
    // The model is read back from the saved file, so the checks look at the entry's own tree and
    // not at pkTop.
    TModelData* pEntry = m_pData->GetModel("data/models/pit.nif");
    ASSERT_NE(pEntry, nullptr);
    const CModelHoles* pHoles = pEntry->GetHoles(false);
    ASSERT_NE(pHoles, nullptr);
    ASSERT_EQ(pHoles->m_aCells.size(), 1u);
    EXPECT_EQ(pHoles->m_aCells[0].x, 1);
    EXPECT_EQ(pHoles->m_aCells[0].y, 1);
    const CModelHoleBounds* pBounds = pEntry->GetHoleBounds(false);
    ASSERT_NE(pBounds, nullptr);
    // The rectangle holds the lowest cell and then one past the highest: the single cell (1, 1)
    // gives 1, 1, 2, 2.
    EXPECT_EQ(std::vector<int>(pBounds->m_aiRect, pBounds->m_aiRect + 4), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(pEntry->GetRoot()->GetObjectByName("hole"), nullptr);
}

TEST_F(ModelTest, MarkersAreAddedAndOnlyTheFileEntryGainsAttachPoints)
{
    NiNode* pkTop = Node("Scene Root");
    // A flat body in the plane z = 5 centred on (10, 20), so its box has its top at 5. pt_top is
    // expected there, and pt_ground below it at z = 0.
    Square("Body", Node("Root", pkTop), 10.0f, 20.0f, 40.0f, 5.0f);
    SaveModel("data/models/units/tank.nif", pkTop);
    TModelData* pEntry = m_pData->GetModel("data/models/units/tank.nif");
    ASSERT_NE(pEntry, nullptr);
    // The unit's shared copy was prepared as well: its own markers, no
    // further attach points.
    ASSERT_NE(pEntry->m_pSharedCopy, nullptr);
    EXPECT_NE(pEntry->m_pSharedCopy->GetRoot()->GetObjectByName("pt_top"), nullptr);
    // The order matters: index 0 is read as pt_top just below.
    EXPECT_EQ(AttachNames(*pEntry), "pt_top pt_ground");
    ASSERT_EQ(pEntry->m_iBoundKind, TModelData::BOUND_BOX);
    const TAttachPoint& top = (*pEntry->m_pAttachPoints)[0];
    EXPECT_EQ(top.m_kTranslation, Point3(10.0f, 20.0f, 5.0f));
    // The scale is a fixed-point number, so it is compared with a converted 1 and not with a
    // float.
    EXPECT_EQ(top.m_xScale, FixpFromInt(1));
    NiAVObject* pkGround = pEntry->GetRoot()->GetObjectByName("pt_ground");
    ASSERT_NE(pkGround, nullptr);
    EXPECT_EQ(pkGround->GetTranslate(), Point3(10.0f, 20.0f, 0.0f));

    // Markers already in the file are kept and not added again.
    NiNode* pkMarked = Node("Scene Root");
    Node("pt_top", pkMarked);
    Node("pt_ground", pkMarked);
    SaveModel("data/models/marked.nif", pkMarked);
    TModelData* pMarked = m_pData->GetModel("data/models/marked.nif");
    ASSERT_NE(pMarked, nullptr);
    // Markers that the file brings along add no attach points either, and the root still has just
    // its two children.
    EXPECT_EQ(AttachNames(*pMarked), "");
    EXPECT_EQ(pMarked->GetRoot()->GetArrayCount(), 2u);
}

TEST_F(ModelTest, WithoutACollisionVolumeTheBoundIsABoxOrASphereAsTheVolumesCompare)
{
    // Flat geometry: the box (volume 0) loses against the sphere.
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkRoot = Node("Root", pkTop);
    // A covers x and y from -5 to 5 at z = 1, B covers x from 27 to 33 and y from -7 to -1 at z =
    // 7. Their common box is 38 by 12 by 6, so the half extents are 19, 6 and 3.
    Square("A", pkRoot, 0.0f, 0.0f, 10.0f, 1.0f);
    Square("B", pkRoot, 30.0f, -4.0f, 6.0f, 7.0f);
    SaveModel("data/models/flat.nif", pkTop);
    TModelData* pFlat = m_pData->GetModel("data/models/flat.nif");
    ASSERT_NE(pFlat, nullptr);
    EXPECT_EQ(pFlat->m_iBoundKind, TModelData::BOUND_BOX);
    EXPECT_EQ(pFlat->m_uFlags & TModelData::FLAG_COLLISION_BOUND, 0u);
    // Every vertex inside the box, in double precision.
    for (NiTriShape* pkShape : {DynamicCast<NiTriShape>(pFlat->GetRoot()->GetObjectByName("A")),
                                DynamicCast<NiTriShape>(pFlat->GetRoot()->GetObjectByName("B"))}) {
        ASSERT_NE(pkShape, nullptr);
        const NiGeometryData* pkData = pkShape->GetModelData();
        for (uint16_t i = 0; i < pkData->GetVertexCount(); ++i) {
            const Point3& v = pkData->GetVertices()[i];
            const double ad[3] = {v.x, v.y, v.z};
            const double ac[3] = {pFlat->m_kBoundCenter.x, pFlat->m_kBoundCenter.y, pFlat->m_kBoundCenter.z};
            // The centre and extents are floats and must not round so that a vertex ends up
            // outside. The 1e-9 allowance cannot hide such an error, as one float step near 19 is
            // about 2e-6.
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::fabs(ad[k] - ac[k]), double(pFlat->m_afExtents[k]) + 1e-9) << i << " " << k;
        }
    }
    EXPECT_FLOAT_EQ(pFlat->m_afExtents[0], 19.0f);   // x from -5 to 33
    EXPECT_FLOAT_EQ(pFlat->m_afExtents[2], 3.0f);    // z from 1 to 7
    // The radius is the largest half extent, not the half diagonal, which would be about 20.1.
    EXPECT_FLOAT_EQ(pFlat->m_fRadius, 19.0f);

    // Nothing to bound: both volumes are 0 and the sphere is taken.
    NiNode* pkEmpty = Node("Scene Root");
    SaveModel("data/models/empty.nif", pkEmpty);
    TModelData* pEmpty = m_pData->GetModel("data/models/empty.nif");
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->m_iBoundKind, TModelData::BOUND_SPHERE);
    // A model without geometry is accepted silently, unlike the zero collision volume in the next
    // test.
    EXPECT_TRUE(s_Boxes.empty());
}

TEST_F(ModelTest, ACollisionSphereGivesTheBoundAndAZeroOneIsReported)
{
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkRoot = Node("Root", pkTop);
    // The body is far larger than the collision sphere: half its side is 250 against a radius of
    // 7. The expected 7 can therefore come from the collision volume alone.
    Square("Body", pkRoot, 0.0f, 0.0f, 500.0f);
    NiCollisionData* pkCollision = new NiCollisionData(pkRoot);
    pkCollision->SetModelABV(new SphereBV(Point3(1.0f, 2.0f, 3.0f), 7.0f));
    pkRoot->SetCollisionObject(pkCollision);
    TModelData ball;
    TModelData* pBall = &ball;
    PrepareEntry(ball, "data/models/ball.nif", pkTop);
    EXPECT_NE(pBall->m_uFlags & TModelData::FLAG_COLLISION_BOUND, 0u);
    EXPECT_EQ(pBall->m_iBoundKind, TModelData::BOUND_SPHERE);
    EXPECT_EQ(pBall->m_kBoundCenter, Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(pBall->m_fRadius, 7.0f);
    // A sphere fills the box extents too, with its radius.
    EXPECT_EQ(pBall->m_afExtents[2], 7.0f);
    EXPECT_TRUE(s_Boxes.empty());

    NiNode* pkZeroTop = Node("Scene Root");
    NiCollisionData* pkZero = new NiCollisionData(pkZeroTop);
    pkZero->SetModelABV(new SphereBV(Point3(), 0.0f));
    pkZeroTop->SetCollisionObject(pkZero);
    TModelData zero;
    PrepareEntry(zero, "data/models/zero.nif", pkZeroTop);
    // The zero volume still counts as a collision bound; the model is reported, not switched over
    // to its geometry.
    EXPECT_NE(zero.m_uFlags & TModelData::FLAG_COLLISION_BOUND, 0u);
    ASSERT_EQ(s_Boxes.size(), 1u);
    // The message carries the file name, so the faulty model can be found.
    EXPECT_EQ(s_Boxes[0], "data/models/zero.nif|Zero bounding volume|16");
}

// One row of the render class table: the shader name, flag bits to add to the shape, and the class
// expected after preparation.
struct TClassCase
{
    const char* m_pszShader;   // null: no shader
    uint16_t m_usFlags;
    int32_t m_iClass;
};

TEST_F(ModelTest, EveryShaderPrefixRowGivesItsRenderClass)
{
    // Rows are found again by position: row n becomes the shape "Gn", and G0, G12, G15 and G16 are
    // named outright further down. Add new rows at the end, or adjust those names.
    const TClassCase aCases[] = {
        {"_Skin_Alpha", 0, 6},          {"_skin", 0, 6},           {"_Units_Metal", 0, 6},
        {"_Bld_Wall", 0, 6},            {"_BSkin", 0, 6},          {"_Embel_Stone", 0, 11},
        {"_Embel_Diffuse_AO", 0, 11},   {"_Misc_ColorOnly", 0, 11}, {"_Test", 0, 11},
        {"_Detail_Grass", 0, 12},       {"_Trace", 0, 20},          {"_Flash_Additive", 0, 20},
        {"_Effect_Corrona", 0, 20},     {"_Earth_Rock", 0, 11},     {"_Trace_Long", 0, 0},
        {"_Effect_Shield_Big", 0, 0},   {"_Effect_Shield", 0, 0},   {"_Misc_Glass", 0x80, 20},
        {"_Skin", 0x40, 20},            {nullptr, 0x40, 0},         {nullptr, 0xC0, 0},
    };
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkRoot = Node("Root", pkTop);
    int i = 0;
    for (const TClassCase& c : aCases) {
        NiTriShape* pkShape = Quad(("G" + std::to_string(i++)).c_str(), pkRoot, c.m_pszShader);
        // The bits are added to the flags the shape already has, so the rest of its state stays.
        pkShape->SetFlags(uint16_t(pkShape->GetFlags() | c.m_usFlags));
        // Only G0 gets these properties; the material and shader map checks at the end of the test
        // rely on them.
        if (c.m_pszShader && std::string(c.m_pszShader) == "_Skin_Alpha") {
            pkShape->AttachProperty(new NiMaterialProperty);
            pkShape->AttachProperty(new NiTexturingProperty);
        }
    }
    SaveModel("data/models/classes.nif", pkTop);
    TModelData* pEntry = m_pData->GetModel("data/models/classes.nif");
    ASSERT_NE(pEntry, nullptr);
    // The counter restarts so that this loop rebuilds the same names as the first one.
    i = 0;
    for (const TClassCase& c : aCases) {
        SCOPED_TRACE(c.m_pszShader ? c.m_pszShader : "(none)");
        NiGeometry* pkShape = DynamicCast<NiGeometry>(pEntry->GetRoot()->GetObjectByName(("G" + std::to_string(i++)).c_str()));
        ASSERT_NE(pkShape, nullptr);
        EXPECT_EQ(pkShape->GetRenderClass(), c.m_iClass);
        // The fog variable is attached exactly when there is a shader, whatever the render class.
        EXPECT_EQ(pkShape->GetExtraData(CQSID("fFogOfWar", true)) != nullptr, c.m_pszShader != nullptr);
    }
    // This variable belongs to the whole model and is read from the entry, not from a shape.
    int iTakesAo = 0;
    EXPECT_TRUE(pEntry->m_spVars->GetInt(CQSID("takes_ao", true), iTakesAo));
    EXPECT_EQ(iTakesAo, 1);

    // The class-6 geometry keeps its material and gets the placeholder map.
    NiGeometry* pkSkin = DynamicCast<NiGeometry>(pEntry->GetRoot()->GetObjectByName("G0"));
    EXPECT_NE(pkSkin->GetExtraData(CQSID("org_material", true)), nullptr);
    NiTexturingProperty* pkTexturing = static_cast<NiTexturingProperty*>(pkSkin->GetPropertyByType(NiProperty::TEXTURING));
    ASSERT_NE(pkTexturing, nullptr);
    // The texturing property was attached empty, so a map in slot 6 must have been put there by
    // preparation.
    ASSERT_NE(pkTexturing->GetShaderMap(6), nullptr);

    // Corona and the whole name "_Effect_Shield" get controllers; the
    // longer shield name does not. Controlled geometry updates selectively.
    ASSERT_EQ(m_Services.m_Controllers.size(), 2u);
    EXPECT_EQ(m_Services.m_Controllers[0].first, IModelServices::CONTROLLER_CORONA);
    EXPECT_STREQ(m_Services.m_Controllers[0].second->GetName(), "G12");
    EXPECT_EQ(m_Services.m_Controllers[1].first, IModelServices::CONTROLLER_SHIELD);
    EXPECT_STREQ(m_Services.m_Controllers[1].second->GetName(), "G16");
    // Walks from the shield shape up to the root. A selective update descends through flagged
    // nodes, so one unflagged ancestor would cut the controller off.
    for (NiAVObject* pkObject = m_Services.m_Controllers[1].second; pkObject; pkObject = pkObject->GetParent())
        EXPECT_EQ(pkObject->GetFlags() & OBJECT_FLAG_SELECTIVE, OBJECT_FLAG_SELECTIVE) << pkObject->GetName();
    // Only the shape itself is checked, because its parents carry the selective flags on behalf of
    // G16.
    EXPECT_EQ(pEntry->GetRoot()->GetObjectByName("G15")->GetFlags() & 0x2, 0);
}

TEST_F(ModelTest, ShadowAndTargetFlagsBecomeNodeVariables)
{
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkRoot = Node("Root", pkTop);
    NiBooleanExtraData* pkShadow = new NiBooleanExtraData(true);
    pkShadow->SetName(CQSID("shadow", true));
    pkRoot->InsertExtraData(pkShadow);
    // The value is 0 on purpose: a variable must be created for a stored 0 as well, and not just
    // for nonzero flags.
    pkRoot->InsertExtraData(new NiIntegerExtraData(CQSID("no_mouse_targetable", true), 0));
    SaveModel("data/models/flags.nif", pkTop);
    TModelData* pEntry = m_pData->GetModel("data/models/flags.nif");
    ASSERT_NE(pEntry, nullptr);
    NiAVObject* pkLoaded = pEntry->GetRoot()->GetObjectByName("Root");
    // The shadow flag is moved, not copied: its extra data is gone and only the node variable
    // remains.
    EXPECT_EQ(pkLoaded->GetExtraData(CQSID("shadow", true)), nullptr);
    // Starting from -1 makes a value that was never written differ from both 0 and 1.
    int iShadow = -1, iTarget = -1;
    EXPECT_TRUE(GetNodeVar(pkLoaded, CQSID("shadow", true), iShadow));
    EXPECT_TRUE(GetNodeVar(pkLoaded, CQSID("no_mouse_targetable", true), iTarget));
    EXPECT_EQ(iShadow, 1);
    EXPECT_EQ(iTarget, 0);
}

TEST_F(ModelTest, DecalNodesBecomeDecalDefinitionsOfTheDatabase)
{
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkRoot = Node("Root", pkTop);
    // An ordinary body well away from the decal, so the decal's size can only come from its own
    // square.
    Square("Body", pkRoot, 500.0f, 500.0f, 40.0f);
    NiNode* pkDecal = Node("DecalScorch", pkRoot);
    Square("Scorch", pkDecal, 0.0f, 0.0f, 100.0f);
    NiIntegerExtraData* pkLayer = new NiIntegerExtraData(CQSID("layer", true), 3);
    pkDecal->InsertExtraData(pkLayer);
    NiNode* pkNamed = Node("DecalNamed", pkRoot);
    // The DecalID names an existing decal, so this node must not produce a definition. That is why
    // the count below grows by one and not by two.
    NiStringExtraData* pkId = new NiStringExtraData("scorch");
    pkId->SetName(CQSID("DecalID", true));
    pkNamed->InsertExtraData(pkId);
    SaveModel("data/models/scorched.nif", pkTop);
    // The database may already hold decals. A new one is appended, so the old count is also its
    // index.
    const int nBefore = m_pData->GetDecalCount();
    TModelData* pEntry = m_pData->GetModel("data/models/scorched.nif");
    ASSERT_NE(pEntry, nullptr);

    ASSERT_EQ(m_pData->GetDecalCount(), nBefore + 1);
    TDecalDef* pDef = m_pData->GetDecal(nBefore);
    NiAVObject* pkLoaded = pEntry->GetRoot()->GetObjectByName("DecalScorch");
    ASSERT_NE(pkLoaded, nullptr);
    // The node points to its definition through this extra data, and the definition points back
    // through m_spScene.
    const NiPtrExtraData* pkDef = DynamicCast<NiPtrExtraData>(pkLoaded->GetExtraData(CQSID("def", true)));
    ASSERT_NE(pkDef, nullptr);
    EXPECT_EQ(pkDef->m_pValue, pDef);
    // Made from the node: its scene, its flip and layer, and the square
    // that fits the node's bound (the 100-unit square itself).
    EXPECT_EQ(std::string(pDef->m_kId.GetTextPointer()).rfind("AutoDecal", 0), 0u);
    EXPECT_EQ(pDef->m_spScene.Get(), pkLoaded);
    // The node says nothing about flipping, so true is the default here, while the layer 3 was
    // read from its extra data.
    EXPECT_TRUE(pDef->m_bFlip);
    EXPECT_EQ(pDef->m_iLayer, 3);
    // The bound's radius is about 70.7, and the square inscribed in that circle has a side of 70.7
    // times the root of 2, which is 100.
    EXPECT_EQ(pDef->m_iSize, 100);
    EXPECT_EQ(pkLoaded->GetFlags(), 0);

    // A node that names its decal stays as it is.
    NiAVObject* pkKept = pEntry->GetRoot()->GetObjectByName("DecalNamed");
    ASSERT_NE(pkKept, nullptr);
    EXPECT_EQ(pkKept->GetExtraData(CQSID("def", true)), nullptr);
    EXPECT_EQ(pkKept->GetExtraData(CQSID("flip", true)), nullptr);
}

TEST_F(ModelTest, PartSystemsBecomeInstancedOrSmokeSystemsInTheirPlace)
{
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkSource = Node("Emitter", pkTop);
    // The settings sit on the parent node, not on the particle systems, and must still reach the
    // smoke parameters below.
    pkSource->InsertExtraData(new NiIntegerExtraData(CQSID("clusters", true), 5));
    NiFloatExtraData* pkSpeed = new NiFloatExtraData(12.0f);
    pkSpeed->SetName(CQSID("center_speed", true));
    pkSource->InsertExtraData(pkSpeed);
    Particles("Alpha", pkSource, "_Part_Alpha");
    Particles("Glow", pkSource, "_Part_Glow");
    // Kept to check that the service receives this very system.
    NiParticleSystem* pkSmoke = Particles("Smoke", pkSource, "_Part_Smoke");
    Particles("Other", pkSource, "_Effect_Fire");
    TModelData entry;
    PrepareEntry(entry, "data/models/effects/fire.nif", pkTop);

    // Each in its old place; the smoke system is the services' to make.
    ASSERT_EQ(pkSource->GetArrayCount(), 4u);
    // The rows follow the order of attachment, because the loop reads child i of the source and
    // expects row i.
    const struct
    {
        const char* m_pszName;
        bool m_bInstanced;
        bool m_bAlpha;
    } aCases[] = {{"Alpha", true, true}, {"Glow", true, false}, {"Smoke", false, false}, {"Other", false, false}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(aCases[i].m_pszName);
        NiAVObject* pkChild = pkSource->GetAt(i);
        ASSERT_NE(pkChild, nullptr);
        EXPECT_STREQ(pkChild->GetName(), aCases[i].m_pszName);
        CNiInstancingParticleSystem* pkInstanced = DynamicCast<CNiInstancingParticleSystem>(pkChild);
        ASSERT_EQ(pkInstanced != nullptr, aCases[i].m_bInstanced);
        if (!pkInstanced)
            continue;
        EXPECT_EQ(pkInstanced->GetAlphaBlended(), aCases[i].m_bAlpha);
        // It stands in for the old system: its shader and the material step's
        // extra data.
        ASSERT_NE(pkInstanced->GetShader(), nullptr);
        EXPECT_STREQ(pkInstanced->GetShader()->GetName(), i == 0 ? "_Part_Alpha" : "_Part_Glow");
        EXPECT_NE(pkInstanced->GetExtraData(CQSID("fUseBrightness", true)), nullptr);
        EXPECT_FALSE(pkInstanced->GetSeveralPasses());
        CNiPSysInstancingData* pkData = pkInstanced->GetInstancingData();
        ASSERT_NE(pkData, nullptr);
        EXPECT_EQ(pkData->GetVertexCount(), 6u);
        // The last slot is checked to show that the positions of all six particles were carried
        // over, not just the first.
        EXPECT_EQ(pkData->GetVertices()[5], Point3(1.0f, 2.0f, 3.0f));
        ASSERT_NE(pkData->GetTemplate(), nullptr);
    }
    ASSERT_EQ(m_Services.m_Smoke.size(), 1u);
    EXPECT_EQ(m_Services.m_Smoke[0].first, pkSmoke);
    // Clusters and centre speed come from the source node. The size 50 and update time 0 are
    // defaults, as the node sets neither.
    EXPECT_EQ(m_Services.m_Smoke[0].second.m_iClusters, 5);
    EXPECT_EQ(m_Services.m_Smoke[0].second.m_fClusterSize, 50.0f);
    EXPECT_EQ(m_Services.m_Smoke[0].second.m_fUpdateTime, 0.0f);
    EXPECT_EQ(m_Services.m_Smoke[0].second.m_fCenterSpeed, 12.0f);
}

namespace
{
// A system of twenty slots whose box emitter stands on pkEmitterObject, with
// ageing and motion, driven by an emitter controller at ten particles a
// second and the particle update controller.
NiParticleSystem* EmittingParticles(const char* pszName, NiNode* pkParent, NiNode* pkEmitterObject,
                                    const char* pszShader = "_Part_Glow")
{
    // Twenty slots are enough for the run below: at two particles per quarter second, eight steps
    // make at most sixteen, so a full system cannot hide an error in the count.
    NiParticleSystem* pkSystem = new NiParticleSystem(
        new NiPSysData(20, Filled<Point3>(20, Point3(0.0f, 0.0f, 0.0f)), nullptr, nullptr, nullptr));
    pkSystem->SetName(pszName);
    NiShader* pkShader = new NiShader;
    pkShader->SetName(pszShader);
    pkSystem->SetShader(pkShader);
    NiPSysEmitter::Parameters kParameters;
    // A life of 100 seconds outlasts the two-second run, so no particle dies and the count can
    // only grow.
    kParameters.m_fLifeSpan = 100.0f;
    pkSystem->AddModifier(new NiPSysAgeDeathModifier("age", false, nullptr));
    pkSystem->AddModifier(new NiPSysBoxEmitter("emitter", kParameters, pkEmitterObject, 10.0f, 10.0f, 10.0f));
    pkSystem->AddModifier(new NiPSysPositionModifier("move"));
    // The controller finds its emitter by this name, which must match the name of the box emitter
    // added above.
    NiPSysEmitterCtlr* pkEmitting = new NiPSysEmitterCtlr("emitter");
    // Both interpolators hold a constant pose and no keys, so the rate stays at ten and the
    // emitter stays active throughout.
    NiFloatInterpolator* pkRate = new NiFloatInterpolator;
    pkRate->SetPoseValue(10.0f);
    NiBoolInterpolator* pkActive = new NiBoolInterpolator;
    pkActive->SetPoseValue(1);
    pkEmitting->SetInterpolator(pkRate, NiPSysEmitterCtlr::BIRTH_RATE_INDEX);
    pkEmitting->SetInterpolator(pkActive, NiPSysEmitterCtlr::EMITTER_ACTIVE_INDEX);
    pkEmitting->SetKeyTimes(0.0f, 100.0f);
    // Setting the target also enters the controller in the system's list, so nothing else has to
    // attach it; ControllerTypes later finds both.
    pkEmitting->SetTarget(pkSystem);
    (new NiPSysUpdateCtlr)->SetTarget(pkSystem);
    pkParent->AttachChild(pkSystem);
    return pkSystem;
}

// Lists the names in list order, so comparing two results checks the order of the modifiers as
// well as their presence.
std::vector<std::string> ModifierNames(const NiParticleSystem& system)
{
    std::vector<std::string> names;
    for (auto* pkNode = system.GetModifiers().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        names.emplace_back(pkNode->m_pElement->GetName());
    return names;
}

// Collects class records rather than pointers, so the comparison covers the kind and order of the
// controllers.
std::vector<const NiTypeRecord*> ControllerTypes(const NiObjectNET& object)
{
    std::vector<const NiTypeRecord*> types;
    for (NiTimeController* pkController = object.GetControllers(); pkController; pkController = pkController->GetNext())
        types.push_back(pkController->GetClassRecord());
    return types;
}
}  // namespace

TEST_F(ModelTest, AReplacementSystemRunsTheOldSystemsModifiersAndControllers)
{
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkSource = Node("Emitter", pkTop);
    // The reference keeps the old system alive once the tree has dropped it; the checks on the
    // emptied system need it.
    RefPtr<NiParticleSystem> spOld = EmittingParticles("Sparks", pkSource, pkSource);
    // Both lists must be taken before preparation, which empties the old system.
    const std::vector<std::string> names = ModifierNames(*spOld);
    const std::vector<const NiTypeRecord*> controllers = ControllerTypes(*spOld);
    // Without these counts, two empty lists would compare equal further down and prove nothing.
    ASSERT_EQ(names.size(), 3u);
    ASSERT_EQ(controllers.size(), 2u);
    TModelData entry;
    PrepareEntry(entry, "data/models/effects/sparks.nif", pkTop);

    CNiInstancingParticleSystem* pkNew = DynamicCast<CNiInstancingParticleSystem>(pkSource->GetAt(0));
    ASSERT_NE(pkNew, nullptr);
    EXPECT_EQ(ModifierNames(*pkNew), names);
    EXPECT_EQ(ControllerTypes(*pkNew), controllers);
    // Moving a modifier or controller is not enough: its back pointer must name the new system, or
    // it would go on driving the old one.
    for (auto* pkNode = pkNew->GetModifiers().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        EXPECT_EQ(pkNode->m_pElement->GetSystem(), pkNew) << pkNode->m_pElement->GetName();
    for (NiTimeController* pkController = pkNew->GetControllers(); pkController; pkController = pkController->GetNext())
        EXPECT_EQ(pkController->GetTarget(), pkNew);
    // The modifiers and controllers are handed over, not shared, so the old system can no longer
    // emit.
    EXPECT_EQ(spOld->GetModifierCount(), 0u);
    EXPECT_EQ(spOld->GetControllers(), nullptr);
    EXPECT_EQ(spOld->GetModifierByName("emitter"), nullptr);
    EXPECT_NE(pkNew->GetModifierByName("emitter"), nullptr);

    // Started as a map object starts its model, it emits ten a second: two
    // whole particles each quarter second once it runs (the fractions are
    // dropped), none of which die; the old system emits none.
    NiTimeController::StartAnimationsAt(pkTop, 0.0f);
    ASSERT_NE(pkNew->GetInstancingData(), nullptr);
    // The first two updates bring the system into its running state; the count at 0.25 is the
    // baseline, and its value is left open.
    pkTop->Update(0.0f);
    pkTop->Update(0.25f);
    uint32_t uiBefore = pkNew->GetInstancingData()->GetActiveVertexCount();
    for (int i = 2; i <= 8; ++i) {
        const float fTime = 0.25f * static_cast<float>(i);
        pkTop->Update(fTime);
        const uint32_t uiNow = pkNew->GetInstancingData()->GetActiveVertexCount();
        // Ten a second over 0.25 seconds is 2.5, and the half is not carried into the next step,
        // so each of the seven steps adds exactly two.
        EXPECT_EQ(uiNow, uiBefore + 2) << fTime;
        uiBefore = uiNow;
    }
    EXPECT_EQ(spOld->GetPSysData()->GetActiveVertexCount(), 0u);
}

TEST_F(ModelTest, TheSourcesUseRotationsSetsTheBatchesRotationSwitch)
{
    // A use_rotations value on the source decides whenever it is present; without one, any random
    // spin on the system turns rotations on.
    const struct
    {
        const char* m_pszCase;
        int m_iUseRotations;   // -1: none
        float m_fRandomDegrees;
        bool m_bExpected;
    } aCases[] = {
        {"no rotations at all", -1, 0.0f, false},
        {"random spin takes rotations", -1, 30.0f, true},
        {"asked for, without spin", 1, 0.0f, true},
        {"refused despite spin", 0, 30.0f, false},
    };
    for (const auto& k : aCases) {
        SCOPED_TRACE(k.m_pszCase);
        // Preparation replaces the system in the tree, so each case needs a newly built one.
        NiNode* pkTop = Node("Scene Root");
        NiNode* pkSource = Node("Emitter", pkTop);
        // The switch goes on the source node, while the spin below goes on the system itself. At
        // -1 nothing is inserted, which tests the absent case rather than a stored negative value.
        if (k.m_iUseRotations >= 0)
            pkSource->InsertExtraData(new NiIntegerExtraData(CQSID("use_rotations", true), k.m_iUseRotations));
        NiParticleSystem* pkSystem = Particles("Spin", pkSource, "_Part_Glow");
        if (k.m_fRandomDegrees != 0.0f) {
            NiFloatExtraData* pkSpin = new NiFloatExtraData(k.m_fRandomDegrees);
            pkSpin->SetName(CQSID("random_rotation", true));
            pkSystem->InsertExtraData(pkSpin);
        }
        TModelData entry;
        PrepareEntry(entry, "data/models/effects/spin.nif", pkTop);
        CNiInstancingParticleSystem* pkNew = DynamicCast<CNiInstancingParticleSystem>(pkSource->GetAt(0));
        ASSERT_NE(pkNew, nullptr);
        ASSERT_NE(pkNew->GetInstancingData(), nullptr);
        EXPECT_EQ(pkNew->GetInstancingData()->GetUseRotations(), k.m_bExpected);
    }
}
