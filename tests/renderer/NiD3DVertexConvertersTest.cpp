/*
 * Holds the vertex converters to slow scalar models of the same arithmetic. One test walks the
 * table of destination types and source formats, runs what GetConverter returns with and without a
 * source, and has CheckElement compare the output with what Reference works out in double
 * precision. The other tests call packers or their SIMD helpers directly, mostly with jobs from
 * FloatJob, and feed them values next to rounding boundaries, where the Exact functions give the
 * result required to the last bit. Random inputs come from fixed seeds, so a failing run can be
 * repeated.
 */
#include "engine/renderer/NiD3DVertexConverters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "engine/renderer/NiD3DVertexSimd.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
constexpr uint32_t VERTICES = 24;
constexpr uint32_t SOURCE_STRIDE = 20;   // wider than every source element
constexpr uint32_t DEST_STRIDE = 20;     // wider than every destination element
// Destination buffers are filled with this before a conversion, so a byte that no longer holds it
// shows that the converter wrote there.
constexpr uint8_t GAP = 0xCD;

class ConverterTable : public ::testing::Test
{
protected:
    // Registration runs before each test and the table is destroyed after it, so a test starts
    // from a freshly registered table and leaves nothing behind for the next.
    void SetUp() override { NiDX9StreamDeclaration::RegisterConverters(); }
    void TearDown() override { NiD3DVertexConverters::DestroyTable(); }
};

// What one cell must do, worked out per component from the source bytes.
struct Expected
{
    // False means that GetConverter must return null for the cell. That differs from true with
    // uiBytes at 0, where a converter must exist but write nothing.
    bool bConverter = true;
    uint32_t uiBytes = 0;                  // per element; 0 when nothing is written
    std::vector<double> kFloats;           // float destinations
    // Zero asks for the same bit pattern, not merely an equal value.
    double dTolerance = 0.0;
    std::vector<uint8_t> kBytes;           // every other destination
    // UBYTE4N uses it as well. CheckElement tells the two apart by size: eight bytes are compared
    // as shorts, four as separate bytes.
    int iByteTolerance = 0;                // for 16-bit lanes of SHORT4N
};

// Formats are numbered from 1 in runs of four, one run per kind. Format 7 gives (7 - 1) % 4 + 1 =
// 3 components of kind (7 - 1) / 4 = 1. Format 0 would wrap around in the unsigned subtraction, so
// callers must deal with it first.
uint32_t Components(uint32_t f) { return (f - 1) % 4 + 1; }
uint32_t KindOf(uint32_t f) { return (f - 1) / 4; }   // 0 float ... 6 ubyte, 7 extra
// Bytes per component: four for kinds 0 to 2 and 7, two for kinds 3 and 4, one for kinds 5 and 6.
uint32_t KindSize(uint32_t k) { return k <= 2 || k == 7 ? 4 : k <= 4 ? 2 : 1; }

// Double holds every 32-bit integer and every float exactly, so reading adds no error of its own.
// The copies through memcpy avoid reading the byte buffer through a pointer of another type.
double ReadValue(const uint8_t* p, uint32_t k, uint32_t c)
{
    switch (k)
    {
    case 0:
    case 7: { float f; memcpy(&f, p + 4 * c, 4); return f; }
    case 1: { int32_t v; memcpy(&v, p + 4 * c, 4); return v; }
    case 2: { uint32_t v; memcpy(&v, p + 4 * c, 4); return v; }
    case 3: { int16_t v; memcpy(&v, p + 2 * c, 2); return v; }
    case 4: { uint16_t v; memcpy(&v, p + 2 * c, 2); return v; }
    // Kinds 5 and 6 both come back as the raw byte 0-255; the signed meaning of kind 5 is applied
    // in Reference.
    default: return p[c];
    }
}

// A component as the integer the short and byte packers see: floats
// truncated (and held in the 32-bit range), integers as they are.
int64_t IntegerValue(const uint8_t* p, uint32_t k, uint32_t c)
{
    const double d = ReadValue(p, k, c);
    // Kind 7 does not need the truncation, because Reference returns before calling this for it.
    if (k == 0)
    {
        const double t = std::trunc(d);
        // The clamp fixes the result for floats outside the 32-bit range before the callers take
        // its low bytes.
        return int64_t(std::fmin(std::fmax(t, -2147483648.0), 2147483647.0));
    }
    return int64_t(d);
}

