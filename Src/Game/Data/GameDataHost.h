#pragma once
// What the game database asks of the application around it: the game
// cursors, the music intervals and the interface's forgetting of an object.
// The application's side defines them; without an application they do
// nothing.
#include <cstdint>

// A cursor of that name and picture file for the application; one of a
// name the application has already stays.
void AddAppCursor(const char* pszName, const char* pszFile);
// Seconds (minimum, maximum) between tracks in a running map and in the
// menu, for the game application's music.
void SetAppMusicIntervals(const float afMap[2], const float afMenu[2]);
// The game interface forgets the object (a sound's id).
void ForgetInterfaceObject(int32_t iId);
