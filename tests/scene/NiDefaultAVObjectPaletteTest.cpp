/*
 * Checks a palette that maps names to scene objects. A lookup tries the stored entries first, then
 * searches the scene by name and stores what it finds, so later answers no longer depend on the
 * scene. The second test takes a palette through loading, saving and cloning, where its pointers
 * have to follow the scene it belongs to.
 */
#include <gtest/gtest.h>

#include "engine/scene/NiDefaultAVObjectPalette.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
class NiDefaultAVObjectPaletteTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        RegisterTestAVClasses();
    }
};
} // namespace

TEST_F(NiDefaultAVObjectPaletteTest, NamesUnknownToThePaletteAreFoundInTheSceneAndStored)
{
    NiNodePtr spRoot = new NiNode;
    TestShape* pkArm = MakeShape(Point3(), 1);
    pkArm->SetName("arm");
    spRoot->AttachChild(pkArm);
    NiDefaultAVObjectPalette kPalette;
    EXPECT_EQ(kPalette.GetAVObject("arm"), nullptr);
    kPalette.SetScene(spRoot);
    EXPECT_EQ(kPalette.GetAVObject("arm"), pkArm);
    EXPECT_EQ(kPalette.GetCount(), 1u);
    // A failed search stores nothing, so the count stays at 1.
    EXPECT_EQ(kPalette.GetAVObject("leg"), nullptr);
    EXPECT_EQ(kPalette.GetCount(), 1u);
    // A stored name answers even when the scene no longer has it.
    kPalette.SetScene(nullptr);
    // spRoot still owns the arm, so the stored pointer remains valid after the palette's scene is
    // unset.
    EXPECT_EQ(kPalette.GetAVObject("arm"), pkArm);
    kPalette.SetAVObject("arm", nullptr);
    EXPECT_EQ(kPalette.GetAVObject("arm"), nullptr);
}

TEST_F(NiDefaultAVObjectPaletteTest, PalettesLoadAgainstEarlierObjectsSaveReloadAndCloneWithTheScene)
{
    for (uint32_t uiVersion : {NiStreamVersion(4, 2, 0, 0), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        NiSceneWriter kRoot(uiVersion);
        AVPart kPart;
        kPart.m_pcName = "root";
        WriteNodePart(kRoot, kPart, {1});
        NiSceneWriter kShape(uiVersion);
        AVPart kShapePart;
        kShapePart.m_pcName = "arm";
        WriteAVPart(kShape, kShapePart);
        WriteBound(kShape, SphereBound(Point3(), 1));
        NiSceneWriter kPalette(uiVersion);
        // The record holds the scene link, the number of entries, then a name and an object link
        // per entry. Links are record indexes, so 0 is the root and 1 the arm; -1 means no object.
        kPalette.U32(0);
        kPalette.U32(3);
        kPalette.String("arm");
        kPalette.U32(1);
        kPalette.String("");    // skipped: no name
        kPalette.U32(0);
        kPalette.String("none"); // skipped: no object
        kPalette.U32(static_cast<uint32_t>(-1));
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion,
                                                       {RawRecord("NiNode", kRoot), RawRecord("TestShape", kShape),
                                                        RawRecord("NiDefaultAVObjectPalette", kPalette)},
                                                       {0, 2})));
        NiNode* pkRoot = static_cast<NiNode*>(kStream.GetObjectAt(0));
        // The top objects are records 0 and 2, so position 1 is the palette and not the shape.
        auto* pkLoaded = DynamicCast<NiDefaultAVObjectPalette>(kStream.GetObjectAt(1));
        ASSERT_NE(pkLoaded, nullptr);
        EXPECT_EQ(pkLoaded->GetScene(), pkRoot);
        EXPECT_EQ(pkLoaded->GetCount(), 1u);
        EXPECT_EQ(pkLoaded->GetAVObject("arm"), pkRoot->GetAt(0));

        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(1)->IsEqual(pkLoaded));

        // Cloned with its scene: the copy points into the copied scene.
        NiCloneContext kContext;
        NiNodePtr spRootCopy = static_cast<NiNode*>(pkRoot->CreateClone(kContext));
        NiObjectPtr spPaletteCopy = pkLoaded->CreateClone(kContext);
        pkRoot->ProcessClone(kContext);
        pkLoaded->ProcessClone(kContext);
        auto* pkCopy = static_cast<NiDefaultAVObjectPalette*>(spPaletteCopy.Get());
        EXPECT_EQ(pkCopy->GetScene(), spRootCopy.Get());
        EXPECT_EQ(pkCopy->GetAVObject("arm"), spRootCopy->GetAt(0));
        EXPECT_TRUE(pkCopy->IsEqual(pkLoaded));
    }
    // A link beyond the file's objects fails the load.
    NiSceneWriter kBad(V_CURRENT);
    // Link 7 points past the single record in this stream.
    kBad.U32(7);
    kBad.U32(0);
    NiSceneStream kStream;
    EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiDefaultAVObjectPalette", kBad)})));
}
