/*
 * Turns a node's world rotation toward the camera at the moment it is found visible and then
 * brings its children up to date with that rotation. The update passes store the time, and
 * UpdateDownward also the controller flag, because RotateToCamera replays them on the children
 * later, outside any update. The facing is worked out in the node's own space, so the camera's
 * axes are first taken through the transpose of the world rotation. The world bound is made
 * independent of the turn, so culling that happens before the turn stays valid after it.
 */
#include "engine/scene/NiBillboardNode.h"

#include <cmath>

#include "engine/scene/NiCamera.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
// Files older than this keep the top three bits of the AV flag word one place lower.
constexpr uint32_t VERSION_OLD_FLAG_BITS = NiStreamVersion(4, 2, 0, 3);
// From this version on the billboard flags are stored as a 16-bit word of their own.
constexpr uint32_t VERSION_OWN_FLAGS = NiStreamVersion(10, 0, 1, 2);

// Indexed by GetMode(), so the order must match the FaceMode values.
const char* const s_apcModeNames[] = {"ALWAYS_FACE_CAMERA", "ROTATE_ABOUT_UP", "RIGID_FACE_CAMERA",
                                      "ALWAYS_FACE_CENTER", "RIGID_FACE_CENTER"};

// Rounding can push the dot product of two unit vectors slightly past 1 or -1, where std::acos
// would return NaN.
float ClampedACos(float fValue)
{
    if (fValue <= -1.0f)
        return 3.14159265f;
    if (fValue >= 1.0f)
        return 0.0f;
    return std::acos(fValue);
}

// Facing, up and right of a face-centre mode: the camera's axes turned by
// the shortest rotation that takes the view-facing vector onto the unit
// direction from the node to the camera. False when the camera is at the
// node.
bool FaceCenterAxes(const NiCamera* pkCamera, const Point3& kNodePos, Point3& kFace, Point3& kUp, Point3& kRight)
{
    Point3 kToCamera = pkCamera->GetWorldTranslate() - kNodePos;
    // The squared distance is tested, so the cut-off lies at about 0.032 units; nearer than that
    // the direction is too unstable to use.
    if (kToCamera.Dot(kToCamera) < 0.001f)
        return false;
    kToCamera.Unitize();
    kFace = -pkCamera->GetWorldDirection();
    kUp = pkCamera->GetWorldUpVector();
    kRight = pkCamera->GetWorldRightVector();
    const float fCos = kFace.Dot(kToCamera);
    // Below about 0.08 degrees the two vectors are nearly parallel, their cross product gives no
    // reliable axis, and the camera's axes serve unturned.
    if (fCos < 0.999999f)
    {
        Matrix3 kTurn;
        kTurn.MakeRotation(ClampedACos(fCos), Point3::UnitCross(kFace, kToCamera));
        // The engine's rotations turn the other way round: the transpose
        // turns by the angle about the axis.
        kFace = kTurn.TransposeTransformVector(kFace);
        kUp = kTurn.TransposeTransformVector(kUp);
        kRight = kTurn.TransposeTransformVector(kRight);
    }
    return true;
}

// The free facing: z toward the viewer, y the node's own y axis projected
// onto the view plane (a half turn when it lies along the view).
Matrix3 FreeFacing(const Point3& kFace, const Point3& kUp, const Point3& kRight)
{
    // kUp.y and kRight.y are the parts of the node's y axis along the camera's up and right, since
    // all three vectors are in node space. Dividing by their length gives the roll that keeps the
    // node's y upright. With a camera rolled by 90 degrees, kUp = (-1, 0, 0) and kRight = (0, 1,
    // 0), so fCos = 0, fSin = -1 and the columns become x = (1, 0, 0) and y = (0, 1, 0): the
    // camera's roll is cancelled.
    const float fLength = std::sqrt(kUp.y * kUp.y + kRight.y * kRight.y);
    float fCos = -1.0f;
    float fSin = 0.0f;
    if (fLength > 0.000001f)
    {
        fCos = kUp.y / fLength;
        fSin = -kRight.y / fLength;
    }
    Matrix3 kFacing;
    kFacing.SetColumns(kRight * fCos + kUp * fSin, kUp * fCos - kRight * fSin, kFace);
    return kFacing;
}
} // namespace

