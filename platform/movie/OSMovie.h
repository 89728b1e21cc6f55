#pragma once
// A Theora movie (with an optional Vorbis track) in an Ogg file held in
// memory: the calls a movie widget makes, frame by frame. Frame numbers
// count from 1; DoFrame decodes the current frame, NextFrame moves on, and a
// copy turns the last decoded picture into 32-bit B8G8R8X8 rows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct TMovieSummary
{
    uint32_t m_uLateCopies = 0;   // copies made a whole frame or more after their time
    uint32_t m_uTotalFrames = 0;
};

class OSMovie
{
public:
    ~OSMovie();

    // The file's bytes; null when they hold no Theora stream whose headers
    // decode. The frame count comes from the stream's last page.
    static std::unique_ptr<OSMovie> Open(std::vector<uint8_t> kBytes);

    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetFrameCount() const { return m_uFrameCount; }
    uint32_t GetCurrentFrame() const { return m_uCurrentFrame; }
    double GetFramesPerSecond() const;

    // True while the current frame is not due yet at dNow (seconds of the
    // caller's clock); the first call starts the movie's clock.
    bool Wait(double dNow);
    // Decodes the current frame; 0 on success. When the stream holds no more
    // frames the frame count is cut to the current frame, so a short file
    // still reaches its end.
    int DoFrame();
    void NextFrame();
    // The last decoded picture as B8G8R8X8 rows into a buffer of that pitch
    // (at least width × 4) and height (at least the movie's); 0 on success.
    int CopyToBuffer(uint8_t* pDest, uint32_t uPitch, uint32_t uHeight);
    TMovieSummary GetSummary() const;

    // The Vorbis track: channels and rate (0 without a track), and the
    // interleaved 16-bit samples decoded since the last call.
    int GetAudioChannels() const;
    int GetAudioRate() const;
    void TakeAudio(std::vector<int16_t>& kOut);

private:
    struct TState;
    OSMovie();
    bool ReadHeaders();
    bool FeedPage();
    bool NextVideoPacket();
    void DecodeAudio();
    double FrameTime(uint32_t uFrame) const;

    std::unique_ptr<TState> m_pState;
    uint32_t m_uFrameCount = 0;
    uint32_t m_uCurrentFrame = 1;
    bool m_bDecoded = false;
    bool m_bClockStarted = false;
    double m_dStart = 0.0;
    double m_dLastNow = 0.0;
    uint32_t m_uLateCopies = 0;
};

// The frame count an Ogg file's last page with a granule position of that
// stream gives (its frame index + 1), 0 when none is found. Shift is the
// Theora granule shift; bOneBased for streams (3.2.1 on) whose granules
// count frames from 1. Every page header is checked against the bytes.
uint32_t OSMovieLastFrameCount(const uint8_t* pData, size_t uSize, uint32_t uSerial, int iShift, bool bOneBased);

// BT.601 studio-range Y'CbCr to 8-bit R, G, B.
void OSMovieYCbCrToRGB(int iY, int iCb, int iCr, uint8_t& rR, uint8_t& rG, uint8_t& rB);
