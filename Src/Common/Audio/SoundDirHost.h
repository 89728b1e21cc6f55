#pragma once
// What the sound-directory tree asks of the game: the application clock and
// tick count, the language text, the user's settings and the current map's
// handling of a stopped object sound. The game installs its own; without one
// the tree uses the foundation's clock, no language, no settings and no map.
#include <cstdint>

#include "library/foundation/CQString.h"

class CQVarObject;
class NiAudioSource;

class CSoundDirHost
{
public:
    CSoundDirHost() = default;
    CSoundDirHost(const CSoundDirHost&) = delete;
    CSoundDirHost& operator=(const CSoundDirHost&) = delete;
    virtual ~CSoundDirHost();

    // Application time in seconds.
    virtual float GetTime();
    // Milliseconds; seeds the tree's random generator.
    virtual uint32_t GetTickCount();
    // The game's language text ("en", "pt-br"); empty for none.
    virtual CQString GetLang();
    // The settings store ("audiovolume"); null for none.
    virtual CQVarObject* GetSettings();
    // Hands a stopped source to the current map, when there is one.
    virtual void OnObjectSoundStopped(NiAudioSource* pSource);

    // The installed host, else a default one; never null.
    static CSoundDirHost& GetCurrent();
    // Null goes back to the default host. Not owned.
    static void SetCurrent(CSoundDirHost* pHost);
};
