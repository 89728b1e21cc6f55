// The buffers of a source: finding a reader through the sound cache, static
// and streaming buffers, filling, playing, rewinding, and the streaming
// thread's refills.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "library/shell/audio/OggSoundReader.h"
#include "library/shell/audio/WaveSoundReader.h"
#include "platform/os/OSThread.h"
#include "platform/os/OSTime.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundEvent.h"

namespace
{
// These capabilities match what the streaming path does with its buffer: it sets notification
// positions, reads the play cursor and loops. Pan and frequency control are not asked for.
constexpr uint32_t STREAM_FLAGS = SoundCaps::GETCURRENTPOSITION2 | SoundCaps::CTRLPOSITIONNOTIFY |
                                  SoundCaps::CTRLVOLUME | SoundCaps::LOCSOFTWARE;

using ScopedLock = std::lock_guard<std::recursive_mutex>;

// Only A to Z are folded, byte by byte, so Sound/Hit.WAV and sound/hit.wav share an entry, while
// paths that differ in their slashes do not. The path must not be null; both callers in this file
// check it first.
std::string CacheKey(const char* pcPath)
{
    std::string strKey(pcPath);
    for (char& c : strKey)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return strKey;
}

// Silence in 8-bit PCM is the midpoint 0x80, because those samples are unsigned; 16-bit samples
// are signed and rest at zero. A null format counts as the second case.
uint8_t SilenceOf(const SoundWaveFormat* pkFormat)
{
    return pkFormat && pkFormat->m_usBitsPerSample == 8 ? 0x80 : 0x00;
}

// A new reader over the file, chosen by its first four bytes; it holds one
// reference for the caller.
SoundResult OpenReader(const char* pcPath, SoundReader*& pkReader)
{
    pkReader = nullptr;
    CQFile* pkFile = g_Files ? g_Files->Open(pcPath, QFILE_READ, QFILE_SHARE_ALL) : nullptr;
    if (!pkFile)
        return SoundErr::FAIL;
    char acMagic[4] = {};
    uint32_t uiRead = 0;
    pkFile->Read(acMagic, 4, &uiRead);
    // The probe has moved the file position past the magic, and the reader has to parse from the
    // first byte.
    pkFile->Seek(0, QFILE_SEEK_SET);
    // A file shorter than four bytes fails the count test and goes to the wave reader, whose Open
    // then decides.
    if (uiRead == 4 && memcmp(acMagic, "OggS", 4) == 0)
        pkReader = new OggSoundReader;
    else
        pkReader = new WaveSoundReader;
    if (!pkReader)
    {
        delete pkFile;
        return SoundErr::OUTOFMEMORY;
    }
    pkReader->IncRefCount();
    const SoundResult hr = pkReader->Open(pkFile, nullptr, SOUND_READER_READ);
    if (SoundFailed(hr))
    {
        // The file is not deleted here, because the reader took it over in Open. Dropping the only
        // reference ends the reader.
        pkReader->DecRefCount();
        pkReader = nullptr;
    }
    return hr;
}

// The reader for a path: a kept cached one, or a new one that goes into the
// cache. bMade tells whether this call made it. Streams pass bShare false:
// each streamed source reads from a reader of its own, outside the cache.
SoundResult FindReader(NiAudioSystem* pkSystem, const char* pcPath, bool bKeepCached, bool bStatic, bool bShare,
                       SoundReader*& pkReader, bool& bMade)
{
    const std::string strKey = CacheKey(pcPath);
    bMade = false;
    if (bShare)
    {
        if (SoundReader* pkCached = pkSystem->FindCachedSound(strKey))
        {
            // A cached reader is reused only when it was made with the keep flag. Any other one is
            // dropped from the cache and the file is opened afresh under the same key.
            if (pkCached->m_bKeep)
            {
                pkReader = pkCached;
                pkReader->IncRefCount();
                return SoundErr::OK;
            }
            // Sources still playing from it keep their own references.
            pkSystem->SetCachedSound(strKey, nullptr);
        }
    }
    SoundResult hr = OpenReader(pcPath, pkReader);
    if (SoundFailed(hr))
        return hr;
    // A static buffer is created with exactly the reader's size, so an empty sound is refused
    // here. A stream has a fixed buffer size and skips this test.
    if (bStatic && pkReader->GetSize() == 0)
    {
        pkReader->DecRefCount();
        pkReader = nullptr;
        return SoundErr::FAIL;
    }
    bMade = true;
    pkReader->m_bKeep = bKeepCached;
    if (bShare)
        pkSystem->SetCachedSound(strKey, pkReader);
    return SoundErr::OK;
}
} // namespace

