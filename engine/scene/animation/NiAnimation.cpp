/*
 * Enters the animation classes' create functions into the scene stream's loader registry and
 * removes them again. The module list receives the register and unregister functions; registering
 * walks the name table, looks up each name among the loaders the classes added themselves, and
 * then adds the old-animation callback. One flag records the state, so repeating either call has
 * no effect.
 */
#include "engine/scene/animation/NiAnimation.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"

// While this is null, ConvertOldAnimations does nothing.
NiPostProcessFunction* g_pfnOldAnimationConverter = nullptr;
void (*g_pfnFreeAnimationNodePool)() = nullptr;

// In registration order; "NiKeyframeController", "NiKeyframeData" and
// "NiVisData" are aliases that old files use.
const char* const g_apcAnimationClassNames[NI_ANIMATION_NAME_COUNT] = {
    "NiAlphaController",
    "NiBlendAccumTransformInterpolator",
    "NiBlendBoolInterpolator",
    "NiBlendColorInterpolator",
    "NiBlendFloatInterpolator",
    "NiBlendPoint3Interpolator",
    "NiBlendQuaternionInterpolator",
    "NiBlendTransformInterpolator",
    "NiBoneLODController",
    "NiBoolData",
    "NiBoolInterpolator",
    "NiBoolTimelineInterpolator",
    "NiColorData",
    "NiColorExtraDataController",
    "NiColorInterpolator",
    "NiControllerManager",
    "NiControllerSequence",
    "NiFlipController",
    "NiFloatData",
    "NiFloatExtraDataController",
    "NiFloatInterpolator",
    "NiFloatsExtraDataController",
    "NiGeomMorpherController",
    "NiKeyframeController",
    "NiKeyframeData",
    "NiKeyframeManager",
    "NiLightColorController",
    "NiLookAtController",
    "NiLookAtInterpolator",
    "NiMaterialColorController",
    "NiMorphData",
    "NiMultiTargetTransformController",
    "NiPathController",
    "NiPathInterpolator",
    "NiPoint3Interpolator",
    "NiPosData",
    "NiQuaternionInterpolator",
    "NiRollController",
    "NiRotData",
    "NiSequence",
    "NiSequenceStreamHelper",
    "NiStringPalette",
    "NiTextKeyExtraData",
    "NiTextureTransformController",
    "NiTransformController",
    "NiTransformData",
    "NiTransformInterpolator",
    "NiUVController",
    "NiUVData",
    "NiVisController",
    "NiVisData",
};

namespace
{
bool s_bRegistered = false;
} // namespace

// Constant initialisation matters here: loader objects in other source files add themselves during
// static initialisation, in no fixed order between files, and a later run-time constructor would
// lose their entries.
constinit NiLibraryLoaderList g_kAnimationLoaders;

bool NiFindAnimationLoader(const char* pcName, NiCreateFunction& pfnCreate)
{
    return g_kAnimationLoaders.Find(pcName, pfnCreate);
}

void ConvertOldAnimations(NiSceneStream& kStream, NiObject* pkTopObject)
{
    if (g_pfnOldAnimationConverter)
        g_pfnOldAnimationConverter(kStream, pkTopObject);
}

void NiAnimationRegister()
{
    if (s_bRegistered)
        return;
    s_bRegistered = true;
    NiLoaderRegistryInit();
    for (const char* pcName : g_apcAnimationClassNames)
    {
        NiCreateFunction pfnCreate = nullptr;
        // A name whose class has not added a loader is skipped, so the table may list more names
        // than are available.
        if (NiFindAnimationLoader(pcName, pfnCreate))
            NiSceneStream::RegisterLoader(pcName, pfnCreate);
    }
    NiSceneStream::RegisterPostProcess(&ConvertOldAnimations);
}

void NiAnimationUnregister()
{
    if (!s_bRegistered)
        return;
    s_bRegistered = false;
    // This walks the whole table, including names that registration skipped.
    for (const char* pcName : g_apcAnimationClassNames)
        NiSceneStream::UnregisterLoader(pcName);
    NiSceneStream::UnregisterPostProcess(&ConvertOldAnimations);
    if (g_pfnFreeAnimationNodePool)
        g_pfnFreeAnimationNodePool();
}

bool NiAnimationIsRegistered()
{
    return s_bRegistered;
}

void NiRegisterAnimationLibrary()
{
    // The lookup keeps a second call from entering the module twice.
    if (!FindSceneModule("NiAnimation"))
        RegisterSceneModule("NiAnimation", &NiAnimationRegister, &NiAnimationUnregister, "NiDX9Renderer");
}
