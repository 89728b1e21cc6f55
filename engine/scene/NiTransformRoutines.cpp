/*
 * Transforms arrays of points and normals through two function pointers chosen by processor level.
 * A static initializer calls NiSelectTransformRoutines, which gets the level from
 * NiGetProcessorLevel and sets both pointers. The level comes from Probe, which runs on first use
 * and leaves its result in file statics for later calls.
 */
#include "engine/scene/NiTransformRoutines.h"

#include "engine/scene/NiTransform.h"
#include "platform/os/OSCpuId.h"

namespace
{
// Serves twice: as the leaf that asks for the highest extended leaf, and as the bit that shows in
// the answer that extended leaves exist.
constexpr uint32_t EXTENDED_LEAVES = 0x80000000u;
constexpr uint32_t FEATURE_CMOV = 1u << 15;
constexpr uint32_t FEATURE_MMX = 1u << 23;
constexpr uint32_t FEATURE_SSE = 1u << 25;

int s_iProcessorLevel = 0;
bool s_bProbed = false;

void Probe()
{
    s_bProbed = true;
    uint32_t auiExtended[4] = {};
    uint32_t auiStandard[4] = {};
    // If the first query fails, the second is not made. The arrays start as zeros, so defined
    // values are passed on either way.
    const bool bFaulted = !OSCpuId(EXTENDED_LEAVES, auiExtended) || !OSCpuId(1, auiStandard);
    s_iProcessorLevel = NiProcessorLevelFromIds(bFaulted, auiExtended[0], auiStandard[3]);
}

// Chosen before main, so that every later static constructor finds the
// routines of this processor.
const bool s_bSelected = (NiSelectTransformRoutines(), true);
} // namespace

// Constant-initialized, so both pointers are set before s_bSelected runs, although it stands
// earlier in the file, and its choice is not overwritten afterwards.
NiTransformPointsFn g_pfnTransformPoints = NiTransformPointsPlain;
NiTransformNormalsFn g_pfnTransformNormals = NiTransformNormalsPlain;

void NiTransformPointsPlain(uint16_t usCount, const Point3* pkSource, Point3* pkDest, const Transform& kTransform)
{
    const float(*m)[3] = kTransform.m_Rotate.m_afEntry;
    const float s = kTransform.m_fScale;
    const Point3& t = kTransform.m_Translate;
    for (uint32_t i = 0; i < usCount; i++)
    {
        // The copy lets pkSource equal pkDest: x is written before y and z are computed from the
        // same point.
        const Point3 p = pkSource[i];
        pkDest[i].x = ((m[0][0] * p.x + m[0][1] * p.y) + m[0][2] * p.z) * s + t.x;
        pkDest[i].y = ((m[1][0] * p.x + m[1][1] * p.y) + m[1][2] * p.z) * s + t.y;
        pkDest[i].z = ((m[2][0] * p.x + m[2][1] * p.y) + m[2][2] * p.z) * s + t.z;
    }
}

// Multiplies the scale into the matrix once per call: 9n + 9 multiplications for n points against
// 12n in the plain routine, so it saves from the fourth point on. The different order of
// operations can change the last bits of a result.
void NiTransformPointsPrecomputed(uint16_t usCount, const Point3* pkSource, Point3* pkDest,
                                  const Transform& kTransform)
{
    const float(*m)[3] = kTransform.m_Rotate.m_afEntry;
    const float s = kTransform.m_fScale;
    const float s00 = m[0][0] * s, s01 = m[0][1] * s, s02 = m[0][2] * s;
    const float s10 = m[1][0] * s, s11 = m[1][1] * s, s12 = m[1][2] * s;
    const float s20 = m[2][0] * s, s21 = m[2][1] * s, s22 = m[2][2] * s;
    const float tx = kTransform.m_Translate.x, ty = kTransform.m_Translate.y, tz = kTransform.m_Translate.z;
    for (uint32_t i = 0; i < usCount; i++)
    {
        const Point3 p = pkSource[i];
        pkDest[i].x = tx + ((s00 * p.x + s01 * p.y) + s02 * p.z);
        pkDest[i].y = ty + ((s10 * p.x + s11 * p.y) + s12 * p.z);
        pkDest[i].z = tz + ((s20 * p.x + s21 * p.y) + s22 * p.z);
    }
}