// Rounds half away from zero, then clamps: 0.5 gives 127.5 and so 128, 1.25 gives 318.75 and so
// 255, and negatives give 0.
uint8_t Channel(double d)
{
    const double r = std::round(d * 255.0);
    return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Appends the low byte first, the order in which a 32-bit word lies in memory on a little-endian
// machine.
void PutU32(std::vector<uint8_t>& k, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        k.push_back(uint8_t(v >> (8 * i)));
}

// A null p asks for the result without a source. Neither bConverter nor uiBytes depends on p, so
// the table test also uses a null call to learn the shape of a cell.
Expected Reference(uint32_t t, uint32_t f, const uint8_t* p)
{
    Expected e;
    // Format 0 is kept away from KindOf and Components, whose subtraction would wrap.
    const uint32_t k = f ? KindOf(f) : 0, n = f ? Components(f) : 0;
    // Format 0 expects a converter for every destination type, even those that have none for most
    // other formats.
    if (f == 0)
        return e;   // the cell that writes nothing
    if (t <= GpuDeclType::FLOAT4)
    {
        // The four float types are numbered from 0, so type 2 means three floats and 12 bytes.
        const uint32_t d = t + 1;
        e.uiBytes = 4 * d;
        // Components that the source lacks stay 0, the fourth included; it does not default to 1.
        // Without a source the whole element is zero.
        e.kFloats.assign(d, 0.0);
        if (!p)
            return e;
        for (uint32_t c = 0; c < n && c < d; c++)
        {
            const double v = ReadValue(p, k, c);
            // Indexed by kind, so kind 7 must be sorted out before the lookup, as the table stops
            // at 6. Kind 5 also bypasses it: its bytes are biased, with 0 giving -1, 127 giving 0
            // and 254 giving 1.
            static const double s_adScale[7] = {1.0, 0x1p-31, 0x1p-32, 1.0 / 32767, 1.0 / 65535, 1.0 / 127, 1.0 / 255};
            e.kFloats[c] = k == 0 || k == 7 ? v : k == 5 ? v / 127.0 - 1.0 : v * s_adScale[k];
        }
        // Floats are copied and must match bit for bit. Scaled integers are worked out here in
        // double, so a single-precision result may differ slightly.
        e.dTolerance = k == 0 || k == 7 ? 0.0 : 1e-6;
        return e;
    }
    if (t == GpuDeclType::COLOR)
    {
        e.uiBytes = 4;
        // One or two floats are not enough for a colour; those cells end with uiBytes at 0 further
        // down.
        const bool bFloat = (k == 0 && n >= 3) || k == 7;
        // Besides floats, a single 32-bit integer is copied as a finished colour word. Four 16-bit
        // values give their high bytes, with the first and third swapped: p[5] is the high byte of
        // the third value and lands first.
        if (bFloat)
        {
            // Without a source a colour is opaque white.
            if (!p)
                return PutU32(e.kBytes, 0xFFFFFFFF), e;
            // Alpha starts at 1, so three floats give an alpha byte of 255.
            double rgba[4] = {0, 0, 0, 1};
            for (uint32_t c = 0; c < n; c++)
                rgba[c] = ReadValue(p, 0, c);
            // Blue comes first in memory, which reads as alpha, red, green, blue from the top of a
            // little-endian word.
            e.kBytes = {Channel(rgba[2]), Channel(rgba[1]), Channel(rgba[0]), Channel(rgba[3])};
        }
        else if ((k == 1 || k == 2) && n == 1)
            p ? (void)(e.kBytes.assign(p, p + 4)) : PutU32(e.kBytes, 0xFFFFFFFF);
        else if ((k == 3 || k == 4) && n == 4)
            p ? (void)(e.kBytes = {p[5], p[3], p[1], p[7]}) : PutU32(e.kBytes, 0xFFFFFFFF);
        else if (k == 5 || k == 6)
        {
            if (!p)
                return PutU32(e.kBytes, 0xFFFFFFFF), e;
            // Byte sources are copied in their own order, with no swap and no scaling. Missing
            // bytes are 0, and that includes alpha, unlike the float case.
            e.kBytes.assign(4, 0);
            for (uint32_t c = 0; c < n; c++)
                e.kBytes[c] = p[c];
        }
        else
            e.uiBytes = 0;
        // Combinations without a rule above arrive here with uiBytes at 0 and bConverter still
        // true, so their converter must exist, return 0 and leave the destination alone.
        return e;
    }
    if (t == GpuDeclType::UBYTE4 || t == GpuDeclType::SHORT2 || t == GpuDeclType::SHORT4)
    {
        // Kind 7 has a converter for these types too, but it writes nothing.
        if (k == 7)
            return e;
        const uint32_t uiLanes = t == GpuDeclType::SHORT2 ? 2 : 4, uiLane = t == GpuDeclType::UBYTE4 ? 1 : 2;
        e.uiBytes = uiLanes * uiLane;
        // Zero is the value of lanes beyond the source's components, and of the whole element when
        // there is no source.
        e.kBytes.assign(e.uiBytes, 0);
        for (uint32_t c = 0; p && c < n && c < uiLanes; c++)
        {
            // Values are cut to their low bits, not saturated: 70000.0 becomes 70000, or 0x11170,
            // and a short keeps 0x1170, which is 4464.
            const uint64_t v = uint64_t(IntegerValue(p, k, c));
            e.kBytes[c * uiLane] = uint8_t(v);
            if (uiLane == 2)
                e.kBytes[c * uiLane + 1] = uint8_t(v >> 8);
        }
        return e;
    }
    if (t == GpuDeclType::UBYTE4N)
    {
        // Three or four floats are accepted. With four, the source's last one is ignored, because
        // the fourth weight is worked out as what the first three leave of 1.
        if (!(k == 0 && n >= 3))
            return e.bConverter = false, e;
        e.uiBytes = 4;
        // A quarter in each byte: 0.25 * 255 = 63.75 rounds to 64, or 0x40.
        if (!p)
            return PutU32(e.kBytes, 0x40404040), e;
        const double x = ReadValue(p, 0, 0), y = ReadValue(p, 0, 1), z = ReadValue(p, 0, 2);
        e.kBytes = {Channel(x), Channel(y), Channel(z), Channel(1.0 - x - y - z)};
        e.iByteTolerance = 1;   // the implied weight is summed in single precision
        return e;
    }
    if (t == GpuDeclType::SHORT4N && f == 3)
    {
        e.uiBytes = 8;
        // The fourth lane stays 0 here because the table test does not set m_uiDistance, which
        // turns the handedness on.
        e.kBytes.assign(8, 0);
        if (!p)
            return e;
        const double x = ReadValue(p, 0, 0), y = ReadValue(p, 0, 1), z = ReadValue(p, 0, 2);
        const double l = std::sqrt(x * x + y * y + z * z);
        // A vector of length zero cannot be normalised, so the loop is skipped and its lanes stay
        // 0.
        for (uint32_t c = 0; c < 3 && l > 0; c++)
        {
            const int16_t s = int16_t(std::round((c == 0 ? x : c == 1 ? y : z) / l * 32767.0));
            e.kBytes[2 * c] = uint8_t(s);
            e.kBytes[2 * c + 1] = uint8_t(uint16_t(s) >> 8);
        }
        // The length and the division are done in double here, so one step of difference is
        // allowed. ExactTangent repeats the single-precision steps and allows none.
        e.iByteTolerance = 1;
        return e;
    }
    // The types left over, and SHORT4N from a format other than 3, must have no converter at all.
    e.bConverter = false;
    return e;
}

void FillSource(std::vector<uint8_t>& kSource, uint32_t f, std::mt19937& kRandom)
{
    std::uniform_int_distribution<uint32_t> kByte(0, 255);
    // The padding between elements is random too, so a converter that reads past its element or
    // uses a wrong stride is likely to give a visible mismatch.
    for (uint8_t& b : kSource)
        b = uint8_t(kByte(kRandom));
    const uint32_t k = KindOf(f);
    // Random bytes are good integers, but as floats they could be NaN or huge, so float kinds are
    // overwritten below with values from chosen ranges.
    if (k != 0 && k != 7)
        return;
    // Floats from unit-range colours and weights up to values beyond a short.
    std::uniform_real_distribution<float> kUnit(-0.25f, 1.25f), kWide(-70000.0f, 70000.0f);
    for (uint32_t v = 0; v < VERTICES; v++)
        for (uint32_t c = 0; c < Components(f); c++)
        {
            // Every fourth vertex takes the wide range, which reaches past 65535 and so exercises
            // both the clamping of colours and the cutting of integers.
            const float fValue = v % 4 == 3 ? kWide(kRandom) : kUnit(kRandom);
            memcpy(&kSource[v * SOURCE_STRIDE + 4 * c], &fValue, 4);
        }
}

void CheckElement(const Expected& e, const uint8_t* pDest, const char* pcWhere)
{
    if (!e.kFloats.empty())
    {
        for (size_t c = 0; c < e.kFloats.size(); c++)
        {
            float f;
            memcpy(&f, pDest + 4 * c, 4);
            // Comparing bits tells -0.0 from 0.0, which an ordinary float comparison would call
            // equal.
            if (e.dTolerance == 0.0)
                EXPECT_EQ(memcmp(&f, &(const float&)(float(e.kFloats[c])), 4), 0) << pcWhere << " float " << c;
            else
                EXPECT_NEAR(f, e.kFloats[c], e.dTolerance) << pcWhere << " float " << c;
        }
        return;
    }
    for (size_t b = 0; b < e.kBytes.size(); b++)
    {
        // Shorts have to be joined before a tolerance applies: 0x00FF and 0x0100 are one step
        // apart, yet both of their bytes differ.
        if (e.iByteTolerance && e.kBytes.size() == 8)
        {
            if (b % 2)
                continue;
            const int16_t sGot = int16_t(pDest[b] | pDest[b + 1] << 8);
            const int16_t sWant = int16_t(e.kBytes[b] | e.kBytes[b + 1] << 8);
            EXPECT_LE(std::abs(sGot - sWant), e.iByteTolerance) << pcWhere << " lane " << b / 2;
        }
        else
            EXPECT_LE(std::abs(int(pDest[b]) - int(e.kBytes[b])), e.iByteTolerance) << pcWhere << " byte " << b;
    }
}

TEST_F(ConverterTable, EveryCellMatchesAPerComponentReferenceWithAndWithoutASource)
{
    std::mt19937 kRandom(26);
    uint16_t ausMap[VERTICES];
    // 7 and 24 have no common factor, so each source vertex is used once, in the order 0, 7, 14,
    // 21, 4 and so on. A converter that ignored the map would be caught.
    for (uint32_t i = 0; i < VERTICES; i++)
        ausMap[i] = uint16_t((i * 7) % VERTICES);   // a permutation
    for (uint32_t t = 0; t < NiD3DVertexConverters::DEST_TYPES; t++)
    {
        for (uint32_t f = 0; f < NiD3DSourceFormat::COUNT; f++)
        {
            const std::string kCell = "type " + std::to_string(t) + " format " + std::to_string(f);
            NiD3DVertexConverter pfn = NiD3DVertexConverters::GetConverter(t, f);
            // The null source is enough to learn whether a converter must exist and how many bytes
            // it writes.
            const Expected kShape = Reference(t, f, nullptr);
            if (!kShape.bConverter)
            {
                EXPECT_EQ(pfn, nullptr) << kCell;
                continue;
            }
            ASSERT_NE(pfn, nullptr) << kCell;
            std::vector<uint8_t> kSource(VERTICES * SOURCE_STRIDE);
            if (f)
                FillSource(kSource, f, kRandom);
            for (bool bSource : {true, false})
            {
                // Filled anew for each run, so bytes left by the run with a source cannot hide a
                // missing write in the run without one.
                std::vector<uint8_t> kDest(VERTICES * DEST_STRIDE, GAP);
                NiD3DConversionJob kJob;
                kJob.m_usDestType = uint16_t(t);
                kJob.m_usSourceFormat = uint16_t(f);
                kJob.m_usVertexCount = VERTICES;
                kJob.m_pusIndexMap = ausMap;
                kJob.m_pvSource = bSource ? kSource.data() : nullptr;
                // Format 0 has no components, so its source size is 0 and the helpers are not
                // called for it.
                kJob.m_uiSourceSize = f ? KindSize(KindOf(f)) * Components(f) : 0;
                kJob.m_uiSourceStride = SOURCE_STRIDE;
                kJob.m_uiDestSize = NiD3DVertexConverters::TypeSize(t);
                kJob.m_uiDestStride = DEST_STRIDE;
                kJob.m_pvDest = kDest.data();
                const uint32_t uiWritten = pfn(kJob);
                const std::string kRun = kCell + (bSource ? " source" : " no source");
                // A converter returns the bytes written over the whole job, without the padding:
                // SHORT2 gives 4 * 24 = 96.
                EXPECT_EQ(uiWritten, kShape.uiBytes * VERTICES) << kRun;
                for (uint32_t i = 0; i < VERTICES; i++)
                {
                    const uint8_t* pElement = &kDest[i * DEST_STRIDE];
                    // Destination vertex i is made from source vertex ausMap[i]; the map applies
                    // to the reading side.
                    const Expected e = Reference(t, f, bSource ? &kSource[ausMap[i] * SOURCE_STRIDE] : nullptr);
                    if (e.uiBytes)
                        CheckElement(e, pElement, (kRun + " vertex " + std::to_string(i)).c_str());
                    // The rest of the stride must still hold the fill. For SHORT2 that is bytes 4
                    // to 19, and for a cell that writes nothing it is the whole element.
                    for (uint32_t b = e.uiBytes; b < DEST_STRIDE; b++)
                        ASSERT_EQ(pElement[b], GAP) << kRun << " wrote past its element";
                }
            }
        }
    }
}

// Describes tightly packed float data with no index map. The job keeps the raw pointers, so both
// buffers must outlive the conversion.
NiD3DConversionJob FloatJob(uint16_t usType, uint16_t usFormat, const float* pfSource, void* pvDest,
                            uint16_t usVertices = 1)
{
    NiD3DConversionJob kJob;
    kJob.m_usDestType = usType;
    kJob.m_usSourceFormat = usFormat;
    kJob.m_usVertexCount = usVertices;
    kJob.m_pvSource = pfSource;
    // Formats 1 to 4 are the float kind, so the format number is also the component count: format
    // 3 gives 12 bytes. Larger formats would get a wrong size here.
    kJob.m_uiSourceSize = kJob.m_uiSourceStride = 4u * usFormat;
    kJob.m_uiDestSize = kJob.m_uiDestStride = NiD3DVertexConverters::TypeSize(usType);
    kJob.m_pvDest = pvDest;
    return kJob;
}

TEST_F(ConverterTable, ShortPackersTruncateAndZeroTheRest)
{
    const float afNormal[3] = {2.75f, -3.5f, 9.0f};
    int16_t asShort2[2] = {};
    // SHORT2 has two lanes, so the third component, 9.0, is dropped and the job reports 4 bytes.
    EXPECT_EQ(NiDX9StreamDeclaration::ConvertToShort(FloatJob(GpuDeclType::SHORT2, 3, afNormal, asShort2)), 4u);
    EXPECT_EQ(asShort2[0], 2);
    // Truncation goes towards zero: -3.5 gives -3, where rounding down would give -4.
    EXPECT_EQ(asShort2[1], -3);
    const float fOne = 7.9f;
    // Filled with ones so that the zeros checked below must have been written by the converter.
    int16_t asShort4[4] = {1, 1, 1, 1};
    EXPECT_EQ(NiDX9StreamDeclaration::ConvertToShort(FloatJob(GpuDeclType::SHORT4, 1, &fOne, asShort4)), 8u);
    EXPECT_EQ(asShort4[0], 7);
    EXPECT_EQ(asShort4[1], 0);
    EXPECT_EQ(asShort4[2], 0);
    EXPECT_EQ(asShort4[3], 0);
}

TEST_F(ConverterTable, ThreeWeightsWithoutASourceAreAQuarterEach)
{
    uint32_t auiOut[2] = {};
    NiD3DConversionJob kJob = FloatJob(GpuDeclType::UBYTE4N, 3, nullptr, auiOut, 2);
    EXPECT_EQ(NiD3DVertexConverters::ThreeWeightsToBytes(kJob), 8u);
    EXPECT_EQ(auiOut[0], 0x40404040u);
    EXPECT_EQ(auiOut[1], 0x40404040u);
    const float afWeights[3] = {0.5f, 0.25f, 0.125f};
    NiD3DVertexConverters::ThreeWeightsToBytes(FloatJob(GpuDeclType::UBYTE4N, 3, afWeights, auiOut));
    // 127.5 -> 128, 63.75 -> 64, 31.875 -> 32, and the rest 0.125 -> 32.
    EXPECT_EQ(auiOut[0], 0x20204080u);
}

TEST_F(ConverterTable, TangentsCarryTheHandednessOfTheirNeighbours)
{
    // Normal, binormal and tangent arrays one vertex long: the binormal's w
    // is the sign of N . (B x T).
    const float afArrays[3][3] = {{0, 0, 2}, {3, 0, 0}, {0, 1, 0}};
    int16_t asOut[4] = {};
    NiD3DConversionJob kJob = FloatJob(GpuDeclType::SHORT4N, 3, afArrays[1], asOut);
    // The distance counts vertices: the normal is read one vertex before the source and the
    // tangent one after it. The source must therefore point at the middle array.
    kJob.m_uiDistance = 1;
    NiDX9StreamDeclaration::PackTangentShort4N(kJob);
    // (3,0,0) has length 3, so its first component normalises to 1 and takes the full 32767.
    EXPECT_EQ(asOut[0], 32767);
    EXPECT_EQ(asOut[1], 0);
    EXPECT_EQ(asOut[2], 0);
    EXPECT_EQ(asOut[3], 32767);   // (0,0,2) . ((3,0,0) x (0,1,0)) = 6
    const float afMirrored[3][3] = {{0, 0, -2}, {3, 0, 0}, {0, 1, 0}};
    kJob.m_pvSource = afMirrored[1];
    NiDX9StreamDeclaration::PackTangentShort4N(kJob);
    // Turning the normal round makes the triple product -6, and the sign saturates to -32767
    // whatever its size.
    EXPECT_EQ(asOut[3], -32767);
    // A distance of 0 means there are no neighbours to read, and the fourth lane is written as 0.
    kJob.m_uiDistance = 0;
    NiDX9StreamDeclaration::PackTangentShort4N(kJob);
    EXPECT_EQ(asOut[3], 0);
}

// Colour channels and unit vectors near every rounding edge, and values no
// vertex should hold.
std::vector<float> EdgeChannels()
{
    std::vector<float> k = {std::nanf(""), -INFINITY, INFINITY, -1.0f, -0.0f, 0.0f, 1e-45f, 1e-30f,
                            0.5f, 1.0f, 1.5f, 3e38f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f)};
    for (int i = 0; i < 255; i++)
    {
        // The result changes from i to i + 1 at (i + 0.5) / 255, so the nearest float to it and
        // the floats on both sides are tested.
        const float fEdge = float((i + 0.5) / 255.0);
        k.push_back(std::nextafter(fEdge, 0.0f));
        k.push_back(fEdge);
        k.push_back(std::nextafter(fEdge, 1.0f));
    }
    return k;
}