// Builds a buffer that holds the whole sound. On return the local reference on the reader is gone
// on every path; after success the source holds one and the cache another. A failure before
// InitBuffers also clears the cache entry, but only if this call made it, so an older kept entry
// survives.
SoundResult NiAudioSource::CreateSoundBuffer(NiAudioSystem* pkSystem, NiAudioSource* pkSource, uint32_t uiFlags,
                                             bool bKeepCached, const uint8_t* pucAlgorithm, const char* pcPath)
{
    if (!pkSystem || !pkSystem->GetDevice())
        return SoundErr::NOTINITIALIZED;
    if (!pcPath || !pkSource)
        return SoundErr::INVALIDARG;
    SoundReader* pkReader = nullptr;
    bool bMade = false;
    SoundResult hr = FindReader(pkSystem, pcPath, bKeepCached, true, true, pkReader, bMade);
    if (SoundFailed(hr))
        return hr;
    // The whole sound is held in memory: a size from the file is bounded.
    if (pkReader->GetSize() > MAX_STATIC_BUFFER_SIZE || !pkReader->GetFormat())
    {
        if (bMade)
            pkSystem->SetCachedSound(CacheKey(pcPath), nullptr);
        pkReader->DecRefCount();
        return SoundErr::OUTOFMEMORY;
    }

    SoundBufferDesc kDesc = {};
    kDesc.m_uiSize = 36;
    kDesc.m_uiFlags = uiFlags;
    kDesc.m_uiBufferBytes = pkReader->GetSize();
    kDesc.m_pFormat = pkReader->GetFormat();
    if (pucAlgorithm)
        memcpy(kDesc.m_aucAlgorithm, pucAlgorithm, sizeof(kDesc.m_aucAlgorithm));
    SoundBuffer* pkBuffer = nullptr;
    hr = pkSystem->GetDevice()->CreateBuffer(kDesc, &pkBuffer);
    if (SoundFailed(hr) || !pkBuffer)
    {
        if (bMade)
            pkSystem->SetCachedSound(CacheKey(pcPath), nullptr);
        pkReader->DecRefCount();
        return SoundFailed(hr) ? hr : SoundErr::FAIL;
    }
    if (!pkSource->InitBuffers(pkBuffer, kDesc.m_uiBufferBytes, pkReader, uiFlags))
    {
        delete pkBuffer;
        pkReader->DecRefCount();
        return SoundErr::OUTOFMEMORY;
    }
    pkReader->DecRefCount();   // the source took its own
    // NO_VIRTUALIZATION is passed on as a success the caller may want to know about; other success
    // codes are folded into OK.
    return hr == SoundErr::NO_VIRTUALIZATION ? hr : SoundErr::OK;
}