// Does not normalize: lengths are kept only as far as kRotate is a pure rotation.
void NiTransformNormalsPlain(uint16_t usCount, const Point3* pkSource, Point3* pkDest, const Matrix3& kRotate)
{
    const float(*m)[3] = kRotate.m_afEntry;
    for (uint32_t i = 0; i < usCount; i++)
    {
        const Point3 n = pkSource[i];
        pkDest[i].x = (m[0][0] * n.x + m[0][1] * n.y) + m[0][2] * n.z;
        pkDest[i].y = (m[1][0] * n.x + m[1][1] * n.y) + m[1][2] * n.z;
        pkDest[i].z = (m[2][0] * n.x + m[2][1] * n.y) + m[2][2] * n.z;
    }
}

void NiTransformNormalsPrecomputed(uint16_t usCount, const Point3* pkSource, Point3* pkDest,
                                   const Matrix3& kRotate)
{
    // The entries held in locals: the loop reads no matrix memory, so it
    // also runs in place (source equal to destination).
    const float m00 = kRotate.m_afEntry[0][0], m01 = kRotate.m_afEntry[0][1], m02 = kRotate.m_afEntry[0][2];
    const float m10 = kRotate.m_afEntry[1][0], m11 = kRotate.m_afEntry[1][1], m12 = kRotate.m_afEntry[1][2];
    const float m20 = kRotate.m_afEntry[2][0], m21 = kRotate.m_afEntry[2][1], m22 = kRotate.m_afEntry[2][2];
    for (uint32_t i = 0; i < usCount; i++)
    {
        const Point3 n = pkSource[i];
        pkDest[i].x = (m00 * n.x + m01 * n.y) + m02 * n.z;
        pkDest[i].y = (m10 * n.x + m11 * n.y) + m12 * n.z;
        pkDest[i].z = (m20 * n.x + m21 * n.y) + m22 * n.z;
    }
}

// The tests go from strongest to weakest evidence, and the first match decides. CMOV and MMX
// without SSE give 4; without MMX the SSE bit is not looked at.
int NiProcessorLevelFromIds(bool bFaulted, uint32_t uiMaxExtendedLeaf, uint32_t uiFeatureFlags)
{
    if (bFaulted)
        return 0;
    // Extended leaves decide alone: the answer is 6 even when no feature flag is set.
    if (uiMaxExtendedLeaf & EXTENDED_LEAVES)
        return 6;
    const bool bCmov = (uiFeatureFlags & FEATURE_CMOV) != 0;
    if (!(uiFeatureFlags & FEATURE_MMX))
        return bCmov ? 3 : 1;
    if (!bCmov)
        return 2;
    return (uiFeatureFlags & FEATURE_SSE) ? 5 : 4;
}

int NiGetProcessorLevel()
{
    if (!s_bProbed)
        Probe();
    return s_iProcessorLevel;
}

// Only reports the state; unlike NiGetProcessorLevel it does not start a probe.
bool NiProcessorProbed()
{
    return s_bProbed;
}

void NiSelectTransformRoutines()
{
    const int iLevel = NiGetProcessorLevel();
    // Set first, so that level 0 ends with the plain routines whatever the pointers held before.
    g_pfnTransformPoints = NiTransformPointsPlain;
    g_pfnTransformNormals = NiTransformNormalsPlain;
    if (iLevel >= 1 && iLevel <= 6)
    {
        g_pfnTransformPoints = NiTransformPointsPrecomputed;
        g_pfnTransformNormals = NiTransformNormalsPrecomputed;
    }
}
