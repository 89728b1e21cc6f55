#pragma once
// Perlin's reference gradient noise over 256-entry permutation and gradient
// tables filled from a generator: PerlinNoise in hardware floats, FixpNoise in
// the deterministic float for results that must agree between machines.
#include <cstdint>

#include "library/foundation/TFixp.h"

class CQRandom;

enum : int
{
    QNOISE_SIZE = 256,
    QNOISE_TABLE = QNOISE_SIZE + QNOISE_SIZE + 2,  // entries 256..513 repeat 0..257
};

class PerlinNoise
{
public:
    explicit PerlinNoise(CQRandom* pRandom = nullptr) : m_pRandom(pRandom) {}

    // Fills the tables from the generator's Next.
    void Init();
    float Noise2(float x, float y) const;
    float Noise3(float x, float y, float z) const;
    // sum of Noise2(point) / scale over the octaves; scale *= alpha, point *= beta.
    static float Fractal2(int iOctaves, const PerlinNoise& noise, float x, float y, float fAlpha, float fBeta);
    // Fractal2's sum with Noise3 over 4 octaves.
    static float Fractal3(const PerlinNoise& noise, float x, float y, float z, float fAlpha, float fBeta);

    // Zero until Init: permutation entries are table indices.
    int m_aiPermutation[QNOISE_TABLE] = {};
    float m_afGradient3[QNOISE_TABLE][3] = {};
    float m_afGradient2[QNOISE_TABLE][2] = {};
    float m_afGradient1[QNOISE_TABLE] = {};
    CQRandom* m_pRandom;
};

class FixpNoise
{
public:
    explicit FixpNoise(CQRandom* pRandom = nullptr) : m_pRandom(pRandom) {}

    void Init();
    TFixp Noise2(TFixp x, TFixp y) const;
    static TFixp Fractal2(int iOctaves, const FixpNoise& noise, TFixp x, TFixp y, TFixp xAlpha, TFixp xBeta);

    int m_aiPermutation[QNOISE_TABLE] = {};
    TFixp m_axGradient3[QNOISE_TABLE][3] = {};
    TFixp m_axGradient2[QNOISE_TABLE][2] = {};
    TFixp m_axGradient1[QNOISE_TABLE] = {};
    CQRandom* m_pRandom;
};
