#pragma once
// The base of every particle behaviour: a named step that the particle
// system runs once per update in ascending order of its order number, which
// may also initialise each new particle and clear its own state on a reset.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiParticleSystem;
class NiPSysData;

class NiPSysModifier : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiPSysModifier();
    // A named modifier of a code-built system; active.
    NiPSysModifier(const char* pcName, uint32_t uiOrder);
    ~NiPSysModifier() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    virtual void Update(float fTime, NiPSysData* pkData) = 0;
    virtual void InitializeNewParticle(NiPSysData* pkData, uint16_t usIndex);
    virtual void ResetModifier();
    virtual void SetActive(bool bActive);
    // Called by the system that takes the modifier in.
    virtual void SetSystem(NiParticleSystem* pkSystem);

    const char* GetName() const { return m_pcName; }
    void SetName(const char* pcName);
    uint32_t GetOrder() const { return m_uiOrder; }
    void SetOrder(uint32_t uiOrder) { m_uiOrder = uiOrder; }
    NiParticleSystem* GetSystem() const { return m_pkTarget; }
    bool GetActive() const { return m_bActive; }

protected:
    // Every subclass's CreateClone calls this on its new object.
    void CopyMembers(NiPSysModifier* pkDest, NiCloneContext& context);
    // The next linked object when it is of the class (or none); an object of
    // another class fails the load.
    static NiObject* NextLinkedOfClass(NiSceneStream& stream, const NiTypeRecord* pkRecord);
    template <class T>
    static T* NextLinkedOf(NiSceneStream& stream)
    {
        return static_cast<T*>(NextLinkedOfClass(stream, &T::ms_Type));
    }
    // The clone of an object made in this clone operation, or the object.
    template <class T>
    static T* CloneOrSelf(NiCloneContext& context, T* pkObject)
    {
        return context.CloneOrSelf(pkObject);
    }

    char* m_pcName = nullptr;
    uint32_t m_uiOrder = 0;
    NiParticleSystem* m_pkTarget = nullptr;   // not held
    bool m_bActive = true;
};

using NiPSysModifierPtr = RefPtr<NiPSysModifier>;
