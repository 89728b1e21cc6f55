// Positions, rotation, scale and bounds of world objects and the distances
// measured between them. Lockstep logic: every value is a TFixp and every
// length goes through the deterministic square root.
#include <cstring>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiNode.h"

namespace
{
// The scene graph stores the same binary32 bits the logic reads.
Vec3 ToVec3(const Point3& p)
{
    Vec3 v;
    // Guards the copy below: if the two types ever differ in size, memcpy would read or write past
    // one of them, so the build stops instead.
    static_assert(sizeof(v) == sizeof(p));
    std::memcpy(&v, &p, sizeof(v));
    return v;
}
Point3 ToPoint3(const Vec3& v)
{
    Point3 p;
    std::memcpy(static_cast<void*>(&p), &v, sizeof(p));
    return p;
}
Matrix3 ToMatrix3(const Mat3& m)
{
    Matrix3 k;
    static_assert(sizeof(k) == sizeof(m));
    std::memcpy(static_cast<void*>(&k), &m, sizeof(k));
    return k;
}
TFixp ToFixp(float f)
{
    // A change of type only. The bit pattern goes over unaltered, with no conversion that could
    // round, and ToFloatBits takes it back the same way.
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}
float ToFloatBits(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

Mat3 IdentityMat3()
{
    const TFixp o = g_fixpOne;
    const TFixp z = g_fixpZero;
    return Mat3{{{o, z, z}, {z, o, z}, {z, z, o}}};
}

Vec3 Column(const Mat3& m, int c)
{
    return Vec3{m.m[0][c], m.m[1][c], m.m[2][c]};
}

// The raw cross product a x b.
Vec3 RawCross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Used by the distance functions so that overlapping objects measure 0 and not a negative gap.
TFixp NotBelowZero(TFixp x)
{
    return x > g_fixpZero ? x : g_fixpZero;
}

// |x, y| of the difference, z ignored.
TFixp GroundDistance(const Vec3& a, const Vec3& b)
{
    const Vec3 d{b.x - a.x, b.y - a.y, g_fixpZero};
    return Vec3Length(d);
}

// The model's bound in model space, its floats read as the same bits.
struct TModelBounds
{
    Vec3 m_kCenter;
    Vec3 m_kHalfExtents;
    TFixp m_xRadius;
    int m_iKind;
};

// With a null model this returns false and leaves the output unwritten, so callers must test the
// result before they read the bounds.
bool ReadBounds(const TModelData* pModel, TModelBounds& out)
{
    if (!pModel)
        return false;
    out.m_kCenter = ToVec3(pModel->m_kBoundCenter);
    out.m_kHalfExtents = Vec3{ToFixp(pModel->m_afExtents[0]), ToFixp(pModel->m_afExtents[1]),
                              ToFixp(pModel->m_afExtents[2])};
    out.m_xRadius = ToFixp(pModel->m_fRadius);
    out.m_iKind = pModel->m_iBoundKind;
    return true;
}

// 0.01 and 0.0001 as binary32.
constexpr TFixp kShortestDirectionSq{0x3C23D70Au};
// Both limits are compared with squared lengths, which saves a square root: 0.01 stands for a
// length of 0.1, and 0.0001 for a length of 0.01.
constexpr TFixp kDegenerateAxisSq{0x38D1B717u};
}  // namespace

NiNode* CWorldObject::GetRoot() const
{
    return m_pModel ? m_pModel->GetRoot() : nullptr;
}

NiAVObject* CWorldObject::GetNode()
{
    return GetRoot();
}

NiAVObject* CWorldObject::GetSecondaryNode()
{
    return GetRoot();
}

// Reads the root's world translation, whereas SetPos writes the translation relative to the parent
// node. Without a root the result is the zero vector.
void CWorldObject::GetPos(Vec3& out)
{
    NiNode* pRoot = GetRoot();
    out = pRoot ? ToVec3(pRoot->GetWorldTranslate()) : Vec3{};
}

// The scene node is the only store for the position. Without a root nothing is remembered and the
// caller gets false.
bool CWorldObject::SetPos(const Vec3& p)
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return false;
    pRoot->SetTranslate(ToPoint3(p));
    m_uChangeFlags |= CHANGE_TRANSFORM;
    return true;
}

// Gives the identity whatever SetOrientation wrote to the scene node. With this version
// GetForwardVector yields (0, -1, 0) and GetXAxis yields (1, 0, 0).
Mat3 CWorldObject::GetRotation()
{
    return IdentityMat3();
}

void CWorldObject::SetOrientation(const Mat3& m)
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    pRoot->SetRotate(ToMatrix3(m));
    m_uChangeFlags |= CHANGE_TRANSFORM;
}

void CWorldObject::GetScale(TFixp& out)
{
    NiNode* pRoot = GetRoot();
    // A scale of 1 without a root keeps the products in the bounds methods neutral.
    out = pRoot ? ToFixp(pRoot->GetScale()) : g_fixpOne;
}

