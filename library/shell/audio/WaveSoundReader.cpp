/*
 * Serves sample bytes from one of two sources: a private copy of a whole file, or a block lent by
 * the caller. Open makes the copy, has ReadMMIO check it and build the format record, and then has
 * ResetFile find the sample data. Read moves the position forward and shrinks the size left, until
 * ResetFile looks the chunk up again. m_bFromMemory selects the source for Read and ResetFile.
 */
#include "library/shell/audio/WaveSoundReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "library/foundation/CQFile.h"

namespace
{
constexpr uint32_t ID_RIFF = RiffFourCC('R', 'I', 'F', 'F');
constexpr uint32_t ID_WAVE = RiffFourCC('W', 'A', 'V', 'E');
constexpr uint32_t ID_FMT = RiffFourCC('f', 'm', 't', ' ');
constexpr uint32_t ID_DATA = RiffFourCC('d', 'a', 't', 'a');
constexpr uint32_t PCM_FORMAT_BYTES = 16;
} // namespace

WaveSoundReader::~WaveSoundReader()
{
    Close();
    FreeFormat();
}

// While m_bFromMemory is set the record belongs to the caller, so the pointer is dropped without
// being freed.
void WaveSoundReader::FreeFormat()
{
    if (!m_bFromMemory && m_pwfx)
        QFree(m_pwfx);
    m_pwfx = nullptr;
}

SoundResult WaveSoundReader::Open(CQFile* pFile, const SoundWaveFormat*, uint32_t uiMode)
{
    m_dwMode = uiMode;
    m_bFromMemory = false;
    if (!pFile)
        return SoundErr::INVALIDARG;
    if (uiMode != SOUND_READER_READ)
    {
        delete pFile;
        return SoundErr::NOTIMPL;
    }
    Close();
    FreeFormat();

    const uint32_t uiSize = pFile->GetSize();
    // An empty file still asks for one byte, so the null check below concerns memory alone;
    // ReadMMIO then rejects the empty copy.
    m_pbFileCopy = static_cast<uint8_t*>(QAlloc(std::max<uint32_t>(uiSize, 1)));
    if (!m_pbFileCopy)
    {
        delete pFile;
        return SoundErr::OUTOFMEMORY;
    }
    // Starts at zero, so a read that reports no count leaves a file of no bytes.
    uint32_t uiRead = 0;
    pFile->Read(m_pbFileCopy, uiSize, &uiRead);
    delete pFile;
    // Only the bytes that arrived count as the file.
    m_uiFileSize = std::min(uiRead, uiSize);
    m_bOpen = true;

    const SoundResult hr = ReadMMIO();
    if (SoundFailed(hr))
    {
        Close();
        return hr;
    }
    const SoundResult hrReset = ResetFile();
    // Taken here because Read counts m_ck.m_uiSize down. For narrowed samples the division comes
    // first and drops a partial sample: 601 bytes give 200 samples, so 400 bytes.
    if (!SoundFailed(hrReset))
        m_dwSize = m_bNarrow24 ? m_ck.m_uiSize / 3 * 2 : m_ck.m_uiSize;
    return hrReset;
}

