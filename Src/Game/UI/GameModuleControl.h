#pragma once
// The parts of the game module's in-game control functions that do not need
// a script state: the time split, the news date, the credits folder, and the
// patch launcher's door to the system.
#include <string>

class CQString;

struct TGameTimeParts
{
    int iHours;
    int iMinutes;  // whole minutes in total, not reduced by the hours
    int iSeconds;
};
TGameTimeParts SplitGameTime(double dSeconds);

// Weekday of a date from 2000 to 2099, 0 meaning Sunday.
int NewsWeekday(int iYear, int iMonth, int iDay);
// The long date ("%A, %d %B %Y" in the time locale) of a "YYYYMMDD" text;
// a date outside 2000 to 2099, months 1 to 12 or days 1 to 31 keeps its text.
std::string FormatNewsDate(const char* pszDate);

// The credits file of the language folder; a folder that is not a plain
// token reads English.
CQString CreditsPath(const char* pszLanguage);

// What game.RunPatch does to the system: open a folder for the player and
// ask the application to quit. A downloaded file is never started.
class IPatchLauncher
{
public:
    virtual ~IPatchLauncher() = default;
    virtual bool OpenFolder(const char* pszFolder) = 0;
    virtual void RequestQuit() = 0;
};
// Null restores the system's (xdg-open and the application's quit).
void SetPatchLauncher(IPatchLauncher* pLauncher);
