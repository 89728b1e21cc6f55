#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
struct TShaderFile
{
    const char* pszFile;
    std::vector<const char*> vecTechniques;
    std::vector<const char*> vecParameters;
};

// The decal effect's five materials and the bars' one compile with both
// shaders and keep the parameters the scene hands them.
TEST(DecalBarsShader, EveryTechniqueCompilesWithItsParameters)
{
    const TShaderFile aFiles[] = {
        {"_Decal.fx",
         {"_Decal", "_Decal_Shadow", "_Decal_Tint", "_Decal_Shadow_Tint", "_Decal_Selection"},
         {"fDecalFoWDarken", "cWaterTint", "mTexBase"}},
        {"_Bars.fx", {"_Bars"}, {"vBarsPoints", "mInvView", "mViewProj"}},
    };
    for (const TShaderFile& f : aFiles) {
        std::string strPath = QUANDOR_TEST_DATA;
        strPath += "/../../data/shaders/";
        strPath += f.pszFile;
        std::ifstream kFile(strPath, std::ios::binary);
        ASSERT_TRUE(kFile.good()) << f.pszFile;
        std::stringstream kText;
        kText << kFile.rdbuf();
        const std::string kSource = kText.str();
        GpuEffectCompiler* pCompiler = nullptr;
        std::string kErrors;
        ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pCompiler, kErrors),
                  GpuErr::OK)
            << f.pszFile << ": " << kErrors;
        for (const char* pszTechnique : f.vecTechniques) {
            GpuEffectHandle hTechnique = pCompiler->GetTechniqueByName(pszTechnique);
            ASSERT_NE(hTechnique, nullptr) << pszTechnique;
            GpuEffectPassDesc kPass;
            ASSERT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(hTechnique, 0), &kPass), GpuErr::OK) << pszTechnique;
            EXPECT_NE(kPass.pVertexShaderFunction, nullptr) << pszTechnique;
            EXPECT_NE(kPass.pPixelShaderFunction, nullptr) << pszTechnique;
        }
        for (const char* pszParameter : f.vecParameters)
            EXPECT_NE(pCompiler->GetParameterByName(nullptr, pszParameter), nullptr) << pszParameter;
        pCompiler->Release();
    }
}
} // namespace