// Builds a fixed-size ring buffer that the streaming thread keeps refilling. The reader is private
// to the source, since its read position advances with playback and two sources sharing it would
// take data from each other. The event is signalled by the buffer and is not owned here.
SoundResult NiAudioSource::CreateStreamingBuffer(NiAudioSystem* pkSystem, NiAudioSource* pkSource, SoundEvent* pkEvent,
                                                 bool bKeepCached, const uint8_t* pucAlgorithm, const char* pcPath)
{
    if (!pkSystem || !pkSystem->GetDevice())
        return SoundErr::NOTINITIALIZED;
    if (!pcPath || !pkSource || !pkEvent)
        return SoundErr::INVALIDARG;
    SoundReader* pkReader = nullptr;
    bool bMade = false;
    SoundResult hr = FindReader(pkSystem, pcPath, bKeepCached, false, false, pkReader, bMade);
    if (SoundFailed(hr))
        return hr;
    if (!pkReader->GetFormat())
    {
        pkReader->DecRefCount();
        return SoundErr::FAIL;
    }

    SoundBufferDesc kDesc = {};
    kDesc.m_uiSize = 36;
    kDesc.m_uiFlags = STREAM_FLAGS;
    kDesc.m_uiBufferBytes = STREAM_BUFFER_SIZE;
    kDesc.m_pFormat = pkReader->GetFormat();
    if (pucAlgorithm)
        memcpy(kDesc.m_aucAlgorithm, pucAlgorithm, sizeof(kDesc.m_aucAlgorithm));
    SoundBuffer* pkBuffer = nullptr;
    hr = pkSystem->GetDevice()->CreateBuffer(kDesc, &pkBuffer);
    if (SoundFailed(hr) || !pkBuffer)
    {
        pkReader->DecRefCount();
        return SoundFailed(hr) ? hr : SoundErr::FAIL;
    }
    // Each position is the last byte of a segment, so the event comes when a segment has been
    // played and may be overwritten. With a segment of 1000 bytes the offsets would be 999, 1999,
    // 2999 and so on.
    uint32_t auiOffsets[STREAM_NOTIFY_COUNT];
    for (uint32_t i = 0; i < STREAM_NOTIFY_COUNT; ++i)
        auiOffsets[i] = (i + 1) * STREAM_NOTIFY_SIZE - 1;
    hr = pkBuffer->SetNotificationPositions(STREAM_NOTIFY_COUNT, auiOffsets, pkEvent);
    if (SoundFailed(hr))
    {
        // The source does not own the buffer until InitStreaming, so it is deleted here.
        delete pkBuffer;
        pkReader->DecRefCount();
        return hr;
    }
    pkSource->InitStreaming(pkReader, pkBuffer, STREAM_FLAGS);
    pkReader->DecRefCount();
    return SoundErr::OK;
}

// Takes ownership of the buffer, which ReleaseBuffers deletes, and a reference of its own on the
// reader. Size and reader must be stored before the fill, because FillBufferLocked works from
// those members.
bool NiAudioSource::InitBuffers(SoundBuffer* pkBuffer, uint32_t uiSize, SoundReader* pkReader, uint32_t uiFlags)
{
    ScopedLock lock(m_kBufferMutex);
    m_apBuffers = pkBuffer;
    m_uiBufferCount = 1;
    m_uiBufferSize = uiSize;
    // The new reference is taken before the old one is dropped, so passing in the reader already
    // held cannot destroy it.
    pkReader->IncRefCount();
    if (m_pkReader)
        m_pkReader->DecRefCount();
    m_pkReader = pkReader;
    m_uiCreationFlags = uiFlags;
    FillBufferLocked(pkBuffer);
    m_uiFrequency = 0;
    pkBuffer->GetFrequency(m_uiFrequency);
    return true;
}

// InitBuffers locks the same mutex again, which works because it is recursive. It also fills the
// whole ring from the start of the sound, so the reader stands one buffer ahead and the first
// refill belongs at offset 0, the segment played first.
void NiAudioSource::InitStreaming(SoundReader* pkReader, SoundBuffer* pkBuffer, uint32_t uiFlags)
{
    ScopedLock lock(m_kBufferMutex);
    InitBuffers(pkBuffer, STREAM_BUFFER_SIZE, pkReader, uiFlags);
    m_uiLastPlayPos = 0;
    m_uiPlayProgress = 0;
    m_uiNextWriteOffset = 0;
    m_bFillWithSilence = false;
    m_bRefillOnPlay = false;
    m_bStreaming = true;
    m_uiNotifySize = STREAM_NOTIFY_SIZE;
    m_uiCreationFlags = 0;
}

// The 3D pointer was obtained from the buffer, so it is cleared before the buffer goes. Afterwards
// the play, rewind and refill methods find no buffer and return early, and a second call does
// nothing.
void NiAudioSource::ReleaseBuffers()
{
    ScopedLock lock(m_kBufferMutex);
    m_pBuffer3D = nullptr;
    delete m_apBuffers;
    m_apBuffers = nullptr;
    m_uiBufferCount = 0;
    m_uiBufferSize = 0;
    if (m_pkReader)
        m_pkReader->DecRefCount();
    m_pkReader = nullptr;
    m_bStreaming = false;
}

