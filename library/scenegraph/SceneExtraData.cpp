/*
 * Looks up an object's extra data by name and casts it to the wanted class, through one shared
 * template.
 */
#include "library/scenegraph/SceneExtraData.h"

#include "engine/scene/NiExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiObjectNET.h"

namespace
{
template <class T>
T* GetTyped(const NiObjectNET* pkObject, const CQSID& kName)
{
    // A null object, an absent name and a datum of another class all give null, so callers cannot
    // tell these cases apart.
    return pkObject ? DynamicCast<T>(pkObject->GetExtraData(kName)) : nullptr;
}
} // namespace

NiIntegerExtraData* GetIntegerExtraData(const NiObjectNET* pkObject, const CQSID& kName)
{
    return GetTyped<NiIntegerExtraData>(pkObject, kName);
}

NiIntegersExtraData* GetIntegersExtraData(const NiObjectNET* pkObject, const CQSID& kName)
{
    return GetTyped<NiIntegersExtraData>(pkObject, kName);
}

NiFloatsExtraData* GetFloatsExtraData(const NiObjectNET* pkObject, const CQSID& kName)
{
    return GetTyped<NiFloatsExtraData>(pkObject, kName);
}