// Checks the RIFF form and builds m_pwfx from the "fmt " chunk. On each failure m_pwfx is still
// null, since the allocation is the last step that can fail.
SoundResult WaveSoundReader::ReadMMIO()
{
    RiffChunkReader kReader(m_pbFileCopy, m_uiFileSize);
    uint32_t uiForm = 0;
    if (!kReader.ReadTopChunk(m_ckRiff) || m_ckRiff.m_uiId != ID_RIFF || !kReader.ReadU32(m_ckRiff, 0, uiForm) ||
        uiForm != ID_WAVE)
        return SoundErr::FAIL;

    const uint32_t uiRiffEnd = m_ckRiff.m_uiOffset + m_ckRiff.m_uiSize;
    RiffChunk kFmt;
    // The first four data bytes hold the form type, so the chunks start after them. The minimum of
    // 16 bytes means the field reads below cannot fail, which is why their results are not
    // checked.
    if (!kReader.FindChunk(m_ckRiff.m_uiOffset + 4, uiRiffEnd, ID_FMT, kFmt) || kFmt.m_uiSize < PCM_FORMAT_BYTES)
        return SoundErr::FAIL;

    SoundWaveFormat kPcm = {};
    uint32_t uiRate = 0, uiBytesPerSec = 0;
    kReader.ReadU16(kFmt, 0, kPcm.m_usFormatTag);
    kReader.ReadU16(kFmt, 2, kPcm.m_usChannels);
    kReader.ReadU32(kFmt, 4, uiRate);
    kReader.ReadU32(kFmt, 8, uiBytesPerSec);
    kReader.ReadU16(kFmt, 12, kPcm.m_usBlockAlign);
    kReader.ReadU16(kFmt, 14, kPcm.m_usBitsPerSample);
    kPcm.m_uiSamplesPerSec = uiRate;
    kPcm.m_uiAvgBytesPerSec = uiBytesPerSec;

    uint16_t usExtra = 0;
    const uint8_t* pExtra = nullptr;
    if (kPcm.m_usFormatTag != SOUND_FORMAT_PCM)
    {
        // The extra bytes must lie inside the "fmt " chunk.
        if (!kReader.ReadU16(kFmt, PCM_FORMAT_BYTES, usExtra))
            return SoundErr::FAIL;
        // The two-byte count sits at 16 and the extra bytes at 18: a 40-byte chunk has room for
        // exactly 22. A count of zero still gives a non-null pointer.
        pExtra = kReader.Bytes(kFmt, PCM_FORMAT_BYTES + 2, usExtra);
        if (!pExtra)
            return SoundErr::FAIL;
    }
    // One block holds the record and its extra bytes, because SoundFormatExtra looks for them
    // right behind the record.
    m_pwfx = static_cast<SoundWaveFormat*>(QAlloc(sizeof(SoundWaveFormat) + usExtra));
    if (!m_pwfx)
        return SoundErr::OUTOFMEMORY;
    kPcm.m_usExtraSize = usExtra;
    *m_pwfx = kPcm;
    if (usExtra)
        memcpy(m_pwfx + 1, pExtra, usExtra);
    // 24-bit PCM reaches the device as 16-bit: the record becomes plain
    // 16-bit PCM and Read keeps the top two bytes of every sample.
    m_bNarrow24 = SoundIsPcm(*m_pwfx) && kPcm.m_usBitsPerSample == 24 && kPcm.m_usChannels > 0 &&
                  kPcm.m_usBlockAlign == kPcm.m_usChannels * 3;
    if (m_bNarrow24)
    {
        SoundWaveFormat kNarrow = kPcm;
        kNarrow.m_usFormatTag = SOUND_FORMAT_PCM;
        kNarrow.m_usBitsPerSample = 16;
        kNarrow.m_usBlockAlign = uint16_t(kPcm.m_usChannels * 2);
        // The rate must follow the new block size: stereo at 44100 samples per second goes from 6
        // to 4 bytes a block, so 176400 bytes per second.
        kNarrow.m_uiAvgBytesPerSec = kPcm.m_uiSamplesPerSec * kNarrow.m_usBlockAlign;
        kNarrow.m_usExtraSize = 0;
        *m_pwfx = kNarrow;
    }
    return SoundErr::OK;
}

// Neither the samples nor the format is copied, so both must outlive their use here. The fields
// are set even when the mode is refused with NOTIMPL.
SoundResult WaveSoundReader::OpenFromMemory(const uint8_t* pData, uint32_t uiSize, SoundWaveFormat* pFormat, uint32_t uiMode)
{
    Close();
    // Must run before m_bFromMemory is set, or a record allocated by ReadMMIO would be taken for
    // the caller's and leak.
    FreeFormat();
    m_bFromMemory = true;
    m_pwfx = pFormat;
    m_pbData = pData;
    m_pbDataCur = pData;
    m_ulDataSize = uiSize;
    m_dwSize = uiSize;
    m_dwMode = uiMode;
    return uiMode == SOUND_READER_READ ? SoundErr::OK : SoundErr::NOTIMPL;
}