// A channel as the exact double product rounds: half away from zero, held
// in 0-255, NaN as 0.
uint32_t ExactChannel(float f)
{
    // NaN has to be caught first: it fails both range comparisons, and converting it to an integer
    // is undefined.
    if (std::isnan(f))
        return 0;
    // A float carries 24 significant bits and 255 needs 8, so the product fits in a double exactly
    // and the only rounding is the one asked for.
    const double r = std::round(double(f) * 255.0);
    return uint32_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

TEST_F(ConverterTable, ColoursRoundEveryChannelAsTheExactProductDoes)
{
    const std::vector<float> kValues = EdgeChannels();
    const size_t n = kValues.size();
    std::vector<float> kRGBA(4 * n), kRGB(3 * n);
    for (size_t i = 0; i < n; i++)
        for (size_t c = 0; c < 4; c++)
        {
            // Each channel sees every value, at a different vertex.
            kRGBA[4 * i + c] = kValues[(i + 7 * c) % n];
            if (c < 3)
                kRGB[3 * i + c] = kValues[(i + 7 * c) % n];
        }
    std::vector<uint32_t> kFour(n), kThree(n);
    for (uint32_t b = 0; b * 1000 < n; b++)
    {
        // The vertex count is 16 bits wide, so the colours go in jobs of at most 1000 and the last
        // job takes what is left.
        const uint16_t usCount = uint16_t(std::min<size_t>(1000, n - b * 1000));
        NiD3DVertexConverters::FloatToColor(
            FloatJob(GpuDeclType::COLOR, 4, &kRGBA[4000 * b], &kFour[1000 * b], usCount));
        NiD3DVertexConverters::FloatToColor(
            FloatJob(GpuDeclType::COLOR, 3, &kRGB[3000 * b], &kThree[1000 * b], usCount));
    }
    for (size_t i = 0; i < n; i++)
    {
        const float* p = &kRGBA[4 * i];
        const uint32_t uiWant = ExactChannel(p[3]) << 24 | ExactChannel(p[0]) << 16 | ExactChannel(p[1]) << 8 |
                                ExactChannel(p[2]);
        EXPECT_EQ(kFour[i], uiWant) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
        EXPECT_EQ(NiD3DVertexConverters::PackColor(p[0], p[1], p[2], p[3]), uiWant);
        // Three floats must give the same colour as four, but with alpha at 255.
        EXPECT_EQ(kThree[i], (uiWant | 0xFF000000u)) << i;
        for (uint32_t c = 0; c < 4; c++)
            EXPECT_EQ(NiD3DVertexConverters::UnitToByte(p[c]), ExactChannel(p[c])) << p[c];
    }
}

TEST_F(ConverterTable, FourColoursAtOnceRoundEveryChannelAsTheExactProductDoes)
{
    // Groups of four colours with edge values spread thin (so that most
    // groups take the float rounding) and every channel value on or next
    // to a half of the grid.
    std::vector<float> kValues = EdgeChannels();
    for (int k = 0; k < 255; k++)
        kValues.push_back(float((k + 0.5) / 255.0));
    std::mt19937 kRandom(4);
    std::uniform_real_distribution<float> kUnit(0.0f, 1.0f);
    std::vector<float> kRGBA(4 * 4 * kValues.size());
    // One float in five is an edge value. Since five and four share no factor, those values move
    // through all four channels from one to the next.
    for (size_t i = 0; i < kRGBA.size(); i++)
        kRGBA[i] = i % 5 == 0 ? kValues[(i / 5) % kValues.size()] : kUnit(kRandom);
    for (size_t g = 0; g < kRGBA.size() / 16; g++)
    {
        uint32_t auiColors[4];
        // The unaligned store is needed because an array of uint32_t need not lie on a 16-byte
        // boundary.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(auiColors), NiD3DVertexSimd::PackColors4(&kRGBA[16 * g]));
        for (size_t j = 0; j < 4; j++)
        {
            const float* p = &kRGBA[16 * g + 4 * j];
            const uint32_t uiWant = ExactChannel(p[3]) << 24 | ExactChannel(p[0]) << 16 |
                                    ExactChannel(p[1]) << 8 | ExactChannel(p[2]);
            ASSERT_EQ(auiColors[j], uiWant) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
        }
    }
}

// The tangent packer's rounding worked out alone: a float length, a float
// scale, then the exact double product rounded half away from zero.
int16_t ExactUnitShort(float fX, float fInverse)
{
    // The product is rounded to float before it is scaled, because that rounding is part of the
    // expected result. Doing it in double could move values close to a half.
    const float f = fX * fInverse;
    if (std::isnan(f))
        return 0;
    const double r = std::round(double(f) * 32767.0);
    // The range is symmetric, so -32768 does not occur.
    return int16_t(r < -32767 ? -32767 : r > 32767 ? 32767 : r);
}

// pfV is the vector to pack; pfA and pfC are its neighbours before and after. With a null pfA the
// fourth lane stays 0 and pfC is not read.
std::array<int16_t, 4> ExactTangent(const float* pfV, const float* pfA, const float* pfC)
{
    std::array<int16_t, 4> as = {};
    const float fX = pfV[0], fY = pfV[1], fZ = pfV[2];
    // The order of these float operations matters: adding the squares in another order can change
    // the last bit of the length and, with it, a rounded lane.
    const float fSquare = fX * fX + fY * fY + fZ * fZ;
    const float fLength = std::sqrt(fSquare);
    // A zero or NaN length fails this test and leaves the lanes at 0. (1e-30,0,0) does so too,
    // since its square underflows to 0. An infinite length passes, but its inverse is 0, and
    // infinity times 0 is NaN, which also packs as 0.
    if (fLength > 0.0f)
    {
        // For (3,4,12) the length is 13, and the lanes become 7562, 10082 and 30246.
        const float fInverse = 1.0f / fLength;
        as = {ExactUnitShort(fX, fInverse), ExactUnitShort(fY, fInverse), ExactUnitShort(fZ, fInverse), 0};
    }
    if (pfA)
    {
        const float fBC = fY * pfC[2] - fZ * pfC[1], fCA = fZ * pfC[0] - fX * pfC[2], fAB = fX * pfC[1] - fY * pfC[0];
        const float fTriple = pfA[0] * fBC + pfA[1] * fCA + pfA[2] * fAB;
        // A NaN triple product fails both comparisons and gives 0.
        as[3] = int16_t(fTriple > 0 ? 32767 : fTriple < 0 ? -32767 : 0);
    }
    return as;
}

TEST_F(ConverterTable, TangentsRoundAsTheExactProductDoesInEveryGroupingAndLayout)
{
    // Three arrays (normals, binormals, tangents) of 4 x 11 + 3 vectors, so
    // that groups of four and a tail are both packed, with random vectors
    // and ones at the edges: zero, NaN, infinite, tiny and huge components.
    constexpr uint32_t N = 47;
    std::mt19937 kRandom(2026);
    std::uniform_real_distribution<float> kComponent(-2.0f, 2.0f);
    const float afEdges[][3] = {{0, 0, 0},     {std::nanf(""), 1, 0}, {INFINITY, 0, 0}, {1e30f, 1e30f, 0},
                                {1e-30f, 0, 0}, {1e-45f, 2e-45f, 0},   {0, -1, 0},       {3, 4, 12},
                                {-0.0f, 0, 5}, {1, 1, 1}};
    // Twelve bytes are packed triples; sixteen leave an unused float after each vector.
    for (uint32_t uiStride : {12u, 16u})
    {
        std::vector<float> kSource(3 * N * uiStride / 4);
        auto Vector = [&](uint32_t uiArray, uint32_t i) { return &kSource[(uiArray * N + i) * uiStride / 4]; };
        for (uint32_t a = 0; a < 3; a++)
            for (uint32_t i = 0; i < N; i++)
            {
                float* pf = Vector(a, i);
                for (uint32_t c = 0; c < 3; c++)
                    pf[c] = a == 1 && i < std::size(afEdges) ? afEdges[i][c] : kComponent(kRandom);
            }
        std::vector<uint16_t> kMap(N);
        for (uint32_t i = 0; i < N; i++)
            kMap[i] = uint16_t((i * 5 + 3) % N);
        for (bool bMap : {false, true})
            for (uint32_t uiDistance : {0u, N})
            {
                std::vector<std::array<int16_t, 4>> kOut(N);
                // The source is the middle array, so a distance of N reaches the normals before it
                // and the tangents after it.
                NiD3DConversionJob kJob = FloatJob(GpuDeclType::SHORT4N, 3, Vector(1, 0), kOut.data(), N);
                kJob.m_uiSourceStride = uiStride;
                kJob.m_pusIndexMap = bMap ? kMap.data() : nullptr;
                kJob.m_uiDistance = uiDistance;
                EXPECT_EQ(NiDX9StreamDeclaration::PackTangentShort4N(kJob), 8 * N);
                for (uint32_t i = 0; i < N; i++)
                {
                    // Neighbours belong to the mapped vertex: output i uses vertex v of all three
                    // arrays.
                    const uint32_t v = bMap ? kMap[i] : i;
                    const auto kWant = ExactTangent(Vector(1, v), uiDistance ? Vector(0, v) : nullptr, Vector(2, v));
                    EXPECT_EQ(kOut[i], kWant) << "stride " << uiStride << " map " << bMap << " distance " << uiDistance
                                              << " vertex " << i;
                }
            }
    }
}

// A unit component as the exact double product rounds it.
int32_t ExactShort(float f)
{
    const double r = std::round(double(f) * 32767.0);
    return int32_t(r < -32767 ? -32767 : r > 32767 ? 32767 : r);
}

TEST_F(ConverterTable, FloatRoundedShortsOffTheHalvesAreExact)
{
    // Every float within 64 steps of each half of the 32767ths grid, a
    // sweep of every 61st float from 2^-20 to 2, and values at the edges,
    // each with its negative: a lane the float rounding does not flag must
    // hold the exact rounding. Saturation to +-32767 happens when the shorts
    // are packed, so it is applied here too.
    uint64_t uMismatches = 0, uFlagged = 0, uLanes = 0;
    float fFirstBad = 0.0f;
    auto Check = [&](float f, float g) {
        const float afLanes[4] = {f, -f, g, -g};
        __m128i kInts;
        // Bit l of the result says that lane l was left undecided, so its integer is not checked
        // below.
        const int iFlags = NiD3DVertexSimd::NearestShorts(_mm_loadu_ps(afLanes), kInts);
        int32_t aiInts[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aiInts), kInts);
        for (int l = 0; l < 4; l++, uLanes++)
        {
            if (iFlags & (1 << l))
                uFlagged++;
            else if (std::clamp(aiInts[l], -32767, 32767) != ExactShort(afLanes[l]) && uMismatches++ == 0)
                fFirstBad = afLanes[l];
        }
    };
    for (int32_t k = 0; k <= 32767; k++)
    {
        // For positive floats, consecutive bit patterns are consecutive values, so adding to the
        // bits walks through the neighbours one at a time.
        const uint32_t uiBits = std::bit_cast<uint32_t>(float((k + 0.5) / 32767.0));
        // Each call takes two floats, so d goes up by 2 and the pair covers every step from -64 to
        // +63.
        for (uint32_t d = 0; d < 128; d += 2)
            Check(std::bit_cast<float>(uiBits - 64 + d), std::bit_cast<float>(uiBits - 63 + d));
    }
    // The step is 122, twice 61, because each call tests the float at uiBits and the one 61
    // further on.
    for (uint32_t uiBits = std::bit_cast<uint32_t>(0x1p-20f); uiBits < std::bit_cast<uint32_t>(2.0f); uiBits += 122)
        Check(std::bit_cast<float>(uiBits), std::bit_cast<float>(uiBits + 61));
    const float afEdges[] = {0.0f, 1.0f, 1.5f, 2.0f, 1e-30f, 1e-45f, 3e38f, INFINITY, 0.5f, 32766.5f / 32767};
    for (float f : afEdges)
        Check(f, std::nextafter(f, 0.0f));
    EXPECT_EQ(uMismatches, 0u) << "first at " << std::hexfloat << fFirstBad;
    // An exact half of the grid (0.5 gives 16383.5) must take the exact path.
    __m128i kInts;
    // Lanes 0 and 1 are exact halves of opposite sign and give bits 0 and 1, hence 0x3. 0.25 gives
    // 8191.75 and 1.0 gives 32767, which are far enough from a half.
    EXPECT_EQ(NiD3DVertexSimd::NearestShorts(_mm_setr_ps(0.5f, -0.5f, 0.25f, 1.0f), kInts), 0x3);
    // Flagging every lane would pass the mismatch check without proving anything, so fewer than a
    // tenth may be flagged.
    EXPECT_LT(uFlagged, uLanes / 10);
}

