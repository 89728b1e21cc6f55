/*
 * Plays an Ogg file held in memory by pulling it through libogg piece by piece. Open reads the
 * stream headers, sets up the decoders and finds the frame count by scanning the bytes from the
 * end. After that, the demand for video packets drives everything: each page fetched for DoFrame
 * is offered to both streams, and the sound it completes is decoded at once into a queue that
 * TakeAudio empties. Wait sets the clock that CopyToBuffer uses to count late copies, and
 * CopyToBuffer converts the planes the last successful DoFrame left in the shared state.
 */
#include "platform/movie/OSMovie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

namespace
{
// Pictures larger than this are refused before the decoder allocates its
// frames: a header can claim a million pixels a side.
constexpr uint32_t kMovieMaxEdge = 4096;
// Decoded sound kept between two TakeAudio calls: ten seconds of 48 kHz stereo.
constexpr size_t kMovieMaxQueuedSamples = 48000 * 2 * 10;
constexpr size_t kMovieFeedBytes = 4096;

uint8_t ClampMovieByte(int i)
{
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The casts come before the shifts so that a high top byte is not shifted into an int's
// sign bit.
uint32_t ReadMovieLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

// Holds the library objects together with flags telling which of them were set up, so the
// destructor can run wherever ReadHeaders gave up.
struct OSMovie::TState
{
    std::vector<uint8_t> kBytes;
    // First byte of kBytes not yet handed to kSync; it never passes the size.
    size_t uOffset = 0;

    ogg_sync_state kSync{};
    ogg_stream_state kVideo{};
    ogg_stream_state kAudio{};
    bool bVideo = false;
    bool bAudio = false;

    th_info kInfo{};
    th_comment kComment{};
    th_setup_info* pSetup = nullptr;
    th_dec_ctx* pDecoder = nullptr;
    // The planes point into memory that the decoder owns, so they are good only while pDecoder
    // lives and until it decodes again.
    th_ycbcr_buffer kPicture{};
    // Right shifts from a luma column or row to its chroma sample: 1 where chroma is halved, 0
    // where it is full size.
    int iXDec = 1;
    int iYDec = 1;

    vorbis_info kVorbisInfo{};
    vorbis_comment kVorbisComment{};
    vorbis_dsp_state kVorbisDsp{};
    vorbis_block kVorbisBlock{};
    bool bAudioDecoding = false;
    std::vector<int16_t> kSamples;

    TState()
    {
        ogg_sync_init(&kSync);
        th_info_init(&kInfo);
        th_comment_init(&kComment);
        vorbis_info_init(&kVorbisInfo);
        vorbis_comment_init(&kVorbisComment);
    }
    // Tears down users before what they use: the Vorbis synthesis state refers to kVorbisInfo, so
    // StopAudio has to run before vorbis_info_clear.
    ~TState()
    {
        StopAudio();
        vorbis_comment_clear(&kVorbisComment);
        vorbis_info_clear(&kVorbisInfo);
        if (pDecoder)
            th_decode_free(pDecoder);
        th_setup_free(pSetup);
        th_comment_clear(&kComment);
        th_info_clear(&kInfo);
        if (bVideo)
            ogg_stream_clear(&kVideo);
        ogg_sync_clear(&kSync);
    }
    // Drops the sound track and lets the movie go on silent. The flags are reset as it goes, so a
    // second call, such as the destructor's, does nothing.
    void StopAudio()
    {
        if (bAudioDecoding) {
            vorbis_block_clear(&kVorbisBlock);
            vorbis_dsp_clear(&kVorbisDsp);
            bAudioDecoding = false;
        }
        if (bAudio) {
            ogg_stream_clear(&kAudio);
            bAudio = false;
        }
    }
};

OSMovie::OSMovie() : m_pState(std::make_unique<TState>()) {}

OSMovie::~OSMovie() = default;

// The bytes must be in the state before ReadHeaders, which feeds from them. The frame count scan
// reads kBytes directly and leaves uOffset and the sync state alone, so playback still starts at
// the first frame.
std::unique_ptr<OSMovie> OSMovie::Open(std::vector<uint8_t> kBytes)
{
    std::unique_ptr<OSMovie> pMovie(new OSMovie);
    pMovie->m_pState->kBytes = std::move(kBytes);
    if (!pMovie->ReadHeaders())
        return nullptr;
    TState& s = *pMovie->m_pState;
    const th_info& ti = s.kInfo;
    // Tests for stream version 3.2.1 or later, where the granule position already counts from 1.
    const bool bOneBased = ti.version_major > 3 || (ti.version_major == 3 && ti.version_minor > 2) ||
                           (ti.version_major == 3 && ti.version_minor == 2 && ti.version_subminor >= 1);
    pMovie->m_uFrameCount = OSMovieLastFrameCount(s.kBytes.data(), s.kBytes.size(),
                                                  static_cast<uint32_t>(s.kVideo.serialno),
                                                  ti.keyframe_granule_shift, bOneBased);
    if (pMovie->m_uFrameCount == 0)
        return nullptr;
    return pMovie;
}

// Hands libogg the next piece of at most kMovieFeedBytes, which need not match a page: it may hold
// several or only part of one. False means the bytes have run out or libogg gave no buffer.
bool OSMovie::FeedPage()
{
    TState& s = *m_pState;
    const size_t uLeft = s.kBytes.size() - s.uOffset;
    if (uLeft == 0)
        return false;
    const size_t uCount = std::min(uLeft, kMovieFeedBytes);
    char* pBuffer = ogg_sync_buffer(&s.kSync, static_cast<long>(uCount));
    if (!pBuffer)
        return false;
    std::memcpy(pBuffer, s.kBytes.data() + s.uOffset, uCount);
    ogg_sync_wrote(&s.kSync, static_cast<long>(uCount));
    s.uOffset += uCount;
    return true;
}

// Collects three headers for each stream, then checks the picture's geometry before the decoder is
// allocated. Faults in the video fail the call, while faults in the sound only drop the track.
bool OSMovie::ReadHeaders()
{
    TState& s = *m_pState;
    int nVideoHeaders = 0;
    int nAudioHeaders = 0;
    ogg_page kPage;
    ogg_packet kPacket;
    for (;;) {
        if (nVideoHeaders == 3 && (!s.bAudio || nAudioHeaders == 3))
            break;
        const int iPage = ogg_sync_pageout(&s.kSync, &kPage);
        // A negative result means libogg skipped bytes while looking for a page; the next call
        // goes on from there without new input.
        if (iPage < 0)
            continue;
        if (iPage == 0) {
            if (!FeedPage())
                break;
            continue;
        }
        // A stream's first page carries its identifying header, so a trial stream is opened and
        // the packet offered to Theora, then Vorbis. The first stream of each kind is kept.
        if (ogg_page_bos(&kPage)) {
            ogg_stream_state kTest;
            ogg_stream_init(&kTest, ogg_page_serialno(&kPage));
            ogg_stream_pagein(&kTest, &kPage);
            if (ogg_stream_packetout(&kTest, &kPacket) == 1) {
                if (!s.bVideo && th_decode_headerin(&s.kInfo, &s.kComment, &s.pSetup, &kPacket) > 0) {
                    // The struct copy takes over kTest's buffers, so this path must skip the
                    // ogg_stream_clear below.
                    s.kVideo = kTest;
                    s.bVideo = true;
                    nVideoHeaders = 1;
                    continue;
                }
                if (!s.bAudio && vorbis_synthesis_headerin(&s.kVorbisInfo, &s.kVorbisComment, &kPacket) == 0) {
                    s.kAudio = kTest;
                    s.bAudio = true;
                    nAudioHeaders = 1;
                    continue;
                }
            }
            ogg_stream_clear(&kTest);
            continue;
        }
        // libogg turns away a page whose serial number is not the stream's, so offering it to both
        // sorts it.
        if (s.bVideo)
            ogg_stream_pagein(&s.kVideo, &kPage);
        if (s.bAudio)
            ogg_stream_pagein(&s.kAudio, &kPage);
        // Peeks first and removes a packet only once it has parsed as a header. The loop stops at
        // three, so frame packets already paged in stay queued for DoFrame.
        while (s.bVideo && nVideoHeaders < 3 && ogg_stream_packetpeek(&s.kVideo, &kPacket) > 0) {
            const int iResult = th_decode_headerin(&s.kInfo, &s.kComment, &s.pSetup, &kPacket);
            if (iResult <= 0)
                return false;
            ogg_stream_packetout(&s.kVideo, &kPacket);
            ++nVideoHeaders;
        }
        while (s.bAudio && nAudioHeaders < 3 && ogg_stream_packetout(&s.kAudio, &kPacket) > 0) {
            if (vorbis_synthesis_headerin(&s.kVorbisInfo, &s.kVorbisComment, &kPacket) != 0) {
                s.StopAudio();
                break;
            }
            ++nAudioHeaders;
        }
    }
    if (!s.bVideo || nVideoHeaders < 3)
        return false;
    if (s.bAudio && (nAudioHeaders < 3 || s.kVorbisInfo.channels < 1 || s.kVorbisInfo.channels > 2 ||
                     s.kVorbisInfo.rate <= 0))
        s.StopAudio();

    const th_info& ti = s.kInfo;
    // The frame is coded in whole 16-pixel blocks, so it may exceed the picture: 1080 visible rows
    // need 1088 coded ones. The sums are 64-bit so that a large offset cannot wrap past the test.
    // Nonzero rate terms keep the later divisions defined.
    if (ti.pic_width == 0 || ti.pic_height == 0 || ti.pic_width > kMovieMaxEdge || ti.pic_height > kMovieMaxEdge ||
        ti.frame_width > kMovieMaxEdge + 16 || ti.frame_height > kMovieMaxEdge + 16 ||
        static_cast<uint64_t>(ti.pic_x) + ti.pic_width > ti.frame_width ||
        static_cast<uint64_t>(ti.pic_y) + ti.pic_height > ti.frame_height || ti.fps_numerator == 0 ||
        ti.fps_denominator == 0)
        return false;
    switch (ti.pixel_fmt) {
    case TH_PF_420: s.iXDec = 1; s.iYDec = 1; break;
    case TH_PF_422: s.iXDec = 1; s.iYDec = 0; break;
    case TH_PF_444: s.iXDec = 0; s.iYDec = 0; break;
    default: return false;
    }
    s.pDecoder = th_decode_alloc(&s.kInfo, s.pSetup);
    if (!s.pDecoder)
        return false;
    if (s.bAudio) {
        if (vorbis_synthesis_init(&s.kVorbisDsp, &s.kVorbisInfo) != 0) {
            s.StopAudio();
        } else {
            vorbis_block_init(&s.kVorbisDsp, &s.kVorbisBlock);
            s.bAudioDecoding = true;
        }
    }
    // The pages read for the headers may already hold sound packets, which are decoded here rather
    // than at the first frame.
    DecodeAudio();
    return true;
}

uint32_t OSMovie::GetWidth() const
{
    return m_pState->kInfo.pic_width;
}

uint32_t OSMovie::GetHeight() const
{
    return m_pState->kInfo.pic_height;
}

double OSMovie::GetFramesPerSecond() const
{
    return static_cast<double>(m_pState->kInfo.fps_numerator) / m_pState->kInfo.fps_denominator;
}

// Seconds from the movie's start to a frame, which must be at least 1 because the subtraction is
// unsigned. At 30000/1001 frames per second, frame 31 is due at 30 * 1001 / 30000 = 1.001 s.
double OSMovie::FrameTime(uint32_t uFrame) const
{
    const th_info& ti = m_pState->kInfo;
    return static_cast<double>(uFrame - 1) * ti.fps_denominator / ti.fps_numerator;
}

// Empties the audio stream of complete packets. A packet that fails to decode is passed over and
// the next one is tried.
void OSMovie::DecodeAudio()
{
    TState& s = *m_pState;
    if (!s.bAudioDecoding)
        return;
    ogg_packet kPacket;
    while (ogg_stream_packetout(&s.kAudio, &kPacket) > 0) {
        if (vorbis_synthesis(&s.kVorbisBlock, &kPacket) == 0)
            vorbis_synthesis_blockin(&s.kVorbisDsp, &s.kVorbisBlock);
        float** ppPcm = nullptr;
        int nFrames;
        while ((nFrames = vorbis_synthesis_pcmout(&s.kVorbisDsp, &ppPcm)) > 0) {
            const int nChannels = s.kVorbisInfo.channels;
            // The limit is checked once per sample frame, so a stereo pair is never split.
            for (int i = 0; i < nFrames && s.kSamples.size() < kMovieMaxQueuedSamples; ++i)
                for (int c = 0; c < nChannels; ++c) {
                    const float f = std::clamp(ppPcm[c][i], -1.0f, 1.0f);
                    s.kSamples.push_back(static_cast<int16_t>(std::lrint(f * 32767.0f)));
                }
            // Marks the whole block as used even when the queue was full. The excess sound is
            // lost, but the loop ends and the decoder keeps moving.
            vorbis_synthesis_read(&s.kVorbisDsp, nFrames);
        }
    }
}

// Makes sure a video packet is waiting but leaves it in the stream for DoFrame to take. False
// means the input ended first.
bool OSMovie::NextVideoPacket()
{
    TState& s = *m_pState;
    ogg_packet kPacket;
    ogg_page kPage;
    for (;;) {
        const int iPacket = ogg_stream_packetpeek(&s.kVideo, &kPacket);
        if (iPacket > 0)
            return true;
        if (iPacket < 0) {
            ogg_stream_packetout(&s.kVideo, &kPacket);
            continue;
        }
        int iPage;
        while ((iPage = ogg_sync_pageout(&s.kSync, &kPage)) <= 0)
            if (iPage == 0 && !FeedPage())
                return false;
        ogg_stream_pagein(&s.kVideo, &kPage);
        if (s.bAudio)
            ogg_stream_pagein(&s.kAudio, &kPage);
        DecodeAudio();
    }
}

// The clock starts at the first call, so frame 1 is due immediately. dNow is also kept for
// CopyToBuffer, which has no time argument of its own.
bool OSMovie::Wait(double dNow)
{
    if (!m_bClockStarted) {
        m_bClockStarted = true;
        m_dStart = dNow;
    }
    m_dLastNow = dNow;
    return dNow < m_dStart + FrameTime(m_uCurrentFrame);
}

int OSMovie::DoFrame()
{
    TState& s = *m_pState;
    if (!NextVideoPacket()) {
        m_uFrameCount = m_uCurrentFrame;
        return 1;
    }
    ogg_packet kPacket;
    ogg_stream_packetout(&s.kVideo, &kPacket);
    const int iResult = th_decode_packetin(s.pDecoder, &kPacket, nullptr);
    // TH_DUPFRAME is a success: the packet repeats the previous picture, which can still be
    // fetched.
    if (iResult != 0 && iResult != TH_DUPFRAME)
        return 1;
    if (th_decode_ycbcr_out(s.pDecoder, s.kPicture) != 0)
        return 1;
    m_bDecoded = true;
    return 0;
}

// Stops at the frame count, so the last frame stays current however often this is called.
void OSMovie::NextFrame()
{
    if (m_uCurrentFrame < m_uFrameCount)
        ++m_uCurrentFrame;
}

int OSMovie::CopyToBuffer(uint8_t* pDest, uint32_t uPitch, uint32_t uHeight)
{
    TState& s = *m_pState;
    const th_info& ti = s.kInfo;
    // Dividing the pitch avoids the overflow that width * 4 could have. For a width of 640, a
    // pitch of 2559 gives 639 and is refused.
    if (!m_bDecoded || !pDest || uPitch / 4 < ti.pic_width || uHeight < ti.pic_height)
        return 1;
    // The frame now current was decoded before NextFrame moved on; its copy is
    // late once the frame after it is due.
    if (m_bClockStarted && m_dLastNow >= m_dStart + FrameTime(m_uCurrentFrame + 1))
        ++m_uLateCopies;
    const th_img_plane& kY = s.kPicture[0];
    const th_img_plane& kCb = s.kPicture[1];
    const th_img_plane& kCr = s.kPicture[2];
    for (uint32_t y = 0; y < ti.pic_height; ++y) {
        // The picture's offset is added before the chroma shift, so an odd offset still finds the
        // right sample: with pic_y 3 and halved chroma, row 0 uses luma row 3 and chroma row 1.
        const uint32_t uRow = ti.pic_y + y;
        const uint32_t uChromaRow = uRow >> s.iYDec;
        if (static_cast<int>(uRow) >= kY.height || static_cast<int>(uChromaRow) >= kCb.height ||
            static_cast<int>(uChromaRow) >= kCr.height)
            return 1;
        const unsigned char* pY = kY.data + static_cast<ptrdiff_t>(uRow) * kY.stride;
        const unsigned char* pCb = kCb.data + static_cast<ptrdiff_t>(uChromaRow) * kCb.stride;
        const unsigned char* pCr = kCr.data + static_cast<ptrdiff_t>(uChromaRow) * kCr.stride;
        uint8_t* pOut = pDest + static_cast<size_t>(y) * uPitch;
        for (uint32_t x = 0; x < ti.pic_width; ++x) {
            const uint32_t uColumn = ti.pic_x + x;
            const uint32_t uChroma = uColumn >> s.iXDec;
            if (static_cast<int>(uColumn) >= kY.width || static_cast<int>(uChroma) >= kCb.width ||
                static_cast<int>(uChroma) >= kCr.width)
                return 1;
            // Blue goes to byte 0 and red to byte 2. Bytes between the end of a row and the pitch
            // are left as they were.
            OSMovieYCbCrToRGB(pY[uColumn], pCb[uChroma], pCr[uChroma], pOut[2], pOut[1], pOut[0]);
            pOut[3] = 0xFF;
            pOut += 4;
        }
    }
    return 0;
}

TMovieSummary OSMovie::GetSummary() const
{
    TMovieSummary kSummary;
    kSummary.m_uLateCopies = m_uLateCopies;
    kSummary.m_uTotalFrames = m_uFrameCount;
    return kSummary;
}

int OSMovie::GetAudioChannels() const
{
    return m_pState->bAudioDecoding ? m_pState->kVorbisInfo.channels : 0;
}

int OSMovie::GetAudioRate() const
{
    return m_pState->bAudioDecoding ? static_cast<int>(m_pState->kVorbisInfo.rate) : 0;
}

// Swapping hands over the samples without copying and leaves the caller's emptied vector as the
// new queue, so its storage can be reused.
void OSMovie::TakeAudio(std::vector<int16_t>& kOut)
{
    kOut.clear();
    kOut.swap(m_pState->kSamples);
}

// Walks backwards one byte at a time, so the first page to pass every test is the last one in the
// file. Requiring the segment table and the body to fit keeps the reads in bounds and rejects
// cut-off pages.
uint32_t OSMovieLastFrameCount(const uint8_t* pData, size_t uSize, uint32_t uSerial, int iShift, bool bOneBased)
{
    // An Ogg page header: "OggS", version, flags, 64-bit granule at 6, serial
    // at 14, sequence, checksum, segment count at 26, then the segment table.
    constexpr size_t kHeader = 27;
    if (!pData || uSize < kHeader || iShift < 0 || iShift > 31)
        return 0;
    // Starts one past the last offset where a full header fits, because the condition decrements
    // before the body runs.
    for (size_t uAt = uSize - kHeader + 1; uAt-- > 0;) {
        const uint8_t* p = pData + uAt;
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
            continue;
        const size_t uSegments = p[26];
        if (uSize - uAt < kHeader + uSegments)
            continue;
        // The table's entries are segment lengths, so their sum is the size of the page body.
        size_t uBody = 0;
        for (size_t i = 0; i < uSegments; ++i)
            uBody += p[kHeader + i];
        if (uSize - uAt - kHeader - uSegments < uBody)
            continue;
        if (ReadMovieLE32(p + 14) != uSerial)
            continue;
        const uint64_t uGranule = static_cast<uint64_t>(ReadMovieLE32(p + 6)) |
                                  static_cast<uint64_t>(ReadMovieLE32(p + 10)) << 32;
        // All bits set marks a page on which no packet ends, so it says nothing about frames.
        if (uGranule == ~0ull)
            continue;
        // The high part is the last keyframe's number and the low iShift bits count the frames
        // since. With a shift of 6, granule 7685 is 120 * 64 + 5, which gives 125 frames, or 126
        // when counting from 0.
        const uint64_t uFrames = (uGranule >> iShift) + (uGranule & ((1ull << iShift) - 1)) + (bOneBased ? 0 : 1);
        return static_cast<uint32_t>(std::min<uint64_t>(uFrames, 0xFFFFFFF0u));
    }
    return 0;
}

void OSMovieYCbCrToRGB(int iY, int iCb, int iCr, uint8_t& rR, uint8_t& rG, uint8_t& rB)
{
    // 8.8 fixed point of 255/219 and the BT.601 chroma factors.
    const int c = iY - 16;
    const int d = iCb - 128;
    const int e = iCr - 128;
    // Adding 128 rounds before the shift drops the 8 fraction bits. With neutral chroma, luma 235
    // gives (298 * 219 + 128) >> 8 = 255, while luma 0 comes out at -19 and is clamped to 0.
    rR = ClampMovieByte((298 * c + 409 * e + 128) >> 8);
    rG = ClampMovieByte((298 * c - 100 * d - 208 * e + 128) >> 8);
    rB = ClampMovieByte((298 * c + 516 * d + 128) >> 8);
}
