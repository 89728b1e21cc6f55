#pragma once
// Shared pieces of the particle tests: a fixture that starts the scene,
// animation and particle libraries with a seeded generator, particle data
// builders, a modifier that records the calls it gets, an independent copy
// of the classic 15-bit generator, and particle records written field by
// field at any version.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiQuaternion.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiPSysModifier.h"
#include "engine/scene/particle/NiParticle.h"
#include "engine/scene/particle/NiParticleInfo.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQRandom.h"
#include "tests/scene/TestGeometryRecords.h"

constexpr uint32_t PSYS_SEED = 4711;

class PSysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        NiAnimationRegister();
        NiParticleRegister();
        QSRand(PSYS_SEED);
        m_uiLiveBefore = LiveObjectCount;
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "objects left behind";
        NiParticleUnregister();
        NiAnimationUnregister();
        if (m_bStartedHere)
            NiMainShutdown();
    }

    uint32_t m_uiLiveBefore = 0;
    bool m_bStartedHere = false;
};

// The classic runtime generator written out again: state * 214013 + 2531011,
// bits 16 to 30 of the state.
class ClassicRand
{
public:
    explicit ClassicRand(uint32_t uiSeed) : m_uiState(uiSeed) {}
    uint32_t Next()
    {
        m_uiState = m_uiState * 214013u + 2531011u;
        return (m_uiState >> 16) & 0x7FFF;
    }
    float U() { return (float)Next() / 32767.0f; }
    float S() { return 2.0f * (float)Next() / 32767.0f - 1.0f; }

private:
    uint32_t m_uiState;
};

template <class T>
T* NewArray(uint32_t uiCount, const T& kValue = T())
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * (uiCount ? uiCount : 1)));
    for (uint32_t i = 0; i < uiCount; i++)
        new (&p[i]) T(kValue);
    return p;
}

// Particle data of n slots (none active), with colours, optionally rotations.
inline NiPSysData* MakePSysData(uint16_t n, bool bRotations = false)
{
    return new NiPSysData(n, NewArray<Point3>(n), NewArray<ColorA>(n, ColorA(0, 0, 0, 0)),
                          bRotations ? NewArray<Quaternion>(n, Quaternion(1, 0, 0, 0)) : nullptr, nullptr);
}

// Makes particles live at once, particle i at (i, 0, 0).
inline void AddLiveParticles(NiPSysData* pkData, uint16_t usCount)
{
    for (uint16_t i = 0; i < usCount; i++)
    {
        const uint16_t usSlot = pkData->AddParticle();
        pkData->GetVertices()[usSlot] = Point3((float)usSlot, 0, 0);
    }
    pkData->CommitAddedParticles();
}

// Records what the system asks of it into a shared log.
class RecordingModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    RecordingModifier() = default;
    RecordingModifier(const char* pcName, uint32_t uiOrder, std::vector<std::string>* pkLog)
        : NiPSysModifier(pcName, uiOrder), m_pkLog(pkLog)
    {
    }

    NiObject* CreateClone(NiCloneContext& context) override
    {
        RecordingModifier* pkClone = new RecordingModifier;
        CopyMembers(pkClone, context);
        pkClone->m_pkLog = m_pkLog;
        return pkClone;
    }
    void Update(float fTime, NiPSysData*) override
    {
        Log("U " + Name() + " t=" + Number(fTime) + " last=" + Number(m_pkTarget->GetLastTime()));
    }
    void InitializeNewParticle(NiPSysData*, uint16_t usIndex) override { Log("I " + Name() + " " + std::to_string(usIndex)); }
    void ResetModifier() override { Log("R " + Name()); }

    std::vector<std::string>* m_pkLog = nullptr;

private:
    std::string Name() const { return GetName() ? GetName() : "?"; }
    static std::string Number(float f) { return f == -FLT_MAX ? std::string("none") : std::to_string(f).substr(0, 4); }
    void Log(const std::string& k)
    {
        if (m_pkLog)
            m_pkLog->push_back(k);
    }
};
inline constinit const NiTypeRecord RecordingModifier::ms_Type = {"RecordingModifier", &NiPSysModifier::ms_Type};

// The names of a system's modifiers in list order.
inline std::vector<std::string> ModifierNames(const NiParticleSystem* pkSystem)
{
    std::vector<std::string> kNames;
    for (auto* p = pkSystem->GetModifiers().GetHeadNode(); p; p = p->m_pNext)
        kNames.push_back(p->m_pElement->GetName() ? p->m_pElement->GetName() : "");
    return kNames;
}

// ---------------------------------------------------------------------------
// Records written field by field.

inline void WritePSysModifierPart(NiSceneWriter& w, const char* pcName, uint32_t uiOrder, int32_t iTarget,
                                  bool bActive = true)
{
    w.String(pcName);
    w.U32(uiOrder);
    w.U32(static_cast<uint32_t>(iTarget));
    w.U8(bActive ? 1 : 0);
}

inline void WriteParticleInfo(NiSceneWriter& w, const ParticleInfo& k)
{
    for (float f : {k.m_kVelocity.x, k.m_kVelocity.y, k.m_kVelocity.z, k.m_kRotationAxis.x, k.m_kRotationAxis.y,
                    k.m_kRotationAxis.z, k.m_fAge, k.m_fLifeSpan, k.m_fLastUpdate})
        w.F32(f);
    w.U16(k.m_usGeneration);
    w.U16(k.m_usCode);
}

struct PSysDataRecord
{
    std::vector<Point3> m_kPositions;
    std::vector<ParticleInfo> m_kInfo;      // one per slot
    uint16_t m_usActive = 0;
    uint16_t m_usAdded = 0;
    uint16_t m_usAddedBase = 0;
};

// The geometry data, particles-data and particle-system-data parts.
inline NiSceneWriter PSysDataBody(uint32_t uiVersion, const PSysDataRecord& k)
{
    NiSceneWriter w(uiVersion);
    GeometryDataPart kPart;
    kPart.m_kVertices = k.m_kPositions;
    WriteGeometryDataPart(w, kPart);
    const size_t n = k.m_kPositions.size();
    w.U8(1);                                // radii
    for (size_t i = 0; i < n; i++)
        w.F32(1.0f);
    w.U16(k.m_usActive);
    w.U8(0);                                // no sizes
    w.U8(0);                                // no rotations
    for (const ParticleInfo& kInfo : k.m_kInfo)
        WriteParticleInfo(w, kInfo);
    w.U16(k.m_usAdded);
    w.U16(k.m_usAddedBase);
    return w;
}

// The system: geometry part, world-space byte and modifier links.
inline NiSceneWriter ParticleSystemBody(uint32_t uiVersion, int32_t iData, bool bWorldSpace,
                                        const std::vector<int32_t>& kModifiers)
{
    NiSceneWriter w = GeometryBody(uiVersion, AVPart(), iData);
    w.U8(bWorldSpace ? 1 : 0);
    w.U32(static_cast<uint32_t>(kModifiers.size()));
    for (int32_t i : kModifiers)
        w.U32(static_cast<uint32_t>(i));
    return w;
}
