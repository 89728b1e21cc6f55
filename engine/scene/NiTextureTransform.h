#pragma once
// Moves, rotates and scales the texture coordinates of one texture map. The
// matrix is recomputed on demand: a setter that changes a value marks the
// transform changed, UpdateMatrix clears the mark.
#include <cstdint>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint2.h"

class NiSceneStream;

class TextureTransform
{
public:
    enum Method : uint32_t
    {
        // Rotation and scale about the centre, then the translation.
        METHOD_ABOUT_CENTER = 0,
        // The u translation negated, the scale applied after the rotation.
        METHOD_SCALE_AFTER = 1,
    };

    TextureTransform() = default;

    void Init(const Point2& kTranslate, float fRotate, const Point2& kScale, const Point2& kCenter,
              uint32_t uiMethod);
    void SetTranslate(const Point2& kTranslate);
    void SetRotate(float fRotate);
    void SetScale(const Point2& kScale);
    void SetCenter(const Point2& kCenter);
    void SetMethod(uint32_t uiMethod) { m_uiMethod = uiMethod; }

    const Point2& GetTranslate() const { return m_kTranslate; }
    float GetRotate() const { return m_fRotate; }
    const Point2& GetScale() const { return m_kScale; }
    const Point2& GetCenter() const { return m_kCenter; }
    uint32_t GetMethod() const { return m_uiMethod; }
    bool IsChanged() const { return m_bChanged; }
    const Matrix3& GetMatrix() const { return m_kMatrix; }

    // Methods other than 0 and 1 leave the matrix as it was.
    void UpdateMatrix();

    // Translate, scale, rotate, method, centre; a read transform is changed.
    void LoadFromStream(NiSceneStream& kStream);
    void SaveToStream(NiSceneStream& kStream) const;
    // Translate, rotate, scale, centre and method; not the matrix or the mark.
    bool IsEqual(const TextureTransform& kOther) const;

private:
    Point2 m_kTranslate{0.0f, 0.0f};
    float m_fRotate = 0.0f;
    Point2 m_kScale{1.0f, 1.0f};
    Point2 m_kCenter{0.5f, 0.5f};
    bool m_bChanged = true;
    Matrix3 m_kMatrix;
    uint32_t m_uiMethod = METHOD_ABOUT_CENTER;
};