void CWorldObject::SetScale(TFixp s)
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    // The magnitude: the sign bit cleared.
    pRoot->SetScale(ToFloatBits(FixpFromBits(s.m_uBits & 0x7FFFFFFFu)));
    m_uChangeFlags |= CHANGE_TRANSFORM;
}

// Lowers the flag that the position, rotation and scale setters raise; the other change flags stay
// as they are.
void CWorldObject::CommitMove()
{
    m_uChangeFlags &= ~uint32_t(CHANGE_TRANSFORM);
}

Mat3 CWorldObject::GetOrientation()
{
    return IdentityMat3();
}

Vec3 CWorldObject::GetVelocity()
{
    return Vec3{};
}

void CWorldObject::GetPredictedPos(Vec3& out, TFixp)
{
    out = Vec3{};
}

bool CWorldObject::OverridesOrientation(const TMoveArgs&)
{
    return false;
}

void CWorldObject::CalcAnimation(const TMoveArgs&) {}

void CWorldObject::ApplyLogicRotation(const Mat3& m)
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    pRoot->SetRotate(ToMatrix3(m));
    m_uChangeFlags |= CHANGE_TRANSFORM;
}

// ------------------------------------------------------------------ bounds

void CWorldObject::GetCenter(Vec3& out)
{
    Vec3 kPos;
    GetPos(kPos);
    TModelBounds kBounds;
    const TModelBounds* pBounds = ReadBounds(m_pModel, kBounds) ? &kBounds : nullptr;
    if (!pBounds) {
        out = kPos;
        return;
    }
    TFixp s;
    GetScale(s);
    // The model's center is an offset from the root, so it is rotated and scaled before the
    // position is added. With position (10, 0, 0), identity rotation, scale 2 and model center (0,
    // 0, 3) the result is (10, 0, 6).
    out = Vec3Add(kPos, Vec3Mul(Mat3MulVec(GetRotation(), pBounds->m_kCenter), s));
}

void CWorldObject::GetRadius(TFixp& out)
{
    TModelBounds kBounds;
    const TModelBounds* pBounds = ReadBounds(m_pModel, kBounds) ? &kBounds : nullptr;
    TFixp s;
    GetScale(s);
    out = pBounds ? pBounds->m_xRadius * s : g_fixpZero;
}

void CWorldObject::GetSize(TFixp& out)
{
    TModelBounds kBounds;
    const TModelBounds* pBounds = ReadBounds(m_pModel, kBounds) ? &kBounds : nullptr;
    TFixp s;
    GetScale(s);
    if (!pBounds) {
        out = g_fixpZero;
        return;
    }
    const TFixp ex = pBounds->m_kHalfExtents.x;
    const TFixp ey = pBounds->m_kHalfExtents.y;
    // The wider of the two ground half extents serves as a radius: half extents of 2 and 3 at
    // scale 2 give 6.
    out = (ex > ey ? ex : ey) * s;
}

void CWorldObject::GetHeight(TFixp& out)
{
    TModelBounds kBounds;
    const TModelBounds* pBounds = ReadBounds(m_pModel, kBounds) ? &kBounds : nullptr;
    TFixp s;
    GetScale(s);
    out = pBounds ? pBounds->m_kHalfExtents.z * s : g_fixpZero;
}

void CWorldObject::GetWorldBox(Vec3& kMin, Vec3& kMax)
{
    TModelBounds kBounds;
    const TModelBounds* pBounds = ReadBounds(m_pModel, kBounds) ? &kBounds : nullptr;
    Vec3 kCenter;
    GetCenter(kCenter);
    if (!pBounds) {
        kMin = kMax = kCenter;
        return;
    }
    const Vec3& e = pBounds->m_kHalfExtents;
    // For kind 0 the half extents are laid around the world center as they are; rotation and scale
    // enter only through GetCenter.
    if (pBounds->m_iKind == 0) {
        kMin = Vec3Sub(kCenter, e);
        kMax = Vec3Add(kCenter, e);
        return;
    }
    Vec3 kPos;
    GetPos(kPos);
    TFixp s;
    GetScale(s);
    const Mat3 kRotation = GetRotation();
    const Vec3& c = pBounds->m_kCenter;
    // Bits 0, 1 and 2 of the counter choose the side on x, y and z: i = 5 is the corner at +x, -y,
    // +z. All eight are needed, because after a rotation any of them can be the outermost.
    for (int i = 0; i < 8; ++i) {
        const Vec3 kCorner{(i & 1) ? c.x + e.x : c.x - e.x, (i & 2) ? c.y + e.y : c.y - e.y,
                           (i & 4) ? c.z + e.z : c.z - e.z};
        const Vec3 w = Vec3Add(Vec3Mul(Mat3MulVec(kRotation, kCorner), s), kPos);
        // The first corner seeds both ends; starting from zero would stretch the box to the world
        // origin.
        if (i == 0) {
            kMin = kMax = w;
            continue;
        }
        kMin = Vec3{FixpLess(w.x, kMin.x) ? w.x : kMin.x, FixpLess(w.y, kMin.y) ? w.y : kMin.y,
                    FixpLess(w.z, kMin.z) ? w.z : kMin.z};
        kMax = Vec3{w.x > kMax.x ? w.x : kMax.x, w.y > kMax.y ? w.y : kMax.y, w.z > kMax.z ? w.z : kMax.z};
    }
}

