#pragma once
// Image files made at test time by ImageMagick in a temporary folder, and
// ImageMagick's own decoding of them as RGBA bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

class ImageMagickFixture : public testing::Test
{
protected:
    static const char* Convert()
    {
        // The real program; a bare "convert" on PATH may be a wrapper.
        return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
    }

    void SetUp() override
    {
        if (std::system((std::string(Convert()) + " -version > /dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        char acTemplate[] = "/tmp/quandor-images-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(acTemplate));
        m_kDir = acTemplate;
    }
    void TearDown() override
    {
        if (!m_kDir.empty())
            std::system(("rm -rf '" + m_kDir + "'").c_str());
    }

    std::string PathOf(const std::string& kName) const { return m_kDir + "/" + kName; }

    // Runs convert with the arguments (paths given by name only, in the folder).
    bool Run(const std::string& kArguments) const
    {
        const std::string kCommand = "cd '" + m_kDir + "' && " + Convert() + " " + kArguments + " 2>/dev/null";
        return std::system(kCommand.c_str()) == 0;
    }

    std::vector<uint8_t> ReadFile(const std::string& kName) const
    {
        std::ifstream kFile(PathOf(kName), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
    }

    // ImageMagick's own pixels of a file, 8-bit R, G, B, A.
    std::vector<uint8_t> Pixels(const std::string& kName) const
    {
        if (!Run(kName + " -depth 8 rgba:" + kName + ".raw"))
            return {};
        return ReadFile(kName + ".raw");
    }

    std::string m_kDir;
};
