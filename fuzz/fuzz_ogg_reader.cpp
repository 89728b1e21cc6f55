// Feeds the input as an Ogg Vorbis file to the Ogg reader and, when it
// opens, decodes a bounded amount of it, resets and decodes again.
#include <cstddef>
#include <cstdint>

#include "library/foundation/CQMemFile.h"
#include "library/shell/audio/OggSoundReader.h"

namespace
{
volatile uint8_t g_uSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 0xFFFFFFFFu)
        return 0;
    OggSoundReader reader;
    CQMemFile* pFile = new CQMemFile("fuzz.ogg", nullptr, const_cast<uint8_t*>(pData), static_cast<uint32_t>(uSize), false);
    if (reader.Open(pFile, nullptr, SOUND_READER_READ) != SoundErr::OK)
        return 0;
    g_uSink = static_cast<uint8_t>(g_uSink + reader.GetSize());
    for (int iPass = 0; iPass < 2; ++iPass)
    {
        uint8_t ab[4096];
        uint32_t uiRead = 0;
        // Small inputs can claim long streams: decoding stops after 1 MB.
        for (int i = 0; i < 256 && reader.Read(ab, sizeof(ab), &uiRead) == SoundErr::OK && uiRead; ++i)
            g_uSink = static_cast<uint8_t>(g_uSink + ab[0] + ab[uiRead - 1]);
        reader.ResetFile();
    }
    return 0;
}