// Vectors for the tangent packer: uniform, scaled far up and down, at the
// edges, and with one component close to a half of the 32767ths grid once
// normalised.
std::vector<float> TangentInputs(uint32_t uiVectors, uint32_t uiStrideFloats, uint32_t uiSeed)
{
    std::mt19937 kRandom(uiSeed);
    std::uniform_real_distribution<float> kComponent(-2.0f, 2.0f);
    std::uniform_int_distribution<int> kExponent(-75, 75), kKind(0, 9), kGrid(0, 32767), kSteps(-3, 3), kLane(0, 2);
    const float afEdges[][3] = {{0, 0, 0},       {std::nanf(""), 1, 0}, {INFINITY, 0, 0}, {-INFINITY, 1, 1},
                                {1e30f, 1e30f, 0}, {3e38f, 3e38f, 3e38f}, {1e-30f, 0, 0},  {1e-45f, 2e-45f, 0},
                                {1.5e-22f, 0, 0}, {1e-20f, 1e-20f, 1e-20f}, {0, -1, 0},     {-0.0f, 0, 5}};
    std::vector<float> k(size_t(uiVectors) * uiStrideFloats);
    for (uint32_t i = 0; i < uiVectors; i++)
    {
        float* pf = &k[size_t(i) * uiStrideFloats];
        // One draw in ten picks the kind of vector: 0 an edge case, 1 to 3 one close to a half of
        // the grid, 4 and 5 a scaled one, the rest plain.
        const int iKind = kKind(kRandom);
        if (iKind == 0)
            memcpy(pf, afEdges[i % std::size(afEdges)], 12);
        else if (iKind <= 3)
        {
            const float fHalf = float((kGrid(kRandom) + 0.5) / 32767.0);
            const float fU = std::bit_cast<float>(std::bit_cast<uint32_t>(fHalf) + kSteps(kRandom));
            // The second component brings the length to about 1, so normalising hardly moves fU
            // away from the half. The largest grid value is slightly above 1, and the max keeps
            // the square root from turning NaN there.
            const float fV = std::sqrt(std::max(0.0f, 1.0f - fU * fU));
            const int iLane = kLane(kRandom);
            pf[iLane] = kKind(kRandom) < 5 ? fU : -fU;
            pf[(iLane + 1) % 3] = fV;
            pf[(iLane + 2) % 3] = 0.0f;
        }
        else
        {
            // The exponent reaches 75 both ways, so squares run to about 2^150 and 2^-150, past
            // the range of a float at both ends.
            const float fScale = iKind <= 5 ? std::ldexp(1.0f, kExponent(kRandom)) : 1.0f;
            for (uint32_t c = 0; c < 3; c++)
                pf[c] = kComponent(kRandom) * fScale;
        }
    }
    return k;
}

