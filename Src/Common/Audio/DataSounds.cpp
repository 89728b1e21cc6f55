/*
 * Starts one sound from a path if the settings, the folder's rules and the distance to the
 * listener allow it. PlaySoundFile makes its refusals first, then creates the source, chooses and
 * loads the file, sets the volume, plays it and counts it in its folder. The folder also receives
 * the source's events, while a stop callback passes the source's user value on to the database.
 */
#include "Src/Common/Audio/DataSounds.h"

#include <cstring>
#include <strings.h>

#include "Src/Common/Audio/SoundDir.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Settings/AppConfig.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQString.h"
#include "library/shell/audio/NiAudioListener.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"

namespace
{
// The dot is sought from the last separator on, so "a.wav/click" is a folder path and
// "ui/Click.WAV" a file.
bool IsSoundFileName(const char* pszPath)
{
    const char* pszSlash = strrchr(pszPath, '/');
    const char* pszBack = strrchr(pszPath, '\\');
    const char* pszName = pszSlash > pszBack ? pszSlash : pszBack;
    const char* pszDot = strrchr(pszName ? pszName : pszPath, '.');
    return pszDot && (strcasecmp(pszDot, ".wav") == 0 || strcasecmp(pszDot, ".ogg") == 0);
}

const char* FileNameOf(const char* pszPath)
{
    const char* pszName = pszPath;
    for (const char* p = pszPath; *p; ++p) {
        if (*p == '/' || *p == '\\')
            pszName = p + 1;
    }
    return pszName;
}

void OnSourceFinished(NiAudioSource* pkSource)
{
    OnGameSoundFinished(static_cast<int>(pkSource->GetUserData()));
}

// The volume percent of the call's kind, 100 for none.
int SettingVolume(int iFlags)
{
    // With several flags set only the first match counts: music, then speech, then effects.
    if (iFlags & SOUND_MUSIC)
        return GetAppConfigInt("audiomusic", 100);
    if (iFlags & SOUND_SPEECH)
        return GetAppConfigInt("audiospeech", 100);
    if (iFlags & SOUND_EFFECTS)
        return GetAppConfigInt("audioeffects", 100);
    return 100;
}
}  // namespace

void OnGameSoundFinished(int iValue)
{
    if (g_Data)
        g_Data->ForgetObject(static_cast<uint32_t>(iValue));
}

NiAudioSource* PlaySoundFile(const Point3* pkPosition, int iFlags, const char* pszPath)
{
    NiAudioSystem* pkSystem = NiAudioSystem::GetAudioSystem();
    if (!pkSystem || !pszPath || GetAppConfigInt("audioenabled", 1) == 0)
        return nullptr;
    if ((iFlags & SOUND_UNIT_ACK) && GetAppConfigInt("audiounitack", 1) == 0)
        return nullptr;

    CSoundDir* pDir = CSoundDir::Find(pszPath);
    if (!pDir || !pDir->CanPlay())
        return nullptr;
    const float fMinDist = pDir->GetMinDist() * 100.0f;
    const float fMaxDist = pDir->GetMaxDist() * 100.0f;
    if (pkPosition) {
        const NiAudioListener* pkListener = pkSystem->GetListener();
        const Point3 kListener = pkListener ? pkListener->GetWorldTranslate() : Point3();
        // Exactly at the maximum distance the sound still plays; beyond it no source is made.
        if ((*pkPosition - kListener).Length() > fMaxDist)
            return nullptr;
    }

    NiAudioSource* pkSource =
        pkSystem->CreateSource(pkPosition ? NiAudioSource::TYPE_3D : NiAudioSource::TYPE_AMBIENT);
    if (!pkSource)
        return nullptr;
    pkSource->SetGameKind(iFlags);
    if (pkPosition)
        pkSource->SetTranslate(*pkPosition);

    CQString file;
    // A file path keeps only its last part and takes the folder from pDir, because Find may have
    // added language folders: with "en", data/speech/hero/yes.ogg loads
    // data/speech/en/hero/yes.ogg.
    if (!IsSoundFileName(pszPath))
        file = pDir->PickFile();
    else
        file.Format("%s/%s", pDir->GetPath().GetText(), FileNameOf(pszPath));
    pkSource->SetFilename(file.GetText());
    if (StrFindNoCase(pszPath, "/briefings/") || StrFindNoCase(pszPath, "/music/"))
        pkSource->SetStreamed(true);

    pkSource->SetEventTarget(pDir);
    // PickFile gives an empty path when the folder has nothing to draw.
    if (file.IsEmpty() || !pkSource->Load(pDir->IsCached())) {
        // Not started: the folder must not hear of it going.
        pkSource->SetEventTarget(nullptr);
        delete pkSource;
        return nullptr;
    }
    // Set only after a successful load, so a source deleted above never reaches the database.
    pkSource->SetOnStopped(&OnSourceFinished);

    // Folder and setting multiply: 80 and 50 give 40. A result of 100 or more is not applied, and
    // a negative one becomes 0.
    const int64_t iVolume = static_cast<int64_t>(pDir->GetVolume()) * SettingVolume(iFlags) / 100;
    if (iVolume < 100)
        NiAudioSource::SetVolumePercent(static_cast<int32_t>(iVolume < 0 ? 0 : iVolume), pkSource);
    if (pkPosition)
        pkSource->SetMinMaxDistance(fMinDist, fMaxDist);
    if (pDir->IsLooped())
        pkSource->SetLoopCount(0);
    pkSource->Play();
    // Balanced by the AddPlaying(-1) in CSoundDir::OnEvent when the source stops.
    pDir->AddPlaying(1);
    return pkSource;
}
