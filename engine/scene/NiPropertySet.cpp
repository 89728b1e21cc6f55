#include "engine/scene/NiPropertySet.h"

#include <mutex>

namespace
{
// Every set holds each type's shared default, and sets are made and dropped
// on the map-loading thread and the main thread at once: the defaults' plain
// reference counts change only under this lock.
std::recursive_mutex& PropertySetLock()
{
    static std::recursive_mutex s_kLock;
    return s_kLock;
}
} // namespace

NiPropertySet::NiPropertySet()
{
    Reset();
}

NiPropertySet::NiPropertySet(const NiPropertySet& other) : NiRefObject()
{
    const std::lock_guard<std::recursive_mutex> kLock(PropertySetLock());
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
        m_aspProperty[i] = other.m_aspProperty[i];
}

NiPropertySet::~NiPropertySet()
{
    const std::lock_guard<std::recursive_mutex> kLock(PropertySetLock());
    for (int32_t i = NiProperty::MAX_TYPES - 1; i >= 0; i--)
        m_aspProperty[i] = nullptr;
}

void NiPropertySet::Reset()
{
    const std::lock_guard<std::recursive_mutex> kLock(PropertySetLock());
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
        m_aspProperty[i] = NiProperty::GetDefault(i);
}

void NiPropertySet::SetProperty(NiProperty* pProperty)
{
    if (!pProperty)
        return;
    const int32_t iType = pProperty->GetPropertyType();
    const std::lock_guard<std::recursive_mutex> kLock(PropertySetLock());
    if (iType >= 0 && iType < NiProperty::MAX_TYPES)
        m_aspProperty[iType] = pProperty;
}

NiPropertySetPtr NiPropertySet::PushProperties(NiPropertySet* pSet, const RefList<NiProperty>& kProperties, bool bCopy)
{
    if (kProperties.IsEmpty())
        return pSet;
    NiPropertySetPtr spResult;
    if (!pSet)
        spResult = new NiPropertySet;
    else if (bCopy)
        spResult = new NiPropertySet(*pSet);
    else
        spResult = pSet;
    // Newest first: the oldest property of a type is stored last.
    for (auto* pNode = kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        spResult->SetProperty(pNode->m_pElement);
    return spResult;
}
