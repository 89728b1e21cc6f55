/*
 * Gives the effect tests a table row and a shared check: a test lists files with the names it
 * expects and passes the rows one by one to the function, which reads, compiles and queries each
 * file.
 */
#pragma once
// Checks one shipped effect file under data/shaders: it compiles, each named
// technique has a first pass with both shaders, and each named parameter
// exists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuTypes.h"

// The name pointers are not owned and must outlive the check; string literals do. An empty list
// skips its loop.
struct TShippedEffect
{
    const char* pszFile;
    std::vector<const char*> vecTechniques;
    std::vector<const char*> vecParameters;
};

// A failed ASSERT returns from this function only, so a caller's loop still goes on to its next
// file.
inline void ExpectShippedEffect(const TShippedEffect& k)
{
    SCOPED_TRACE(k.pszFile);
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../data/shaders/" + k.pszFile, std::ios::binary);
    ASSERT_TRUE(kFile.good());
    std::stringstream kText;
    kText << kFile.rdbuf();
    const std::string kSource = kText.str();
    GpuEffectCompiler* pCompiler = nullptr;
    std::string kErrors;
    ASSERT_EQ(GpuCreateEffectCompiler(kSource.data(), kSource.size(), nullptr, nullptr, 0, &pCompiler, kErrors),
              GpuErr::OK)
        << kErrors;
    for (const char* pszTechnique : k.vecTechniques) {
        GpuEffectHandle hTechnique = pCompiler->GetTechniqueByName(pszTechnique);
        EXPECT_NE(hTechnique, nullptr) << pszTechnique;
        // EXPECT does not stop, so a null handle is skipped by hand and the other techniques still
        // get checked.
        if (!hTechnique)
            continue;
        GpuEffectPassDesc kPass;
        EXPECT_EQ(pCompiler->GetPassDesc(pCompiler->GetPass(hTechnique, 0), &kPass), GpuErr::OK) << pszTechnique;
        EXPECT_NE(kPass.pVertexShaderFunction, nullptr) << pszTechnique;
        EXPECT_NE(kPass.pPixelShaderFunction, nullptr) << pszTechnique;
    }
    for (const char* pszParameter : k.vecParameters)
        EXPECT_NE(pCompiler->GetParameterByName(nullptr, pszParameter), nullptr) << pszParameter;
    pCompiler->Release();
}
