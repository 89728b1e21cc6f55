/*
 * Combines and inverts transforms whose translation, rotation and scale can each be absent, and
 * reads and writes them. The operations begin with a default transform, in which every part is
 * absent, and fill in a part only when their inputs have it. Absence therefore carries through a
 * chain of operations without a separate flag.
 */
#include "engine/scene/animation/NiQuatTransform.h"

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
constexpr uint32_t VALIDITY_BYTES_BEFORE = NiStreamVersion(10, 1, 0, 110);

Quaternion NormalizedProduct(const Quaternion& kA, const Quaternion& kB)
{
    // Normalizing after each product keeps rounding errors from building up over long chains.
    Quaternion kProduct = Quaternion::Multiply(kA, kB);
    kProduct.Normalize();
    return kProduct;
}

Matrix3 RotationOf(const Quaternion& kQ)
{
    Matrix3 kM;
    kQ.ToRotation(kM);
    return kM;
}
} // namespace

NiQuatTransform NiQuatTransform::Compose(const NiQuatTransform& kA, const NiQuatTransform& kB)
{
    NiQuatTransform kResult;
    // The factor stays 1 and the rotation below stays identity when either side lacks that part,
    // so the translation can still be composed. With A at scale 2 and translation (1, 0, 0), B at
    // scale 1 and translation (3, 0, 0), and no rotations, x becomes 1 + 3 * 2 = 7.
    float fFactor = 1.0f;
    if (kA.IsScaleValid() && kB.IsScaleValid())
    {
        kResult.m_fScale = kA.m_fScale * kB.m_fScale;
        fFactor = kA.m_fScale;
    }
    Matrix3 kRotation = Matrix3::IDENTITY;
    if (kA.IsRotateValid() && kB.IsRotateValid())
    {
        kResult.m_kRotate = NormalizedProduct(kA.m_kRotate, kB.m_kRotate);
        kRotation = RotationOf(kA.m_kRotate);
    }
    if (kA.IsTranslateValid() && kB.IsTranslateValid())
        kResult.m_kTranslate = kA.m_kTranslate + (kRotation * kB.m_kTranslate) * fFactor;
    return kResult;
}

NiQuatTransform NiQuatTransform::ComposeDelta(const NiQuatTransform& kA, const NiQuatTransform& kB)
{
    NiQuatTransform kResult;
    if (kA.IsScaleValid() && kB.IsScaleValid())
        kResult.m_fScale = kA.m_fScale * kB.m_fScale;
    if (kA.IsRotateValid() && kB.IsRotateValid())
        kResult.m_kRotate = NormalizedProduct(kA.m_kRotate, kB.m_kRotate);
    if (kA.IsTranslateValid() && kB.IsTranslateValid())
        kResult.m_kTranslate = kA.m_kTranslate + kB.m_kTranslate;
    return kResult;
}

// The translation is negated, rotated back and divided by the scale. Scale 2 with translation (4,
// 0, 0) and no rotation gives scale 0.5 and translation (-2, 0, 0); composing that with the input
// gives 0.5 * 4 - 2 = 0. The scale must not be zero.
NiQuatTransform NiQuatTransform::Invert(const NiQuatTransform& kA)
{
    NiQuatTransform kResult;
    float fFactor = 1.0f;
    if (kA.IsScaleValid())
    {
        kResult.m_fScale = 1.0f / kA.m_fScale;
        fFactor = kResult.m_fScale;
    }
    Matrix3 kRotation = Matrix3::IDENTITY;
    if (kA.IsRotateValid())
    {
        // The conjugate is the inverse only for a unit quaternion.
        kResult.m_kRotate = Quaternion(kA.m_kRotate.m_fW, -kA.m_kRotate.m_fX, -kA.m_kRotate.m_fY, -kA.m_kRotate.m_fZ);
        kRotation = RotationOf(kResult.m_kRotate);
    }
    if (kA.IsTranslateValid())
        kResult.m_kTranslate = (kRotation * -kA.m_kTranslate) * fFactor;
    return kResult;
}

NiQuatTransform NiQuatTransform::InvertParts(const NiQuatTransform& kA)
{
    NiQuatTransform kResult;
    if (kA.IsScaleValid())
        kResult.m_fScale = 1.0f / kA.m_fScale;
    if (kA.IsRotateValid())
        kResult.m_kRotate = Quaternion(kA.m_kRotate.m_fW, -kA.m_kRotate.m_fX, -kA.m_kRotate.m_fY, -kA.m_kRotate.m_fZ);
    if (kA.IsTranslateValid())
        kResult.m_kTranslate = -kA.m_kTranslate;
    return kResult;
}

bool NiQuatTransform::Equals(const NiQuatTransform& kA, const NiQuatTransform& kB)
{
    // Components of absent parts are compared as well.
    return kA.m_kTranslate == kB.m_kTranslate && kA.m_kRotate == kB.m_kRotate && kA.m_fScale == kB.m_fScale;
}

void NiQuatTransform::LoadFromStream(NiSceneStream& kStream)
{
    ReadAnimPoint3(kStream, m_kTranslate);
    ReadAnimQuaternion(kStream, m_kRotate);
    kStream.ReadFloat(m_fScale);
    // From this version on, the marker inside the values alone tells which parts are absent.
    if (kStream.GetFileVersion() >= VALIDITY_BYTES_BEFORE)
        return;
    uint8_t aucValid[3] = {};
    for (uint8_t& ucValid : aucValid)
        kStream.ReadU8(ucValid);
    // Validity is read from one component of each part.
    if (!aucValid[0])
        m_kTranslate.x = INVALID_FLOAT;
    if (!aucValid[1])
        m_kRotate.m_fX = INVALID_FLOAT;
    if (!aucValid[2])
        SetScaleInvalid();
}

void NiQuatTransform::SaveToStream(NiSceneStream& kStream)
{
    WriteAnimPoint3(kStream, m_kTranslate);
    WriteAnimQuaternion(kStream, m_kRotate);
    kStream.WriteFloat(m_fScale);
}

void NiQuatTransform::AppendDebugLines(DebugLineList& lines) const
{
    lines.Add(DebugTextClassHeader("NiQuatTransform"));
    lines.Add(DebugTextPoint3("m_kTranslate", m_kTranslate));
    lines.Add(DebugTextQuaternion("m_kRotate", m_kRotate));
    lines.Add(DebugTextFloat("m_fScale", m_fScale));
}
