/*
 * Runs the math functions that the logic environments offer to scripts and compares their results
 * bit for bit with the engine's own fixp and random routines. The fixture gives the environment a
 * seeded generator, and the first test keeps a second one with the same seed, so both must draw in
 * the same order. The second test covers the separate math table and the calls that must fail.
 */
#include "library/script/ScriptLogicMath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "library/foundation/CQRandom.h"
#include "library/script/ScriptNumber.h"
#include "tests/script/TestScriptFixture.h"

namespace
{
class ScriptLogicMathTest : public ScriptStateTest
{
protected:
    void SetUp() override
    {
        // The base goes first, as the lines below use its m_pEnvironment.
        ScriptStateTest::SetUp();
        m_Generator.Seed(20261216u);
        m_pEnvironment->SetMapRandom(&m_Generator);
        ASSERT_TRUE(m_pEnvironment->InitGameLogicScripts());
    }
    // The number the script left in the global, read back as the engine
    // reads script numbers.
    uint32_t GlobalBits(const char* pszName)
    {
        lua_getglobal(L, pszName);
        // lua_tonumber gives 0 for a global that is not a number, so a misspelt name reads as
        // zero.
        const uint32_t u = ScriptNumberToFixp(lua_tonumber(L, -1)).m_uBits;
        lua_pop(L, 1);
        return u;
    }
    // The environment keeps using this through a pointer, so it must live as long as scripts can
    // draw from it.
    CQMTRandom m_Generator;
};

// The results of this build, for the comparison between builds.
void WriteCrossBuildBits(const std::string& text)
{
    // Binary mode keeps the line ends the same on every platform.
    if (FILE* pFile = std::fopen("script_logic_math_bits.txt", "wb"))
    {
        std::fputs(text.c_str(), pFile);
        std::fclose(pFile);
    }
}
}

TEST_F(ScriptLogicMathTest, SinAndRandomGiveTheBitsOfTheEngineRoutines)
{
    const double adInputs[] = {0.0, 0.5, 1.0, -1.25, 3.14159265, 100.0, 1e-3, -7.5, 12345.678};
    std::string bits;
    CQMTRandom reference;
    reference.Seed(20261216u);
    char acLine[96];
    for (double dInput : adInputs)
    {
        lua_pushnumber(L, dInput);
        lua_setglobal(L, "x");
        // Draws three times per input; the reference calls below must keep this order.
        ASSERT_EQ(Run("s = map.math.sin(x); c = sys.math.cos(x); q = rndmap.math.sqrt(x * x); "
                      "r = map.math.random(); i = map.math.random(6); j = map.math.random(-3, 3)"),
                  0);
        const TFixp xInput = ScriptNumberToFixp(dInput);
        const TFixp xSin = FixpSin(xInput);
        const TFixp xCos = FixpCos(xInput);
        EXPECT_EQ(GlobalBits("s"), xSin.m_uBits) << dInput;
        EXPECT_EQ(GlobalBits("c"), xCos.m_uBits) << dInput;
        const uint32_t uFraction = RandomRange(0xFFFFFFu, reference, 0);
        const uint32_t uDie = RandomRange(6u, reference, 1u);
        const uint32_t uSigned = RandomRange(3u, reference, static_cast<uint32_t>(-3));
        // The factor's bits are 2^-24, so a fraction of at most 0xFFFFFF stays below 1.
        EXPECT_EQ(GlobalBits("r"), (FixpFromUInt(uFraction) * FixpFromBits(0x33800000u)).m_uBits);
        EXPECT_EQ(Global("i"), std::to_string(uDie));
        // The lower bound -3 went in as unsigned and wrapped; the cast brings the sign back.
        EXPECT_EQ(Global("j"), std::to_string(static_cast<int32_t>(uSigned)));
        std::snprintf(acLine, sizeof acLine, "%08X %08X %08X %s %s\n", GlobalBits("s"), GlobalBits("c"), GlobalBits("r"),
                      Global("i").c_str(), Global("j").c_str());
        bits += acLine;
    }
    WriteCrossBuildBits(bits);
}

TEST_F(ScriptLogicMathTest, LogicMathIsOursAndTheInterfaceKeepsTheStandardOne)
{
    ASSERT_EQ(Run("same = tostring(map.math == math); r_floor = map.math.floor(-0.5); r_ceil = map.math.ceil(1.25); "
                  "r_min = map.math.min(3, -2, 7); r_fmod = map.math.fmod(7.5, 2); r_pi = map.math.pi"),
              0);
    EXPECT_EQ(Global("same"), "false");
    // Floor goes down, not towards zero: -0.5 gives -1.
    EXPECT_EQ(Global("r_floor"), "-1");
    EXPECT_EQ(Global("r_ceil"), "2");
    EXPECT_EQ(Global("r_min"), "-2");
    EXPECT_EQ(Global("r_fmod"), "1.5");
    EXPECT_EQ(GlobalBits("r_pi"), g_fixpPi.m_uBits);
    EXPECT_NE(Run("return map.math.random(3, 1)"), 0);
    // Without a generator a draw is a script error, not a crash.
    m_pEnvironment->SetMapRandom(nullptr);
    EXPECT_NE(Run("return map.math.random()"), 0);
}
