#pragma once
// What the player account asks of the application around it: the
// application's logged-in account, the Control key, the interface's sounds
// and the online lobby. The application installs its host
// (PlayerAccountApp.cpp); without one they answer null or false and play
// nothing.
#include "library/foundation/TInstalled.h"

class IOnlineLobby;
class IPlayerAccount;

class IPlayerAccountHost : public TInstalled<IPlayerAccountHost>
{
public:
    virtual ~IPlayerAccountHost() = default;

    // The game application's account; null when there is none.
    virtual IPlayerAccount* GetAccount();
    // A Control key of the global input is held.
    virtual bool IsControlKeyDown();
    // The game interface plays the sound file.
    virtual void PlaySound(const char* pszFile);
    // The process-wide lobby as the online lobby; null without a lobby or
    // for any other.
    virtual IOnlineLobby* GetOnlineLobby();

    // The installed host, else the default (never null).
};

// The installed host's GetAccount, IsControlKeyDown and PlaySound.
IPlayerAccount* GetAppPlayerAccount();
bool IsControlKeyDown();
void PlayAccountSound(const char* pszFile);
