#include "Src/Common/World/SecondaryExplosionTime.h"

#include <atomic>

namespace
{
// The map is made on the loading thread while the main thread may still
// read the value.
std::atomic<float> s_fLastSecondaryExplosion{0.0f};
}  // namespace

float GetLastSecondaryExplosionTime()
{
    return s_fLastSecondaryExplosion.load(std::memory_order_relaxed);
}

void SetLastSecondaryExplosionTime(float fTime)
{
    s_fLastSecondaryExplosion.store(fTime, std::memory_order_relaxed);
}

void ResetLastSecondaryExplosionTime()
{
    SetLastSecondaryExplosionTime(0.0f);
}
