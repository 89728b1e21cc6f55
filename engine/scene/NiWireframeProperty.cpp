/*
 * Clones the wireframe property by filling a fresh default object through CopyMembersTo, and
 * registers the class, its loader and its default property.
 */
#include "engine/scene/NiWireframeProperty.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiWireframeProperty::CreateClone(NiCloneContext& context)
{
    NiWireframeProperty* pClone = new NiWireframeProperty;
    CopyMembersTo(pClone, context);
    return pClone;
}

NI_IMPLEMENT_CLASS(NiWireframeProperty, NiProperty)
NI_REGISTER_LOADER("NiWireframeProperty", NiWireframeProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiWireframeProperty)
