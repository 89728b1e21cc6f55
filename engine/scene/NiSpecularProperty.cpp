/*
 * Clones the specular property through the shared member copy alone, as it adds no fields, and
 * registers the class and its loader.
 */
#include "engine/scene/NiSpecularProperty.h"

#include "engine/scene/NiSceneStream.h"

NiObject* NiSpecularProperty::CreateClone(NiCloneContext& context)
{
    NiSpecularProperty* pClone = new NiSpecularProperty;
    CopyMembersTo(pClone, context);
    return pClone;
}

NI_IMPLEMENT_CLASS(NiSpecularProperty, NiProperty)
NI_REGISTER_LOADER("NiSpecularProperty", NiSpecularProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiSpecularProperty)
