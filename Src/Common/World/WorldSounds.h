#pragma once
// The sound side as the world's objects and the map reach it without the
// audio library: which scene objects are sound sources, the scene object a
// source is, whether one plays, and whether a sound path has its folder in
// the sound tree. The sound side installs its view (Audio/WorldSounds.cpp);
// without it no object is a source and no folder loops.
#include "library/foundation/TInstalled.h"

class NiAVObject;
class NiAudioSource;

class IWorldSounds : public TInstalled<IWorldSounds>
{
public:
    virtual ~IWorldSounds() = default;

    virtual NiAudioSource* AsSoundSource(NiAVObject* pkObject);
    virtual NiAVObject* SoundSourceObject(NiAudioSource* pSource);
    virtual bool IsSoundSourcePlaying(NiAudioSource* pSource);
    // The sound tree's folder of the path (made on the way); nothing
    // without the sound side.
    virtual void TouchSoundFolder(const char* pszPath);
    // Whether the folder of the path loops its sounds (the folder is made
    // on the way, as by TouchSoundFolder).
    virtual bool IsSoundFolderLooped(const char* pszPath);
    // Forgets the sound tree's folders (runs start again from disk).
    virtual void ForgetSoundFolders();
};

// The object as a sound source; null when it is none.
NiAudioSource* AsSoundSource(NiAVObject* pkObject);
// The source as the scene object it is.
NiAVObject* SoundSourceObject(NiAudioSource* pSource);
bool IsSoundSourcePlaying(NiAudioSource* pSource);
// Whether the path names a folder of the sound tree: "data/sounds/..." or
// "data/speech/..." in any case, with '\\' or '/'.
bool IsSoundTreePath(const char* pszPath);
// Whether the sound tree holds the folder of the path; the sound side makes
// the folders on the way.
bool HasSoundFolder(const char* pszPath);
void ForgetSoundFolders();
