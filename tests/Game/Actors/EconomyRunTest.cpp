// Sixty seconds of the game's factions through tools/simrun's economy mode
// (tests/data/economy/sixty.economy): resource givers, units that come and
// die, their points returning. The stock, the checksums and the "NET" lines
// must not depend on the frames or the process, and are recorded so that
// every build is compared.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/DeterminismRecord.h"
#include "tests/TestCommand.h"
#include "tools/simrun/SimEconomy.h"

namespace
{
const std::string s_strEconomy = std::string(QUANDOR_TEST_DATA) + "/economy/sixty.economy";
const std::string s_strData = std::string(QUANDOR_TEST_DATA) + "/../../data";

TEconomyOptions SixtySeconds(TSimOptions::EFrames eFrames)
{
    TEconomyOptions kOptions;
    std::ifstream in(s_strEconomy, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    kOptions.m_strEconomy = text.str();
    kOptions.m_strData = s_strData;
    kOptions.m_strOverlay = std::string(QUANDOR_TEST_DATA) + "/economy";
    kOptions.m_eFrames = eFrames;
    kOptions.m_uSeed = 122;
    kOptions.m_iSteps = 1200;
    return kOptions;
}

int CountLines(const std::string& strText, const std::string& strPrefix)
{
    int n = 0;
    std::istringstream in(strText);
    std::string strLine;
    while (std::getline(in, strLine))
        n += strLine.rfind(strPrefix, 0) == 0 ? 1 : 0;
    return n;
}
} // namespace

TEST(EconomyRun, SixtySecondsOfGiversDeathsAndRefunds)
{
    const TEconomyResult kResult = RunEconomy(SixtySeconds(TSimOptions::FRAMES_50MS));
    ASSERT_TRUE(kResult.m_bOk) << kResult.m_strError;
    ASSERT_EQ(kResult.m_vecSteps.size(), 1200u);
    EXPECT_EQ(kResult.m_iMade, 15);
    const TEconomyStep& kLast = kResult.m_vecSteps.back();
    // Faction 1: 40 points, less a1 to a5 (2 + 2 + 3 + 2 + 3); a1 to a4
    // died by 40.5 s and their 9 points came back by 51 s. Faction 2 has all
    // of its 40 again.
    EXPECT_EQ(kLast.m_aiPoints[0], 37);
    EXPECT_EQ(kLast.m_aiPoints[1], 40);
    EXPECT_EQ(kLast.m_aiRefunds[0], 0);
    EXPECT_EQ(kLast.m_aiRefunds[1], 0);
    // Five mines of 5 a tick fill faction 2 to the cap within 30 s; two
    // mines, one of them for 30 s only, give faction 1 about 27 x 10 + 29 x 5.
    EXPECT_EQ(kLast.m_aiRes[1], 1000);
    EXPECT_EQ(kLast.m_aiRes[0] % 5, 0);
    EXPECT_GE(kLast.m_aiRes[0], 780);
    EXPECT_LE(kLast.m_aiRes[0], 850);
    // Before the first dead unit's points return (20 s), faction 1 is 9
    // points down: a1, a2 and a4 of 2 and a3 of 3.
    EXPECT_EQ(kResult.m_vecSteps[300].m_aiPoints[0], 31);
    EXPECT_EQ(kResult.m_vecSteps[300].m_aiRefunds[0], 4);

    // The lines of the faction: a registration per unit with points, a line
    // per death and per point of it, a return per point.
    const std::string& strLog = kResult.m_strNetLog;
    EXPECT_EQ(CountLines(strLog, "NET: CFaction::Register (2)"), 5);
    EXPECT_EQ(CountLines(strLog, "NET: CFaction::Register (3)"), 3);
    EXPECT_EQ(CountLines(strLog, "NET: CFaction::Unregister::Refunding cache (econ_trooper)"), 5);
    EXPECT_EQ(CountLines(strLog, "NET: CFaction::Unregister::Refunding cache (econ_heavy)"), 2);
    EXPECT_EQ(CountLines(strLog, "NET: CFaction::Unregister::Refunding cache ("), 7 + 16);
    EXPECT_EQ(CountLines(strLog, "NET: CFaction::Update (1)"), 16);

    // The same steps with jittered frames; the same text from a fresh
    // simrun process.
    const TEconomyResult kJitter = RunEconomy(SixtySeconds(TSimOptions::FRAMES_JITTER));
    ASSERT_TRUE(kJitter.m_bOk) << kJitter.m_strError;
    const std::string strText = FormatEconomyResult(kResult);
    EXPECT_EQ(FormatEconomyResult(kJitter), strText);
    int iStatus = 0;
    const std::string strOutput = CommandOutput(std::string(QUANDOR_SIMRUN_ECONOMY) + " -economy " + s_strEconomy +
                                                    " -data " + s_strData + " -seed 122 -steps 1200",
                                                iStatus);
    EXPECT_EQ(iStatus, 0);
    EXPECT_TRUE(strOutput == strText) << "the fresh process's output differs";

    DeterminismRecord kRecord;
    for (const TEconomyStep& s : kResult.m_vecSteps)
        if (s.m_iStep % 20 == 0) {
            const std::string strStep = std::to_string(s.m_iStep);
            kRecord.Add(("sum" + strStep).c_str(), static_cast<uint32_t>(s.m_iChecksum));
            for (int i = 0; i < 2; i++) {
                const std::string strFaction = "f" + std::to_string(i + 1) + " " + strStep;
                kRecord.Add(("res " + strFaction).c_str(), s.m_aiRes[i]);
                kRecord.Add(("points " + strFaction).c_str(), s.m_aiPoints[i]);
                kRecord.Add(("refunds " + strFaction).c_str(), s.m_aiRefunds[i]);
            }
        }
    uint32_t uLogHash = 2166136261u;
    for (const char c : strLog)
        uLogHash = (uLogHash ^ static_cast<uint8_t>(c)) * 16777619u;
    kRecord.Add("net log", uLogHash);
    WriteDeterminism(kRecord);
}

TEST(EconomyRun, MalformedLinesAreRefusedWithTheirNumber)
{
    const struct
    {
        const char* m_pszText;
        const char* m_pszError;
    } aCases[] = {
        {"race 13 1\n", "economy line 1 is malformed"},
        {"race 1 1\n5 make a econ_mine 1 0 0\n4 make b econ_mine 1 0 0\n", "economy line 3 is malformed"},
        {"1 make a econ_mine 1 0 0\n2 make a econ_mine 1 0 0\n", "economy line 2 is malformed"},
        {"# none yet\n3 end nobody\n", "economy line 2 is malformed"},
        {"1 make a econ_mine 1 0 0 extra\n", "economy line 1 is malformed"},
    };
    for (const auto& c : aCases) {
        TEconomyOptions kOptions = SixtySeconds(TSimOptions::FRAMES_50MS);
        kOptions.m_strEconomy = c.m_pszText;
        const TEconomyResult kResult = RunEconomy(kOptions);
        EXPECT_FALSE(kResult.m_bOk) << c.m_pszText;
        EXPECT_EQ(kResult.m_strError, c.m_pszError) << c.m_pszText;
    }
    TEconomyOptions kOptions = SixtySeconds(TSimOptions::FRAMES_50MS);
    kOptions.m_strEconomy = "2 make x no_such_unit 1 0 0\n";
    kOptions.m_iSteps = 5;
    const TEconomyResult kResult = RunEconomy(kOptions);
    EXPECT_FALSE(kResult.m_bOk);
    EXPECT_EQ(kResult.m_strError, "cannot make x of no_such_unit");
}
