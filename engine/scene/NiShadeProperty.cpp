/*
 * Clones the smooth-shading property into a new object and registers the class for loading and as
 * a default property.
 */
#include "engine/scene/NiShadeProperty.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiShadeProperty::CreateClone(NiCloneContext& context)
{
    NiShadeProperty* pClone = new NiShadeProperty;
    CopyMembersTo(pClone, context);
    return pClone;
}

NI_IMPLEMENT_CLASS(NiShadeProperty, NiProperty)
NI_REGISTER_LOADER("NiShadeProperty", NiShadeProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiShadeProperty)
