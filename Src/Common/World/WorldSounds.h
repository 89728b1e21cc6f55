#pragma once
// The sound side as the world's objects and the map reach it without the
// audio library: which scene objects are sound sources, the scene object a
// source is, whether one plays, and whether a sound path has its folder in
// the sound tree. Defined by the sound side (Audio/WorldSounds.cpp).
class NiAVObject;
class NiAudioSource;

// The object as a sound source; null when it is none.
NiAudioSource* AsSoundSource(NiAVObject* pkObject);
// The source as the scene object it is.
NiAVObject* SoundSourceObject(NiAudioSource* pSource);
bool IsSoundSourcePlaying(NiAudioSource* pSource);
// Whether the sound tree holds the folder of the path (CSoundDir::Find,
// which makes the folders on the way).
bool HasSoundFolder(const char* pszPath);
