/*
 * Reads one shipped effect source as text, compiles it in memory and queries the compiler object
 * for techniques, their first pass and parameters. ASSERT guards the values that later lines
 * depend on, while EXPECT lets the remaining names still be reported in the same run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// The interface effect keeps its plain technique and gains the action
// buttons' cooldown sweep, both with their two shaders, and the sweep's two
// parameters.
TEST(InterfaceDrawActionShader, BothTechniquesCompileWithTheSweepsParameters)
{
    std::string strPath = QUANDOR_TEST_DATA;
    strPath += "/../../data/shaders/";
    strPath += "_Misc_InterfaceDraw.fx";
    // Binary mode stops line-end translation, so the size handed to the compiler is that of the
    // stored bytes.
    std::ifstream kFile(strPath, std::ios::binary);
    ASSERT_TRUE(kFile.good());
    std::stringstream kText;
    kText << kFile.rdbuf();
    const std::string kSource = kText.str();
    GpuEffectCompiler* pCompiler = nullptr;
    std::string kErrors;
    ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pCompiler, kErrors),
              GpuErr::OK)
        << kErrors;
    for (const char* pszTechnique : {"InterfaceDraw", "_Misc_InterfaceDrawAction"}) {
        GpuEffectHandle hTechnique = pCompiler->GetTechniqueByName(pszTechnique);
        // The pass lookup below uses this handle, so a missing technique ends the test here with
        // its name.
        ASSERT_NE(hTechnique, nullptr) << pszTechnique;
        GpuEffectPassDesc kPass;
        ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(hTechnique, 0), &kPass), GpuErr::OK) << pszTechnique;
        EXPECT_NE(kPass.pVertexShaderFunction, nullptr) << pszTechnique;
        EXPECT_NE(kPass.pPixelShaderFunction, nullptr) << pszTechnique;
    }
    for (const char* pszParameter : {"fCooldownFirstHalf", "fSinCooldown", "cDrawInterfaceModul"})
        EXPECT_NE(pCompiler->GetParameterByName(nullptr, pszParameter), nullptr) << pszParameter;
    pCompiler->Release();
}
} // namespace
