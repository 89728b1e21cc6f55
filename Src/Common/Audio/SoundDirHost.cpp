/*
 * Routes the sound tree's questions about the game to whichever host SetCurrent last installed, or
 * to a default object when there is none. The installed pointer is not owned. A host that is
 * destroyed while installed clears it, so GetCurrent then falls back to the default.
 */
#include "Src/Common/Audio/SoundDirHost.h"

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "library/foundation/CQAppServices.h"
#include "platform/os/OSTime.h"

namespace SoundDirHostLocal
{
CSoundDirHost* s_pCurrent = nullptr;
}

CSoundDirHost::~CSoundDirHost()
{
    if (SoundDirHostLocal::s_pCurrent == this)
        SoundDirHostLocal::s_pCurrent = nullptr;
}

float CSoundDirHost::GetTime()
{
    return CQAppServices::CurrentTime();
}

uint32_t CSoundDirHost::GetTickCount()
{
    return OSTickCount();
}

CQString CSoundDirHost::GetLang()
{
    return CQString("");
}

CQVarObject* CSoundDirHost::GetSettings()
{
    return nullptr;
}

void CSoundDirHost::OnObjectSoundStopped(NiAudioSource* pSource)
{
    // Without a map host or a current map the stopped source is simply ignored.
    IMapHost* pHost = IMapHost::GetCurrent();
    if (BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr)
        pMap->OnObjectSoundStopped(pSource);
}

CSoundDirHost& CSoundDirHost::GetCurrent()
{
    static CSoundDirHost s_Default;
    return SoundDirHostLocal::s_pCurrent ? *SoundDirHostLocal::s_pCurrent : s_Default;
}

void CSoundDirHost::SetCurrent(CSoundDirHost* pHost)
{
    SoundDirHostLocal::s_pCurrent = pHost;
}
