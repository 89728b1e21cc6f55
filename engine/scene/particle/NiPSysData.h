#pragma once
// Particle data of particle systems: the particle arrays with one info
// record per slot, and the block of particles added during the current
// update. Slots [0, active) are live; the added block [base, base + count)
// lies at or above the active count and becomes live at the next commit.
#include <cstdint>

#include "engine/scene/NiParticlesData.h"

struct ParticleInfo;

class NiPSysData : public NiParticlesData
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t { NO_SLOT = 0xFFFF };

    NiPSysData();
    // The arrays become the data's (NiContainerAlloc arrays; colours,
    // rotations and infos may be null, missing infos are made). No particle
    // is active.
    NiPSysData(uint16_t usVertices, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
               ParticleInfo* pkInfo);
    ~NiPSysData() override;

    // A copy of every array and counter.
    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void RemoveParticle(uint16_t usParticle) override;
    virtual void CommitAddedParticles();

    // The slot of a new particle in the added block, or NO_SLOT when full.
    uint16_t AddParticle();

    ParticleInfo* GetParticleInfo() const { return m_pkParticleInfo; }
    uint16_t GetNumAddedParticles() const { return m_usAddedParticles; }
    uint16_t GetAddedParticlesBase() const { return m_usAddedParticlesBase; }
    void SetNumAddedParticles(uint16_t usCount) { m_usAddedParticles = usCount; }
    void SetAddedParticlesBase(uint16_t usBase) { m_usAddedParticlesBase = usBase; }
    // Particles of a lower generation are drawn collapsed while the system
    // sheds trails.
    uint16_t GetSpawnThreshold() const { return m_usSpawnThreshold; }
    void SetSpawnThreshold(uint16_t usThreshold) { m_usSpawnThreshold = usThreshold; }

protected:
    // The NiPSysData part of a clone into a new object of a subclass.
    void CopyDataTo(NiPSysData* pkDest) const;
    static ParticleInfo* AllocateInfo(uint16_t usCount);

    ParticleInfo* m_pkParticleInfo = nullptr;
    uint16_t m_usAddedParticles = 0;
    uint16_t m_usAddedParticlesBase = 0;
    uint16_t m_usSpawnThreshold = 0;
};

using NiPSysDataPtr = RefPtr<NiPSysData>;
