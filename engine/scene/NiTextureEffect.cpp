/*
 * Projects a texture onto the scene and keeps the world-space mapping in step with the node's
 * transform. UpdateWorldData lets the base class refresh the world transform, then
 * UpdateProjection derives the world matrix, offset and clipping plane from the model-space
 * values, in a way that depends on the coordinate mode. Loading takes two passes: LoadFromStream
 * reads the values and the texture's link ID, and LinkFromStream later turns that link into a
 * pointer. SaveToStream must write the fields in the order LoadFromStream reads them.
 */
#include "engine/scene/NiTextureEffect.h"

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQString.h"

namespace
{
constexpr uint32_t VERSION_NO_SKIPPED_WORD = NiStreamVersion(4, 1, 0, 16);

// These tables are indexed by the stored value, so their order must match the numbering of the
// modes.
const char* const s_apcFilterNames[] = {"FILTER_NEAREST",           "FILTER_BILERP",
                                        "FILTER_TRILERP",           "FILTER_NEAREST_MIPNEAREST",
                                        "FILTER_NEAREST_MIPLERP",   "FILTER_BILERP_MIPNEAREST"};
const char* const s_apcClampNames[] = {"CLAMP_S_CLAMP_T",   "CLAMP_S_WRAP_T",    "WRAP_S_CLAMP_T",
                                       "WRAP_S_WRAP_T",     "MIRROR_S_MIRROR_T", "MIRRORONCE_S_MIRRORONCE_T"};
const char* const s_apcTypeNames[] = {"PROJECTED_LIGHT", "PROJECTED_SHADOW", "ENVIRONMENT_MAP", "FOG_MAP"};
const char* const s_apcCoordNames[] = {"WORLD_PARALLEL", "WORLD_PERSPECTIVE", "SPHERE_MAP", "SPECULAR_CUBE_MAP",
                                       "DIFFUSE_CUBE_MAP"};

// "name = VALUE" for a named value; a value a file may hold beyond the names
// prints as a number.
template <uint32_t N>
char* DebugTextMode(const char* pcName, uint32_t uiValue, const char* const (&apcNames)[N])
{
    // With the six filter names, 2 prints "m_eFilter = FILTER_TRILERP", while 6 prints as a
    // number.
    if (uiValue < N)
        return DebugTextFormat("%s = %s", pcName, apcNames[uiValue]);
    return DebugTextUnsigned(pcName, uiValue);
}

void ReadPoint(NiSceneStream& stream, Point3& kPoint)
{
    stream.ReadFloat(kPoint.x);
    stream.ReadFloat(kPoint.y);
    stream.ReadFloat(kPoint.z);
}

void WritePoint(NiSceneStream& stream, const Point3& kPoint)
{
    stream.WriteFloat(kPoint.x);
    stream.WriteFloat(kPoint.y);
    stream.WriteFloat(kPoint.z);
}
} // namespace

NiTextureEffect::NiTextureEffect() = default;

NiTextureEffect::~NiTextureEffect()
{
    // The renderer's effect is released while the texture is still referenced.
    ReleaseRendererEffect();
    m_spTexture = nullptr;
}

NiTexture* NiTextureEffect::GetEffectTexture() const
{
    return m_spTexture;
}

void NiTextureEffect::SetEffectTexture(NiTexture* pkTexture)
{
    m_spTexture = pkTexture;
}

// ---------------------------------------------------------------------------
void NiTextureEffect::UpdateWorldData()
{
    // The base class must run first, because the projection reads the m_kWorld it computes.
    NiAVObject::UpdateWorldData();
    UpdateProjection();
}

