#pragma once
// Video settings applied to a running map by walking its scenes: the texture
// quality level (textures reload at the new width) and the water shaders
// that follow the reflections switch.
class IMapScenes;
class NiAVObject;
class NiDX9Renderer;

// Nothing when the level is the current one; otherwise every scene of the
// model cache, the map's scene and every object's model are refreshed and
// the device lets go of its managed copies.
void SetTextureQuality(int iLevel, IMapScenes* pMap, NiDX9Renderer* pkRenderer);
// The walk's callback: the textures of the object's texturing property that
// must change width reload. Always descends.
int RefreshTextureQuality(NiAVObject* pkObject, const char* pcArg, void* pvUserData);
// Stores the switch in the map and gives every water node of the objects'
// models its shader.
void SetWaterReflections(IMapScenes* pMap, bool bOn, bool bShadows);
// For a water node (integer extra data "iBasinIndex"): "sShader" becomes the
// basin's shader, or with reflections off "SimpleWater" / "WaterNoRef"; the
// node draws with that name, plus "_Shadows" while shadows are on.
void AssignWaterShader(NiAVObject* pkObject, IMapScenes& map, bool bOn, bool bShadows);
