#pragma once
// The common part of the controllers of one float member of a modifier
// class reached through its get and set operations, optionally clamped to
// [0, 1] on the way in. It has no class record of its own: to the scene the
// controllers derive from NiPSysModifierFloatCtlr.
#include <algorithm>

#include "engine/scene/particle/NiPSysModifierFloatCtlr.h"

template <class TDerived, class TModifier, float (TModifier::*pGet)() const, void (TModifier::*pSet)(float),
          bool bUnitRange = false>
class NiTPSysModifierAccessCtlr : public NiPSysModifierFloatCtlr
{
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TDerived* pkClone = new TDerived;
        CopyMembers(pkClone, context);
        return pkClone;
    }
    void ReadModifierValue(float& fValue) override { fValue = (static_cast<TModifier*>(m_pkModifier)->*pGet)(); }
    void WriteModifierValue(float fValue) override
    {
        if (bUnitRange)
            fValue = std::clamp(fValue, 0.0f, 1.0f);
        (static_cast<TModifier*>(m_pkModifier)->*pSet)(fValue);
    }

protected:
    NiTPSysModifierAccessCtlr() = default;
    explicit NiTPSysModifierAccessCtlr(const char* pcModifierName) : NiPSysModifierFloatCtlr(pcModifierName) {}

    bool ModifierIsCorrectType(const NiPSysModifier* pkModifier) const override
    {
        return IsKindOf(pkModifier, &TModifier::ms_Type);
    }
};
