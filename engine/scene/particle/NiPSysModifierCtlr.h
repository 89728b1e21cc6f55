#pragma once
// The base of the controllers that animate one property of one modifier of
// a particle system. The modifier is named in the controller and looked up
// in the target system's name map whenever the target changes and after a
// load, so a renamed or replaced modifier is found again.
#include <cstdint>

#include "engine/scene/animation/NiSingleInterpController.h"

class NiPSysModifier;

class NiPSysModifierCtlr : public NiSingleInterpController
{
    NI_DECLARE_CLASS()
public:
    ~NiPSysModifierCtlr() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    // The modifier of the loaded target, by name.
    void PostLinkFromStream(NiSceneStream& stream) override;

    void SetTarget(NiObjectNET* pTarget) override;
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;

    // A particle system that holds a modifier of the controller's name, of
    // the class the controller drives.
    virtual bool AcceptsTargetObject(NiObjectNET* pkObject) const;
    // Called by the target system when it resets its particles; nothing here.
    virtual void ResetModifierCtlr() {}

    const char* GetModifierName() const { return m_pcModifierName; }
    // Stores a private copy; does not look the modifier up again.
    void SetModifierName(const char* pcName);
    NiPSysModifier* GetModifier() const { return m_pkModifier; }

protected:
    NiPSysModifierCtlr() = default;
    explicit NiPSysModifierCtlr(const char* pcModifierName);

    // Whether a modifier is of the class this controller drives.
    virtual bool ModifierIsCorrectType(const NiPSysModifier* pkModifier) const;
    // The modifier of the name in the target system, or none.
    void ResolveModifier();
    void CopyMembers(NiPSysModifierCtlr* pkDest, NiCloneContext& context);
    // Files before 10.1.0.104 keep key data after the name; in the link
    // pass a new key interpolator on it becomes the interpolator.
    void LinkOldInterpolatorData(NiSceneStream& stream, const NiTypeRecord& kDataType, MakeKeyInterpolator pfnMake);

    char* m_pcModifierName = nullptr;
    NiPSysModifier* m_pkModifier = nullptr;   // not held; the system holds it
};

using NiPSysModifierCtlrPtr = RefPtr<NiPSysModifierCtlr>;
