#pragma once
// The interface of the sound-data readers: PCM sample bytes and their wave
// format out of an open file. Readers are counted: the sound cache holds one
// reference and each source that plays from a reader holds another, so a
// replaced cache entry stays valid for the sources still using it.
#include <atomic>
#include <cstdint>

#include "library/foundation/CQAllocator.h"
#include "platform/sound/SoundTypes.h"

class CQFile;

enum : uint32_t
{
    SOUND_READER_READ = 1,
    SOUND_READER_WRITE = 2,
};

class SoundReader : public CQHeapObject
{
public:
    SoundReader() = default;
    virtual ~SoundReader() = default;
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    // Takes over the file (deleted by the reader, also on failure).
    virtual SoundResult Open(CQFile* pFile, const SoundWaveFormat* pFormat, uint32_t uiMode) = 0;
    virtual SoundResult OpenFromMemory(const uint8_t* pData, uint32_t uiSize, SoundWaveFormat* pFormat, uint32_t uiMode) = 0;
    virtual SoundResult Close() = 0;
    virtual SoundResult Read(void* pDest, uint32_t uiSize, uint32_t* puiRead) = 0;
    virtual SoundResult Write(uint32_t uiSize, const void* pSource, uint32_t* puiWritten) = 0;
    // Bytes of sample data in the whole sound.
    virtual uint32_t GetSize() = 0;
    virtual SoundResult ResetFile() = 0;
    virtual const SoundWaveFormat* GetFormat() = 0;

    void IncRefCount() { m_iRefCount.fetch_add(1, std::memory_order_relaxed); }
    void DecRefCount()
    {
        if (m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int GetRefCount() const { return m_iRefCount.load(); }

    // The sound cache may hand this reader to another caller.
    bool m_bKeep = true;

private:
    std::atomic<int> m_iRefCount{0};
};

// The extra format bytes stored right after a format record.
inline const uint8_t* SoundFormatExtra(const SoundWaveFormat* pFormat)
{
    return reinterpret_cast<const uint8_t*>(pFormat + 1);
}

// The Ogg Vorbis decoder is linked in, so it is always there.
bool LoadOggVorbisLibraries();
