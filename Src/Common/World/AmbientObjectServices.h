#pragma once
// What the small placed objects ask of the visual-effects code: the detail
// objects' backlight and the shader values of a laid decal. Until that code
// installs its own the defaults do nothing: no backlight, and a decal
// carries no shader values (its shader name is its definition's).
#include "library/foundation/CQString.h"

class CDecal;
class NiAVObject;

class IAmbientObjectServices
{
public:
    virtual ~IAmbientObjectServices() = default;

    // Lights the model like the terrain at the point with the normal.
    virtual void SetBacklight(NiAVObject& /*kRoot*/, const float* /*pfPos*/, const float* /*pfNormal*/) {}
    // False when the decal carries no value of that name.
    virtual bool SetDecalShaderFloat(CDecal& /*kDecal*/, const char* /*pszName*/, float /*fValue*/) { return false; }
    // The name of the shader of the decal's geometry.
    virtual CQString GetDecalShaderName(CDecal& kDecal);

    // The installed services, else the defaults (never null).
    static IAmbientObjectServices& Get();
    static void SetCurrent(IAmbientObjectServices* pServices);
};
