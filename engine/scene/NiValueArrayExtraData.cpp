/*
 * Implements an owned array of numbers once for both element types. SetCount and SetArray replace
 * the storage through Free, which keeps pointer and count in step, and loading and cloning build
 * on them. Small overloads choose the stream call and the print argument by element type, so the
 * template bodies need no special cases.
 */
#include "engine/scene/NiValueArrayExtraData.h"

#include <cstring>

#include "engine/scene/NiSceneStream.h"

namespace
{
void ReadValue(NiSceneStream& stream, float& fValue)
{
    stream.ReadFloat(fValue);
}
void ReadValue(NiSceneStream& stream, int32_t& iValue)
{
    stream.ReadI32(iValue);
}
void WriteValue(NiSceneStream& stream, float fValue)
{
    stream.WriteFloat(fValue);
}
void WriteValue(NiSceneStream& stream, int32_t iValue)
{
    stream.WriteI32(iValue);
}
// The argument a "%g" or "%d" takes.
double DebugArgument(float fValue)
{
    return fValue;
}
// The format receives its value as a variable argument, so the type returned must be the one the
// format expects.
int DebugArgument(int32_t iValue)
{
    return iValue;
}
} // namespace

template <class T>
NiValueArrayExtraData<T>::~NiValueArrayExtraData()
{
    Free();
}

template <class T>
void NiValueArrayExtraData<T>::Free()
{
    NiContainerFree(m_pValue);
    m_pValue = nullptr;
    m_uiSize = 0;
}

template <class T>
void NiValueArrayExtraData<T>::SetCount(uint32_t uiSize)
{
    // An equal count keeps the present array along with its values.
    if (uiSize == m_uiSize)
        return;
    Free();
    if (uiSize == 0)
        return;
    m_pValue = static_cast<T*>(NiContainerAlloc(sizeof(T) * (size_t)uiSize));
    m_uiSize = uiSize;
}

template <class T>
void NiValueArrayExtraData<T>::SetArray(uint32_t uiSize, const T* pValues)
{
    // Freeing first sets the count to 0, so SetCount below really allocates. pValues must
    // therefore not point into this object's own array.
    Free();
    if (!pValues || uiSize == 0)
        return;
    SetCount(uiSize);
    std::memcpy(m_pValue, pValues, sizeof(T) * (size_t)uiSize);
}

template <class T>
void NiValueArrayExtraData<T>::CopyArrayTo(NiValueArrayExtraData* pDest, NiCloneContext& context) const
{
    CopyMembers(pDest, context);
    // The destination gets its own copy of the values, so either object can be changed or freed
    // alone.
    pDest->SetArray(m_uiSize, m_pValue);
}

template <class T>
void NiValueArrayExtraData<T>::LoadFromStream(NiSceneStream& stream)
{
    NiExtraData::LoadFromStream(stream);
    uint32_t uiSize = 0;
    // A refused count returns before anything is allocated or replaced.
    if (!stream.ReadCount(uiSize, sizeof(T)))
        return;
    SetCount(uiSize);
    for (uint32_t i = 0; i < uiSize; i++)
        ReadValue(stream, m_pValue[i]);
}

template <class T>
void NiValueArrayExtraData<T>::SaveToStream(NiSceneStream& stream)
{
    NiExtraData::SaveToStream(stream);
    stream.WriteU32(m_uiSize);
    for (uint32_t i = 0; i < m_uiSize; i++)
        WriteValue(stream, m_pValue[i]);
}

template <class T>
bool NiValueArrayExtraData<T>::IsEqual(const NiObject* pOther) const
{
    if (!IsSameClass(pOther))
        return false;
    const NiValueArrayExtraData* p = static_cast<const NiValueArrayExtraData*>(pOther);
    if (m_uiSize != p->m_uiSize)
        return false;
    if (!m_pValue || !p->m_pValue)
        return m_pValue == p->m_pValue;
    for (uint32_t i = 0; i < m_uiSize; i++)
    {
        // For floats, a NaN makes even identical arrays unequal, while 0.0 and -0.0 count as
        // equal.
        if (!(m_pValue[i] == p->m_pValue[i]))
            return false;
    }
    return true;
}

template <class T>
void NiValueArrayExtraData<T>::AppendDebugLines(DebugLineList& lines) const
{
    AppendTypedHeader(lines);
    lines.Add(DebugTextUnsigned("m_uiSize", m_uiSize));
    for (uint32_t i = 0; i < m_uiSize; i++)
        lines.Add(DebugTextFormat(m_pcFormat, m_pcLabel, DebugArgument(m_pValue[i])));
}

// The bodies live in this source file, so another element type needs its own line here to link.
template class NiValueArrayExtraData<float>;
template class NiValueArrayExtraData<int32_t>;
