#pragma once
// The common part of the controllers of one emitter parameter: the
// parameter is read and written unchanged. It has no class record of its
// own: to the scene the controllers derive from NiPSysModifierFloatCtlr.
#include "engine/scene/particle/NiPSysEmitter.h"
#include "engine/scene/particle/NiPSysModifierFloatCtlr.h"

// TDerived: the concrete controller; pMember: the parameter it drives.
template <class TDerived, float NiPSysEmitter::Parameters::*pMember>
class NiTPSysEmitterFloatCtlr : public NiPSysModifierFloatCtlr
{
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TDerived* pkClone = new TDerived;
        CopyMembers(pkClone, context);
        return pkClone;
    }
    void ReadModifierValue(float& fValue) override
    {
        fValue = static_cast<NiPSysEmitter*>(m_pkModifier)->GetParameters().*pMember;
    }
    void WriteModifierValue(float fValue) override
    {
        static_cast<NiPSysEmitter*>(m_pkModifier)->GetParameters().*pMember = fValue;
    }

protected:
    NiTPSysEmitterFloatCtlr() = default;
    explicit NiTPSysEmitterFloatCtlr(const char* pcModifierName) : NiPSysModifierFloatCtlr(pcModifierName) {}

    bool ModifierIsCorrectType(const NiPSysModifier* pkModifier) const override
    {
        return IsKindOf(pkModifier, &NiPSysEmitter::ms_Type);
    }
};
