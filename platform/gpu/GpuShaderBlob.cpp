/*
 * Turns a shader program's GLSL text and its constant, sampler and attribute tables into a flat
 * byte string and back. Writing checks the limits, appends the fields in a fixed order and fills
 * in the total size last; reading takes the same fields in the same order, so a change to one side
 * needs the same change to the other. Both sides apply the same field checks, which keeps stored
 * and loaded programs under one set of limits. The smaller helpers look only at the start of a
 * blob or work out version words.
 */
#include "platform/gpu/GpuShaderBlob.h"

#include <cstring>

namespace
{
// Appends to a vector it does not own. Integers go out a byte at a time, lowest first, so the
// result does not depend on the host's byte order.
class BlobWriter
{
public:
    explicit BlobWriter(std::vector<uint8_t>& kOut) : m_kOut(kOut) {}

    void U8(uint8_t ui) { m_kOut.push_back(ui); }
    void U16(uint16_t ui)
    {
        U8(uint8_t(ui));
        U8(uint8_t(ui >> 8));
    }
    void U32(uint32_t ui)
    {
        U16(uint16_t(ui));
        U16(uint16_t(ui >> 16));
    }
    void Name(const std::string& k)
    {
        // One length byte is enough because BlobFits has already refused names above 255
        // characters; a longer one would have its length cut here.
        U8(uint8_t(k.size()));
        m_kOut.insert(m_kOut.end(), k.begin(), k.end());
    }
    void Text(const std::string& k)
    {
        U32(uint32_t(k.size()));
        m_kOut.insert(m_kOut.end(), k.begin(), k.end());
    }

private:
    std::vector<uint8_t>& m_kOut;
};

// Every read checks the bytes that remain; once one fails, all later reads
// give zeros and Ok() stays false.
class BlobReader
{
public:
    BlobReader(const void* pData, size_t uSize) : m_pData(static_cast<const uint8_t*>(pData)), m_uSize(uSize) {}

    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_uPos == m_uSize; }

    uint8_t U8()
    {
        uint8_t ui = 0;
        Bytes(&ui, 1);
        return ui;
    }
    uint16_t U16()
    {
        uint8_t a[2] = {};
        Bytes(a, 2);
        // The bytes 0x34 0x12 give 0x1234, the reverse of what BlobWriter::U16 does.
        return uint16_t(a[0] | (a[1] << 8));
    }
    uint32_t U32()
    {
        uint8_t a[4] = {};
        Bytes(a, 4);
        return uint32_t(a[0]) | (uint32_t(a[1]) << 8) | (uint32_t(a[2]) << 16) | (uint32_t(a[3]) << 24);
    }
    std::string Name() { return String(U8()); }
    std::string Text()
    {
        const uint32_t uiLength = U32();
        // A length over the limit marks the whole read as failed, and String then returns empty
        // without allocating.
        if (uiLength > GpuShaderBlob::MAX_TEXT)
            m_bOk = false;
        return String(uiLength);
    }
    // A count of entries of at least uMinBytes each.
    uint32_t Count(size_t uMinBytes)
    {
        const uint32_t ui = U32();
        // The entry limit is tested first, which also keeps the product small. The second test
        // stops a short blob from making the caller resize a vector for entries its bytes cannot
        // hold: 100 samplers need at least 400 bytes left.
        if (ui > GpuShaderBlob::MAX_ENTRIES || ui * uMinBytes > m_uSize - m_uPos)
        {
            m_bOk = false;
            return 0;
        }
        return ui;
    }

private:
    void Bytes(void* p, size_t u)
    {
        // m_uPos never passes m_uSize, so the subtraction cannot wrap; testing m_uPos + u instead
        // could overflow for a large u.
        if (!m_bOk || u > m_uSize - m_uPos)
        {
            m_bOk = false;
            // The caller's buffer is cleared so that it gets zeros rather than indeterminate
            // bytes.
            std::memset(p, 0, u);
            return;
        }
        std::memcpy(p, m_pData + m_uPos, u);
        m_uPos += u;
    }
    std::string String(size_t u)
    {
        if (!m_bOk || u > m_uSize - m_uPos)
        {
            m_bOk = false;
            return {};
        }
        std::string k(reinterpret_cast<const char*>(m_pData + m_uPos), u);
        m_uPos += u;
        return k;
    }

    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uPos = 0;
    bool m_bOk = true;
};

