// The shipped water effect: each of its techniques compiles to a pass
// with both shaders, and the parameters the map's water surfaces feed are
// declared.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// Goes through the technique names on one compiled effect, so the file is read and compiled only
// once for all twelve. A missing technique or pass ends the test, while a missing shader function
// or parameter is recorded and the loop continues.
TEST(WaterShader, EveryTechniqueCompilesWithBothShaders)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/shaders/Water.fx", std::ios::binary);
    ASSERT_TRUE(kFile.good());
    std::stringstream kText;
    // The whole file is drained into memory first, because the compiler takes a pointer and a
    // size; kSource must stay alive during that call.
    kText << kFile.rdbuf();
    const std::string kSource = kText.str();
    GpuEffectCompiler* pCompiler = nullptr;
    std::string kErrors;
    ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pCompiler, kErrors),
              GpuErr::OK)
        << kErrors;
    for (const char* pszTechnique : {"Water", "WaterShadows", "WaterNoRef", "WaterNoRefShadows", "SimpleWater",
                                     "SimpleWaterShadows", "Sea", "SeaShadows", "Ice", "IceShadows", "WaterMask",
                                     "WaterMaskWaves"})
    {
        GpuEffectHandle hTechnique = pCompiler->GetTechniqueByName(pszTechnique);
        ASSERT_NE(hTechnique, nullptr) << pszTechnique;
        GpuEffectPassDesc kPass;
        // Reached only after GetPassDesc reported OK, so the description has been filled before
        // its members are read.
        ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(hTechnique, 0), &kPass), GpuErr::OK) << pszTechnique;
        EXPECT_NE(kPass.pVertexShaderFunction, nullptr) << pszTechnique;
        EXPECT_NE(kPass.pPixelShaderFunction, nullptr) << pszTechnique;
    }
    for (const char* pszParameter : {"cWaterSurface", "fTintDepth", "tReflection", "tShadow", "tFoam"})
        EXPECT_NE(pCompiler->GetParameterByName(nullptr, pszParameter), nullptr) << pszParameter;
    pCompiler->Release();
}
} // namespace
