#pragma once
// The WAVE reader: the whole file copied into memory and walked with the
// bounded RIFF chunk reader; the "fmt " chunk gives the format record and the
// "data" chunk the sample bytes. 24-bit PCM is handed out as 16-bit PCM.
#include <cstdint>

#include "library/shell/audio/RiffChunkReader.h"
#include "library/shell/audio/SoundReader.h"

class WaveSoundReader : public SoundReader
{
public:
    WaveSoundReader() = default;
    ~WaveSoundReader() override;

    SoundResult Open(CQFile* pFile, const SoundWaveFormat* pFormat, uint32_t uiMode) override;
    // Reads straight from the caller's block with the caller's format.
    SoundResult OpenFromMemory(const uint8_t* pData, uint32_t uiSize, SoundWaveFormat* pFormat, uint32_t uiMode) override;
    SoundResult Close() override;
    SoundResult Read(void* pDest, uint32_t uiSize, uint32_t* puiRead) override;
    SoundResult Write(uint32_t uiSize, const void* pSource, uint32_t* puiWritten) override;
    uint32_t GetSize() override { return m_dwSize; }
    SoundResult ResetFile() override;
    const SoundWaveFormat* GetFormat() override { return m_pwfx; }

private:
    SoundResult ReadMMIO();
    void FreeFormat();

    SoundWaveFormat* m_pwfx = nullptr;
    bool m_bOpen = false;          // the file copy is open for reading
    RiffChunk m_ck = {};           // "data"; its size counts down as data is read
    RiffChunk m_ckRiff = {};
    uint32_t m_uiDataPos = 0;      // next byte of "data" in the copy
    uint32_t m_dwSize = 0;
    uint32_t m_dwMode = 0;
    bool m_bFromMemory = false;
    const uint8_t* m_pbData = nullptr;
    const uint8_t* m_pbDataCur = nullptr;
    uint32_t m_ulDataSize = 0;
    uint8_t* m_pbFileCopy = nullptr;
    uint32_t m_uiFileSize = 0;
    bool m_bNarrow24 = false;      // 24-bit samples read out as 16-bit
};
