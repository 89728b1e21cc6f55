// Feeds the input as a WAVE file to the WAVE reader and, when it opens,
// reads all its sample bytes twice, with a reset between.
#include <cstddef>
#include <cstdint>

#include "library/foundation/CQMemFile.h"
#include "library/shell/audio/WaveSoundReader.h"

namespace
{
volatile uint8_t g_uSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 0xFFFFFFFFu)
        return 0;
    WaveSoundReader reader;
    CQMemFile* pFile = new CQMemFile("fuzz.wav", nullptr, const_cast<uint8_t*>(pData), static_cast<uint32_t>(uSize), false);
    if (reader.Open(pFile, nullptr, SOUND_READER_READ) != SoundErr::OK)
        return 0;
    const SoundWaveFormat* pFormat = reader.GetFormat();
    for (uint16_t i = 0; pFormat && i < pFormat->m_usExtraSize; ++i)
        g_uSink = static_cast<uint8_t>(g_uSink + SoundFormatExtra(pFormat)[i]);
    for (int iPass = 0; iPass < 2; ++iPass)
    {
        uint8_t ab[333];
        uint32_t uiRead = 0;
        while (reader.Read(ab, sizeof(ab), &uiRead) == SoundErr::OK && uiRead)
            g_uSink = static_cast<uint8_t>(g_uSink + ab[0] + ab[uiRead - 1]);
        reader.ResetFile();
    }
    return 0;
}
