/*
 * Takes a single effect from file to compiled form and checks its one technique and two parameters
 * by name. Each step feeds the next, from source text to compiler, technique handle and pass
 * description, so the steps before the final checks are ASSERTs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// The default data's effect of the occluded-unit quads compiles with its
// technique's two shaders and the faction's stencil number as a parameter.
TEST(OccludedShader, DefaultEffectCompiles)
{
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/shaders/_Misc_Occluded.fx", std::ios::binary);
    ASSERT_TRUE(kFile.good());
    std::stringstream kText;
    kText << kFile.rdbuf();
    const std::string kSource = kText.str();
    GpuEffectCompiler* pCompiler = nullptr;
    std::string kErrors;
    // On failure the compiler's own message is printed with the result code, which shows where the
    // shader source broke.
    ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pCompiler, kErrors),
              GpuErr::OK)
        << kErrors;
    GpuEffectHandle hTechnique = pCompiler->GetTechniqueByName("Occluded");
    ASSERT_NE(hTechnique, nullptr);
    GpuEffectPassDesc kPass;
    ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(hTechnique, 0), &kPass), GpuErr::OK);
    EXPECT_NE(kPass.pVertexShaderFunction, nullptr);
    EXPECT_NE(kPass.pPixelShaderFunction, nullptr);
    EXPECT_NE(pCompiler->GetParameterByName(nullptr, "iFaction"), nullptr);
    EXPECT_NE(pCompiler->GetParameterByName(nullptr, "MaterialDiffuse"), nullptr);
    pCompiler->Release();
}
} // namespace
