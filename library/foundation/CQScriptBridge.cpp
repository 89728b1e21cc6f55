#include "library/foundation/CQScriptBridge.h"

#include "library/foundation/CQVariant.h"

// No Lua layer yet: the script functions below report failure and leave the
// state alone. They take their real bodies when the binding lands.

CQVariant* CreateVariantFromLua(lua_State*, int)
{
    return nullptr;
}

bool VariantFromLua(CQVariant&, lua_State*, int)
{
    return false;
}

bool VariantToLua(const CQVariant&, lua_State*)
{
    return false;
}

bool RegisterVariantScriptType(const CQVariant&, lua_State*)
{
    return false;
}

bool NullVariantFromLua(lua_State*, int)
{
    return false;
}

bool NullVariantToLua(lua_State*)
{
    return false;
}

TFixp VariantDistance(const CQVariant& a, const CQVariant& b)
{
    TFixp axA[3] = {};
    TFixp axB[3] = {};
    a.GetFixps(3, axA);
    b.GetFixps(3, axB);
    const TFixp dx = axA[0] - axB[0];
    const TFixp dy = axA[1] - axB[1];
    const TFixp dz = axA[2] - axB[2];
    // The order y, x, z is part of the result's bits.
    const TFixp sum = ((dy * dy) + (dx * dx)) + (dz * dz);
    return FixpSqrt(sum);
}
