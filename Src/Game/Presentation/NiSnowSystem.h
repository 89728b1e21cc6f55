#pragma once
// The weather's snow: particle data whose normals carry a random number per
// flake in x (the "Snow" shader reads it), and the particle system drawn
// over it. Neither adds behaviour to its base; neither is loaded from scene
// files.
#include <cstdint>

#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticleSystem.h"

class CQRandom;

class NiSnowData : public NiPSysData
{
    NI_DECLARE_CLASS()
public:
    // Arrays for usCount particles, made here: positions as allocated,
    // normals (x drawn in [0, 1] from the generator, y and z zero), colours
    // zero, rotations as allocated and fresh particle records.
    NiSnowData(uint16_t usCount, CQRandom& kRandom);
    ~NiSnowData() override;
};

class NiSnowSystem : public NiParticleSystem
{
    NI_DECLARE_CLASS()
public:
    explicit NiSnowSystem(NiSnowData* pkData);
    ~NiSnowSystem() override;
};
