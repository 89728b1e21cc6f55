#pragma once
// The default data's victory, defeat and menu music: short tunes of sine notes,
// 22,050 Hz mono, encoded to Ogg Vorbis by libvorbisenc.
#include <cstdint>
#include <string>
#include <vector>

namespace MakeMusic
{
inline constexpr long RATE = 22050;

struct TNote
{
    double m_dFrequency;  // Hz
    double m_dSeconds;
};

// The victory tune rises through a major chord; the defeat tune falls
// through a minor one.
const std::vector<TNote>& VictoryNotes();
const std::vector<TNote>& DefeatNotes();
// The menu's tune climbs a major chord slowly.
const std::vector<TNote>& MenuNotes();

// The notes one after another as 16-bit samples: each with a 10 ms rise and
// a fall to silence over its last quarter, at 0.4 of full scale.
std::vector<int16_t> RenderNotes(const std::vector<TNote>& vecNotes);
// The samples as an Ogg Vorbis stream (quality 0.4, a fixed stream serial);
// empty when the encoder refuses.
std::string EncodeOgg(const std::vector<int16_t>& vecSamples);

// The file's bytes for a path relative to data/ ("sounds/music/victory/01.ogg"
// "sounds/music/defeat/01.ogg" or "sounds/music/menu/01.ogg"); empty for any
// other.
std::string MakeFile(const std::string& strPath);
// The paths MakeFile knows, in writing order.
const std::vector<std::string>& FilePaths();
}  // namespace MakeMusic
