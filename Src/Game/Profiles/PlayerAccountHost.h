#pragma once
// What the player account asks of the application around it: the
// application's logged-in account, the Control key and the interface's
// sounds. The application's side defines them; without an application (or
// its input) they answer null or false and play nothing.
class IPlayerAccount;

// The game application's account; null when there is none.
IPlayerAccount* GetAppPlayerAccount();
// A Control key of the global input is held.
bool IsControlKeyDown();
// The game interface plays the sound file.
void PlayAccountSound(const char* pszFile);
