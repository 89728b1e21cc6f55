/*
 * Walks a scene graph depth first, parent before children, and calls a function on each object it
 * reaches. The callback's answer steers the walk: 0 ends it all, 1 goes on into the children, and
 * other values skip the object's subtree. Both public entries share Walk and differ only in how
 * switch nodes are treated. The callbacks at the end are meant to be passed in, with pvUserData
 * pointing to the type each one casts to.
 */
#include "library/scenegraph/SceneTraversal.h"

#include <cstring>

#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiSwitchNode.h"

namespace
{
// false: the walk was stopped.
bool Walk(NiAVObject* pkObject, SceneCallback pfnCallback, const char* pcArg, void* pvUserData, bool bActiveOnly)
{
    const int iAnswer = pfnCallback(pkObject, pcArg, pvUserData);
    if (iAnswer == 0)
        return false;
    if (iAnswer != 1)
        return true;
    NiNode* pkNode = DynamicCast<NiNode>(pkObject);
    if (!pkNode)
        return true;
    if (bActiveOnly)
    {
        if (NiSwitchNode* pkSwitch = DynamicCast<NiSwitchNode>(pkNode))
        {
            // Only the active child is followed; a switch with none active counts as finished, not
            // as a stop.
            NiAVObject* pkChild = pkSwitch->GetActiveChild();
            return !pkChild || Walk(pkChild, pfnCallback, pcArg, pvUserData, bActiveOnly);
        }
    }
    for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
    {
        NiAVObject* pkChild = pkNode->GetAt(i);
        if (!pkChild)
            continue;
        // A leaf child gets the callback alone; its answer matters only as
        // a stop.
        if (!DynamicCast<NiNode>(pkChild))
        {
            // Any answer but 0 moves on to the next sibling, as there is nothing below to skip.
            if (pfnCallback(pkChild, pcArg, pvUserData) == 0)
                return false;
        }
        else if (!Walk(pkChild, pfnCallback, pcArg, pvUserData, bActiveOnly))
            return false;
    }
    return true;
}

// The object's material when the argument names none or names it.
NiMaterialProperty* NamedMaterial(NiAVObject* pkObject, const char* pcArg)
{
    NiMaterialProperty* pkMaterial =
        static_cast<NiMaterialProperty*>(pkObject->GetPropertyByType(NiProperty::MATERIAL));
    if (!pkMaterial || !pcArg || !*pcArg)
        return pkMaterial;
    // The name comparison is case-sensitive, and an unnamed material never matches a given name.
    return (pkMaterial->GetName() && std::strcmp(pkMaterial->GetName(), pcArg) == 0) ? pkMaterial : nullptr;
}
} // namespace

bool TraverseScene(NiAVObject* pkObject, SceneCallback pfnCallback, const char* pcArg, void* pvUserData)
{
    // A null object counts as a completed walk, so false means that a callback stopped it.
    return !pkObject || Walk(pkObject, pfnCallback, pcArg, pvUserData, false);
}

bool TraverseSceneActive(NiAVObject* pkObject, SceneCallback pfnCallback, const char* pcArg, void* pvUserData)
{
    return !pkObject || Walk(pkObject, pfnCallback, pcArg, pvUserData, true);
}

int FindFirstGeometryCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    if (!pkGeometry)
        return 1;
    *static_cast<NiGeometry**>(pvUserData) = pkGeometry;
    return 0;
}

int SetEmissiveCallback(NiAVObject* pkObject, const char* pcArg, void* pvUserData)
{
    // pvUserData points to a Color. Nodes are handled too, and a material shared by several
    // objects changes for all of them.
    if (NiMaterialProperty* pkMaterial = NamedMaterial(pkObject, pcArg))
        pkMaterial->SetEmittance(*static_cast<const Color*>(pvUserData));
    return 1;
}

int SetDiffuseCallback(NiAVObject* pkObject, const char* pcArg, void* pvUserData)
{
    // Materials attached to plain nodes keep their diffuse colour, unlike in the emissive and
    // alpha callbacks.
    if (!DynamicCast<NiGeometry>(pkObject))
        return 1;
    if (NiMaterialProperty* pkMaterial = NamedMaterial(pkObject, pcArg))
        pkMaterial->SetDiffuseColor(*static_cast<const Color*>(pvUserData));
    return 1;
}

int SetAlphaCallback(NiAVObject* pkObject, const char* pcArg, void* pvUserData)
{
    // Here pvUserData points to a float. Just the material's alpha is set; no blending is switched
    // on.
    if (NiMaterialProperty* pkMaterial = NamedMaterial(pkObject, pcArg))
        pkMaterial->SetAlpha(*static_cast<const float*>(pvUserData));
    return 1;
}