SoundResult NiAudioSource::FillBufferWithSound(SoundBuffer* pkBuffer)
{
    ScopedLock lock(m_kBufferMutex);
    return FillBufferLocked(pkBuffer);
}

// Fills the buffer from the beginning of the sound and pads the rest; the caller holds the buffer
// mutex. If 1000 bytes are locked and the reader gives 600, bytes 600 to 999 become silence. The
// reader is left just after the data it delivered, which is where streaming refills go on.
SoundResult NiAudioSource::FillBufferLocked(SoundBuffer* pkBuffer)
{
    if (!pkBuffer)
        return SoundErr::NOTINITIALIZED;
    bool bRestored = false;
    RestoreBuffer(pkBuffer, bRestored);
    void* pvData = nullptr;
    uint32_t uiLocked = 0;
    SoundResult hr = pkBuffer->Lock(0, m_uiBufferSize, &pvData, &uiLocked, nullptr, nullptr);
    if (SoundFailed(hr))
        return hr;
    uint32_t uiRead = 0;
    if (m_pkReader)
    {
        m_pkReader->ResetFile();
        m_pkReader->Read(pvData, uiLocked, &uiRead);
    }
    // The sound is never repeated to fill a buffer.
    uiRead = std::min(uiRead, uiLocked);
    memset(static_cast<uint8_t*>(pvData) + uiRead, SilenceOf(m_pkReader ? m_pkReader->GetFormat() : nullptr),
           uiLocked - uiRead);
    pkBuffer->Unlock(pvData, uiLocked, nullptr, 0);
    return SoundErr::OK;
}

// OK_FALSE means the buffer was not lost and nothing was done; it is not a failure. bWasRestored
// tells the caller that the contents are gone and must be written again. The call does not return
// while Restore keeps reporting the buffer lost.
SoundResult NiAudioSource::RestoreBuffer(SoundBuffer* pkBuffer, bool& bWasRestored)
{
    bWasRestored = false;
    if (!pkBuffer)
        return SoundErr::NOTINITIALIZED;
    uint32_t uiStatus = 0;
    SoundResult hr = pkBuffer->GetStatus(uiStatus);
    if (SoundFailed(hr))
        return hr;
    if (!(uiStatus & SoundStatus::BUFFERLOST))
        return SoundErr::OK_FALSE;
    while (pkBuffer->Restore() == SoundErr::BUFFERLOST)
        OSSleep(10);
    bWasRestored = true;
    return SoundErr::OK;
}

SoundBuffer* NiAudioSource::GetFreeBuffer()
{
    ScopedLock lock(m_kBufferMutex);
    if (!m_apBuffers)
        return nullptr;
    uint32_t uiStatus = 0;
    m_apBuffers->GetStatus(uiStatus);
    // With one buffer the playing one is also the one a random pick yields.
    return m_apBuffers;
}

// The caller holds the buffer mutex and must keep it until it has finished with the returned
// buffer, which still belongs to the source.
SoundResult NiAudioSource::PrepareFreeBuffer(SoundBuffer*& pkBuffer)
{
    pkBuffer = GetFreeBuffer();
    if (!pkBuffer)
        return SoundErr::FAIL;
    bool bRestored = false;
    const SoundResult hr = RestoreBuffer(pkBuffer, bRestored);
    if (SoundFailed(hr))
        return hr;
    // A lost buffer comes back empty.
    if (bRestored)
        FillBufferLocked(pkBuffer);
    return SoundErr::OK;
}

