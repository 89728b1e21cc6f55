/*
 * Hands the modifier access template the maximum distance accessors of NiPSysFieldModifier;
 * writing through SetMaxDistance, not the bare member, is what keeps the squared distance used by
 * range tests in step.
 */
#pragma once
// Animates the maximum distance of a field (and its square).
#include "engine/scene/particle/NiPSysFieldModifier.h"
#include "engine/scene/particle/NiPSysModifierAccessCtlr.h"

class NiPSysFieldMaxDistanceCtlr
    : public NiTPSysModifierAccessCtlr<NiPSysFieldMaxDistanceCtlr, NiPSysFieldModifier,
                                       &NiPSysFieldModifier::GetMaxDistance, &NiPSysFieldModifier::SetMaxDistance>
{
    NI_DECLARE_CLASS()
public:
    NiPSysFieldMaxDistanceCtlr() = default;
    explicit NiPSysFieldMaxDistanceCtlr(const char* pcModifierName) : NiTPSysModifierAccessCtlr(pcModifierName) {}

    void AppendDebugLines(DebugLineList& lines) const override;
};
