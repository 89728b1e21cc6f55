#pragma once
// What the game database asks of the application around it: the game
// cursors, the music intervals and the interface's forgetting of an object.
// The application installs its host (GameDataApp.cpp); without one they do
// nothing.
#include <cstdint>

#include "library/foundation/TInstalled.h"

class IGameDataHost : public TInstalled<IGameDataHost>
{
public:
    virtual ~IGameDataHost() = default;

    // A cursor of that name and picture file for the application; one of a
    // name the application has already stays.
    virtual void AddCursor(const char* pszName, const char* pszFile);
    // Seconds (minimum, maximum) between tracks in a running map and in the
    // menu, for the game application's music.
    virtual void SetMusicIntervals(const float afMap[2], const float afMenu[2]);
    // The game interface forgets the object (a sound's id).
    virtual void ForgetInterfaceObject(int32_t iId);

    // The installed host, else the default (never null).
};

// The installed host's AddCursor, SetMusicIntervals and
// ForgetInterfaceObject.
void AddAppCursor(const char* pszName, const char* pszFile);
void SetAppMusicIntervals(const float afMap[2], const float afMenu[2]);
void ForgetInterfaceObject(int32_t iId);
