#include "tests/effect/ShippedEffectCheck.h"

namespace
{
// The shot effects' techniques compile with both shaders and keep the
// per-instance arrays the holders write.
TEST(ShotShader, EveryTechniqueCompilesWithItsParameters)
{
    ExpectShippedEffect({"_Shot.fx",
                         {"_Tracer", "_Muzzle", "_Shot", "_Billboard", "_Part_Smoke"},
                         {"vTracePoints", "fTime", "fWidthScale", "mFlashWorld", "vShotPoints", "vBillboardPoints",
                          "vCenters", "mViewProj", "mInvView"}});
}
} // namespace
