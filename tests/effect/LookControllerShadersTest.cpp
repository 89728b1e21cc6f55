// The shipped effects of the construction, lightning and corona looks: each compiles to a pass
// with both shaders and declares the extra data its controller writes.
#include "tests/effect/ShippedEffectCheck.h"

namespace
{
TEST(LookControllerShaders, ConstructionLooksReadTheirControllersExtraData)
{
    const TShippedEffect akCases[] = {
        {"_Units_Project.fx",
         {"_Units_Project"},
         {"fTime", "fProgress", "fCaustWeight", "vHighest", "vLowest", "tConstruction"}},
        {"_Units_Construct.fx", {"_Units_Construct"}, {"fTime", "fProgress", "cBuildColor", "tPreview"}},
        {"_Effect_Lightning.fx", {"_Effect_Lightning"}, {"fTime", "BaseMap"}},
        {"_Effect_Corrona.fx", {"_Effect_Corrona"}, {"vCoronaPosition", "vCoronaDirection", "EyePos", "BaseMap"}},
    };
    for (const TShippedEffect& k : akCases)
        ExpectShippedEffect(k);
}
} // namespace
