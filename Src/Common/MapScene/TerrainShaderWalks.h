#pragma once
// The walks that switch the terrain's shader variants and bind the terrain
// volume texture, over one subtree (a patch's terrain or water root, or the
// map geometry root).
class NiAVObject;
class NiGeometry;
class NiTexture;

// How a walk gives a geometry a named shader; the shader registry's by
// default (implementation -1). Tests install a recorder; null restores it.
using TTerrainShaderAssign = bool (*)(NiGeometry* pGeometry, const char* pszName);
void SetTerrainShaderAssign(TTerrainShaderAssign pfnAssign);

// For every geometry with "sShader": the name, + "_Tint" under the terrain
// rule when it has "cWaterTint", + "_Shadows" when shadows are on; shader
// map 1 (terrain) or 5 (water) becomes a map on the depth texture (set 1,
// clamp 3, filter 1, id 0) with shadows on, none otherwise.
void ApplyTerrainShadersToTree(NiAVObject* pRoot, bool bWaterRule, bool bShadows, NiTexture* pShadowDepth);
// Every geometry whose texturing property has more than six shader maps and
// one at index 6 gets the texture there.
void SetVolumeTextureInTree(NiAVObject* pRoot, NiTexture* pTexture);
