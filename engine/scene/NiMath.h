#pragma once
// Shared constants and fast approximations of the scene engine's hardware-float
// maths. Presentation code only: nothing here takes part in the lockstep
// simulation, and results may differ in the last bits between compilers.
#include <cstdint>

// Equal to (float) (atan(1.0) * 4.0) and its half and double.
constexpr float NI_PI = 3.14159265358979323846f;
constexpr float NI_HALF_PI = NI_PI * 0.5f;
constexpr float NI_TWO_PI = NI_PI * 2.0f;

// Singular matrices and degenerate axes.
constexpr float NI_SINGULAR_EPSILON = 1e-6f;
// Column lengths below which Matrix3::Orthonormalize gives up.
constexpr float NI_ORTHONORMAL_EPSILON = 1e-5f;
// Values this small are snapped to zero before saving.
constexpr float NI_SNAP_EPSILON = 1e-8f;
// Quaternion logarithm, exponential and angle-axis conversion.
constexpr float NI_QUATERNION_EPSILON = 0.001f;

// Fills the 256 mantissas of the fast square-root table: entry i < 128 holds
// the mantissa of sqrt(1 + i/128), entry 128 + i that of sqrt(2 (1 + i/128)).
// Runs during static initialisation and again, harmlessly, from the scene
// library's start-up.
void NiBuildFastSqrtTable();
uint32_t NiFastSqrtTableEntry(unsigned int uiIndex);

// Approximate square root of a positive float: the exponent is halved and
// the mantissa taken from the table by the lowest exponent bit and the top
// seven mantissa bits. Not meant for zero, negatives or non-finite values.
float FastSqrt(float fValue);

// Polynomial arc tangent of y / x over all four quadrants; 0 for (0, 0).
float FastATan2(float fY, float fX);

// Arc sine and arc cosine with the argument clamped to [-1, 1].
float NiClampedASin(float fValue);
float NiClampedACos(float fValue);
