#pragma once
// A test-only scene object that holds one optional bounding volume, stored as
// a has-volume byte and the volume's record: what scene files carry inside
// their collision objects, without the rest of those objects.
#include <cstdint>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/collision/NiBoundingVolume.h"

class TestVolumeHolder : public NiObject
{
    NI_DECLARE_CLASS()
public:
    ~TestVolumeHolder() override { delete m_pkVolume; }

    NiObject* CreateClone(NiCloneContext&) override { return nullptr; }

    void LoadFromStream(NiSceneStream& kStream) override
    {
        NiObject::LoadFromStream(kStream);
        uint8_t ucHas = 0;
        kStream.ReadU8(ucHas);
        if (ucHas)
            m_pkVolume = BoundingVolume::CreateFromStream(kStream);
    }
    void SaveToStream(NiSceneStream& kStream) override
    {
        NiObject::SaveToStream(kStream);
        kStream.WriteU8(m_pkVolume ? 1 : 0);
        if (m_pkVolume)
            m_pkVolume->SaveToStream(kStream);
    }

    // Owned.
    BoundingVolume* m_pkVolume = nullptr;
};

inline constinit const NiTypeRecord TestVolumeHolder::ms_Type = {"TestVolumeHolder", &NiObject::ms_Type};
