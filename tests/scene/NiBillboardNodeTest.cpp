/*
 * Checks how a billboard node turns its world rotation toward a camera, mode by mode, and how its
 * bound and saved mode behave. The fixture builds a small tree under a tilted, scaled parent,
 * updates it once, and keeps a copy of the billboard's world rotation before any turn. A test then
 * places the camera, sets a mode, calls RotateToCamera and compares the columns of the world
 * rotation with axes worked out separately in double precision. The last test uses no fixture
 * tree: it writes scene bytes for several stream versions and reads the mode back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NiBillboardNode.h"
#include "engine/scene/NiCamera.h"
#include "tests/scene/TestAVObjects.h"

namespace
{
// Double-precision vectors for the expected axes.
struct V3
{
    double x, y, z;
};
V3 D(const Point3& k) { return {k.x, k.y, k.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Divides by the length, so a zero vector gives no usable axis. Across inherits this: it needs an
// a that does not lie along n. For a = (1, 1, 0) and n = (1, 0, 0) the dot product is 1, which
// leaves (0, 1, 0).
V3 Unit(V3 a) { return Scale(a, 1.0 / std::sqrt(Dot(a, a))); }
// The part of a perpendicular to the unit n, made unit.
V3 Across(V3 a, V3 n) { return Unit(Add(a, Scale(n, -Dot(a, n)))); }
// Rodrigues: v turned by the angle about the unit axis.
V3 Turn(V3 v, V3 a, double fAngle)
{
    // The axis must be unit length, and positive angles turn right-handed: (1, 0, 0) about (0, 0,
    // 1) by a quarter turn has a cosine of 0 and Cross(a, v) = (0, 1, 0), so the result is (0, 1,
    // 0).
    return Add(Add(Scale(v, std::cos(fAngle)), Scale(Cross(a, v), std::sin(fAngle))),
               Scale(a, Dot(a, v) * (1.0 - std::cos(fAngle))));
}

void ExpectAxis(const Point3& kActual, V3 kExpected, const char* pcWhat)
{
    // The expected side is computed in double from float inputs, so the tolerance has to absorb
    // the float rounding of the engine's side only.
    EXPECT_NEAR(kActual.x, kExpected.x, 2e-5) << pcWhat;
    EXPECT_NEAR(kActual.y, kExpected.y, 2e-5) << pcWhat;
    EXPECT_NEAR(kActual.z, kExpected.z, 2e-5) << pcWhat;
}

// A tilted, scaled parent, the billboard with a turn of its own, and a
// shape below it.
class NiBillboardNodeTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        m_spParent = new NiNode;
        Matrix3 kTilt;
        kTilt.FromEulerAngles(0.3f, -0.4f, 0.2f);
        m_spParent->SetRotate(kTilt);
        m_spParent->SetScale(2.0f);
        m_spParent->SetTranslate(Point3(1, 2, 3));
        m_pkBillboard = new NiBillboardNode;
        Matrix3 kOwn;
        kOwn.MakeYRotation(0.7f);
        m_pkBillboard->SetRotate(kOwn);
        m_pkBillboard->SetTranslate(Point3(0.5f, -1, 0));
        m_pkShape = MakeShape(Point3(3, 0, 0), 1.0f);
        m_pkShape->SetTranslate(Point3(0, 1, 0));
        m_pkBillboard->AttachChild(m_pkShape);
        m_spParent->AttachChild(m_pkBillboard);
        // World transforms are filled in here, so this has to come after the last local change and
        // before the world rotation is copied below.
        m_spParent->Update(0.0f);
        // A copy, not a reference: later turns overwrite the billboard's world rotation, while the
        // tests still need the rotation made of parent and local parts alone.
        m_kUnturned = m_pkBillboard->GetWorldRotate();
        m_spCamera = new NiCamera;
    }
    void TearDown() override
    {
        // Releases the tree and the camera before the base fixture takes down its own state.
        m_spParent = nullptr;
        m_spCamera = nullptr;
        NiSceneClassTest::TearDown();
    }
    // Columns: view direction, up, right = direction x up.
    void PlaceCamera(const Point3& kPosition, const Point3& kDirection, const Point3& kUp)
    {
        Matrix3 kAxes;
        // Direction and up must be unit length and perpendicular, or these columns do not form a
        // rotation.
        kAxes.SetColumns(kDirection, kUp, kDirection.Cross(kUp));
        m_spCamera->SetRotate(kAxes);
        m_spCamera->SetTranslate(kPosition);
        // The tests read the camera's world axes and position, which follow the new local values
        // only after this update.
        m_spCamera->Update(0.0f);
    }
    V3 NodeToCamera() const
    {
        return Unit(D(m_spCamera->GetWorldTranslate() - m_pkBillboard->GetWorldTranslate()));
    }

    NiNodePtr m_spParent;
    // The billboard and the shape are held by plain pointers and rely on the tree under m_spParent
    // for their lifetime.
    NiBillboardNode* m_pkBillboard = nullptr;
    TestShape* m_pkShape = nullptr;
    Matrix3 m_kUnturned;
    RefPtr<NiCamera> m_spCamera;
};
} // namespace

TEST_F(NiBillboardNodeTest, EachModeTurnsTheWorldRotationAsItsClosedFormSays)
{
    // With 0.6 and 0.8 the direction (0, -0.6, 0.8) and up (0, 0.8, 0.6) are unit length, and
    // their dot product is -0.48 + 0.48 = 0. Right comes out as (-1, 0, 0), since -0.36 - 0.64 =
    // -1.
    const float s = 0.6f, c = 0.8f;
    PlaceCamera(Point3(20, 15, -10), Point3(0, -s, c), Point3(0, c, s));
    const V3 kDir = D(m_spCamera->GetWorldDirection());
    const V3 kUp = D(m_spCamera->GetWorldUpVector());
    const V3 kRight = D(m_spCamera->GetWorldRightVector());
    // Taken from the unturned rotation, because the modes that keep or project the node's y start
    // from that and not from the result of the previous turn.
    const V3 kNodeY = D(m_kUnturned.GetColumn(1));

    m_pkBillboard->SetMode(NiBillboardNode::ALWAYS_FACE_CAMERA);
    m_pkBillboard->RotateToCamera(m_spCamera);
    // Bound once and read after each later turn, so the checks below depend on this reference
    // following the live world rotation.
    const Matrix3& kW = m_pkBillboard->GetWorldRotate();
    ExpectAxis(kW.GetColumn(2), Scale(kDir, -1), "z toward the viewer");
    ExpectAxis(kW.GetColumn(1), Across(kNodeY, kDir), "y: the node's y on the view plane");

    m_pkBillboard->SetMode(NiBillboardNode::RIGID_FACE_CAMERA);
    m_pkBillboard->RotateToCamera(m_spCamera);
    ExpectAxis(kW.GetColumn(0), kRight, "x = right");
    ExpectAxis(kW.GetColumn(1), kUp, "y = up");
    ExpectAxis(kW.GetColumn(2), Scale(kDir, -1), "z = toward the viewer");

    m_pkBillboard->SetMode(NiBillboardNode::ROTATE_ABOUT_UP);
    m_pkBillboard->RotateToCamera(m_spCamera);
    ExpectAxis(kW.GetColumn(1), kNodeY, "y never tilts");
    // The camera line loses its part along y before it is compared, as a turn about y can bring z
    // only that far. Unit removes the float rounding in the length of the node's y.
    ExpectAxis(kW.GetColumn(2), Across(NodeToCamera(), Unit(kNodeY)), "z toward the camera about y");

    m_pkBillboard->SetMode(NiBillboardNode::ALWAYS_FACE_CENTER);
    m_pkBillboard->RotateToCamera(m_spCamera);
    ExpectAxis(kW.GetColumn(2), NodeToCamera(), "z toward the camera position");
    ExpectAxis(kW.GetColumn(1), Across(kNodeY, NodeToCamera()), "y: the node's y across that line");

    m_pkBillboard->SetMode(NiBillboardNode::RIGID_FACE_CENTER);
    m_pkBillboard->RotateToCamera(m_spCamera);
    const V3 kFace = Scale(kDir, -1);
    // The shortest turn from facing against the view direction to facing the camera position: its
    // axis is perpendicular to both lines and its angle lies between them. Up and right must go
    // through the same turn, which fixes the roll.
    const V3 kAxis = Unit(Cross(kFace, NodeToCamera()));
    const double fAngle = std::acos(Dot(kFace, NodeToCamera()));
    ExpectAxis(kW.GetColumn(2), NodeToCamera(), "z toward the camera position");
    ExpectAxis(kW.GetColumn(1), Turn(kUp, kAxis, fAngle), "up turned with it");
    ExpectAxis(kW.GetColumn(0), Turn(kRight, kAxis, fAngle), "right turned with it");

    // The children follow the last turn; the local transform stays.
    EXPECT_TRUE(m_pkShape->GetWorldRotate() == kW * m_pkShape->GetRotate());
    Matrix3 kOwn;
    kOwn.MakeYRotation(0.7f);
    EXPECT_TRUE(m_pkBillboard->GetRotate() == kOwn);

    m_pkBillboard->SetMode(5);
    m_pkBillboard->RotateToCamera(m_spCamera);
    // The previous mode left the node turned, so equality here also shows that RotateToCamera
    // starts again from the unturned rotation.
    EXPECT_TRUE(kW == m_kUnturned) << "modes 5 to 7 turn nothing";
}

TEST_F(NiBillboardNodeTest, DegenerateViewsKeepTheUnturnedRotationOrFallBack)
{
    const Point3 kNodePos = m_pkBillboard->GetWorldTranslate();
    // The camera is only 0.01 away from the node, which has to count as having no direction to
    // face.
    PlaceCamera(kNodePos + Point3(0.01f, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0));
    for (uint16_t usMode : {NiBillboardNode::ALWAYS_FACE_CENTER, NiBillboardNode::RIGID_FACE_CENTER})
    {
        m_pkBillboard->SetMode(usMode);
        m_pkBillboard->RotateToCamera(m_spCamera);
        EXPECT_TRUE(m_pkBillboard->GetWorldRotate() == m_kUnturned) << "camera at the node, mode " << usMode;
    }
    // Straight above along the node's own y axis: no turn about it.
    NiBillboardNodePtr spUpright = new NiBillboardNode;
    spUpright->SetTranslate(Point3(4, 0, 4));
    spUpright->Update(0.0f);
    PlaceCamera(Point3(4, 30, 4), Point3(0, -1, 0), Point3(0, 0, 1));
    spUpright->RotateToCamera(m_spCamera);
    EXPECT_TRUE(spUpright->GetWorldRotate() == Matrix3::IDENTITY);

    // Looking straight at a face-centre node: the same as facing the camera.
    const Point3 kBack(0, 0, -1);
    // The camera stands at the node plus (0, 0, 40), so the line to it is exactly the reversed
    // view direction. Their cross product is zero and gives no axis to turn about.
    PlaceCamera(kNodePos - kBack * 40.0f, kBack, Point3(0, 1, 0));
    m_pkBillboard->SetMode(NiBillboardNode::RIGID_FACE_CENTER);
    m_pkBillboard->RotateToCamera(m_spCamera);
    // Copied because the next RotateToCamera overwrites the world rotation it is compared with.
    const Matrix3 kCentre = m_pkBillboard->GetWorldRotate();
    m_pkBillboard->SetMode(NiBillboardNode::RIGID_FACE_CAMERA);
    m_pkBillboard->RotateToCamera(m_spCamera);
    EXPECT_TRUE(kCentre == m_pkBillboard->GetWorldRotate());

    // A node whose y axis lies along the view: the half-turn fallback.
    const V3 kNodeY = D(m_kUnturned.GetColumn(1));
    const Point3 kAlongY = m_kUnturned.GetColumn(1);
    // The cross product with x is perpendicular to the node's y and so can serve as the camera's
    // up. It is shorter than 1 unless y is already perpendicular to x, hence the Unitize.
    Point3 kSide = kAlongY.Cross(Point3(1, 0, 0));
    kSide.Unitize();
    PlaceCamera(kNodePos - kAlongY * 10.0f, kAlongY, kSide);
    m_pkBillboard->SetMode(NiBillboardNode::ALWAYS_FACE_CAMERA);
    m_pkBillboard->RotateToCamera(m_spCamera);
    ExpectAxis(m_pkBillboard->GetWorldRotate().GetColumn(1), Scale(D(kSide), -1), "y = -up");
    ExpectAxis(m_pkBillboard->GetWorldRotate().GetColumn(2), Scale(kNodeY, -1), "z toward the viewer");
}

TEST_F(NiBillboardNodeTest, TheBoundIsCentredOnTheNodeAndHoldsTheChildrenInAnyTurn)
{
    const SphereBound& kBound = m_pkBillboard->GetWorldBound();
    const SphereBound& kChild = m_pkShape->GetWorldBound();
    EXPECT_EQ(kBound.m_kCenter, m_pkBillboard->GetWorldTranslate());
    // The radius reaches from the node's origin to the far side of the child's sphere. Turning
    // about that origin keeps the distance, so the bound need not change with the camera.
    EXPECT_FLOAT_EQ(kBound.m_fRadius,
                    kChild.m_fRadius + (kChild.m_kCenter - m_pkBillboard->GetWorldTranslate()).Length());
    // Saved by value because kBound may change during the passes that follow.
    const float fRadius = kBound.m_fRadius;
    m_spParent->UpdateUpward();
    m_pkBillboard->UpdateWorldBound();
    EXPECT_FLOAT_EQ(m_pkBillboard->GetWorldBound().m_fRadius, fRadius) << "repeated bound passes do not grow it";

    NiBillboardNodePtr spEmpty = new NiBillboardNode;
    spEmpty->SetTranslate(Point3(5, 5, 5));
    spEmpty->Update(0.0f);
    EXPECT_TRUE(spEmpty->GetWorldBound().IsEmpty());
}

TEST_F(NiSceneClassTest, BillboardModesLoadFromTheirOwnWordOrTheOldAVWord)
{
    struct Row
    {
        uint32_t m_uiVersion;
        uint16_t m_usAVFlags;
        uint16_t m_usOwnFlags;
        uint16_t m_usMode;
    } akRows[] = {
        {NiStreamVersion(5, 0, 0, 19), 0x0410, 0, 4},
        {NiStreamVersion(5, 0, 0, 19), 0x0210, 0, 2},
        {NiStreamVersion(10, 0, 1, 2), 0x0010, 3, 3},
        {V_CURRENT, 0x0010, 0, 0},
    };
    for (const Row& kRow : akRows)
    {
        SCOPED_TRACE(VersionText(kRow.m_uiVersion));
        NiSceneWriter w(kRow.m_uiVersion);
        AVPart kAV;
        kAV.m_usFlags = kRow.m_usAVFlags;
        WriteNodePart(w, kAV, {});
        // The node's own word is part of the record only from this version on; writing it earlier
        // would put extra bytes after the node part.
        if (kRow.m_uiVersion >= NiStreamVersion(10, 0, 1, 2))
            w.U16(kRow.m_usOwnFlags);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(kRow.m_uiVersion, {RawRecord("NiBillboardNode", w)})));
        NiBillboardNode* pkNode = DynamicCast<NiBillboardNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkNode, nullptr);
        EXPECT_EQ(pkNode->GetMode(), kRow.m_usMode);
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkNode));
        NiObjectPtr spClone = pkNode->Clone();
        EXPECT_EQ(static_cast<NiBillboardNode*>(spClone.Get())->GetMode(), kRow.m_usMode);
        // Adding 1 modulo 5 always gives a different mode within 0 to 4, with 4 wrapping to 0, so
        // IsEqual has to notice the mode alone.
        pkNode->SetMode((uint16_t)((kRow.m_usMode + 1) % 5));
        EXPECT_FALSE(kReload.GetObjectAt(0)->IsEqual(pkNode));
    }
}
