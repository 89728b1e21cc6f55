/*
 * Decodes Ogg Vorbis files to 16-bit PCM through vorbisfile, which reaches the file by way of the
 * four callbacks. Open must succeed before the size and format mean anything; after that Read
 * continues from the current position and ResetFile goes back to the start. The reader owns its
 * file, and its vorbisfile calls run under the pak lock because they can read from that file.
 */
#include "library/shell/audio/OggSoundReader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQPakContainer.h"
#include "platform/os/OSCritSection.h"

namespace
{
size_t ReadCallback(void* pBuffer, size_t uiSize, size_t uiCount, void* pSource)
{
    if (uiSize == 0)
        return 0;
    const uint64_t uiWanted = std::min<uint64_t>(uint64_t(uiSize) * uiCount, 0x7FFFFFFF);
    uint32_t uiRead = 0;
    static_cast<CQFile*>(pSource)->Read(pBuffer, static_cast<uint32_t>(uiWanted), &uiRead);
    // The library expects whole items, not bytes: 10 bytes read with an item size of 4 count as 2.
    return uiRead / uiSize;
}

int SeekCallback(void* pSource, ogg_int64_t iOffset, int iOrigin)
{
    // Files hold at most 32-bit offsets; a wider one is not a place in them.
    if (iOffset < INT32_MIN || iOffset > INT32_MAX)
        return -1;
    static_cast<CQFile*>(pSource)->Seek(static_cast<int32_t>(iOffset), iOrigin);
    return 0;
}

// Does nothing because the reader deletes the file itself; closing it here as well would free it
// twice.
int CloseCallback(void*)
{
    return 0;
}

long TellCallback(void* pSource)
{
    return static_cast<long>(static_cast<CQFile*>(pSource)->Tell());
}
} // namespace

bool LoadOggVorbisLibraries()
{
    return true;
}

OggSoundReader::OggSoundReader() : m_pkState(new (std::nothrow) OggVorbis_File())
{
}

OggSoundReader::~OggSoundReader()
{
    if (m_bStreamOpen)
    {
        OSLock lock(GetPakLock());
        // Must come before the file is deleted, as the decoder state still refers to it.
        ov_clear(m_pkState);
    }
    delete m_pkState;
    delete m_pkFile;
}

SoundResult OggSoundReader::Open(CQFile* pFile, const SoundWaveFormat*, uint32_t)
{
    if (!pFile)
        return SoundErr::FAIL;
    if (!m_pkState || m_bStreamOpen)
    {
        // Open owns the file from the moment it is called, so a refusal deletes it too.
        delete pFile;
        return SoundErr::FAIL;
    }
    delete m_pkFile;
    m_pkFile = pFile;

    OSLock lock(GetPakLock());
    const ov_callbacks kCallbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    if (ov_open_callbacks(m_pkFile, m_pkState, nullptr, 0, kCallbacks) < 0)
        return SoundErr::FAIL;
    m_bStreamOpen = true;
    const vorbis_info* pInfo = ov_info(m_pkState, -1);
    // The channel limit is 32767, so that the block align of 2 * 32767 = 65534 still fits in 16
    // bits.
    if (!pInfo || pInfo->channels <= 0 || pInfo->channels > 0xFFFF / 2 || pInfo->rate <= 0)
        return SoundErr::FAIL;

    const uint32_t uiChannels = static_cast<uint32_t>(pInfo->channels);
    const uint32_t uiRate = static_cast<uint32_t>(std::min<long>(pInfo->rate, 0x7FFFFFFF));
    m_kFormat.m_usFormatTag = SOUND_FORMAT_PCM;
    m_kFormat.m_usChannels = static_cast<uint16_t>(uiChannels);
    m_kFormat.m_uiSamplesPerSec = uiRate;
    m_kFormat.m_usBitsPerSample = 16;
    m_kFormat.m_usBlockAlign = static_cast<uint16_t>(2 * uiChannels);
    m_kFormat.m_uiAvgBytesPerSec = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(2) * uiChannels * uiRate, 0xFFFFFFFFu));
    m_kFormat.m_usExtraSize = 0;
    const ogg_int64_t iTotal = ov_pcm_total(m_pkState, -1);
    // The library gives a negative total when the length is unknown; that counts as 0.
    m_uiTotalSamples64 = iTotal > 0 ? static_cast<uint64_t>(iTotal) : 0;
    m_uiTotalSamples = static_cast<uint32_t>(m_uiTotalSamples64);
    return SoundErr::OK;
}

uint32_t OggSoundReader::GetSize()
{
    // Computed in 64 bits and capped instead of wrapping. Ten seconds of 44100 Hz stereo give 2 *
    // 2 * 441000 = 1764000 bytes.
    const uint64_t uiBytes = uint64_t(m_kFormat.m_usChannels) * 2 * m_uiTotalSamples64;
    return static_cast<uint32_t>(std::min<uint64_t>(uiBytes, 0xFFFFFFFFu));
}

SoundResult OggSoundReader::Read(void* pDest, uint32_t uiSize, uint32_t* puiRead)
{
    uint32_t uiDone = 0;
    if (m_bStreamOpen && pDest)
    {
        OSLock lock(GetPakLock());
        int iSection = 0;
        while (uiDone < uiSize)
        {
            const int iWant = static_cast<int>(std::min<uint32_t>(uiSize - uiDone, 1u << 20));
            // One call may return far less than was asked, hence the loop. The arguments ask for
            // little-endian, 16-bit, signed samples. Zero is the end and a negative value an
            // error; both end the loop, and the caller sees only a short count.
            const long lGot = ov_read(m_pkState, static_cast<char*>(pDest) + uiDone, iWant, 0, 2, 1, &iSection);
            if (lGot <= 0)
                break;
            uiDone += static_cast<uint32_t>(lGot);
        }
    }
    if (puiRead)
        *puiRead = uiDone;
    return SoundErr::OK;
}

SoundResult OggSoundReader::ResetFile()
{
    if (m_bStreamOpen)
    {
        OSLock lock(GetPakLock());
        ov_pcm_seek(m_pkState, 0);
    }
    return SoundErr::OK;
}
