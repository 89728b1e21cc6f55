#include "Src/Common/World/WorldSounds.h"

#include "Src/Common/Audio/SoundDir.h"
#include "library/shell/audio/NiAudioSource.h"

NiAudioSource* AsSoundSource(NiAVObject* pkObject)
{
    return ::DynamicCast<NiAudioSource>(pkObject);
}

NiAVObject* SoundSourceObject(NiAudioSource* pSource)
{
    return pSource;
}

bool IsSoundSourcePlaying(NiAudioSource* pSource)
{
    return pSource->GetStatus() == NiAudioSource::STATUS_PLAYING;
}

bool HasSoundFolder(const char* pszPath)
{
    return CSoundDir::Find(pszPath) != nullptr;
}
