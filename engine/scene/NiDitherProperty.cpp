/*
 * Clones the property, with CopyMembersTo carrying its state over, and registers it as a loadable
 * class and a default property.
 */
#include "engine/scene/NiDitherProperty.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiDitherProperty::CreateClone(NiCloneContext& context)
{
    NiDitherProperty* pClone = new NiDitherProperty;
    CopyMembersTo(pClone, context);
    return pClone;
}

NI_IMPLEMENT_CLASS(NiDitherProperty, NiProperty)
NI_REGISTER_LOADER("NiDitherProperty", NiDitherProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiDitherProperty)
