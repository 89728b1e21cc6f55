#pragma once
// The game's answers to model preparation and shadow variants: the
// application's shadows switch. Textures, effect controllers and smoke
// systems keep the default answers until their subsystems exist.
class CBaseApp;

// Installs the services of the application; the old ones come back with
// RemoveGameModelServices.
void InstallGameModelServices(CBaseApp& app);
// Puts the default back when the application's services are installed.
void RemoveGameModelServices(CBaseApp& app);