SoundResult NiAudioSource::PlayBuffer(int32_t lVolume)
{
    ScopedLock lock(m_kBufferMutex);
    if (!m_apBuffers)
        return SoundErr::NOTINITIALIZED;
    SoundBuffer* pkBuffer = nullptr;
    const SoundResult hr = PrepareFreeBuffer(pkBuffer);
    if (SoundFailed(hr))
        return hr;
    // After a rewind the ring still holds sound from the old position. This refill resets the
    // reader and writes the opening of the sound, which agrees with the write offset of 0 left by
    // the rewind.
    if (m_bStreaming && m_bRefillOnPlay)
    {
        FillBufferLocked(pkBuffer);
        m_bRefillOnPlay = false;
    }
    if (m_uiCreationFlags & SoundCaps::CTRLVOLUME)
        pkBuffer->SetVolume(lVolume);
    if (m_uiCreationFlags & SoundCaps::CTRLPAN)
        pkBuffer->SetPan(0);
    // A loop count of 0 means endless. A stream loops whatever its count, because its buffer is a
    // ring; HandleStreamNotificationLocked stops it when the sound is over.
    const bool bLoop = m_uiLoopCount == 0 || m_bStreaming;
    return pkBuffer->Play(bLoop ? uint32_t(SOUND_PLAY_LOOPING) : 0u);
}

SoundResult NiAudioSource::PlayBuffer3D(int32_t lVolume)
{
    ScopedLock lock(m_kBufferMutex);
    SoundBuffer* pkBuffer = nullptr;
    const SoundResult hr = PrepareFreeBuffer(pkBuffer);
    if (SoundFailed(hr))
        return hr;
    if (m_uiCreationFlags & SoundCaps::CTRLFREQUENCY)
    {
        uint32_t uiFrequency = 0;
        if (!SoundFailed(pkBuffer->GetFrequency(uiFrequency)))
            pkBuffer->SetFrequency(uiFrequency);
    }
    if (m_uiCreationFlags & SoundCaps::CTRLVOLUME)
        pkBuffer->SetVolume(lVolume);
    // A buffer without a 3D part is refused before it starts, so it is never heard as a plain
    // sound.
    if (!pkBuffer->Get3D())
        return SoundErr::FAIL;
    return pkBuffer->Play(m_uiLoopCount == 0 ? uint32_t(SOUND_PLAY_LOOPING) : 0u);
}

bool NiAudioSource::IsPlaying() const
{
    ScopedLock lock(m_kBufferMutex);
    if (!m_apBuffers)
        return false;
    uint32_t uiStatus = 0;
    return !SoundFailed(m_apBuffers->GetStatus(uiStatus)) && (uiStatus & SoundStatus::PLAYING);
}

// The two early errors leave *ppOut untouched; a buffer without a 3D part writes null and returns
// FAIL. The pointer is only of use while the buffer lives.
SoundResult NiAudioSource::Get3DInterface(Sound3DBuffer** ppOut) const
{
    ScopedLock lock(m_kBufferMutex);
    if (!m_apBuffers)
        return SoundErr::NOTINITIALIZED;
    if (!ppOut)
        return SoundErr::INVALIDARG;
    *ppOut = m_apBuffers->Get3D();
    return *ppOut ? SoundErr::OK : SoundErr::FAIL;
}

void NiAudioSource::StopAndRewind()
{
    ScopedLock lock(m_kBufferMutex);
    StopAndRewindLocked();
}

// A static buffer still holds the whole sound, so moving the cursor is enough. A stream also has
// to reset its progress counters and its reader, and the refill itself is put off until
// PlayBuffer.
void NiAudioSource::StopAndRewindLocked()
{
    if (!m_apBuffers)
        return;
    m_apBuffers->Stop();
    if (!m_bStreaming)
    {
        m_apBuffers->SetCurrentPosition(0);
        return;
    }
    m_uiLastPlayPos = 0;
    m_uiPlayProgress = 0;
    m_uiNextWriteOffset = 0;
    m_bFillWithSilence = false;
    bool bRestored = false;
    RestoreBuffer(m_apBuffers, bRestored);
    if (bRestored)
        FillBufferLocked(m_apBuffers);
    if (m_pkReader)
        m_pkReader->ResetFile();
    m_apBuffers->SetCurrentPosition(0);
    // Until the next PlayBuffer this flag also turns notifications into no-ops, so a late event
    // cannot take data from the rewound reader.
    m_bRefillOnPlay = true;
}

SoundResult NiAudioSource::HandleStreamNotification()
{
    ScopedLock lock(m_kBufferMutex);
    return HandleStreamNotificationLocked();
}