TEST_F(ConverterTable, TangentsOfMillionsOfVectorsRoundAsTheExactProductDoes)
{
    // Packed triples (eight or four at a time), strided ones and mapped
    // ones, in jobs of the largest vertex count and a ragged tail.
    constexpr uint32_t N = 65535;
    uint64_t uMismatches = 0;
    for (uint32_t uiStride : {12u, 16u})
        for (bool bMap : {false, true})
            for (uint32_t uiRun = 0; uiRun < (uiStride == 12 && !bMap ? 8u : 2u); uiRun++)
            {
                const std::vector<float> kSource = TangentInputs(N, uiStride / 4, 7 * uiRun + uiStride + bMap);
                std::vector<uint16_t> kMap(N);
                for (uint32_t i = 0; i < N; i++)
                    kMap[i] = uint16_t((i * 40503u + 11) % N);
                std::vector<std::array<int16_t, 4>> kOut(N);
                NiD3DConversionJob kJob = FloatJob(GpuDeclType::SHORT4N, 3, kSource.data(), kOut.data(), N);
                kJob.m_uiSourceStride = uiStride;
                kJob.m_pusIndexMap = bMap ? kMap.data() : nullptr;
                ASSERT_EQ(NiDX9StreamDeclaration::PackTangentShort4N(kJob), 8 * N);
                for (uint32_t i = 0; i < N; i++)
                {
                    const float* pf = &kSource[size_t(bMap ? kMap[i] : i) * (uiStride / 4)];
                    const auto kWant = ExactTangent(pf, nullptr, nullptr);
                    // All mismatches are counted, but only the first five are printed.
                    if (kOut[i] != kWant && uMismatches++ < 5)
                        ADD_FAILURE() << "stride " << uiStride << " map " << bMap << " vector " << std::hexfloat
                                      << pf[0] << " " << pf[1] << " " << pf[2];
                }
            }
    EXPECT_EQ(uMismatches, 0u);
}

