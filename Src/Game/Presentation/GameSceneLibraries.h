#pragma once
// The scene engine's libraries in the game's own process: the animation and
// particle libraries join the engine's modules, and every module starts in
// dependency order before the game application exists (so that scene files,
// ".kf" clips and particle systems load); they stop in reverse once the
// application is gone. Applications made by tests start none of them.
void StartGameSceneLibraries();
void StopGameSceneLibraries();
