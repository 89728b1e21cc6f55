#pragma once
// A stand-alone polygon drawn in screen space over a camera's scene, with its
// own property set. Only what cameras use of it lives here so far: the
// property set and the change flags.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiPropertySet;

class NiScreenPolygon : public NiObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        // The renderer must rebuild its copy.
        CHANGED_MASK = 0x0001
    };

    NiScreenPolygon();
    ~NiScreenPolygon() override;

    NiPropertySet* GetPropertySet() const { return m_spPropertySet; }
    void SetPropertySet(NiPropertySet* pkSet);
    uint16_t GetPolygonFlags() const { return m_usPolygonFlags; }
    void SetPolygonFlags(uint16_t usFlags) { m_usPolygonFlags = usFlags; }

protected:
    RefPtr<NiPropertySet> m_spPropertySet;
    uint16_t m_usPolygonFlags = 0;
};

using NiScreenPolygonPtr = RefPtr<NiScreenPolygon>;
