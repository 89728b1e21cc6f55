/*
 * Checks the deterministic vector, matrix, quaternion and transform routines bit for bit against
 * rows of a golden file. A row names a routine and gives its inputs as hex words; the small
 * unpacking helpers turn these into the argument types, and the Out overloads flatten the results
 * back into words that are compared as text. Four routines are handled directly in RunRow and all
 * others through the table in Routines. Because the comparison works on bits, no tolerance
 * applies, and negative zeros or NaN payloads count as differences.
 */
#include "library/foundation/FixpVector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/GoldenFile.h"

namespace
{
// Returns false when the words run out. A word that is not hexadecimal makes std::stoul throw
// instead, so it does not show up as a bad row.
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

// Must produce the spelling used in the golden file, as rows are compared as strings: eight lower
// case digits per word, separated by one blank, for example "3f800000 40000000" for 1 and 2.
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

using TArgs = std::vector<TFixp>;
using TRoutine = std::function<TArgs(const TFixp* x)>;

Vec3 V(const TFixp* x)
{
    return {x[0], x[1], x[2]};
}

// The nine words are in row order, so x[5] lands in m[1][2].
Mat3 M(const TFixp* x)
{
    Mat3 m;
    for (int i = 0; i < 9; ++i)
        m.m[i / 3][i % 3] = x[i];
    return m;
}

// Uses 13 words: 0 to 8 for the rotation, 9 to 11 for the translation and 12 for the scale. The
// matching Out overload writes the same order.
FixpTransform T(const TFixp* x)
{
    return {M(x), V(x + 9), x[12]};
}

// The first word is w, matching the order in which Out writes a quaternion.
Quat Q4(const TFixp* x)
{
    return {x[0], x[1], x[2], x[3]};
}

// A flag is written as the raw word 00000001 or 00000000, not as the float 1.0, which would be
// 3f800000.
TFixp B(bool b)
{
    return FixpFromBits(b ? 1u : 0u);
}

TArgs Out(const Vec3& v)
{
    return {v.x, v.y, v.z};
}

TArgs Out(const Mat3& m)
{
    // Reads the matrix as one run of nine elements in row order, the reverse of how M fills it.
    return TArgs(&m.m[0][0], &m.m[0][0] + 9);
}

TArgs Out(const FixpTransform& t)
{
    TArgs out = Out(t.m_Rotate);
    out.insert(out.end(), {t.m_Translate.x, t.m_Translate.y, t.m_Translate.z, t.m_fScale});
    return out;
}

TArgs Out(const Quat& q)
{
    return {q.w, q.x, q.y, q.z};
}

// The first list is taken by value, so the appended copy can be returned without touching the
// caller's list.
TArgs Join(TArgs a, const TArgs& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every other routine: its input count and a call that lists its outputs.
const std::map<std::string, std::pair<int, TRoutine>>& Routines()
{
    // The count is the number of words RunRow reads before the call, so it must cover the highest
    // index the lambda uses; tmul, for instance, reads 13 + 13 = 26. It must also fit RunRow's
    // input array of 32. Routines that change their arguments work on local copies, and a returned
    // length is appended after the vector.
    static const std::map<std::string, std::pair<int, TRoutine>> s_Routines = {
        {"vadd", {6, [](const TFixp* x) { return Out(Vec3Add(V(x), V(x + 3))); }}},
        {"vsub", {6, [](const TFixp* x) { return Out(Vec3Sub(V(x), V(x + 3))); }}},
        {"vscale", {4, [](const TFixp* x) { Vec3 v = V(x); Vec3Scale(v, x[3]); return Out(v); }}},
        {"vmul", {4, [](const TFixp* x) { return Out(Vec3Mul(V(x), x[3])); }}},
        {"vdiv", {4, [](const TFixp* x) { return Out(Vec3Div(V(x), x[3])); }}},
        {"vnegate", {3, [](const TFixp* x) { return Out(Vec3Negate(V(x))); }}},
        {"vswap", {6, [](const TFixp* x) { Vec3 a = V(x), b = V(x + 3); Vec3Swap(a, b); return Join(Out(a), Out(b)); }}},
        {"vdot", {6, [](const TFixp* x) { return TArgs{Vec3Dot(V(x), V(x + 3))}; }}},
        {"vsqrlength", {3, [](const TFixp* x) { return TArgs{Vec3SqrLength(V(x))}; }}},
        {"vlength", {3, [](const TFixp* x) { return TArgs{Vec3Length(V(x))}; }}},
        {"vnormalize", {3, [](const TFixp* x) { Vec3 v = V(x); const TFixp l = Vec3Normalize(v); return Join(Out(v), {l}); }}},
        {"vunitize", {3, [](const TFixp* x) { Vec3 v = V(x); const TFixp l = Vec3Unitize(v); return Join(Out(v), {l}); }}},
        {"vnotequal", {6, [](const TFixp* x) { return TArgs{B(Vec3NotEqual(V(x), V(x + 3)))}; }}},
        {"v2clamplength", {3, [](const TFixp* x) {
             Vec2 v{x[0], x[1]};
             TFixp l;
             Vec2ClampLength(v, &l, x[2]);
             return TArgs{v.x, v.y, l};
         }}},
        {"vsetlength", {4, [](const TFixp* x) { Vec3 v = V(x); TFixp l; Vec3SetLength(v, &l, x[3]); return Join(Out(v), {l}); }}},
        {"vclamplength", {4, [](const TFixp* x) { Vec3 v = V(x); TFixp l; Vec3ClampLength(v, &l, x[3]); return Join(Out(v), {l}); }}},
        {"vcross", {6, [](const TFixp* x) { Vec3 v; Vec3Cross(V(x), V(x + 3), v); return Out(v); }}},
        {"vproject", {6, [](const TFixp* x) { Vec3 v; Vec3ProjectOnto(V(x), V(x + 3), v); return Out(v); }}},
        {"vremove", {6, [](const TFixp* x) { Vec3 v; Vec3RemoveComponent(V(x), V(x + 3), v); return Out(v); }}},
        {"vscaled", {4, [](const TFixp* x) { Vec3 v; Vec3Scaled(v, V(x), x[3]); return Out(v); }}},
        {"vorthonormalize", {9, [](const TFixp* x) {
             Vec3 u = V(x), a = V(x + 3), b = V(x + 6);
             Vec3Orthonormalize(u, a, b);
             return Join(Join(Out(u), Out(a)), Out(b));
         }}},
        {"vperpendicular", {3, [](const TFixp* x) { Vec3 a, b; Vec3MakePerpendicularAxes(V(x), &a, &b); return Join(Out(a), Out(b)); }}},
        {"clamp", {3, [](const TFixp* x) { return TArgs{FixpClamp(x[0], x[1], x[2])}; }}},
        {"saturate", {1, [](const TFixp* x) { return TArgs{FixpSaturate(x[0])}; }}},
        {"min", {2, [](const TFixp* x) { return TArgs{FixpMin(x[0], x[1])}; }}},
        {"sign", {1, [](const TFixp* x) { return TArgs{FixpSign(x[0])}; }}},
        {"nearlyequal", {2, [](const TFixp* x) { return TArgs{B(FixpNearlyEqual(x[0], x[1]))}; }}},
        {"isqrt", {1, [](const TFixp* x) {
             // ISqrt works on plain ints, so the input word is taken as an integer and not as a
             // float: the number 25 is written as 00000019.
             return TArgs{FixpFromBits(static_cast<uint32_t>(ISqrt(static_cast<int>(x[0].m_uBits))))};
         }}},
        {"m3copy", {9, [](const TFixp* x) { Mat3 m; Mat3Copy(m, M(x)); return Out(m); }}},
        {"m3transpose", {9, [](const TFixp* x) { return Out(Mat3Transpose(M(x))); }}},
        {"m3equal", {18, [](const TFixp* x) { return TArgs{B(Mat3Equal(M(x), M(x + 9)))}; }}},
        {"m3mul", {18, [](const TFixp* x) { return Out(Mat3Mul(M(x), M(x + 9))); }}},
        {"m3mulvec", {12, [](const TFixp* x) { return Out(Mat3MulVec(M(x), V(x + 9))); }}},
        {"rotx", {1, [](const TFixp* x) { return Out(Mat3RotationX(x[0])); }}},
        {"roty", {1, [](const TFixp* x) { return Out(Mat3RotationY(x[0])); }}},
        {"rotz", {1, [](const TFixp* x) { return Out(Mat3RotationZ(x[0])); }}},
        {"axisangle", {4, [](const TFixp* x) { return Out(Mat3FromAxisAngle(x[0], V(x + 1))); }}},
        {"m3orthonormalize", {9, [](const TFixp* x) { Mat3 m = M(x); Mat3Orthonormalize(m); return Out(m); }}},
        {"toaxisangle", {9, [](const TFixp* x) { TFixp a; Vec3 v; Mat3ToAxisAngle(M(x), a, v); return Join({a}, Out(v)); }}},
        {"m4invert", {16, [](const TFixp* x) {
             // This routine works on hardware floats, so the words are reinterpreted on the way in
             // and out without changing a bit. The success flag follows as a 17th word, and the
             // matrix is compared even when the inversion reports failure.
             float m[4][4];
             for (int i = 0; i < 16; ++i)
                 m[i / 4][i % 4] = std::bit_cast<float>(x[i].m_uBits);
             const bool bOk = Mat4Invert(m);
             TArgs out;
             for (int i = 0; i < 16; ++i)
                 out.push_back(FixpFromBits(std::bit_cast<uint32_t>(m[i / 4][i % 4])));
             out.push_back(B(bOk));
             return out;
         }}},
        {"tcopy", {13, [](const TFixp* x) { FixpTransform t; TransformCopy(t, T(x)); return Out(t); }}},
        {"tmul", {26, [](const TFixp* x) { return Out(TransformMul(T(x), T(x + 13))); }}},
        {"tinvert", {13, [](const TFixp* x) { return Out(TransformInvert(T(x))); }}},
        {"tpoint", {16, [](const TFixp* x) { return Out(TransformPoint(V(x), T(x + 3))); }}},
        {"qnegate", {4, [](const TFixp* x) { return Out(QuatNegate(Q4(x))); }}},
        {"qdot", {8, [](const TFixp* x) { return TArgs{QuatDot(Q4(x), Q4(x + 4))}; }}},
        {"qlength", {4, [](const TFixp* x) { return TArgs{QuatLength(Q4(x))}; }}},
        {"qnormalize", {4, [](const TFixp* x) { return Out(QuatNormalize(Q4(x))); }}},
        {"qtomat", {4, [](const TFixp* x) { return Out(QuatToMat3(Q4(x))); }}},
        {"boxextend", {9, [](const TFixp* x) {
             FixpBox box{x[0], x[1], x[2], x[3], x[4], x[5]};
             BoxExtend(box, V(x + 6));
             // The limits are listed axis by axis, minimum before maximum, and not as two corner
             // points.
             return TArgs{box.m_fMinX, box.m_fMaxX, box.m_fMinY, box.m_fMaxY, box.m_fMinZ, box.m_fMaxZ};
         }}},
        {"rectoverlaps", {8, [](const TFixp* x) {
             float f[8];
             for (int i = 0; i < 8; ++i)
                 f[i] = std::bit_cast<float>(x[i].m_uBits);
             return TArgs{B(RectOverlaps(FloatRect{f[0], f[1], f[2], f[3]}, FloatRect{f[4], f[5], f[6], f[7]}))};
         }}},
    };
    return s_Routines;
}

// Runs one row; returns "" when every output bit matches, else what we got.
std::string RunRow(const std::string& sName, std::istream& in, const std::string& sExpected, bool& bKnown)
{
    // Used by the branches that handle a routine directly; slerp needs the most room here, with
    // nine words.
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
        // Fills the matrix in place in row order, relying on its nine elements being contiguous.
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
        // Words 0 to 3 and 4 to 7 are the two quaternions, w first, and word 8 is the last
        // argument.
        const Quat q = QuatSlerp(Quat{ax[0], ax[1], ax[2], ax[3]}, Quat{ax[4], ax[5], ax[6], ax[7]}, ax[8]);
        const TFixp aq[4] = {q.w, q.x, q.y, q.z};
        const std::string s = Hex(aq, 4);
        return s == sExpected ? "" : s;
    }
    if (sName == "quadratic") {
        if (!ReadBits(in, 3, ax))
            return "bad row";
        // The filler is recognisable in the output: if the routine reports roots but leaves one
        // unwritten, deadbeef appears in the mismatch text.
        TFixp r[2] = {FixpFromBits(0xDEADBEEFu), FixpFromBits(0xDEADBEEFu)};
        const int iCount = SolveQuadratic(ax[0], ax[1], ax[2], r[0], r[1]);
        // Without a real root the roots are not part of the result.
        std::string s = std::to_string(iCount);
        // The count is written in decimal ahead of the hex words. With any nonzero count both
        // roots are listed, so a single root still fixes the content of the second output; with
        // none the row is just "0".
        if (iCount != 0)
            s += " " + Hex(r, 2);
        return s == sExpected ? "" : s;
    }
    const auto it = Routines().find(sName);
    if (it == Routines().end()) {
        // Tells the caller that the name itself is unknown, as opposed to a wrong result. The flag
        // is never set to true here, so the caller has to do that before the call.
        bKnown = false;
        return "unknown routine";
    }
    TFixp aIn[32];
    if (!ReadBits(in, it->second.first, aIn))
        return "bad row";
    const TArgs out = it->second.second(aIn);
    const std::string s = Hex(out.data(), static_cast<int>(out.size()));
    return s == sExpected ? "" : s;
}
}

// Every routine against an independent binary32 step model of its formula:
// a reassociated sum or a contracted multiply-add changes bits here.
TEST(FixpVector, GoldenVectors)
{
    // These four names have their own branches in RunRow and are missing from the table, so they
    // are listed by hand. A new branch there needs its name added here, while table entries are
    // picked up by the loop.
    std::set<std::string> required = {"euler", "quatfrommat", "slerp", "quadratic"};
    for (const auto& routine : Routines())
        required.insert(routine.first);
    // The macro must expand to a string literal, because the file name is joined to it at compile
    // time.
    RunGoldenFile(QUANDOR_TEST_DATA "/fixpvector_golden.txt", required,
                  [](const TGoldenRow& row, bool& bKnown) {
                      // The inputs begin with the routine name. Extracting it first leaves the
                      // stream at the first hex word, where RunRow goes on reading.
                      std::istringstream in(row.sInputs);
                      std::string sName;
                      in >> sName;
                      return RunRow(sName, in, row.sOutputs, bKnown);
                  });
}
