/*
 * Registers the animation and particle libraries ahead of InitSceneModules, so that they start
 * along with the engine's modules.
 */
#include "Src/Game/Presentation/GameSceneLibraries.h"

#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/particle/NiParticle.h"

void StartGameSceneLibraries()
{
    NiRegisterAnimationLibrary();
    NiRegisterParticleLibrary();
    InitSceneModules();
}

void StopGameSceneLibraries()
{
    ShutdownSceneModules();
}
