#pragma once
// The defaults of the multiplayer game-settings record.
struct TGameSettings;

// Name empty, type none (6), flags 1, no players per side and option bytes,
// race 1, no colour (255).
void InitGameSettings(TGameSettings& settings);
