#pragma once
// The properties in force for one geometry: one per property type, the
// nearest on the geometry's path from the root, else the type's default.
#include <cstdint>

#include "engine/scene/NiProperty.h"

class NiPropertySet : public NiRefObject
{
public:
    // Every slot holds its type's default.
    NiPropertySet();
    // The same properties as the other set.
    explicit NiPropertySet(const NiPropertySet& other);
    ~NiPropertySet() override;

    // Every slot back to its type's default.
    void Reset();
    NiProperty* GetProperty(int32_t iType) const
    {
        return iType >= 0 && iType < NiProperty::MAX_TYPES ? m_aspProperty[iType].Get() : nullptr;
    }
    void SetProperty(NiProperty* pProperty);

    // The set below an object with these properties (newest first, as an AV
    // object keeps them): the given set itself, or with bCopy a copy of it,
    // with each property stored into the slot of its type. Of two properties
    // of one type the one attached first wins. A null set starts from the
    // defaults.
    static RefPtr<NiPropertySet> PushProperties(NiPropertySet* pSet, const RefList<NiProperty>& kProperties,
                                                bool bCopy);

private:
    NiPropertyPtr m_aspProperty[NiProperty::MAX_TYPES];
};

using NiPropertySetPtr = RefPtr<NiPropertySet>;