bool ConstantFits(const GpuShaderConstant& k, uint32_t uiBlockSize)
{
    // The zero test on uiElements must stand before the modulo, which would otherwise divide by
    // zero. Registers are shared out evenly among array elements: 8 registers for 2 elements is 4
    // each, 7 is refused. The register range may end exactly at 0x10000, so register 65535 with a
    // count of 1 passes.
    if (k.uiSet > GpuShaderConstant::SET_FLOAT4 || k.uiType > GpuShaderConstant::TYPE_FLOAT ||
        k.uiClass > GpuShaderConstant::CLASS_MATRIX_COLUMNS || k.uiElements == 0 ||
        k.uiRegisterCount % k.uiElements != 0 ||
        k.uiRegisterCount == 0 || k.uiBytesPerRegister == 0 || k.uiBytesPerRegister > 16u ||
        k.uiRegister + uint32_t(k.uiRegisterCount) > 0x10000u)
        return false;
    // A register's bytes stay inside one 16-byte row of the block.
    if (k.uiOffset % 16u + k.uiBytesPerRegister > 16u)
        return false;
    // The last register's bytes end inside the block.
    const uint64_t uiEnd = uint64_t(k.uiOffset) + 16u * (k.uiRegisterCount - 1u) + k.uiBytesPerRegister;
    // Offset 32 with 4 registers of 12 bytes ends at 32 + 48 + 12 = 92, so a 92-byte block is just
    // large enough; the last register need not fill its row.
    return uiEnd <= uiBlockSize;
}

// Checks each limit that the stored form relies on. The writer calls it before it appends
// anything, the reader after it has parsed everything.
bool BlobFits(const GpuShaderBlob& k)
{
    if (k.kGlsl.size() > GpuShaderBlob::MAX_TEXT || k.kBlockName.size() > GpuShaderBlob::MAX_NAME ||
        k.uiBlockSize > GpuShaderBlob::MAX_BLOCK || k.kConstants.size() > GpuShaderBlob::MAX_ENTRIES ||
        k.kSamplers.size() > GpuShaderBlob::MAX_ENTRIES || k.kAttributes.size() > GpuShaderBlob::MAX_ENTRIES ||
        (k.uiStage != GpuShaderBlob::STAGE_VERTEX && k.uiStage != GpuShaderBlob::STAGE_PIXEL))
        return false;
    for (const GpuShaderConstant& kConstant : k.kConstants)
        if (kConstant.kName.size() > GpuShaderBlob::MAX_NAME || !ConstantFits(kConstant, k.uiBlockSize))
            return false;
    for (const GpuShaderSampler& kSampler : k.kSamplers)
        if (kSampler.kName.size() > GpuShaderBlob::MAX_NAME || kSampler.uiKind > GpuShaderSampler::KIND_3D)
            return false;
    for (const GpuShaderAttribute& kAttribute : k.kAttributes)
        if (kAttribute.kSemantic.size() > GpuShaderBlob::MAX_NAME)
            return false;
    return true;
}
} // namespace

const GpuShaderConstant* GpuShaderBlob::FindConstant(const char* pcName) const
{
    if (!pcName)
        return nullptr;
    // Exact, case-sensitive search in table order; the first match wins. The pointer goes into
    // kConstants and is good only until that vector changes.
    for (const GpuShaderConstant& k : kConstants)
        if (k.kName == pcName)
            return &k;
    return nullptr;
}

bool GpuShaderBlobWrite(const GpuShaderBlob& kBlob, std::vector<uint8_t>& kOut)
{
    if (!BlobFits(kBlob))
        return false;
    // kOut may already hold data, so the size and its position are counted from here and not from
    // the start of the vector.
    const size_t uStart = kOut.size();
    BlobWriter kWriter(kOut);
    kWriter.U32(GpuShaderBlob::MAGIC);
    kWriter.U32(GpuShaderBlob::VERSION);
    kWriter.U32(kBlob.uiStage);
    kWriter.U32(0);   // the size, filled in below
    kWriter.U32(kBlob.uiShaderVersion);
    kWriter.Text(kBlob.kGlsl);
    kWriter.Name(kBlob.kBlockName);
    kWriter.U32(kBlob.uiBlockSize);
    kWriter.U32(uint32_t(kBlob.kConstants.size()));
    for (const GpuShaderConstant& k : kBlob.kConstants)
    {
        kWriter.Name(k.kName);
        kWriter.U8(k.uiSet);
        kWriter.U8(k.uiType);
        kWriter.U8(k.uiClass);
        kWriter.U16(k.uiRegister);
        kWriter.U16(k.uiRegisterCount);
        kWriter.U8(k.uiBytesPerRegister);
        kWriter.U8(k.uiRows);
        kWriter.U8(k.uiColumns);
        kWriter.U16(k.uiElements);
        kWriter.U32(k.uiOffset);
    }
    kWriter.U32(uint32_t(kBlob.kSamplers.size()));
    for (const GpuShaderSampler& k : kBlob.kSamplers)
    {
        kWriter.Name(k.kName);
        kWriter.U16(k.uiRegister);
        kWriter.U8(k.uiKind);
    }
    kWriter.U32(uint32_t(kBlob.kAttributes.size()));
    for (const GpuShaderAttribute& k : kBlob.kAttributes)
    {
        kWriter.Name(k.kSemantic);
        kWriter.U8(k.uiIndex);
        kWriter.U8(k.uiLocation);
    }
    const uint64_t uiSize = kOut.size() - uStart;
    // The size is only known now; a blob this large is taken off again, which leaves kOut with the
    // contents it came with.
    if (uiSize > 0x7FFFFFFFu)
    {
        kOut.resize(uStart);
        return false;
    }
    for (size_t u = 0; u < 4; ++u)
        kOut[uStart + 12 + u] = uint8_t(uiSize >> (8 * u));
    return true;
}

