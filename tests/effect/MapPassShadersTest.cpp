// The shipped effects of the map's depth and shadow passes: every technique
// the sorters ask for compiles to a pass with both shaders.
#include "tests/effect/ShippedEffectCheck.h"

namespace
{
TEST(MapPassShaders, EveryTechniqueTheSortersNameCompiles)
{
    const TShippedEffect akCases[] = {
        {"ZShot.fx",
         {"ZShot", "ZShotAlphaTest", "ZShotAlphaBlend", "ZShotLeaves", "ZShotTrunk", "ZShotSkin"},
         {"fFarPlane", "vWorldCamera", "tBase"}},
        {"AlphaShadows.fx",
         {"AlphaShadows", "AlphaShadows1", "AlphaShadowsCliffs", "AlphaShadowsSkin", "AlphaShadowsTest",
          "AlphaShadowsLeaves", "AlphaShadowsTrunk"},
         {"mShadowCombinedTrans", "fShadowsZOffset", "tBase"}},
    };
    for (const TShippedEffect& k : akCases)
        ExpectShippedEffect(k);
}
} // namespace
