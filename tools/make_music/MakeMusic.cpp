/*
 * Turns short tables of notes into Ogg Vorbis bytes, all in memory. MakeFile matches a path
 * against FilePaths, hands the tune's notes to RenderNotes for 16-bit samples and passes those to
 * EncodeOgg, which gathers the stream's pages in a string. An empty string means an unknown path
 * or a refusal by the encoder. The tables and paths are function statics, so the references handed
 * out last as long as the program.
 */
#include "tools/make_music/MakeMusic.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace MakeMusic
{
const std::vector<TNote>& VictoryNotes()
{
    // C5, E5, G5, then C6 held.
    static const std::vector<TNote> s_Notes = {{523.25, 0.2}, {659.25, 0.2}, {783.99, 0.2}, {1046.50, 1.0}};
    return s_Notes;
}

const std::vector<TNote>& DefeatNotes()
{
    // A4, F4, D4, then A3 held.
    static const std::vector<TNote> s_Notes = {{440.00, 0.4}, {349.23, 0.4}, {293.66, 0.4}, {220.00, 1.2}};
    return s_Notes;
}

const std::vector<TNote>& MenuNotes()
{
    // G4, B4, D5, then G5 held: slower than the others.
    static const std::vector<TNote> s_Notes = {{392.00, 0.5}, {493.88, 0.5}, {587.33, 0.5}, {783.99, 1.5}};
    return s_Notes;
}

std::vector<int16_t> RenderNotes(const std::vector<TNote>& vecNotes)
{
    std::vector<int16_t> vecOut;
    for (const TNote& kNote : vecNotes) {
        // A 0.2 s note is 4410 samples: the rise takes the first 220, the fall the last 1102, from
        // sample 3308 on.
        const long lCount = std::lround(kNote.m_dSeconds * RATE);
        const long lRise = RATE / 100;
        const long lFall = lCount / 4;
        for (long i = 0; i < lCount; ++i) {
            // With fewer than 4 samples lFall is 0, but the fall's branch is then out of reach, so
            // nothing divides by zero.
            double dEnvelope = 1.0;
            if (i < lRise)
                dEnvelope = double(i) / double(lRise);
            else if (i >= lCount - lFall)
                dEnvelope = double(lCount - i) / double(lFall);
            const double dValue = 0.4 * dEnvelope * std::sin(2.0 * M_PI * kNote.m_dFrequency * double(i) / RATE);
            // The peak is 0.4 × 32767, about 13107, so the cast to 16 bits cannot overflow.
            vecOut.push_back(int16_t(std::lround(32767.0 * dValue)));
        }
    }
    return vecOut;
}

std::string EncodeOgg(const std::vector<int16_t>& vecSamples)
{
    vorbis_info kInfo;
    vorbis_info_init(&kInfo);
    if (vorbis_encode_init_vbr(&kInfo, 1, RATE, 0.4f) != 0) {
        vorbis_info_clear(&kInfo);
        return std::string();
    }
    vorbis_comment kComment;
    vorbis_comment_init(&kComment);
    vorbis_dsp_state kDsp;
    vorbis_block kBlock;
    vorbis_analysis_init(&kDsp, &kInfo);
    vorbis_block_init(&kDsp, &kBlock);
    ogg_stream_state kStream;
    ogg_stream_init(&kStream, 0x51a4d0);
    std::string strOut;
    // pageout gives a page only once enough data has gathered; flush forces out whatever is left.
    auto pages = [&](bool bFlush) {
        ogg_page kPage;
        while (bFlush ? ogg_stream_flush(&kStream, &kPage) : ogg_stream_pageout(&kStream, &kPage)) {
            strOut.append(reinterpret_cast<const char*>(kPage.header), size_t(kPage.header_len));
            strOut.append(reinterpret_cast<const char*>(kPage.body), size_t(kPage.body_len));
        }
    };
    ogg_packet kHeader, kCommentPacket, kCode;
    vorbis_analysis_headerout(&kDsp, &kComment, &kHeader, &kCommentPacket, &kCode);
    ogg_stream_packetin(&kStream, &kHeader);
    ogg_stream_packetin(&kStream, &kCommentPacket);
    ogg_stream_packetin(&kStream, &kCode);
    // Vorbis in Ogg wants the audio to start on a fresh page, so the three header packets are
    // flushed first.
    pages(true);

    const size_t uBlock = 4096;
    size_t uDone = 0;
    bool bEnd = false;
    while (!bEnd) {
        const size_t uCount = std::min(uBlock, vecSamples.size() - uDone);
        // Writing 0 samples tells the encoder that the input is over. 10000 samples go in as 4096,
        // 4096 and 1808, then 0; an empty vector goes straight to the 0.
        if (uCount == 0) {
            vorbis_analysis_wrote(&kDsp, 0);
        } else {
            float** ppBuffer = vorbis_analysis_buffer(&kDsp, int(uCount));
            for (size_t i = 0; i < uCount; ++i)
                ppBuffer[0][i] = float(vecSamples[uDone + i]) / 32768.0f;
            vorbis_analysis_wrote(&kDsp, int(uCount));
            uDone += uCount;
        }
        while (vorbis_analysis_blockout(&kDsp, &kBlock) == 1) {
            vorbis_analysis(&kBlock, nullptr);
            vorbis_bitrate_addblock(&kBlock);
            ogg_packet kPacket;
            while (vorbis_bitrate_flushpacket(&kDsp, &kPacket)) {
                ogg_stream_packetin(&kStream, &kPacket);
                pages(false);
                if (kPacket.e_o_s)
                    bEnd = true;
            }
        }
        // Ends the loop after the closing pass even if no packet carried the end mark.
        if (uCount == 0)
            bEnd = true;
    }
    pages(true);
    ogg_stream_clear(&kStream);
    vorbis_block_clear(&kBlock);
    vorbis_dsp_clear(&kDsp);
    vorbis_comment_clear(&kComment);
    vorbis_info_clear(&kInfo);
    return strOut;
}

const std::vector<std::string>& FilePaths()
{
    static const std::vector<std::string> s_Paths = {"sounds/music/victory/01.ogg", "sounds/music/defeat/01.ogg",
                                                          "sounds/music/menu/01.ogg"};
    return s_Paths;
}

std::string MakeFile(const std::string& strPath)
{
    // The tunes are tied to the paths by index, so a change of order in FilePaths must be made
    // here too.
    if (strPath == FilePaths()[0])
        return EncodeOgg(RenderNotes(VictoryNotes()));
    if (strPath == FilePaths()[1])
        return EncodeOgg(RenderNotes(DefeatNotes()));
    if (strPath == FilePaths()[2])
        return EncodeOgg(RenderNotes(MenuNotes()));
    return std::string();
}
}  // namespace MakeMusic
