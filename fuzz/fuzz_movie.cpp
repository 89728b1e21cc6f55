// Feeds the input as an Ogg Theora movie to the movie layer and, when it
// opens, decodes and copies a bounded number of frames and takes the sound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/movie/OSMovie.h"

namespace
{
volatile uint8_t g_uMovieSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::unique_ptr<OSMovie> pMovie = OSMovie::Open(std::vector<uint8_t>(pData, pData + uSize));
    if (!pMovie)
        return 0;
    const uint32_t uWidth = pMovie->GetWidth();
    const uint32_t uHeight = pMovie->GetHeight();
    // Large pictures are decoded but not copied: the copy would only cost time.
    std::vector<uint8_t> kPixels;
    if (static_cast<uint64_t>(uWidth) * uHeight <= 512u * 512u)
        kPixels.resize(static_cast<size_t>(uWidth) * uHeight * 4);
    std::vector<int16_t> kSound;
    for (int i = 0; i < 64; ++i) {
        if (!pMovie->Wait(i * 10.0) && pMovie->DoFrame() == 0 && !kPixels.empty() &&
            pMovie->CopyToBuffer(kPixels.data(), uWidth * 4, uHeight) == 0)
            g_uMovieSink = static_cast<uint8_t>(g_uMovieSink + kPixels[0] + kPixels.back());
        if (pMovie->GetCurrentFrame() == pMovie->GetFrameCount())
            break;
        pMovie->NextFrame();
        pMovie->TakeAudio(kSound);
        g_uMovieSink = static_cast<uint8_t>(g_uMovieSink + kSound.size());
    }
    g_uMovieSink = static_cast<uint8_t>(g_uMovieSink + pMovie->GetSummary().m_uLateCopies);
    return 0;
}
