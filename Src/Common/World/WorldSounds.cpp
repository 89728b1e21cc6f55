/*
 * Answers the world code's questions about sounds even when no sound side is installed: the base
 * methods return null or false or do nothing, and the free functions forward to whatever
 * IWorldSounds::Get() yields. Checking a path is plain text work, and HasSoundFolder reaches the
 * sound side once that check has passed.
 */
#include "Src/Common/World/WorldSounds.h"

#include "library/foundation/CQString.h"

NiAudioSource* IWorldSounds::AsSoundSource(NiAVObject*)
{
    return nullptr;
}

NiAVObject* IWorldSounds::SoundSourceObject(NiAudioSource*)
{
    return nullptr;
}

bool IWorldSounds::IsSoundSourcePlaying(NiAudioSource*)
{
    return false;
}

void IWorldSounds::TouchSoundFolder(const char*)
{
}

bool IWorldSounds::IsSoundFolderLooped(const char*)
{
    return false;
}

void IWorldSounds::ForgetSoundFolders()
{
}

void ForgetSoundFolders()
{
    IWorldSounds::Get().ForgetSoundFolders();
}

NiAudioSource* AsSoundSource(NiAVObject* pkObject)
{
    return IWorldSounds::Get().AsSoundSource(pkObject);
}

NiAVObject* SoundSourceObject(NiAudioSource* pSource)
{
    return IWorldSounds::Get().SoundSourceObject(pSource);
}

bool IsSoundSourcePlaying(NiAudioSource* pSource)
{
    return IWorldSounds::Get().IsSoundSourcePlaying(pSource);
}

bool IsSoundTreePath(const char* pszPath)
{
    CQString path(pszPath);
    if (path.IsEmpty())
        return false;
    path.MakeLower();
    for (char* p = const_cast<char*>(path.GetText()); *p; ++p)
        if (*p == '\\')
            *p = '/';
    CQStringVector parts;
    path.Split('/', &parts);
    // "Data\Sounds\x.wav" splits into data, sounds and x.wav and passes; "data" alone has too few
    // parts.
    return parts.size() >= 2 && parts[0].Equals("data") && (parts[1].Equals("speech") || parts[1].Equals("sounds"));
}

bool HasSoundFolder(const char* pszPath)
{
    if (!IsSoundTreePath(pszPath))
        return false;
    IWorldSounds::Get().TouchSoundFolder(pszPath);
    return true;
}
