#pragma once
// Result codes, buffer flags, status bits and the wave format of the sound
// device layer. The numbers are the ones the audio classes test and pass on.
#include <cstdint>

using SoundResult = int32_t;

namespace SoundErr
{
enum : SoundResult
{
    OK = 0,
    OK_FALSE = 1,
    NO_VIRTUALIZATION = 0x0878000A,   // success: made without the 3D algorithm
    FAIL = int32_t(0x80004005),
    NOTIMPL = int32_t(0x80004001),
    UNEXPECTED = int32_t(0x8000FFFF),
    INVALIDARG = int32_t(0x80070057),
    OUTOFMEMORY = int32_t(0x8007000E),
    NOTINITIALIZED = int32_t(0x800401F0),
    BADFORMAT = int32_t(0x88780064),
    BUFFERLOST = int32_t(0x88780096),
};
}

inline bool SoundFailed(SoundResult hr) { return hr < 0; }

// Buffer creation flags.
namespace SoundCaps
{
enum : uint32_t
{
    PRIMARYBUFFER = 0x00000001,
    STATIC = 0x00000002,
    LOCHARDWARE = 0x00000004,
    LOCSOFTWARE = 0x00000008,
    CTRL3D = 0x00000010,
    CTRLFREQUENCY = 0x00000020,
    CTRLPAN = 0x00000040,
    CTRLVOLUME = 0x00000080,
    CTRLPOSITIONNOTIFY = 0x00000100,
    GETCURRENTPOSITION2 = 0x00010000,
    MUTE3DATMAXDISTANCE = 0x00020000,
    LOCDEFER = 0x00040000,
};
}

// Buffer status bits.
namespace SoundStatus
{
enum : uint32_t
{
    PLAYING = 0x1,
    BUFFERLOST = 0x2,
    LOOPING = 0x4,
};
}

enum : uint32_t
{
    SOUND_PLAY_LOOPING = 0x1,
    SOUND_COOP_PRIORITY = 2,
    SOUND_FORMAT_PCM = 1,
    // A record whose extra bytes name the sample format (a sub-format id).
    SOUND_FORMAT_EXTENSIBLE = 0xFFFE,
    SOUND_EXTENSIBLE_EXTRA_BYTES = 22,
};

// Volume in hundredths of a decibel.
enum : int32_t
{
    SOUND_VOLUME_MAX = 0,
    SOUND_VOLUME_MIN = -10000,
};

// A wave format record; extra format bytes follow it in memory when
// m_usExtraSize is not 0.
struct SoundWaveFormat
{
    uint16_t m_usFormatTag;
    uint16_t m_usChannels;
    uint32_t m_uiSamplesPerSec;
    uint32_t m_uiAvgBytesPerSec;
    uint16_t m_usBlockAlign;
    uint16_t m_usBitsPerSample;
    uint16_t m_usExtraSize;
};

struct SoundBufferDesc
{
    uint32_t m_uiSize;          // 36, the size of the record the callers describe
    uint32_t m_uiFlags;         // SoundCaps
    uint32_t m_uiBufferBytes;
    const SoundWaveFormat* m_pFormat;
    uint8_t m_aucAlgorithm[16]; // 3D algorithm identifier; all zero for the default
};

struct SoundVector
{
    float x, y, z;
};

// Integer PCM: format tag 1, or an extensible record whose sub-format is PCM.
// The extra bytes the record announces must follow it in memory.
bool SoundIsPcm(const SoundWaveFormat& kFormat);

// Gain factor of a volume in hundredths of a decibel.
float SoundVolumeToGain(int32_t lVolume);