NiBillboardNode::NiBillboardNode() = default;

NiBillboardNode::~NiBillboardNode() = default;

// ---------------------------------------------------------------------------
void NiBillboardNode::UpdateDownward(float fTime, bool bRunControllers)
{
    // Recorded before the base pass, because RotateToCamera hands both values to the children when
    // the node is next seen.
    m_fLastUpdateTime = fTime;
    m_bUpdateControllers = bRunControllers;
    NiNode::UpdateDownward(fTime, bRunControllers);
    UpdateWorldBound();
}

void NiBillboardNode::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    m_fLastUpdateTime = fTime;
    NiNode::UpdateSelectedDownward(fTime, bRunControllers);
    UpdateWorldBound();
}

void NiBillboardNode::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    m_fLastUpdateTime = fTime;
    NiNode::UpdateRigidDownward(fTime, bRunControllers);
    UpdateWorldBound();
}

// Taken from the children each time, so repeated calls do not grow it.
void NiBillboardNode::UpdateWorldBound()
{
    // Without children there is nothing to take a bound from, and the present one stays.
    if (GetChildCount() == 0)
        return;
    NiNode::UpdateWorldBound();
    // Moving the centre to the node and adding the distance moved still encloses the old sphere. A
    // child bound of radius 2 centred 3 units away becomes a sphere of radius 5 around the node.
    const float fOffset = (m_kWorldBound.m_kCenter - m_kWorld.m_Translate).Length();
    m_kWorldBound.m_kCenter = m_kWorld.m_Translate;
    m_kWorldBound.m_fRadius += fOffset;
}

void NiBillboardNode::OnVisible(NiCamera* pkCamera)
{
    // The turn comes first so that the base visit works on child transforms that already face this
    // camera.
    RotateToCamera(pkCamera);
    NiNode::OnVisible(pkCamera);
}

void NiBillboardNode::RotateToCamera(const NiCamera* pkCamera)
{
    // Composed afresh from parent and local transform, so the turn made for an earlier camera or
    // frame does not add up with this one.
    m_kWorld = m_pkParent ? Transform::Compose(m_pkParent->GetWorldTransform(), m_kLocal) : m_kLocal;
    // A reference into m_kWorld: it holds the unturned rotation only until the assignment after
    // the switch.
    const Matrix3& kW = m_kWorld.m_Rotate;
    const Point3& kNodePos = m_kWorld.m_Translate;
    // Stays the identity, so the node keeps its authored rotation, when the camera is at the node
    // or the mode is 5 to 7.
    Matrix3 kFacing = Matrix3::IDENTITY;
    Point3 kFace, kUp, kRight;
    switch (GetMode())
    {
    case ALWAYS_FACE_CAMERA:
        kFacing = FreeFacing(kW.TransposeTransformVector(-pkCamera->GetWorldDirection()),
                             kW.TransposeTransformVector(pkCamera->GetWorldUpVector()),
                             kW.TransposeTransformVector(pkCamera->GetWorldRightVector()));
        break;
    case ALWAYS_FACE_CENTER:
        if (FaceCenterAxes(pkCamera, kNodePos, kFace, kUp, kRight))
            kFacing = FreeFacing(kW.TransposeTransformVector(kFace), kW.TransposeTransformVector(kUp),
                                 kW.TransposeTransformVector(kRight));
        break;
    case RIGID_FACE_CAMERA:
        // The later product kW * kFacing cancels the transpose, which leaves the camera's right,
        // up and backward axes as the world columns. The node therefore rolls with the camera,
        // unlike in the free modes.
        kFacing.SetColumns(kW.TransposeTransformVector(pkCamera->GetWorldRightVector()),
                           kW.TransposeTransformVector(pkCamera->GetWorldUpVector()),
                           kW.TransposeTransformVector(-pkCamera->GetWorldDirection()));
        break;
    case RIGID_FACE_CENTER:
        if (FaceCenterAxes(pkCamera, kNodePos, kFace, kUp, kRight))
            kFacing.SetColumns(kW.TransposeTransformVector(kRight), kW.TransposeTransformVector(kUp),
                               kW.TransposeTransformVector(kFace));
        break;
    case ROTATE_ABOUT_UP:
    {
        const Point3 kView = kW.TransposeTransformVector(pkCamera->GetWorldTranslate() - kNodePos) *
                             (1.0f / m_kWorld.m_fScale);
        // Height along the node's y axis is left out, so the turn is about that axis alone. A
        // camera at (3, 5, 4) in node space gives a length of 5, fX = 0.6 and fZ = 0.8. A camera
        // right on the axis gives no direction and no turn.
        const float fLength = std::sqrt(kView.x * kView.x + kView.z * kView.z);
        if (fLength >= 1e-12f)
        {
            const float fX = kView.x / fLength;
            const float fZ = kView.z / fLength;
            kFacing = Matrix3(Point3(fZ, 0.0f, fX), Point3(0.0f, 1.0f, 0.0f), Point3(-fX, 0.0f, fZ));
        }
        break;
    }
    default:
        break;
    }
    // The facing is in node space and so must stand on the right of the world rotation.
    m_kWorld.m_Rotate = kW * kFacing;
    // The children's world transforms were built on the old rotation and have to be rebuilt for
    // each camera, with the time and flag of the last update.
    for (uint32_t i = 0; i < m_kChildren.GetSize(); i++)
    {
        if (NiAVObject* pkChild = m_kChildren.GetAt(i))
            pkChild->UpdateDownward(m_fLastUpdateTime, m_bUpdateControllers);
    }
}

