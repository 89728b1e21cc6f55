#pragma once
// What the interface's game module asks of subsystems that come later: the
// profiles on this machine, the campaign globe and the camera-movie files.
// With none installed the module's functions that need them do nothing.
#include <vector>

#include "library/foundation/CQString.h"

// One profile of the account listing.
struct TProfileListing
{
    CQString m_strName;
    CQString m_strAvatar;
    bool m_bLocal = true;
};

class IPlayerProfiles
{
public:
    virtual ~IPlayerProfiles() = default;

    // Logs in with the profile of that name (the application's profile
    // selection); false when that fails.
    virtual bool Login(const char* pszName, bool bFlag) = 0;
    // The current profile first.
    virtual void ListAccounts(std::vector<TProfileListing>& out) = 0;
    // The profile-name rule.
    virtual bool ValidateName(const char* pszName, bool bLocal) = 0;
    virtual bool Exists(const char* pszName) = 0;
    // A new account initialised with the texts and the flag, saved and
    // discarded; false when it cannot be saved.
    virtual bool Create(const char* pszName, const char* pszSecond, bool bLocal) = 0;
};

class IGameGlobe
{
public:
    virtual ~IGameGlobe() = default;

    // Opens the globe (the application has no map then).
    virtual void Open() = 0;
    virtual void SetActive(bool bActive) = 0;
    // Switches to the state of that name ("earth_start", ...).
    virtual void SelectScene(const char* pszName) = 0;
    virtual void CancelZoneSelection() = 0;
    virtual void ShowHotSpotGroup(const char* pszName) = 0;
    virtual void HideHotSpotGroup(const char* pszName) = 0;
    // Zooms onto the spot of that name (the flag as the script gives it).
    virtual void ZoomToSpot(const char* /*pszName*/, bool /*bFlag*/) {}
    // Whether the globe is zoomed onto a spot.
    virtual bool IsZoomedIn() { return false; }
};

class ICameraMovies
{
public:
    virtual ~ICameraMovies() = default;

    // The current camera movie to the file ("local/movies/" + name).
    virtual void Save(const char* pszPath) = 0;
    virtual void Load(const char* pszName) = 0;
};