void NiTextureEffect::UpdateProjection()
{
    const Matrix3& kR = m_kWorld.m_Rotate;
    const Point3& kT = m_kWorld.m_Translate;
    const float fScale = m_kWorld.m_fScale;
    switch (m_eCoordMode)
    {
    case SPHERE_MAP:
        // Halving and shifting by 0.5 takes a component from -1..1 to 0..1: -1 gives 0 and 1 gives
        // 1. The negative factor flips the second axis, so there 1 gives 0. The model projection
        // plays no part in this mode.
        m_kWorldProjTrans = Point3(0.5f, 0.5f, 0.0f);
        m_kWorldProjMat = Matrix3(kR.GetColumn(2) * 0.5f, kR.GetColumn(1) * -0.5f, Point3::ZERO);
        break;
    case SPECULAR_CUBE_MAP:
    case DIFFUSE_CUBE_MAP:
        // Cube maps are looked up by direction, so the node's position and scale are left out. The
        // transpose undoes the rotation.
        m_kWorldProjTrans = Point3::ZERO;
        m_kWorldProjMat = m_kModelProjMat * kR.Transpose();
        break;
    default:
        // Goes from world to model space, then applies the model projection; the scale must not be
        // 0. With no rotation, an identity projection, scale 2 and translation (4, 0, 0), the
        // matrix is 0.5 times identity and the offset (-2, 0, 0), so world x = 6 gives 1, the same
        // as (6 - 4) / 2. The offset uses the new matrix, so the matrix comes first. Mode values
        // without a case of their own also land here.
        m_kWorldProjMat = (m_kModelProjMat * kR.Transpose()) * (1.0f / fScale);
        m_kWorldProjTrans = m_kModelProjTrans - m_kWorldProjMat * kT;
        break;
    }
    // The revision advances on every call, even when the results come out the same.
    IncRevisionID();
    const Point3 kNormal = kR * m_kModelPlane.m_kNormal;
    // For points where normal dot p equals the constant, the scale stretches the distance and the
    // translation adds its part along the normal. Normal (1, 0, 0), constant 3, scale 2 and
    // translation (4, 0, 0) without rotation give 4 + 6 = 10.
    m_kWorldPlane = Plane(kNormal, kNormal.Dot(kT) + m_kModelPlane.m_fConstant * fScale);
}

// ---------------------------------------------------------------------------
NiObject* NiTextureEffect::CreateClone(NiCloneContext& context)
{
    NiTextureEffect* pkClone = new NiTextureEffect;
    CopyMembers(pkClone, context);
    // The clone refers to the same texture; textures are shared, not copied.
    pkClone->m_spTexture = m_spTexture;
    pkClone->m_kModelProjMat = m_kModelProjMat;
    pkClone->m_kModelProjTrans = m_kModelProjTrans;
    pkClone->m_eFilter = m_eFilter;
    pkClone->m_eClamp = m_eClamp;
    pkClone->m_eTextureMode = m_eTextureMode;
    pkClone->m_eCoordMode = m_eCoordMode;
    pkClone->m_bPlaneEnable = m_bPlaneEnable;
    pkClone->m_kModelPlane = m_kModelPlane;
    pkClone->m_kWorldPlane = m_kWorldPlane;
    pkClone->m_sL = m_sL;
    pkClone->m_sK = m_sK;
    return pkClone;
}

bool NiTextureEffect::IsEqual(const NiObject* pOther) const
{
    if (!NiDynamicEffect::IsEqual(pOther))
        return false;
    // The cast relies on the base comparison having turned down objects of another class.
    const NiTextureEffect* pkOther = static_cast<const NiTextureEffect*>(pOther);
    return m_kModelProjMat == pkOther->m_kModelProjMat && m_kModelProjTrans == pkOther->m_kModelProjTrans &&
           m_eFilter == pkOther->m_eFilter && m_eClamp == pkOther->m_eClamp &&
           m_eTextureMode == pkOther->m_eTextureMode && m_eCoordMode == pkOther->m_eCoordMode &&
           m_bPlaneEnable == pkOther->m_bPlaneEnable && m_kModelPlane == pkOther->m_kModelPlane &&
           m_sL == pkOther->m_sL && m_sK == pkOther->m_sK;
}

