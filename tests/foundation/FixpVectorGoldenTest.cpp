#include "library/foundation/FixpVector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/foundation/GoldenFile.h"

namespace
{
bool ReadBits(std::istream& in, int iCount, TFixp* pOut)
{
    for (int i = 0; i < iCount; ++i) {
        std::string s;
        if (!(in >> s))
            return false;
        pOut[i] = FixpFromBits(static_cast<uint32_t>(std::stoul(s, nullptr, 16)));
    }
    return true;
}

std::string Hex(const TFixp* p, int iCount)
{
    std::string s;
    char sz[16];
    for (int i = 0; i < iCount; ++i) {
        std::snprintf(sz, sizeof sz, i ? " %08x" : "%08x", p[i].m_uBits);
        s += sz;
    }
    return s;
}

// Runs one row; returns "" when every output bit matches, else what we got.
std::string RunRow(const std::string& sName, std::istream& in, const std::string& sExpected, bool& bKnown)
{
    TFixp ax[12];
    if (sName == "euler") {
        if (!ReadBits(in, 3, ax))
            return "bad row";
        const Mat3 m = Mat3FromEuler(ax[0], ax[1], ax[2]);
        const std::string s = Hex(&m.m[0][0], 9);
        return s == sExpected ? "" : s;
    }
    if (sName == "quatfrommat") {
        Mat3 m;
        if (!ReadBits(in, 9, &m.m[0][0]))
            return "bad row";
        const Quat q = QuatFromMat3(m);
        const TFixp aq[4] = {q.w, q.x, q.y, q.z};
        const std::string s = Hex(aq, 4);
        return s == sExpected ? "" : s;
    }
    if (sName == "slerp") {
        if (!ReadBits(in, 9, ax))
            return "bad row";
        const Quat q = QuatSlerp(Quat{ax[0], ax[1], ax[2], ax[3]}, Quat{ax[4], ax[5], ax[6], ax[7]}, ax[8]);
        const TFixp aq[4] = {q.w, q.x, q.y, q.z};
        const std::string s = Hex(aq, 4);
        return s == sExpected ? "" : s;
    }
    if (sName == "quadratic") {
        if (!ReadBits(in, 3, ax))
            return "bad row";
        TFixp r[2] = {FixpFromBits(0xDEADBEEFu), FixpFromBits(0xDEADBEEFu)};
        const int iCount = SolveQuadratic(ax[0], ax[1], ax[2], r[0], r[1]);
        // Without a real root the roots are not part of the result.
        std::string s = std::to_string(iCount);
        if (iCount != 0)
            s += " " + Hex(r, 2);
        return s == sExpected ? "" : s;
    }
    bKnown = false;
    return "unknown routine";
}
}

// Euler matrices, matrix to quaternion (both branches), slerp (both
// branches) and the quadratic solver against an independent binary32 step
// model of their formulas.
TEST(FixpVector, GoldenVectors)
{
    RunGoldenFile(QUANDOR_TEST_DATA "/fixpvector_golden.txt", {"euler", "quatfrommat", "slerp", "quadratic"},
                  [](const TGoldenRow& row, bool& bKnown) {
                      std::istringstream in(row.sInputs);
                      std::string sName;
                      in >> sName;
                      return RunRow(sName, in, row.sOutputs, bKnown);
                  });
}
