// Feeds the input as a block-compressed file to the reader and, when its
// trailer is accepted, reads every block it can reach, across boundaries, and
// seeks from every origin.
#include <cstddef>
#include <cstdint>

#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQMemFile.h"

namespace
{
// Bytes read are touched so that a read outside the buffers shows up under
// the sanitizer.
volatile uint8_t g_uSink;

void Touch(const uint8_t* p, uint32_t n)
{
    if (n)
        g_uSink = static_cast<uint8_t>(g_uSink + p[0] + p[n - 1]);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 0xFFFFFFFFu)
        return 0;
    // The reader never writes to its inner file, so the input is used in place.
    CQMemFile* pInner = new CQMemFile("fuzz.lzo", nullptr, const_cast<uint8_t*>(pData),
                                      static_cast<uint32_t>(uSize), false);
    CQLZOFile file(pInner);
    if (!file.IsValid())
        return 0;
    static uint8_t s_ab[LZO_BLOCK_SIZE + 64];
    uint32_t uRead = 0;
    // Blocks beyond the first ones are sampled: a long input can name
    // thousands of blocks.
    const uint32_t uBlocks = file.GetBlockCount();
    for (uint32_t u = 0; u < uBlocks; u = u < 64 ? u + 1 : u * 2)
    {
        file.Seek(static_cast<int32_t>(u * LZO_BLOCK_SIZE), QFILE_SEEK_SET);
        if (file.Read(s_ab, LZO_BLOCK_SIZE, &uRead))
            Touch(s_ab, uRead);
    }
    if (uBlocks > 1)
    {
        file.Seek(static_cast<int32_t>(LZO_BLOCK_SIZE - 32), QFILE_SEEK_SET);
        if (file.Read(s_ab, 64, &uRead))
            Touch(s_ab, uRead);
    }
    file.Seek(7, QFILE_SEEK_END);
    if (file.Read(s_ab, 64, &uRead))
        Touch(s_ab, uRead);
    file.Seek(-100, QFILE_SEEK_CUR);
    if (file.Read(s_ab, sizeof(s_ab), &uRead))
        Touch(s_ab, uRead);
    return 0;
}
