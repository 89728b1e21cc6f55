#include "tests/effect/ShippedEffectCheck.h"

namespace
{
// The shot effects' techniques compile with both shaders and keep the
// per-instance arrays the holders write.
TEST(ShotShader, EveryTechniqueCompilesWithItsParameters)
{
    const TShippedEffect aFiles[] = {
        {"_Tracer.fx", {"_Tracer"}, {"vTracePoints", "fTime", "fWidthScale", "mViewProj", "mInvView"}},
        {"_Muzzle.fx", {"_Muzzle"}, {"mFlashWorld", "mViewProj"}},
        {"_Shot.fx", {"_Shot", "_Billboard"}, {"vShotPoints", "vBillboardPoints", "fTime", "mInvView"}},
        {"_Part_Smoke.fx", {"_Part_Smoke"}, {"vParticleData", "vCenters", "mInvView"}},
    };
    for (const TShippedEffect& f : aFiles)
        ExpectShippedEffect(f);
}
} // namespace