// ---------------------------------------------------------------------------
NiObject* NiBillboardNode::CreateClone(NiCloneContext& context)
{
    NiBillboardNode* pkClone = new NiBillboardNode;
    CopyMembers(pkClone, context);
    // The stored time and controller flag are not copied; the clone holds their defaults until its
    // own update.
    pkClone->m_usBillboardFlags = m_usBillboardFlags;
    return pkClone;
}

bool NiBillboardNode::IsEqual(const NiObject* pOther) const
{
    // Only the mode bits are compared; other bits of the flag word may differ.
    return NiNode::IsEqual(pOther) && GetMode() == static_cast<const NiBillboardNode*>(pOther)->GetMode();
}

void NiBillboardNode::AppendDebugLines(DebugLineList& lines) const
{
    NiNode::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiBillboardNode"));
    // Modes 5 to 7 have no entry in the name table.
    if (GetMode() <= RIGID_FACE_CENTER)
        lines.Add(DebugTextFormat("%s = %s", "m_eMode", s_apcModeNames[GetMode()]));
}

void NiBillboardNode::LoadFromStream(NiSceneStream& stream)
{
    NiNode::LoadFromStream(stream);
    if (stream.GetFileVersion() >= VERSION_OWN_FLAGS)
    {
        stream.ReadU16(m_usBillboardFlags);
        return;
    }
    // Older files pack the billboard flags into bits 8 and up of the AV flags, so 0x0300 gives
    // mode 3. In the oldest ones bits 13 to 15 first move up by one: 0x2100 becomes 0x4100 and
    // yields 0x41, which is mode 1 with bit 6 set.
    uint32_t uiWord = stream.m_usSavedAVFlags;
    if (stream.GetFileVersion() < VERSION_OLD_FLAG_BITS)
        uiWord = (uiWord & 0x1FFF) | ((uiWord & 0xE000) << 1);
    m_usBillboardFlags = (uint16_t)((uiWord >> 8) & 0xFF);
}

void NiBillboardNode::SaveToStream(NiSceneStream& stream)
{
    NiNode::SaveToStream(stream);
    // Writes the whole word in the newer layout; the packed form is only ever read.
    stream.WriteU16(m_usBillboardFlags);
}

NI_IMPLEMENT_CLASS(NiBillboardNode, NiNode)
NI_REGISTER_LOADER("NiBillboardNode", NiBillboardNode)
