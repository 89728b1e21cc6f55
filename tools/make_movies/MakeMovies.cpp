/*
 * Encodes frames and optional sound from caller-supplied functions into an Ogg file with Theora
 * video and Vorbis audio, returned as a string. EncodeMovie writes the headers of both streams,
 * then for each frame converts the pixels to 4:2:0 planes, encodes them, adds that frame's sound
 * and appends the finished pages. CSoundTrack holds the Vorbis side and must get its headers out
 * before any samples. A failure gives an empty string, never a partial file. MakeLogoMovie
 * supplies drawn frames and a computed tone to the same path.
 */
#include "tools/make_movies/MakeMovies.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

namespace MakeMovies
{
namespace
{
// Fixed serials keep the bytes the same from run to run.
constexpr int kVideoSerial = 0x51564944;
// Has to differ from the video serial, because a reader tells the interleaved Ogg streams apart by
// it.
constexpr int kAudioSerial = 0x51415544;

// The page points into memory owned by the stream, valid only until the next call on it, so the
// bytes are copied at once.
void AppendPage(std::string& rOut, const ogg_page& kPage)
{
    rOut.append(reinterpret_cast<const char*>(kPage.header), static_cast<size_t>(kPage.header_len));
    rOut.append(reinterpret_cast<const char*>(kPage.body), static_cast<size_t>(kPage.body_len));
}

// Forces out all waiting packets, even on a page that is not full. WriteReadyPages takes only the
// pages libogg considers complete and leaves the rest for later.
void FlushStream(std::string& rOut, ogg_stream_state& kStream)
{
    ogg_page kPage;
    while (ogg_stream_flush(&kStream, &kPage) > 0)
        AppendPage(rOut, kPage);
}

void WriteReadyPages(std::string& rOut, ogg_stream_state& kStream)
{
    ogg_page kPage;
    while (ogg_stream_pageout(&kStream, &kPage) > 0)
        AppendPage(rOut, kPage);
}

uint8_t RoundToByte(double d)
{
    // Clamped while still a long, before the cast could wrap: 255.6 rounds to 256 and becomes 255,
    // not 0.
    return static_cast<uint8_t>(std::clamp(std::lround(d), 0L, 255L));
}

// One mono Vorbis stream. The block refers to the DSP state and that to the info, all inside this
// object, so it must not be copied or moved once built.
class CSoundTrack
{
public:
    explicit CSoundTrack(long lRate)
    {
        vorbis_info_init(&m_kInfo);
        vorbis_comment_init(&m_kComment);
        // Fails for settings the encoder does not support. The DSP, block and stream are then
        // never set up, and m_bReady tells the destructor to leave them alone.
        m_bReady = vorbis_encode_init_vbr(&m_kInfo, 1, lRate, 0.4f) == 0;
        if (!m_bReady)
            return;
        vorbis_analysis_init(&m_kDsp, &m_kInfo);
        vorbis_block_init(&m_kDsp, &m_kBlock);
        ogg_stream_init(&m_kStream, kAudioSerial);
    }
    ~CSoundTrack()
    {
        if (m_bReady) {
            ogg_stream_clear(&m_kStream);
            vorbis_block_clear(&m_kBlock);
            vorbis_dsp_clear(&m_kDsp);
        }
        vorbis_comment_clear(&m_kComment);
        vorbis_info_clear(&m_kInfo);
    }
    bool IsReady() const { return m_bReady; }