TEST_F(ConverterTable, FewSpecialTangentsInALongJobAreEachRoundedExactly)
{
    // Ordinary vectors with one the float rounding cannot settle in a few
    // groups of eight on either side of every 64th, with and without the
    // neighbours that give the handedness.
    constexpr uint32_t N = 8 * 140 + 3;
    std::mt19937 kRandom(78);
    std::uniform_real_distribution<float> kComponent(-2.0f, 2.0f);
    std::vector<float> kSource(3 * 3 * N);
    for (float& f : kSource)
        f = kComponent(kRandom);
    const float fHalf = float((777 + 0.5) / 32767.0);
    const float afSpecial[][3] = {{0, 0, 0}, {std::nanf(""), 1, 0}, {-INFINITY, 1, 1}, {fHalf, std::sqrt(1 - fHalf * fHalf), 0}};
    float* const pfVectors = &kSource[3 * N];
    uint32_t uiPlaced = 0;
    // Within group g the special vector sits at lane g % 8, so its place varies: group 63 puts it
    // at vector 511 and group 65 at 521. The four specials are used in turn.
    for (uint32_t g : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 139u})
        memcpy(&pfVectors[3 * (8 * g + g % 8)], afSpecial[uiPlaced++ % std::size(afSpecial)], 12);
    for (uint32_t uiDistance : {0u, N})
    {
        std::vector<std::array<int16_t, 4>> kOut(N);
        NiD3DConversionJob kJob = FloatJob(GpuDeclType::SHORT4N, 3, pfVectors, kOut.data(), N);
        kJob.m_uiDistance = uiDistance;
        ASSERT_EQ(NiDX9StreamDeclaration::PackTangentShort4N(kJob), 8 * N);
        for (uint32_t i = 0; i < N; i++)
            EXPECT_EQ(kOut[i], ExactTangent(&pfVectors[3 * i], uiDistance ? &pfVectors[3 * i] - 3 * N : nullptr,
                                            uiDistance ? &pfVectors[3 * i] + 3 * N : nullptr))
                << "distance " << uiDistance << ", vertex " << i;
    }
}

