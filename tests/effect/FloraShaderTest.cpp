// The shipped flora effect: the batches' and the trail's techniques compile
// to a pass with both shaders and declare what the batches and trails feed.
#include "tests/effect/ShippedEffectCheck.h"

namespace
{
TEST(FloraShader, TheBatchAndTrailTechniquesCompileAndDeclareTheirValues)
{
    ExpectShippedEffect({"Flora.fx",
                         {"_Detail_Emittance", "_Detail_Emittance_Shadows", "_Detail_AlphaTest_Emittance",
                          "_Detail_AlphaTest_Emittance_Shadows", "_Flora_Trunk", "_Flora_Trunk_Shadows", "_Flora_Leaves",
                          "_Flora_Leaves_Shadows", "_Flora_Bush", "_Flora_Bush_Shadows", "_Trail"},
                         {"vTrailPoints", "cColors", "fWidth", "fMaxWidth", "fPoints", "tBase", "tShadow"}});
}
}  // namespace