// ------------------------------------------------------------- orientation

void CWorldObject::SetAngles(TFixp a, TFixp b, TFixp c)
{
    const TFixp k180 = FixpFromInt(180);
    // Degrees to radians, so 90 becomes pi / 2. Multiplying before dividing is part of the result:
    // another order can round differently in the last bit, and lockstep needs equal bits.
    const TFixp ra = a * g_fixpPi / k180;
    const TFixp rb = b * g_fixpPi / k180;
    const TFixp rc = c * g_fixpPi / k180;
    SetOrientation(Mat3FromEuler(rc, rb, ra));
}

void CWorldObject::SetDirection(const Vec3& kDirection, const Vec3& kUp)
{
    // A direction shorter than 0.1 is too short to normalize reliably, so the orientation stays as
    // it was.
    if (FixpLess(Vec3SqrLength(kDirection), kShortestDirectionSq))
        return;
    // The second axis points backwards: the object faces -Y.
    Vec3 Y = Vec3Negate(kDirection);
    Vec3Normalize(Y);
    Vec3 X;
    Vec3 Z;
    // A zero up vector means that the caller gave none, and the world's z axis is tried instead.
    if (Vec3NotEqual(kUp, Vec3{})) {
        Z = kUp;
        Vec3Normalize(Z);
        Vec3Cross(Y, Z, X);
    } else {
        // For direction (0, -1, 0), Y is (0, 1, 0), X becomes (1, 0, 0) and Z becomes (0, 0, 1),
        // which is the identity. The length of X is the horizontal part of Y, so it shrinks to
        // nothing as the direction nears the vertical.
        X = RawCross(Y, Vec3{g_fixpZero, g_fixpZero, g_fixpOne});
        if (Vec3SqrLength(X) >= kDegenerateAxisSq) {
            Vec3Normalize(X);
        } else {
            // Vertical: keep the present axes as far as they allow.
            const Mat3 kCurrent = GetRotation();
            // The object's own z axis may be parallel to Y as well; then its x axis is taken. With
            // the identity rotation, direction (0, 0, 1) ends with X (1, 0, 0) and Z (0, 1, 0).
            X = RawCross(Y, Column(kCurrent, 2));
            if (FixpLess(Vec3SqrLength(X), kDegenerateAxisSq))
                GetXAxis(*this, X);
        }
        Vec3Cross(X, Y, Z);
    }
    Mat3 m{{{X.x, Y.x, Z.x}, {X.y, Y.y, Z.y}, {X.z, Y.z, Z.z}}};
    // Needed because a given up vector need not be perpendicular to the direction, and the X of
    // the vertical case has not been normalized.
    Mat3Orthonormalize(m);
    SetOrientation(m);
}

void GetForwardVector(CWorldObject& kObject, Vec3& out)
{
    out = Vec3Negate(Column(kObject.GetRotation(), 1));
}

void GetXAxis(CWorldObject& kObject, Vec3& out)
{
    out = Column(kObject.GetRotation(), 0);
}

// --------------------------------------------------------------- distances

TFixp DistanceBetweenObjects3D(CWorldObject& a, CWorldObject& b)
{
    Vec3 ca, cb;
    a.GetCenter(ca);
    b.GetCenter(cb);
    TFixp ra, rb;
    a.GetRadius(ra);
    b.GetRadius(rb);
    // The gap between the bounding spheres: centers 10 apart with radii 3 and 4 give 3, centers 5
    // apart give 0.
    return NotBelowZero(Vec3Length(Vec3Sub(cb, ca)) - (ra + rb));
}

TFixp DistanceBetweenObjects(CWorldObject& a, CWorldObject& b)
{
    Vec3 ca, cb;
    a.GetCenter(ca);
    b.GetCenter(cb);
    TFixp sa, sb;
    a.GetSize(sa);
    b.GetSize(sb);
    // Height plays no part here, so an object straight above another is at distance 0.
    return NotBelowZero(GroundDistance(ca, cb) - (sa + sb));
}

TFixp DistanceToObject3D(const Vec3& p, CWorldObject& kObject)
{
    Vec3 c;
    kObject.GetCenter(c);
    TFixp r;
    kObject.GetRadius(r);
    return NotBelowZero(Vec3Length(Vec3Sub(p, c)) - r);
}

TFixp DistanceToObjectEdge(const Vec3& p, CWorldObject& kObject)
{
    Vec3 c;
    kObject.GetCenter(c);
    TFixp s;
    kObject.GetSize(s);
    return NotBelowZero(GroundDistance(p, c) - s);
}