void NiTextureEffect::AppendDebugLines(DebugLineList& lines) const
{
    NiDynamicEffect::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTextureEffect"));
    CQString kText;
    m_kModelProjMat.DebugText("m_kModelProjMat", kText);
    // Each line gets its own copy, because kText is reused for the next value.
    lines.Add(NiStrDup(kText.GetText()));
    kText = "";
    m_kModelProjTrans.DebugText("m_kModelProjTrans", kText);
    lines.Add(NiStrDup(kText.GetText()));
    lines.Add(DebugTextMode("m_eFilter", m_eFilter, s_apcFilterNames));
    lines.Add(DebugTextMode("m_eClamp", m_eClamp, s_apcClampNames));
    lines.Add(DebugTextMode("m_eTextureMode", m_eTextureMode, s_apcTypeNames));
    lines.Add(DebugTextMode("m_eCoordMode", m_eCoordMode, s_apcCoordNames));
    lines.Add(DebugTextBool("m_bPlaneEnable", m_bPlaneEnable));
    kText = "m_kModelPlane = ";
    m_kModelPlane.DebugText(kText);
    lines.Add(NiStrDup(kText.GetText()));
    lines.Add(DebugTextFormat("%s = %hd", "m_sL", m_sL));
    lines.Add(DebugTextFormat("%s = %hd", "m_sK", m_sK));
}

// ---------------------------------------------------------------------------
void NiTextureEffect::LoadFromStream(NiSceneStream& stream)
{
    NiDynamicEffect::LoadFromStream(stream);
    m_kModelProjMat.LoadFromStream(stream);
    ReadPoint(stream, m_kModelProjTrans);
    stream.ReadU32(m_eFilter);
    stream.ReadU32(m_eClamp);
    stream.ReadU32(m_eTextureMode);
    stream.ReadU32(m_eCoordMode);
    // Only the ID is read here, at the place where SaveToStream puts it; the object is fetched in
    // LinkFromStream.
    stream.ReadLinkID();
    uint8_t ucEnable = 0;
    stream.ReadU8(ucEnable);
    m_bPlaneEnable = ucEnable != 0;
    m_kModelPlane.LoadFromStream(stream);
    uint16_t usValue = 0;
    stream.ReadU16(usValue);
    // The file holds the bits unsigned; the cast restores the sign, so 65461 becomes -75.
    m_sL = (int16_t)usValue;
    stream.ReadU16(usValue);
    m_sK = (int16_t)usValue;
    if (stream.GetFileVersion() < VERSION_NO_SKIPPED_WORD)
        stream.ReadU16(usValue);
}

void NiTextureEffect::LinkFromStream(NiSceneStream& stream)
{
    // Linked objects are handed out in sequence, so the base class must take its own first, as it
    // did when reading.
    NiDynamicEffect::LinkFromStream(stream);
    // A missing object, or one that is no texture, leaves the effect without a texture.
    NiTexture* pkTexture = DynamicCast<NiTexture>(stream.GetNextLinkedObject());
    if (pkTexture != m_spTexture)
        m_spTexture = pkTexture;
}

bool NiTextureEffect::RegisterForSave(NiSceneStream& stream)
{
    // When the base class declines, the texture is not registered from here either.
    if (!NiDynamicEffect::RegisterForSave(stream))
        return false;
    if (m_spTexture)
        m_spTexture->RegisterForSave(stream);
    return true;
}

void NiTextureEffect::SaveToStream(NiSceneStream& stream)
{
    NiDynamicEffect::SaveToStream(stream);
    m_kModelProjMat.SaveToStream(stream);
    WritePoint(stream, m_kModelProjTrans);
    stream.WriteU32(m_eFilter);
    stream.WriteU32(m_eClamp);
    stream.WriteU32(m_eTextureMode);
    stream.WriteU32(m_eCoordMode);
    // Must stay between the coordinate mode and the plane byte, where the loader expects the link.
    stream.SaveLinkID(m_spTexture);
    stream.WriteU8(m_bPlaneEnable ? 1 : 0);
    m_kModelPlane.SaveToStream(stream);
    stream.WriteU16((uint16_t)m_sL);
    stream.WriteU16((uint16_t)m_sK);
}

NI_IMPLEMENT_CLASS(NiTextureEffect, NiDynamicEffect)
NI_REGISTER_LOADER("NiTextureEffect", NiTextureEffect)
