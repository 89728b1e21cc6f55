/*
 * Combines translation, rotation, scale and centre into a 3 x 3 matrix for texture coordinates, in
 * one of two orders of operation. Init computes the matrix at once, while the single setters and
 * loading leave that to a later UpdateMatrix. Loading and saving share one field order, which must
 * stay the same in both.
 */
#include "engine/scene/NiTextureTransform.h"

#include <cmath>

#include "engine/scene/NiSceneStream.h"

void TextureTransform::Init(const Point2& kTranslate, float fRotate, const Point2& kScale, const Point2& kCenter,
                            uint32_t uiMethod)
{
    m_kTranslate = kTranslate;
    m_fRotate = fRotate;
    m_kScale = kScale;
    m_kCenter = kCenter;
    m_uiMethod = uiMethod;
    UpdateMatrix();
}

void TextureTransform::SetTranslate(const Point2& kTranslate)
{
    // Compared before the store; the mark is set but not cleared here, so going back to the old
    // value keeps it.
    if (kTranslate != m_kTranslate)
        m_bChanged = true;
    m_kTranslate = kTranslate;
}

void TextureTransform::SetRotate(float fRotate)
{
    if (fRotate != m_fRotate)
        m_bChanged = true;
    m_fRotate = fRotate;
}

void TextureTransform::SetScale(const Point2& kScale)
{
    if (kScale != m_kScale)
        m_bChanged = true;
    m_kScale = kScale;
}

void TextureTransform::SetCenter(const Point2& kCenter)
{
    if (kCenter != m_kCenter)
        m_bChanged = true;
    m_kCenter = kCenter;
}

void TextureTransform::UpdateMatrix()
{
    m_bChanged = false;
    const float c = (float)std::cos((double)m_fRotate);
    const float s = (float)std::sin((double)m_fRotate);
    const float fTu = m_kTranslate.x, fTv = m_kTranslate.y;
    const float fSu = m_kScale.x, fSv = m_kScale.y;
    const float fCu = m_kCenter.x, fCv = m_kCenter.y;
    switch (m_uiMethod)
    {
    // Scales about the origin, adds the translation, then rotates about the centre. With no
    // rotation or translation, scale 2 and centre 0.5, u = 0.5 goes to 0.5 + (1 - 0.5) = 1.
    case METHOD_ABOUT_CENTER:
        m_kMatrix = Matrix3(Point3(c * fSu, -s * fSv, fCu + c * (fTu - fCu) - s * (fTv - fCv)),
                            Point3(s * fSu, c * fSv, fCv + s * (fTu - fCu) + c * (fTv - fCv)),
                            Point3(0.0f, 0.0f, 1.0f));
        return;
    // Translates, rotates about the centre in the opposite sense, then scales about the centre.
    // The same values leave u = 0.5 at 0.5.
    case METHOD_SCALE_AFTER:
        m_kMatrix = Matrix3(Point3(c * fSu, s * fSu, fCu + fSu * (c * (-fTu - fCu) + s * (fTv - fCv))),
                            Point3(-s * fSv, c * fSv, fCv + fSv * (c * (fTv - fCv) - s * (-fTu - fCu))),
                            Point3(0.0f, 0.0f, 1.0f));
        return;
    default:
        return;
    }
}

void TextureTransform::LoadFromStream(NiSceneStream& kStream)
{
    kStream.ReadFloat(m_kTranslate.x);
    kStream.ReadFloat(m_kTranslate.y);
    kStream.ReadFloat(m_kScale.x);
    kStream.ReadFloat(m_kScale.y);
    kStream.ReadFloat(m_fRotate);
    kStream.ReadU32(m_uiMethod);
    kStream.ReadFloat(m_kCenter.x);
    kStream.ReadFloat(m_kCenter.y);
    // The matrix is not in the stream, so it has to be rebuilt from the values just read.
    m_bChanged = true;
}

void TextureTransform::SaveToStream(NiSceneStream& kStream) const
{
    kStream.WriteFloat(m_kTranslate.x);
    kStream.WriteFloat(m_kTranslate.y);
    kStream.WriteFloat(m_kScale.x);
    kStream.WriteFloat(m_kScale.y);
    kStream.WriteFloat(m_fRotate);
    kStream.WriteU32(m_uiMethod);
    kStream.WriteFloat(m_kCenter.x);
    kStream.WriteFloat(m_kCenter.y);
}

bool TextureTransform::IsEqual(const TextureTransform& kOther) const
{
    return m_kTranslate == kOther.m_kTranslate && m_fRotate == kOther.m_fRotate && m_kScale == kOther.m_kScale &&
           m_kCenter == kOther.m_kCenter && m_uiMethod == kOther.m_uiMethod;
}
