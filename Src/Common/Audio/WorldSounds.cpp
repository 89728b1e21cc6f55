// The sound side's view for the world's objects and the map, installed
// before main.
#include "Src/Common/World/WorldSounds.h"

#include "Src/Common/Audio/SoundDir.h"
#include "library/shell/audio/NiAudioSource.h"

namespace
{
// Answers the world's sound questions from the scene classes and the CSoundDir tree, and keeps no
// state of its own.
class CWorldSounds : public IWorldSounds
{
public:
    NiAudioSource* AsSoundSource(NiAVObject* pkObject) override { return ::DynamicCast<NiAudioSource>(pkObject); }

    NiAVObject* SoundSourceObject(NiAudioSource* pSource) override { return pSource; }

    bool IsSoundSourcePlaying(NiAudioSource* pSource) override
    {
        return pSource->GetStatus() == NiAudioSource::STATUS_PLAYING;
    }

    // The result is dropped; the look-up itself makes and scans folders not met before.
    void TouchSoundFolder(const char* pszPath) override { CSoundDir::Find(pszPath); }

    bool IsSoundFolderLooped(const char* pszPath) override
    {
        const CSoundDir* pDir = CSoundDir::Find(pszPath);
        return pDir && pDir->IsLooped();
    }

    void ForgetSoundFolders() override { CSoundDir::DestroyRoots(); }
};

CWorldSounds s_WorldSounds;
// The comma expression runs SetCurrent during static initialisation. It stands after s_WorldSounds
// because objects in one source file are initialised in order.
const bool s_bWorldSoundsInstalled = (IWorldSounds::SetCurrent(&s_WorldSounds), true);
}  // namespace
