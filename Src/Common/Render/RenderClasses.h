#pragma once
// Render classes and the material set-up that a geometry's shader name asks
// for, and the queries of a geometry's effect shader that decide it.
#include <cstdint>

class CQSID;
class NiGeometry;
class TModelData;

enum : int32_t
{
    RENDER_CLASS_NONE = 0,
    RENDER_CLASS_SKY = 1,
    RENDER_CLASS_UNIT = 6,
    RENDER_CLASS_EMBELLISHMENT = 11,
    RENDER_CLASS_DETAIL = 12,
    // Terrain decals: their bucket draws after the terrain's, in layer order.
    RENDER_CLASS_DECAL = 16,
    RENDER_CLASS_TRANSPARENT = 20,
};

// Scene-object flag bits of the game.
enum : uint16_t
{
    OBJECT_FLAG_SELECTIVE = 0x16,         // selective update, transforms, rigid
    OBJECT_FLAG_FILE_BIT6 = 0x40,         // set by the scene file: transparent
    OBJECT_FLAG_FILE_BIT7 = 0x80,
    OBJECT_FLAG_UNIT = 0x200,
    OBJECT_FLAG_WALL = 0x400,
    OBJECT_FLAG_RENDER_ONCE = 0x800,      // transparent geometry in one pass
};

// The material step of model preparation for one geometry.
void InitGeometryMaterial(NiGeometry* pkGeometry, TModelData& entry);

// Whether the geometry's effect shader binds a texture parameter to the
// shader-map slot; answered once per effect name.
bool EffectUsesShaderMap(NiGeometry* pkGeometry, uint32_t uSlot);
// Whether the effect declares the parameter; once per (name, id).
bool EffectHasParameter(NiGeometry* pkGeometry, const CQSID& sidParameter);
// Whether the effect's current technique has more than one pass.
bool EffectHasSeveralPasses(NiGeometry* pkGeometry);
// Forgets the per-name answers (effects were reloaded).
void ClearEffectQueryTables();
// The geometry's shader by name with that implementation: through the shader
// registry when there is one, else a reference by name resolved later.
void AssignShaderByName(NiGeometry* pkGeometry, const char* pszName, uint32_t uImplementation);
// The model's unit and embellishment shaders to or from their "_Shadows"
// variants as the application's shadows are on or off
// (TModelData::ApplyShadowVariants).
void ApplyModelShadowVariants(TModelData& kData);
