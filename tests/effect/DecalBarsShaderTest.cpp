#include "tests/effect/ShippedEffectCheck.h"

namespace
{
// The decal effect's five materials and the bars' one compile with both
// shaders and keep the parameters the scene hands them.
TEST(DecalBarsShader, EveryTechniqueCompilesWithItsParameters)
{
    const TShippedEffect aFiles[] = {
        {"_Decal.fx",
         {"_Decal", "_Decal_Shadow", "_Decal_Tint", "_Decal_Shadow_Tint", "_Decal_Selection"},
         {"fDecalFoWDarken", "cWaterTint", "mTexBase"}},
        {"_Bars.fx", {"_Bars"}, {"vBarsPoints", "mInvView", "mViewProj"}},
    };
    for (const TShippedEffect& f : aFiles)
        ExpectShippedEffect(f);
}
} // namespace
