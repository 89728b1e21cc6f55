#pragma once
// Ogg Theora movies of our own: pictures given as B8G8R8X8 rows, turned into
// BT.601 studio-range Y'CbCr 4:2:0 and encoded by libtheora, with an optional
// mono Vorbis track from libvorbisenc. The test movies and the default data's
// logo movie are made here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace MakeMovies
{
struct TMovieParams
{
    uint32_t m_uWidth = 64;
    uint32_t m_uHeight = 48;
    uint32_t m_uFrames = 1;
    uint32_t m_uFpsNumerator = 25;
    uint32_t m_uFpsDenominator = 1;
    int m_iQuality = 63;        // libtheora's 0 to 63
    long m_lAudioRate = 0;      // 0: no sound track
    bool m_bPagePerFrame = false;  // each frame ends its page
};

// Fills the frame's rows (width × 4 bytes each, B, G, R, X).
using TFrameSource = std::function<void(uint32_t uFrame, std::vector<uint8_t>& kPixels)>;
// The mono samples (-1 to 1) of the frame's time span.
using TSoundSource = std::function<void(uint32_t uFrame, std::vector<float>& kSamples)>;

// The movie's bytes; empty when an encoder refuses the parameters.
std::string EncodeMovie(const TMovieParams& kParams, const TFrameSource& kFrames, const TSoundSource& kSound = {});

// BT.601 studio range from 8-bit R, G, B (rounded).
void RGBToYCbCr(int iR, int iG, int iB, uint8_t& rY, uint8_t& rCb, uint8_t& rCr);

// The default data's logo movie: two seconds, 640 × 360, 25 frames a second,
// with a chime.
std::string MakeLogoMovie();
// Where it lives, relative to data/.
inline constexpr const char* LOGO_PATH = "movies/logos/TXQ_LOGO_HD720p.ogv";
}  // namespace MakeMovies
