/*
 * Owns one renderer data object: replacing it or destroying the property deletes it. A clone asks
 * the data for a copy instead of sharing the pointer, which both properties would otherwise
 * delete.
 */
#include "engine/scene/NiRendererSpecificProperty.h"

#include "engine/scene/NiSceneStream.h"

NiRendererSpecificProperty::~NiRendererSpecificProperty()
{
    delete m_pData;
}

void NiRendererSpecificProperty::SetData(RendererData* pData)
{
    // Setting the same pointer again would otherwise delete the data and then keep the dangling
    // pointer.
    if (pData == m_pData)
        return;
    delete m_pData;
    m_pData = pData;
}

NiObject* NiRendererSpecificProperty::CreateClone(NiCloneContext& context)
{
    NiRendererSpecificProperty* pClone = new NiRendererSpecificProperty;
    CopyMembers(pClone, context);
    if (m_pData)
        pClone->m_pData = m_pData->Clone(context);
    return pClone;
}

void NiRendererSpecificProperty::LoadFromStream(NiSceneStream& stream)
{
    NiProperty::LoadFromStream(stream);
    LoadOldFlagsWord(stream);
}

void NiRendererSpecificProperty::AppendDebugLines(DebugLineList& lines) const
{
    AppendPropertyHeader(lines, false);
}

NI_IMPLEMENT_CLASS(NiRendererSpecificProperty, NiProperty)
NI_REGISTER_LOADER("NiRendererSpecificProperty", NiRendererSpecificProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiRendererSpecificProperty)
