#pragma once
// Logic results that must be the same bits in every build (Release, the
// sanitizers, x86-64-v3, clang). A test writes them with WriteDeterminism
// into <build>/determinism/<program>/<suite>.<case>.txt; CI compares those
// folders between the builds (tools/compare-determinism.sh).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

// The classic 15-bit generator, so that a record's inputs do not depend on
// the library under test.
class DeterminismDraw
{
public:
    explicit DeterminismDraw(uint32_t uSeed) : m_uState(uSeed) {}
    int Next()
    {
        m_uState = m_uState * 214013u + 2531011u;
        return static_cast<int>((m_uState >> 16) & 0x7FFF);
    }
    // A whole part in [-iRange, iRange], then a fraction's numerator over 32768.
    std::pair<int, int> WholeAndFraction(int iRange)
    {
        const int iWhole = Next() % (2 * iRange + 1) - iRange;
        const int iFraction = Next();
        return {iWhole, iFraction};
    }

private:
    uint32_t m_uState;
};

// Lines of "name hex-bits", one per result.
class DeterminismRecord
{
public:
    void Add(const char* pszName, uint32_t uBits) { Line(pszName, uBits, 8); }
    void Add(const char* pszName, float fValue) { Add(pszName, std::bit_cast<uint32_t>(fValue)); }
    void Add(const char* pszName, int iValue) { Add(pszName, static_cast<uint32_t>(iValue)); }
    void Add(const char* pszName, uint64_t uBits) { Line(pszName, uBits, 16); }
    const std::string& Text() const { return m_text; }
    size_t Lines() const { return m_uLines; }

private:
    void Line(const char* pszName, uint64_t uBits, int iDigits)
    {
        char acHex[24];
        std::snprintf(acHex, sizeof(acHex), " %0*llx\n", iDigits, static_cast<unsigned long long>(uBits));
        m_text += pszName;
        m_text += acHex;
        m_uLines++;
    }

    std::string m_text;
    size_t m_uLines = 0;
};

// Writes the record of the running test case beside the build's test programs.
inline void WriteDeterminism(const DeterminismRecord& record)
{
    const testing::TestInfo* pInfo = testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(pInfo, nullptr);
    ASSERT_GT(record.Lines(), 0u);
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::filesystem::path dir = exe.parent_path().parent_path() / "determinism" / exe.filename();
    std::filesystem::create_directories(dir, ec);
    ASSERT_FALSE(ec) << dir << ": " << ec.message();
    std::string name = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::filesystem::path path = dir / (name + ".txt");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << record.Text();
    out.close();
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}
