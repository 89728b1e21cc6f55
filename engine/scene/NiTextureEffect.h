/*
 * Describes one projected texture by a model-space matrix, translation and clipping plane, each
 * with a world-space counterpart. The setters change the model-space members and leave the
 * world-space ones alone; those have getters but no public setter, so a caller that changes the
 * projection reads the old world values until they are recomputed. The texture, its sampling modes
 * and the plane switch are plain state beside them, and the stream overrides load, link, register
 * and save the effect as a scene object.
 */
#pragma once
// The dynamic effect that projects a texture onto the geometry it reaches:
// a projected light or shadow, an environment map or a fog map. Its world
// transform turns the model-space projection into a world-space one.
#include <cstdint>

#include "engine/scene/NiDynamicEffect.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPlane.h"
#include "engine/scene/NiPoint3.h"

// A forward declaration is enough for the pointers below; code that uses the texture through
// m_spTexture needs the full class.
class NiTexture;

class NiTextureEffect : public NiDynamicEffect
{
    NI_DECLARE_CLASS()
public:
    // The mode members and their setters use uint32_t, so a value outside these enumerators is
    // stored unchecked.
    enum TextureType : uint32_t
    {
        PROJECTED_LIGHT = 0,
        PROJECTED_SHADOW = 1,
        ENVIRONMENT_MAP = 2,
        FOG_MAP = 3,
    };
    enum CoordGenType : uint32_t
    {
        WORLD_PARALLEL = 0,
        WORLD_PERSPECTIVE = 1,
        SPHERE_MAP = 2,
        SPECULAR_CUBE_MAP = 3,
        DIFFUSE_CUBE_MAP = 4,
    };

    NiTextureEffect();
    ~NiTextureEffect() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void UpdateWorldData() override;

    uint32_t GetEffectType() const override { return TEXTURE_EFFECT; }

    // Matrix and translation form one projection but are set separately; change both before the
    // world versions are brought up to date.
    const Matrix3& GetModelProjectionMatrix() const { return m_kModelProjMat; }
    void SetModelProjectionMatrix(const Matrix3& kMatrix) { m_kModelProjMat = kMatrix; }
    const Point3& GetModelProjectionTranslation() const { return m_kModelProjTrans; }
    void SetModelProjectionTranslation(const Point3& kTranslate) { m_kModelProjTrans = kTranslate; }
    const Matrix3& GetWorldProjectionMatrix() const { return m_kWorldProjMat; }
    const Point3& GetWorldProjectionTranslation() const { return m_kWorldProjTrans; }

    NiTexture* GetEffectTexture() const;
    void SetEffectTexture(NiTexture* pkTexture);

    uint32_t GetTextureFilter() const { return m_eFilter; }
    void SetTextureFilter(uint32_t eFilter) { m_eFilter = eFilter; }
    uint32_t GetTextureClamp() const { return m_eClamp; }
    void SetTextureClamp(uint32_t eClamp) { m_eClamp = eClamp; }
    uint32_t GetTextureType() const { return m_eTextureMode; }
    void SetTextureType(uint32_t eType) { m_eTextureMode = eType; }
    uint32_t GetTextureCoordGen() const { return m_eCoordMode; }
    void SetTextureCoordGen(uint32_t eMode) { m_eCoordMode = eMode; }

    bool GetClippingPlaneEnable() const { return m_bPlaneEnable; }
    // Switches the flag alone; both planes keep their values while clipping is off.
    void SetClippingPlaneEnable(bool bEnable) { m_bPlaneEnable = bEnable; }
    const Plane& GetModelClippingPlane() const { return m_kModelPlane; }
    void SetModelClippingPlane(const Plane& kPlane) { m_kModelPlane = kPlane; }
    const Plane& GetWorldClippingPlane() const { return m_kWorldPlane; }

    int16_t GetL() const { return m_sL; }
    void SetL(int16_t sL) { m_sL = sL; }
    int16_t GetK() const { return m_sK; }
    void SetK(int16_t sK) { m_sK = sK; }

private:
    void UpdateProjection();

    Matrix3 m_kModelProjMat = Matrix3::IDENTITY;
    Point3 m_kModelProjTrans;
    // Starts as identity like the model matrix, so the two agree before any update.
    Matrix3 m_kWorldProjMat = Matrix3::IDENTITY;
    Point3 m_kWorldProjTrans;
    RefPtr<NiTexture> m_spTexture;
    uint32_t m_eFilter = 0;
    // In the clamp name table of NiTexturingProperty, 3 is WRAP_S_WRAP_T.
    uint32_t m_eClamp = 3;
    uint32_t m_eTextureMode = PROJECTED_LIGHT;
    uint32_t m_eCoordMode = WORLD_PARALLEL;
    bool m_bPlaneEnable = false;
    Plane m_kModelPlane{Point3(1.0f, 0.0f, 0.0f), 0.0f};
    Plane m_kWorldPlane{Point3(1.0f, 0.0f, 0.0f), 0.0f};
    int16_t m_sL = 0;
    int16_t m_sK = -75;
};

using NiTextureEffectPtr = RefPtr<NiTextureEffect>;
