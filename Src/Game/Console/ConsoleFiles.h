#pragma once
// Console command files: plain text of console lines, run at start-up like a
// typed line.
class CBaseApp;

// False, after the console's "\"<name>\" file not found!", when the file
// cannot be opened.
bool RunConsoleFile(CBaseApp* pApp, const char* pszPath);
// The game's configuration, then the player's bindings.
void RunStartupConsoleFiles(CBaseApp* pApp);