// Drops only the file copy. The format record stays, so GetFormat still answers afterwards, and a
// block lent through OpenFromMemory can still be read.
SoundResult WaveSoundReader::Close()
{
    if (m_pbFileCopy)
        QFree(m_pbFileCopy);
    m_pbFileCopy = nullptr;
    m_uiFileSize = 0;
    m_bOpen = false;
    return SoundErr::OK;
}

// Searches for "data" again instead of only moving the position, because Read has counted down the
// size in m_ck and the search restores it.
SoundResult WaveSoundReader::ResetFile()
{
    if (m_bFromMemory)
    {
        m_pbDataCur = m_pbData;
        return SoundErr::OK;
    }
    if (!m_bOpen)
        return SoundErr::NOTINITIALIZED;
    RiffChunkReader kReader(m_pbFileCopy, m_uiFileSize);
    // The "data" size is already cut to the bytes the file holds.
    if (!kReader.FindChunk(m_ckRiff.m_uiOffset + 4, m_ckRiff.m_uiOffset + m_ckRiff.m_uiSize, ID_DATA, m_ck))
        return SoundErr::FAIL;
    m_uiDataPos = m_ck.m_uiOffset;
    return SoundErr::OK;
}

// The end of the data is not an error: the result is OK with a count of zero. The count pointer
// may be null for a memory block but not for a file.
SoundResult WaveSoundReader::Read(void* pDest, uint32_t uiSize, uint32_t* puiRead)
{
    if (m_bFromMemory)
    {
        if (!m_pbDataCur)
            return SoundErr::NOTINITIALIZED;
        const uint32_t uiLeft = m_ulDataSize - static_cast<uint32_t>(m_pbDataCur - m_pbData);
        const uint32_t uiCopy = std::min(uiSize, uiLeft);
        if (uiCopy)
            memcpy(pDest, m_pbDataCur, uiCopy);
        m_pbDataCur += uiCopy;
        if (puiRead)
            *puiRead = uiCopy;
        return SoundErr::OK;
    }
    if (!m_bOpen)
        return SoundErr::NOTINITIALIZED;
    if (!pDest || !puiRead)
        return SoundErr::INVALIDARG;
    // A request for 5 bytes with 9 left gives min(2, 3) = 2 samples: 6 bytes used, 4 written and 3
    // left.
    if (m_bNarrow24)
    {
        // Whole samples only: three bytes in, the upper two out.
        const uint32_t uiSamples = std::min(uiSize / 2, m_ck.m_uiSize / 3);
        const uint8_t* pucFrom = m_pbFileCopy + m_uiDataPos;
        uint8_t* pucTo = static_cast<uint8_t*>(pDest);
        for (uint32_t i = 0; i < uiSamples; ++i)
        {
            // Samples are little-endian, so the byte skipped is the lowest: 56 34 12 becomes 34
            // 12, that is 0x123456 becomes 0x1234.
            pucTo[2 * i] = pucFrom[3 * i + 1];
            pucTo[2 * i + 1] = pucFrom[3 * i + 2];
        }
        m_uiDataPos += uiSamples * 3;
        m_ck.m_uiSize -= uiSamples * 3;
        *puiRead = uiSamples * 2;
        return SoundErr::OK;
    }
    const uint32_t uiCopy = std::min(uiSize, m_ck.m_uiSize);
    if (uiCopy)
        memcpy(pDest, m_pbFileCopy + m_uiDataPos, uiCopy);
    m_uiDataPos += uiCopy;
    m_ck.m_uiSize -= uiCopy;
    *puiRead = uiCopy;
    return SoundErr::OK;
}

SoundResult WaveSoundReader::Write(uint32_t, const void*, uint32_t*)
{
    if (m_bFromMemory)
        return SoundErr::NOTIMPL;
    // Files open for reading only, so there is never an output to write to.
    return SoundErr::NOTINITIALIZED;
}
