#pragma once
// The Ogg Vorbis reader: decodes through libvorbisfile to 16-bit signed
// little-endian PCM. Every decoder call holds the archive lock, so decoding
// on streaming threads and on the main thread never overlaps.
#include <cstdint>

#include "library/shell/audio/SoundReader.h"

struct OggVorbis_File;

class OggSoundReader : public SoundReader
{
public:
    OggSoundReader();
    ~OggSoundReader() override;

    SoundResult Open(CQFile* pFile, const SoundWaveFormat* pFormat, uint32_t uiMode) override;
    SoundResult OpenFromMemory(const uint8_t*, uint32_t, SoundWaveFormat*, uint32_t) override { return SoundErr::FAIL; }
    SoundResult Close() override { return SoundErr::OK; }
    SoundResult Read(void* pDest, uint32_t uiSize, uint32_t* puiRead) override;
    SoundResult Write(uint32_t, const void*, uint32_t*) override { return SoundErr::FAIL; }
    // Channels x 2 x samples, in 64 bits and then held to 32.
    uint32_t GetSize() override;
    SoundResult ResetFile() override;
    const SoundWaveFormat* GetFormat() override { return &m_kFormat; }

    uint32_t GetTotalSamples() const { return m_uiTotalSamples; }

private:
    SoundWaveFormat m_kFormat = {};
    OggVorbis_File* m_pkState;
    bool m_bStreamOpen = false;
    uint32_t m_uiTotalSamples = 0;
    uint64_t m_uiTotalSamples64 = 0;
    CQFile* m_pkFile = nullptr;
};
