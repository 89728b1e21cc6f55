#pragma once
// One-shot sounds by file name, under the player's audio settings and the
// rules of the sound's folder (CSoundDir).
#include <cstdint>

class NiAudioSource;
class Point3;

enum : int
{
    SOUND_MUSIC = 0x1,
    SOUND_UNIT_ACK = 0x2,
    SOUND_SPEECH = 0x4,
    SOUND_EFFECTS = 0x8,
};

// The started source (the audio system owns it), or null when nothing
// plays. A path without ".wav" or ".ogg" names a folder, whose files are
// drawn by weight; a position makes the sound positional.
NiAudioSource* PlaySoundFile(const Point3* pkPosition, int iFlags, const char* pszPath);
// The finish notification of every source started here: passes the source's
// value on to the database's ForgetObject.
void OnGameSoundFinished(int iValue);
