/*
 * Adds no fields to NiLight; the class differs by the effect type it reports and by releasing its
 * renderer effect in its own destructor.
 */
#pragma once
// A light without position or direction.
#include "engine/scene/NiLight.h"

class NiAmbientLight : public NiLight
{
    NI_DECLARE_CLASS()
public:
    NiAmbientLight() = default;
    ~NiAmbientLight() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void AppendDebugLines(DebugLineList& lines) const override;

    uint32_t GetEffectType() const override { return AMBIENT_LIGHT; }
};

using NiAmbientLightPtr = RefPtr<NiAmbientLight>;
