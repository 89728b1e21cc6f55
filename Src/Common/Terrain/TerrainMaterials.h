#pragma once
// Terrain materials: the splat key of a grid vertex, the terrain set's cliff
// material and the shader-name variants that shadows switch.
//
// A splat key packs, from the top: the terrain material (bits 17 and up), the
// slope class (15-16), the texture orientation in 5-degree steps (8-14) and
// the water basin (0-7). One terrain shape is made per distinct key of a
// patch, in increasing key order.
#include <cstdint>

#include "library/foundation/CQString.h"

class BaseMap;
class CTerrainSet;
struct TTerrainTexture;

// The key of vertex (i, j); the normal is computed on the way when it is not
// cached, the slope bits used being those from before.
uint32_t TerrainVertexKey(BaseMap& kMap, int i, int j);
// 0 for a cliff vertex, else the slope bits 0x20 / 0x40 as read before the
// normal is made sure of.
uint32_t TerrainVertexSlopeClass(BaseMap& kMap, int i, int j);

// The set's material entry of the id, or its first entry when the id is
// absent; null for an empty set. Not loaded.
TTerrainTexture* FindSplatMaterial(CTerrainSet* pSet, uint32_t uMaterialId);
// The texture used for cliffs: the set's cliffs layer, loaded. Without one,
// a message once per set name, then the first layer (loaded) or null. Null
// when the map names no terrain set.
TTerrainTexture* GetCliffMaterial(const BaseMap& kMap, CTerrainSet* pCurrentSet);
// Forgets the set name the message was shown for.
void ResetCliffMaterialNotice();

// The name a "_Detail" shader takes: "_Shadows" appended when a shadow
// texture exists, its last eight characters dropped when none does;
// unchanged otherwise.
CQString DetailShadowVariant(const char* pszName, bool bShadowTexture);
// True when the name starts with one of the object prefixes that take a
// "_Shadows" variant.
bool HasObjectShadowVariant(const char* pszName);
// Every "_Shadows" and "_Tint" removed, "_Shadows" appended when shadows are
// on, then "_Tint" again when the name had one after its first character.
CQString ObjectShadowVariant(const char* pszName, bool bShadows);
