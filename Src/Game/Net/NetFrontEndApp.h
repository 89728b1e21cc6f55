#pragma once
// The running game's multiplayer front-end: made with the interface, gone
// before the application's lobby slot at shutdown.
class CGameUI;

// The front-end becomes current and the interface's events its sink.
void InstallGameNetFrontEnd(CGameUI* pUI);
void RemoveGameNetFrontEnd();