    // The first header on its own page; the other two wait in the stream.
    void WriteHeaders(std::string& rOut)
    {
        ogg_packet kHeader, kComment, kCode;
        vorbis_analysis_headerout(&m_kDsp, &m_kComment, &kHeader, &kComment, &kCode);
        ogg_stream_packetin(&m_kStream, &kHeader);
        FlushStream(rOut, m_kStream);
        // Left unflushed, so that EncodeMovie can place them after the video headers: Ogg wants
        // the opening pages of all streams before any other page.
        ogg_stream_packetin(&m_kStream, &kComment);
        ogg_stream_packetin(&m_kStream, &kCode);
    }
    // An empty vector is the end mark: writing 0 samples tells Vorbis that the sound is over. It
    // must therefore come once, after the last samples.
    void Add(const std::vector<float>& kSamples)
    {
        if (kSamples.empty()) {
            vorbis_analysis_wrote(&m_kDsp, 0);
        } else {
            float** ppBuffer = vorbis_analysis_buffer(&m_kDsp, static_cast<int>(kSamples.size()));
            std::copy(kSamples.begin(), kSamples.end(), ppBuffer[0]);
            vorbis_analysis_wrote(&m_kDsp, static_cast<int>(kSamples.size()));
        }
        // Samples collect inside the encoder until a block is full, so a call may yield no packet
        // or several.
        while (vorbis_analysis_blockout(&m_kDsp, &m_kBlock) == 1) {
            vorbis_analysis(&m_kBlock, nullptr);
            vorbis_bitrate_addblock(&m_kBlock);
            ogg_packet kPacket;
            while (vorbis_bitrate_flushpacket(&m_kDsp, &kPacket))
                ogg_stream_packetin(&m_kStream, &kPacket);
        }
    }
    ogg_stream_state& Stream() { return m_kStream; }

private:
    vorbis_info m_kInfo;
    vorbis_comment m_kComment;
    vorbis_dsp_state m_kDsp{};
    vorbis_block m_kBlock{};
    ogg_stream_state m_kStream{};
    bool m_bReady = false;
};
}  // namespace

// Converts full-range RGB to video range, with luma 16 to 235 and chroma 16 to 240 around 128.
// White gives 235, 128, 128; pure red has dY 76.245 and gives 81, 90, 240. The divisors 1.772 and
// 1.402 are 2 × (1 - 0.114) and 2 × (1 - 0.299), which bring both differences to ±127.5.
void RGBToYCbCr(int iR, int iG, int iB, uint8_t& rY, uint8_t& rCb, uint8_t& rCr)
{
    const double dY = 0.299 * iR + 0.587 * iG + 0.114 * iB;
    rY = RoundToByte(16.0 + dY * 219.0 / 255.0);
    rCb = RoundToByte(128.0 + (iB - dY) / 1.772 * 224.0 / 255.0);
    rCr = RoundToByte(128.0 + (iR - dY) / 1.402 * 224.0 / 255.0);
}

std::string EncodeMovie(const TMovieParams& kParams, const TFrameSource& kFrames, const TSoundSource& kSound)
{
    if (kParams.m_uWidth == 0 || kParams.m_uHeight == 0 || kParams.m_uFrames == 0 || !kFrames)
        return {};
    // Theora codes whole 16 × 16 macroblocks, so sizes are rounded up: 360 becomes 368, while 640
    // stays. The pic fields keep the size to be shown.
    const uint32_t uFrameWidth = (kParams.m_uWidth + 15) & ~15u;
    const uint32_t uFrameHeight = (kParams.m_uHeight + 15) & ~15u;
    th_info kInfo;
    th_info_init(&kInfo);
    kInfo.frame_width = uFrameWidth;
    kInfo.frame_height = uFrameHeight;
    kInfo.pic_width = kParams.m_uWidth;
    kInfo.pic_height = kParams.m_uHeight;
    kInfo.pic_x = 0;
    kInfo.pic_y = 0;
    kInfo.fps_numerator = kParams.m_uFpsNumerator;
    kInfo.fps_denominator = kParams.m_uFpsDenominator;
    kInfo.aspect_numerator = 1;
    kInfo.aspect_denominator = 1;
    kInfo.colorspace = TH_CS_ITU_REC_470BG;
    kInfo.pixel_fmt = TH_PF_420;
    // With no target bitrate, the quality setting governs the encoding.
    kInfo.target_bitrate = 0;
    kInfo.quality = kParams.m_iQuality;
    th_enc_ctx* pEncoder = th_encode_alloc(&kInfo);
    th_info_clear(&kInfo);
    if (!pEncoder)
        return {};

    std::unique_ptr<CSoundTrack> pSound;
    // Sound needs both a rate and a source; without either one the file has video only.
    if (kParams.m_lAudioRate > 0 && kSound) {
        pSound = std::make_unique<CSoundTrack>(kParams.m_lAudioRate);
        if (!pSound->IsReady()) {
            th_encode_free(pEncoder);
            return {};
        }
    }

    std::string strOut;
    ogg_stream_state kVideo;
    ogg_stream_init(&kVideo, kVideoSerial);
    th_comment kComment;
    th_comment_init(&kComment);
    ogg_packet kPacket;
    // The first header of each stream opens the file on its own page.
    bool bFirst = true;
    // Each call yields one header packet until none is left, and all must be out before the first
    // frame goes in. The file then starts with the first video header, the first audio header, the
    // other video headers and the other audio headers.
    while (th_encode_flushheader(pEncoder, &kComment, &kPacket) > 0) {
        ogg_stream_packetin(&kVideo, &kPacket);
        if (bFirst) {
            FlushStream(strOut, kVideo);
            if (pSound)
                pSound->WriteHeaders(strOut);
            bFirst = false;
        }
    }
    th_comment_clear(&kComment);
    // Ends the header pages here, so that the first data packet of each stream starts on a new
    // page.
    FlushStream(strOut, kVideo);
    if (pSound)
        FlushStream(strOut, pSound->Stream());

    std::vector<uint8_t> kPixels;
    std::vector<uint8_t> kPlanes[3];
    kPlanes[0].assign(static_cast<size_t>(uFrameWidth) * uFrameHeight, 16);
    // Chroma has half the size both ways; the padded sizes are multiples of 16, so the halves are
    // exact.
    kPlanes[1].assign(static_cast<size_t>(uFrameWidth / 2) * (uFrameHeight / 2), 128);
    kPlanes[2].assign(kPlanes[1].size(), 128);
    std::vector<float> kSamples;
    bool bOk = true;
    for (uint32_t uFrame = 0; uFrame < kParams.m_uFrames && bOk; ++uFrame) {
        // Cleared for each frame, so pixels the source leaves alone are black instead of left over
        // from the frame before. The source must keep the size, as the loop below indexes by it.
        // Bytes are in the order blue, green, red, with a fourth one that is not read.
        kPixels.assign(static_cast<size_t>(kParams.m_uWidth) * kParams.m_uHeight * 4, 0);
        kFrames(uFrame, kPixels);
        // Luma per pixel; chroma of each 2 × 2 block from its mean colour.
        for (uint32_t y = 0; y < uFrameHeight; y += 2)
            for (uint32_t x = 0; x < uFrameWidth; x += 2) {
                int aiSum[3] = {0, 0, 0};
                for (uint32_t j = 0; j < 2; ++j)
                    for (uint32_t i = 0; i < 2; ++i) {
                        // Padding beyond the picture repeats its last column and row: at a height
                        // of 360, rows 360 to 367 copy row 359.
                        const uint32_t uX = std::min(x + i, kParams.m_uWidth - 1);
                        const uint32_t uY = std::min(y + j, kParams.m_uHeight - 1);
                        const uint8_t* p = &kPixels[(static_cast<size_t>(uY) * kParams.m_uWidth + uX) * 4];
                        uint8_t uLuma, uCb, uCr;
                        RGBToYCbCr(p[2], p[1], p[0], uLuma, uCb, uCr);
                        kPlanes[0][static_cast<size_t>(y + j) * uFrameWidth + x + i] = uLuma;
                        for (int c = 0; c < 3; ++c)
                            aiSum[c] += p[2 - c];
                    }
                uint8_t uLuma, uCb, uCr;
                // Adding 2 before dividing by 4 rounds to nearest: a sum of 42 gives 11 instead of
                // 10. Only the chroma of this result is used.
                RGBToYCbCr((aiSum[0] + 2) / 4, (aiSum[1] + 2) / 4, (aiSum[2] + 2) / 4, uLuma, uCb, uCr);
                const size_t uChroma = static_cast<size_t>(y / 2) * (uFrameWidth / 2) + x / 2;
                kPlanes[1][uChroma] = uCb;
                kPlanes[2][uChroma] = uCr;
            }
        th_ycbcr_buffer kBuffer;
        for (int c = 0; c < 3; ++c) {
            kBuffer[c].width = static_cast<int>(c == 0 ? uFrameWidth : uFrameWidth / 2);
            kBuffer[c].height = static_cast<int>(c == 0 ? uFrameHeight : uFrameHeight / 2);
            kBuffer[c].stride = kBuffer[c].width;
            kBuffer[c].data = kPlanes[c].data();
        }
        if (th_encode_ycbcr_in(pEncoder, kBuffer) != 0) {
            bOk = false;
            break;
        }
        // Lets the encoder mark the final packet as the end of the video stream.
        const int iLast = uFrame + 1 == kParams.m_uFrames ? 1 : 0;
        while (th_encode_packetout(pEncoder, iLast, &kPacket) > 0)
            ogg_stream_packetin(&kVideo, &kPacket);
        if (pSound) {
            kSamples.clear();
            kSound(uFrame, kSamples);
            // A frame without sound must not reach Add, which would take the empty vector as the
            // end. After the last frame that is sent on purpose.
            if (!kSamples.empty())
                pSound->Add(kSamples);
            if (iLast) {
                kSamples.clear();
                pSound->Add(kSamples);
            }
            WriteReadyPages(strOut, pSound->Stream());
        }
        // Flushing here closes a page after each frame; otherwise small frames share pages until
        // one is full.
        if (kParams.m_bPagePerFrame)
            FlushStream(strOut, kVideo);
        else
            WriteReadyPages(strOut, kVideo);
    }
    FlushStream(strOut, kVideo);
    if (pSound)
        FlushStream(strOut, pSound->Stream());
    ogg_stream_clear(&kVideo);
    th_encode_free(pEncoder);
    return bOk ? strOut : std::string();
}

std::string MakeLogoMovie()
{
    TMovieParams kParams;
    kParams.m_uWidth = 640;
    kParams.m_uHeight = 360;
    kParams.m_uFrames = 50;
    kParams.m_iQuality = 40;
    kParams.m_lAudioRate = 22050;
    // A dark blue field; a gold square grows from the centre and brightens.
    auto frames = [&](uint32_t uFrame, std::vector<uint8_t>& kPixels) {
        // Runs from 0 at frame 0 to 1 at frame 49, so at least two frames are needed. The half
        // side grows from 20 to 120 pixels and the light from 120 to 255.
        const double dT = static_cast<double>(uFrame) / (kParams.m_uFrames - 1);
        const int iHalf = static_cast<int>(20 + 100 * dT);
        const int iLight = static_cast<int>(120 + 135 * dT);
        for (uint32_t y = 0; y < kParams.m_uHeight; ++y)
            for (uint32_t x = 0; x < kParams.m_uWidth; ++x) {
                uint8_t* p = &kPixels[(static_cast<size_t>(y) * kParams.m_uWidth + x) * 4];
                // Half of the width and height set above; a new size needs new centres here and
                // below.
                const int iDx = static_cast<int>(x) - 320;
                const int iDy = static_cast<int>(y) - 180;
                if (std::abs(iDx) <= iHalf && std::abs(iDy) <= iHalf) {
                    p[0] = 40;
                    p[1] = static_cast<uint8_t>(iLight * 3 / 4);
                    p[2] = static_cast<uint8_t>(iLight);
                } else {
                    p[0] = static_cast<uint8_t>(60 + y * 60 / kParams.m_uHeight);
                    p[1] = 20;
                    p[2] = 10;
                }
            }
    };
    // A 660 Hz chime that dies away over the two seconds.
    const long lPerFrame = kParams.m_lAudioRate / 25;
    // 22050 / 25 gives exactly 882 samples a frame, and 50 frames make 44100, or two seconds. The
    // 25 is written out, so it must be kept equal to the movie's frame rate or sound and picture
    // drift apart.
    auto sound = [&](uint32_t uFrame, std::vector<float>& kSamples) {
        for (long i = 0; i < lPerFrame; ++i) {
            // Counted from the start of the movie, not of the frame, so the wave runs on without a
            // click at frame borders: frame 1 starts at 882 / 22050 = 0.04 s.
            const double dTime = static_cast<double>(uFrame * lPerFrame + i) / kParams.m_lAudioRate;
            kSamples.push_back(static_cast<float>(0.3 * std::exp(-2.0 * dTime) * std::sin(2.0 * std::numbers::pi * 660.0 * dTime)));
        }
    };
    return EncodeMovie(kParams, frames, sound);
}
}  // namespace MakeMovies
