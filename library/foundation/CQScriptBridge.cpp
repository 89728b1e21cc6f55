/*
 * Each script call on a variant loads one atomic pointer to a table of functions and forwards to
 * the matching entry. A missing table or a null state gives null, false or no action instead of a
 * call. The nil forms go the same way with a temporary null variant, while the distance needs no
 * binding.
 */
#include "library/foundation/CQScriptBridge.h"

#include <atomic>

#include "library/foundation/CQVariant.h"

namespace
{
// Held by address and not copied, so an installed table must outlive every call made through it.
std::atomic<const TScriptVariantBinding*> s_pScriptBinding{nullptr};
}

const TScriptVariantBinding* SetScriptVariantBinding(const TScriptVariantBinding* pBinding)
{
    return s_pScriptBinding.exchange(pBinding);
}

CQVariant* CreateVariantFromLua(lua_State* pState, int iIndex)
{
    // Loaded once into a local, so the test and the call see the same table even if another thread
    // exchanges it in between.
    const TScriptVariantBinding* pBinding = s_pScriptBinding.load();
    return pBinding && pState ? pBinding->m_pfnCreateFromLua(pState, iIndex) : nullptr;
}

bool VariantFromLua(CQVariant& var, lua_State* pState, int iIndex)
{
    const TScriptVariantBinding* pBinding = s_pScriptBinding.load();
    return pBinding && pState ? pBinding->m_pfnFromLua(var, pState, iIndex) : false;
}

bool VariantToLua(const CQVariant& var, lua_State* pState)
{
    const TScriptVariantBinding* pBinding = s_pScriptBinding.load();
    return pBinding && pState ? pBinding->m_pfnToLua(var, pState) : false;
}

bool RegisterVariantScriptType(const CQVariant& var, lua_State* pState)
{
    const TScriptVariantBinding* pBinding = s_pScriptBinding.load();
    return pBinding && pState ? pBinding->m_pfnRegisterType(var, pState) : false;
}

void VariantAddScriptIndexers(const CQVariant& var, lua_State* pState)
{
    const TScriptVariantBinding* pBinding = s_pScriptBinding.load();
    if (pBinding && pState)
        pBinding->m_pfnAddIndexers(var, pState);
}

bool NullVariantFromLua(lua_State* pState, int iIndex)
{
    CQNullVariant null;
    return VariantFromLua(null, pState, iIndex);
}

bool NullVariantToLua(lua_State* pState)
{
    const CQNullVariant null;
    return VariantToLua(null, pState);
}

TFixp VariantDistance(const CQVariant& a, const CQVariant& b)
{
    // Zeroed first, so a component that GetFixps does not write counts as 0. For (3, 4, 0) and (0,
    // 0, 0) the sum is 16 + 9 + 0 and the distance 5.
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
