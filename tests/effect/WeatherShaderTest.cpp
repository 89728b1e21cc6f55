#include "tests/effect/ShippedEffectCheck.h"

namespace
{
// The weather's techniques compile with both shaders and keep the
// parameters the renderer sets.
TEST(WeatherShader, EveryTechniqueCompilesWithItsParameters)
{
    ExpectShippedEffect({"Weather.fx", {"Snow", "Rain", "WeatherPlane"}, {"mWorldViewProj", "mTexTransform", "tBase"}});
}
} // namespace
