#pragma once
// Arrays of points and normals go through two replaceable routines: points by
// a full transform (rotation, translation, uniform scale), normals by a
// rotation alone. A processor probe picks the implementation once, before
// main; the pointers always hold a usable routine.
#include <cstdint>

class Matrix3;
class Point3;
class Transform;

using NiTransformPointsFn = void (*)(uint16_t usCount, const Point3* pkSource, Point3* pkDest,
                                     const Transform& kTransform);
using NiTransformNormalsFn = void (*)(uint16_t usCount, const Point3* pkSource, Point3* pkDest,
                                      const Matrix3& kRotate);

extern NiTransformPointsFn g_pfnTransformPoints;
extern NiTransformNormalsFn g_pfnTransformNormals;

// dest = ((R src) s) + t, component by component.
void NiTransformPointsPlain(uint16_t usCount, const Point3* pkSource, Point3* pkDest, const Transform& kTransform);
// S = R s first, then dest = t + S src.
void NiTransformPointsPrecomputed(uint16_t usCount, const Point3* pkSource, Point3* pkDest,
                                  const Transform& kTransform);
// dest = R src, each row summed as (r0 x + r1 y) + r2 z.
void NiTransformNormalsPlain(uint16_t usCount, const Point3* pkSource, Point3* pkDest, const Matrix3& kRotate);
void NiTransformNormalsPrecomputed(uint16_t usCount, const Point3* pkSource, Point3* pkDest,
                                   const Matrix3& kRotate);

// The capability level (0 to 6) of identification results: the highest
// extended leaf and the standard feature flags (edx of leaf 1). bFaulted
// stands for a processor without the instruction.
int NiProcessorLevelFromIds(bool bFaulted, uint32_t uiMaxExtendedLeaf, uint32_t uiFeatureFlags);
// Runs the probe on this processor (once) and answers its level.
int NiGetProcessorLevel();
bool NiProcessorProbed();
// Fills both pointers: the plain routines, replaced by the precomputed ones
// for a level of 1 to 6. Probes first when needed.
void NiSelectTransformRoutines();
