// The shipped effects of the map's depth and shadow passes: every technique
// the sorters ask for compiles to a pass with both shaders.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
struct TEffectCase
{
    const char* pszFile;
    std::vector<const char*> vecTechniques;
    std::vector<const char*> vecParameters;
};

TEST(MapPassShaders, EveryTechniqueTheSortersNameCompiles)
{
    const TEffectCase akCases[] = {
        {"ZShot.fx",
         {"ZShot", "ZShotAlphaTest", "ZShotAlphaBlend", "ZShotLeaves", "ZShotTrunk", "ZShotSkin"},
         {"fFarPlane", "vWorldCamera", "tBase"}},
        {"AlphaShadows.fx",
         {"AlphaShadows", "AlphaShadows1", "AlphaShadowsCliffs", "AlphaShadowsSkin", "AlphaShadowsTest",
          "AlphaShadowsLeaves", "AlphaShadowsTrunk"},
         {"mShadowCombinedTrans", "fShadowsZOffset", "tBase"}},
    };
    for (const TEffectCase& k : akCases) {
        std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/shaders/" + k.pszFile, std::ios::binary);
        ASSERT_TRUE(kFile.good()) << k.pszFile;
        std::stringstream kText;
        kText << kFile.rdbuf();
        const std::string kSource = kText.str();
        GpuEffectCompiler* pCompiler = nullptr;
        std::string kErrors;
        ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pCompiler, kErrors),
                  GpuErr::OK)
            << k.pszFile << ": " << kErrors;
        for (const char* pszTechnique : k.vecTechniques) {
            GpuEffectHandle hTechnique = pCompiler->GetTechniqueByName(pszTechnique);
            ASSERT_NE(hTechnique, nullptr) << pszTechnique;
            GpuEffectPassDesc kPass;
            ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(hTechnique, 0), &kPass), GpuErr::OK) << pszTechnique;
            EXPECT_NE(kPass.pVertexShaderFunction, nullptr) << pszTechnique;
            EXPECT_NE(kPass.pPixelShaderFunction, nullptr) << pszTechnique;
        }
        for (const char* pszParameter : k.vecParameters)
            EXPECT_NE(pCompiler->GetParameterByName(nullptr, pszParameter), nullptr) << pszParameter;
        pCompiler->Release();
    }
}
} // namespace
