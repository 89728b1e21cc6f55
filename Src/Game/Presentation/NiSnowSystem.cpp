/*
 * Builds the particle arrays for snow and hands them to the particle system base classes. The work
 * is all in the data's constructor; the system just wraps that data.
 */
#include "Src/Game/Presentation/NiSnowSystem.h"

#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiQuaternion.h"
#include "library/foundation/CQRandom.h"

namespace
{
// NiContainerAlloc returns raw memory, so each element is constructed in place.
template <class T> T* SnowArray(uint16_t usCount)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * usCount));
    for (uint16_t i = 0; i < usCount; i++)
        new (p + i) T();
    return p;
}
} // namespace

NiSnowData::NiSnowData(uint16_t usCount, CQRandom& kRandom)
    : NiPSysData(usCount, SnowArray<Point3>(usCount), SnowArray<ColorA>(usCount), SnowArray<Quaternion>(usCount),
                 nullptr)
{
    for (uint16_t i = 0; i < usCount; i++)
        GetColors()[i] = ColorA(0.0f, 0.0f, 0.0f, 0.0f);
    AllocateNormals();
    Point3* pkNormals = GetNormals();
    // The loop is skipped when no normals were allocated, and the generator is then not advanced.
    for (uint16_t i = 0; pkNormals && i < usCount; i++) {
        const float fX = RandomFloat(kRandom, 0.0f, 1.0f);
        pkNormals[i] = Point3(fX, 0.0f, 0.0f);
    }
}

NiSnowData::~NiSnowData() = default;

NiSnowSystem::NiSnowSystem(NiSnowData* pkData) : NiParticleSystem(pkData)
{
}

NiSnowSystem::~NiSnowSystem() = default;

NI_IMPLEMENT_CLASS(NiSnowData, NiPSysData)
NI_IMPLEMENT_CLASS(NiSnowSystem, NiParticleSystem)
