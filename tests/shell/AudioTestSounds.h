/*
 * Builds complete sound files in memory as byte strings, so that tests need no files on disk. The
 * WAVE side is layered: the integer writers feed the chunk and format builders, and these are
 * nested into a RIFF form around samples that the caller supplies or takes from the sine
 * generator. The Ogg side runs a sine through the whole libvorbis encoder and collects the pages.
 * Nothing is shared between calls, and each function returns its bytes by value.
 */
#pragma once
// Sounds made at test time: RIFF WAVE bytes written field by field, and Ogg
// Vorbis streams encoded by libvorbisenc from a sine.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace AudioTestSounds
{
// Low byte first, as RIFF requires. Bits above the lower 16 are dropped.
inline void PutU16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}

inline void PutU32(std::string& s, uint32_t v)
{
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}

// An id, a 32-bit size, the body, and a zero byte after an odd body so that the next chunk starts
// on an even offset. The pad is not counted: a 3-byte body declares 3 and takes 12 bytes in all.
// Passing uiDeclared writes a size that differs from the body; 0xFFFFFFFF means the real size and
// so cannot itself be declared. pcId must have at least four characters.
inline std::string Chunk(const char* pcId, const std::string& body, uint32_t uiDeclared = 0xFFFFFFFFu)
{
    std::string s(pcId, 4);
    PutU32(s, uiDeclared == 0xFFFFFFFFu ? uint32_t(body.size()) : uiDeclared);
    s += body;
    if (body.size() & 1)
        s.push_back('\0');
    return s;
}

inline std::string FmtBody(uint16_t usTag, uint16_t usChannels, uint32_t uiRate, uint16_t usBits)
{
    std::string s;
    // Bytes for one sample in every channel: 2 channels of 16 bits give 4, and at 44100 Hz a byte
    // rate of 176400.
    const uint16_t usAlign = uint16_t(usChannels * usBits / 8);
    PutU16(s, usTag);
    PutU16(s, usChannels);
    PutU32(s, uiRate);
    PutU32(s, uiRate * usAlign);
    PutU16(s, usAlign);
    PutU16(s, usBits);
    return s;
}

// The form type is part of the RIFF body, so the declared size is 4 plus the chunks.
inline std::string Riff(const std::string& chunks, const char* pcForm = "WAVE")
{
    return Chunk("RIFF", std::string(pcForm, 4) + chunks);
}

// Mono PCM samples of a sine: 8-bit unsigned or 16-bit signed.
inline std::string SineSamples(double dFrequency, uint32_t uiRate, uint32_t uiSamples, uint16_t usBits, double dAmplitude = 0.5)
{
    std::string s;
    for (uint32_t i = 0; i < uiSamples; ++i)
    {
        const double v = dAmplitude * std::sin(2.0 * M_PI * dFrequency * i / uiRate);
        // 8-bit samples centre on 128, so v from -1 to 1 maps to 1 to 255; 16-bit samples centre
        // on 0 and reach 32767 either way. An amplitude above 1 would leave these ranges and wrap
        // in the casts.
        if (usBits == 8)
            s.push_back(char(uint8_t(std::lround(128.0 + 127.0 * v))));
        else
            PutU16(s, uint16_t(int16_t(std::lround(32767.0 * v))));
    }
    return s;
}

// The samples go in unchanged, so their width, channel interleaving and rate must already match
// the arguments.
inline std::string PcmWave(const std::string& samples, uint16_t usChannels, uint32_t uiRate, uint16_t usBits)
{
    return Riff(Chunk("fmt ", FmtBody(1, usChannels, uiRate, usBits)) + Chunk("data", samples));
}

// The extensible record as sound tools write it: the 16 bytes of FmtBody, 22
// extra bytes (valid bits, channel mask, the sub-format id whose first two
// bytes are the sub-format's tag: 1 PCM, 3 IEEE float).
inline std::string ExtensibleWave(const std::string& samples, uint16_t usChannels, uint32_t uiRate, uint16_t usBits,
                                  uint16_t usSubFormat = 1)
{
    std::string body = FmtBody(0xFFFE, usChannels, uiRate, usBits);
    // 22 is the size of what follows: 2 for the valid bits, 4 for the mask, 2 for the tag and 14
    // for the rest of the id.
    PutU16(body, 22);
    PutU16(body, usBits);
    // Speaker bits: 3 is front left plus front right, 4 is front centre. Any channel count other
    // than 2 gets the centre bit alone.
    PutU32(body, usChannels == 2 ? 3 : 4);
    PutU16(body, usSubFormat);
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // conversion would stop.
    body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return Riff(Chunk("fmt ", body) + Chunk("data", samples));
}

// An Ogg Vorbis stream of a sine in every channel, uiSamples per channel.
inline std::string EncodeOgg(int iChannels, long lRate, uint32_t uiSamples, double dFrequency)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    // When the encoder refuses the rate or channel count, the result is an empty string; only vi
    // has been set up by then.
    if (vorbis_encode_init_vbr(&vi, iChannels, lRate, 0.4f) != 0)
    {
        vorbis_info_clear(&vi);
        return std::string();
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 4711);
    std::string out;
    // Moves finished pages into the output. With true it also forces out a partly filled page;
    // with false it takes only the pages the stream considers due.
    auto flush = [&](bool bAll) {
        ogg_page og;
        while (bAll ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og))
        {
            out.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
            out.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
        }
    };
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // Vorbis requires the audio to begin on a fresh page, so the three headers are forced out
    // before any audio packet goes in.
    flush(true);

    const uint32_t uiBlock = 4096;
    uint32_t uiDone = 0;
    bool bEnd = false;
    while (!bEnd)
    {
        const uint32_t uiCount = std::min(uiBlock, uiSamples - uiDone);
        // Writing zero samples tells the encoder that the input is over. It then marks its last
        // packet with e_o_s, which ends the outer loop; with uiSamples 0 this happens on the first
        // pass.
        if (uiCount == 0)
            vorbis_analysis_wrote(&vd, 0);
        else
        {
            float** ppBuffer = vorbis_analysis_buffer(&vd, int(uiCount));
            for (uint32_t i = 0; i < uiCount; ++i)
            {
                // The phase runs on from uiDone, so the sine has no jump where two blocks meet.
                const float v = float(0.5 * std::sin(2.0 * M_PI * dFrequency * (uiDone + i) / double(lRate)));
                for (int c = 0; c < iChannels; ++c)
                    ppBuffer[c][i] = v;
            }
            vorbis_analysis_wrote(&vd, int(uiCount));
            uiDone += uiCount;
        }
        // One write may yield no block or several, so each stage is drained before more samples
        // are supplied.
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                ogg_stream_packetin(&os, &op);
                flush(false);
                if (op.e_o_s)
                    bEnd = true;
            }
        }
    }
    flush(true);
    // Torn down with the users first: the block and the encoder state refer to vi, which is
    // therefore cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
} // namespace AudioTestSounds
