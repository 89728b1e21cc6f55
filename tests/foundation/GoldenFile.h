#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "library/foundation/CQDeterministic.h"

// One row of a golden table: "name inputs -> outputs".
struct TGoldenRow
{
    std::string sName;
    std::string sLine;      // the whole line
    std::string sInputs;    // up to the arrow, the name included
    std::string sOutputs;   // after "-> "; may be empty (an empty text)
};

// Runs every row of the table at pszPath through fnRun, which returns "" when
// the row's outputs match, else what it got, and clears bKnown for a name it
// does not know. Blank lines and lines starting with '#' are skipped. The rows
// run in deterministic mode; every name in required must have a row.
template <typename TRun>
void RunGoldenFile(const char* pszPath, const std::set<std::string>& required, TRun fnRun)
{
    std::ifstream file(pszPath);
    ASSERT_TRUE(file.is_open()) << pszPath;
    CQDeterministic::Enter();
    std::set<std::string> seen;
    std::string sLine;
    int iLine = 0;
    int iFailures = 0;
    while (std::getline(file, sLine)) {
        ++iLine;
        if (sLine.empty() || sLine[0] == '#')
            continue;
        const size_t uArrow = sLine.find(" ->");
        if (uArrow == std::string::npos)
            CQDeterministic::Leave();   // the assertion below returns
        ASSERT_NE(uArrow, std::string::npos) << "line " << iLine;
        TGoldenRow row;
        row.sLine = sLine;
        row.sInputs = sLine.substr(0, uArrow);
        row.sOutputs = uArrow + 4 <= sLine.size() ? sLine.substr(uArrow + 4) : std::string();
        std::istringstream(row.sInputs) >> row.sName;
        bool bKnown = true;
        const std::string sGot = fnRun(row, bKnown);
        EXPECT_TRUE(bKnown) << "line " << iLine << ": " << sLine;
        seen.insert(row.sName);
        // The first rows that fail say enough; a broken routine would flood the log.
        if (!sGot.empty() && ++iFailures <= 30)
            ADD_FAILURE() << "line " << iLine << ": " << sLine << "   got " << sGot;
    }
    CQDeterministic::Leave();
    EXPECT_EQ(iFailures, 0);
    for (const std::string& s : required)
        EXPECT_TRUE(seen.count(s)) << "no golden rows for " << s;
}