bool GpuShaderBlobIsBlob(const void* pData, size_t uSize)
{
    if (!pData || uSize < 4)
        return false;
    BlobReader kReader(pData, uSize);
    return kReader.U32() == GpuShaderBlob::MAGIC;
}

bool GpuShaderBlobHeader(const void* pData, uint32_t& uiSize, uint32_t& uiShaderVersion)
{
    uiSize = 0;
    uiShaderVersion = 0;
    if (!pData)
        return false;
    // The caller passes no length, so HEADER bytes must be readable at pData. The stored size is
    // returned as found, checked only for being at least the header's own length.
    BlobReader kReader(pData, GpuShaderBlob::HEADER);
    if (kReader.U32() != GpuShaderBlob::MAGIC || kReader.U32() != GpuShaderBlob::VERSION)
        return false;
    // Steps over the stage to reach the size word.
    kReader.U32();
    const uint32_t uiStored = kReader.U32();
    if (uiStored < GpuShaderBlob::HEADER)
        return false;
    uiSize = uiStored;
    uiShaderVersion = kReader.U32();
    return true;
}

uint32_t GpuShaderVersionOfProfile(const char* pcText)
{
    if (!pcText || std::strlen(pcText) != 6)
        return 0;
    char pcProfile[7] = {};
    // Lower-cases ASCII letters by hand, so the locale plays no part and "VS_3_0" reads like
    // "vs_3_0".
    for (size_t u = 0; u < 6; ++u)
        pcProfile[u] = pcText[u] >= 'A' && pcText[u] <= 'Z' ? char(pcText[u] - 'A' + 'a') : pcText[u];
    if ( pcProfile[2] != '_' || pcProfile[4] != '_' ||
        pcProfile[1] != 's' || (pcProfile[0] != 'v' && pcProfile[0] != 'p') || pcProfile[3] < '1' ||
        pcProfile[3] > '3')
        return 0;
    const uint32_t uiMajor = uint32_t(pcProfile[3] - '0');
    uint32_t uiMinor = 0;
    const char cMinor = pcProfile[5];
    if (cMinor >= '0' && cMinor <= '4')
        uiMinor = uint32_t(cMinor - '0');
    else if (uiMajor == 2 && (cMinor == 'a' || (cMinor == 'b' && pcProfile[0] == 'p')))
        uiMinor = 1;   // the 2_x profiles
    else
        return 0;
    return (pcProfile[0] == 'v' ? 0xFFFE0000u : 0xFFFF0000u) | (uiMajor << 8) | uiMinor;
}

bool GpuShaderBlobRead(const void* pData, size_t uSize, GpuShaderBlob& kBlob)
{
    kBlob = GpuShaderBlob();
    if (!pData)
        return false;
    BlobReader kReader(pData, uSize);
    // Parsing fills a local blob, and kBlob receives it only after the final checks, so a failure
    // never leaves it half filled.
    GpuShaderBlob kRead;
    if (kReader.U32() != GpuShaderBlob::MAGIC || kReader.U32() != GpuShaderBlob::VERSION)
        return false;
    kRead.uiStage = kReader.U32();
    // The stored size must equal the given size exactly; a longer buffer with data behind the blob
    // is refused as well.
    if (kReader.U32() != uSize)
        return false;
    kRead.uiShaderVersion = kReader.U32();
    kRead.kGlsl = kReader.Text();
    kRead.kBlockName = kReader.Name();
    kRead.uiBlockSize = kReader.U32();
    // Smallest stored entries: a constant 17 bytes, a sampler 4, an attribute 3.
    kRead.kConstants.resize(kReader.Count(17));
    for (GpuShaderConstant& k : kRead.kConstants)
    {
        k.kName = kReader.Name();
        k.uiSet = kReader.U8();
        k.uiType = kReader.U8();
        k.uiClass = kReader.U8();
        k.uiRegister = kReader.U16();
        k.uiRegisterCount = kReader.U16();
        k.uiBytesPerRegister = kReader.U8();
        k.uiRows = kReader.U8();
        k.uiColumns = kReader.U8();
        k.uiElements = kReader.U16();
        k.uiOffset = kReader.U32();
    }
    kRead.kSamplers.resize(kReader.Count(4));
    for (GpuShaderSampler& k : kRead.kSamplers)
    {
        k.kName = kReader.Name();
        k.uiRegister = kReader.U16();
        k.uiKind = kReader.U8();
    }
    kRead.kAttributes.resize(kReader.Count(3));
    for (GpuShaderAttribute& k : kRead.kAttributes)
    {
        k.kSemantic = kReader.Name();
        k.uiIndex = kReader.U8();
        k.uiLocation = kReader.U8();
    }
    // One test covers all reads above. AtEnd refuses bytes left over after the last attribute, and
    // BlobFits checks the values themselves, which the reader does not.
    if (!kReader.Ok() || !kReader.AtEnd() || !BlobFits(kRead))
        return false;
    kBlob = std::move(kRead);
    return true;
}