TEST_F(ConverterTable, OneSpecialTangentInAGroupOfEightLeavesEveryLaneExact)
{
    // Each vector that the float rounding cannot settle, or only just (zero,
    // tiny, huge, infinite or NaN lengths, a component next to a half of the
    // grid), placed
    // at every lane of the first of three groups of eight ordinary vectors,
    // with the neighbouring groups packed in the same job.
    const float fHalf = float((12345 + 0.5) / 32767.0);
    const float afSpecial[][3] = {{0, 0, 0},         {std::nanf(""), 1, 0}, {INFINITY, 0, 0},      {-INFINITY, 1, 1},
                                  {1e30f, 1e30f, 0}, {3e38f, 3e38f, 3e38f}, {1e-30f, 0, 0},        {1e-45f, 2e-45f, 0},
                                  {1.5e-22f, 0, 0},  {0.5f, -0.5f, 0},      {fHalf, std::sqrt(1 - fHalf * fHalf), 0},
                                  {-0.0f, 0, -5},    {1e-20f, 0, 1e-20f}};
    constexpr uint32_t N = 24;
    std::mt19937 kRandom(77);
    std::uniform_real_distribution<float> kComponent(-2.0f, 2.0f);
    for (const auto& afVector : afSpecial)
        for (uint32_t uiLane = 0; uiLane < 8; uiLane++)
        {
            std::vector<float> kSource(3 * N);
            for (float& f : kSource)
                f = kComponent(kRandom);
            // The overwritten vector is in the first group of eight; the other two groups stay
            // ordinary, and all 24 results are checked.
            memcpy(&kSource[3 * uiLane], afVector, 12);
            std::vector<std::array<int16_t, 4>> kOut(N);
            NiD3DConversionJob kJob = FloatJob(GpuDeclType::SHORT4N, 3, kSource.data(), kOut.data(), N);
            ASSERT_EQ(NiDX9StreamDeclaration::PackTangentShort4N(kJob), 8 * N);
            for (uint32_t i = 0; i < N; i++)
                EXPECT_EQ(kOut[i], ExactTangent(&kSource[3 * i], nullptr, nullptr))
                    << "special " << afVector[0] << " " << afVector[1] << " " << afVector[2] << " at lane " << uiLane
                    << ", vertex " << i;
        }
}
}