// Refills one segment per notification, then works out how far playback has come. The caller holds
// the buffer mutex.
SoundResult NiAudioSource::HandleStreamNotificationLocked()
{
    if (!m_apBuffers || !m_pkReader)
        return SoundErr::NOTINITIALIZED;
    // A notification that comes after a rewind has nothing to refill.
    if (m_bRefillOnPlay)
        return SoundErr::OK;
    bool bRestored = false;
    RestoreBuffer(m_apBuffers, bRestored);
    if (bRestored)
        return FillBufferLocked(m_apBuffers);

    void* pvPart1 = nullptr;
    void* pvPart2 = nullptr;
    uint32_t uiBytes1 = 0, uiBytes2 = 0;
    SoundResult hr = m_apBuffers->Lock(m_uiNextWriteOffset, m_uiNotifySize, &pvPart1, &uiBytes1, &pvPart2, &uiBytes2);
    if (SoundFailed(hr))
        return hr;
    // Write offsets advance by whole segments, so a segment should not wrap round the end of the
    // ring. If the lock comes back in two parts, both are released and nothing is written.
    if (pvPart2)
    {
        m_apBuffers->Unlock(pvPart1, uiBytes1, pvPart2, uiBytes2);
        return SoundErr::UNEXPECTED;
    }
    const uint8_t ucSilence = SilenceOf(m_pkReader->GetFormat());
    if (!m_bFillWithSilence)
    {
        uint32_t uiRead = 0;
        m_pkReader->Read(pvPart1, uiBytes1, &uiRead);
        uiRead = std::min(uiRead, uiBytes1);
        // A short read marks the end of the sound. If 300 of 1000 bytes arrive, the other 700
        // become silence, and later segments are silent throughout, so old data is not heard again
        // before the stop.
        if (uiRead < uiBytes1)
        {
            memset(static_cast<uint8_t*>(pvPart1) + uiRead, ucSilence, uiBytes1 - uiRead);
            m_bFillWithSilence = true;
        }
    }
    else
        memset(pvPart1, ucSilence, uiBytes1);
    m_apBuffers->Unlock(pvPart1, uiBytes1, nullptr, 0);

    uint32_t uiCursor = 0;
    m_apBuffers->GetCurrentPosition(&uiCursor, nullptr);
    // The distance is taken round the ring. In a buffer of 4000 bytes, going from 3500 to 200
    // gives 4000 - 3500 + 200 = 700. This holds only while less than one full turn is played
    // between two notifications.
    const uint32_t uiPlayed =
        uiCursor >= m_uiLastPlayPos ? uiCursor - m_uiLastPlayPos : m_uiBufferSize - m_uiLastPlayPos + uiCursor;
    m_uiPlayProgress += uiPlayed;
    m_uiLastPlayPos = uiCursor;
    // Reaching the end of the file is not enough to stop, since the last data read is still
    // waiting in the ring. The buffer stops once the bytes played cover the whole sound.
    if (m_bFillWithSilence && m_uiPlayProgress >= m_pkReader->GetSize())
        m_apBuffers->Stop();
    m_uiNextWriteOffset = (m_uiNextWriteOffset + uiBytes1) % m_uiBufferSize;
    return SoundErr::OK;
}

// The stop flag is tested right after waking, before the source's buffers are touched. The mutex
// is not held during the wait, so other threads can play or rewind meanwhile.
void NiAudioSource::StreamThreadProc(void* pvSource)
{
    NiAudioSource* pkSource = static_cast<NiAudioSource*>(pvSource);
    for (;;)
    {
        pkSource->m_hNotifyEvent->Wait();
        if (pkSource->m_bStopStream.load())
            return;
        pkSource->HandleStreamNotification();
    }
}

// The flag is set before the event so that the woken thread sees it and returns. The event is
// deleted only after the join, as the thread waits on it. Do not call this with the buffer mutex
// held: the thread may be waiting for that mutex in a refill, and the join would never end.
void NiAudioSource::EndStreamThread()
{
    if (m_hStreamThread)
    {
        m_bStopStream = true;
        m_hNotifyEvent->Set();
        OSJoinThread(m_hStreamThread);
        m_hStreamThread = nullptr;
    }
    delete m_hNotifyEvent;
    m_hNotifyEvent = nullptr;
    // Cleared so that a thread started later does not leave at its first wake.
    m_bStopStream = false;
}
