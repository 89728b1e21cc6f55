/*
 * Resolves a target record to its map object and derives its visibility and descriptive text from
 * that. The handle is looked up again on each call, so callers must be ready for null even when
 * the record names an object.
 */
#include "Src/Game/Actors/Target.h"

#include <cstdio>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/MapObject.h"
#include "library/foundation/CQObjectIDTable.h"

namespace
{
// Printed as %g: the text is a description, never logic.
double AsDouble(TFixp x)
{
    return FixpToDouble(x);
}
}  // namespace

CMapObject* ResolveHandle(uint32_t hObject)
{
    return hObject ? CMapObject::DynamicCast(FindObjectByID(hObject)) : nullptr;
}

CMapObject* GetTargetObject(const CTarget& kTarget)
{
    return ResolveHandle(kTarget.m_uHandle);
}

void CopyTargetRecord(CTarget& kTo, const CTarget& kFrom)
{
    kTo.m_uHandle = kFrom.m_uHandle;
    kTo.m_kPoint = kFrom.m_kPoint;
    kTo.m_axData[0] = kFrom.m_axData[0];
    kTo.m_axData[1] = kFrom.m_axData[1];
}

TFixp GetTargetVisibility(const CTarget& kTarget)
{
    // A handle that no longer resolves falls through to the fog at the stored point. Without a
    // host or a map the result is 1, fully visible; a fog of 0.25 gives 0.75.
    if (CMapObject* pObject = GetTargetObject(kTarget))
        return FixpFromDouble(static_cast<double>(pObject->GetAlpha()));
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    if (!pMap)
        return FixpFromInt(1);
    const float fFog = pMap->GetFogAtExact(kTarget.m_kPoint.x, kTarget.m_kPoint.y);
    return FixpFromInt(1) - FixpFromDouble(static_cast<double>(fFog));
}

CQString DescribeTarget(const CTarget& kTarget)
{
    char acLine[160];
    std::snprintf(acLine, sizeof(acLine), "pt: (%g, %g, %g), h: %d", AsDouble(kTarget.m_kPoint.x),
                  AsDouble(kTarget.m_kPoint.y), AsDouble(kTarget.m_kPoint.z), static_cast<int>(kTarget.m_uHandle));
    CQString strText(acLine);
    if (kTarget.m_uHandle) {
        // The object may be gone while its handle is still in the record; the text then keeps the
        // number and adds "(null)".
        if (CMapObject* pObject = GetTargetObject(kTarget)) {
            char acObject[256];
            pObject->ToString(acObject, sizeof(acObject));
            strText.Append(" (").Append(acObject).Append(")");
        } else {
            strText.Append("(null)");
        }
    }
    // Bounds other than zero, whatever their sign bit.
    if ((kTarget.m_axData[1].m_uBits & 0x7FFFFFFFu) || (kTarget.m_axData[0].m_uBits & 0x7FFFFFFFu)) {
        // Index 1 holds the smaller bound and index 0 the larger, so they are printed in reverse
        // order.
        std::snprintf(acLine, sizeof(acLine), "range: %g - %g", AsDouble(kTarget.m_axData[1]),
                      AsDouble(kTarget.m_axData[0]));
        strText.Append(acLine);
    }
    return strText;
}
