/*
 * Supplies two minimal controllers, one derived from the other, for testing time mapping, cloning
 * and type checks without any animated data.
 */
#pragma once
// Concrete controllers for the tests: Update records the mapped time.
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"

class TestController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestController* pClone = new TestController;
        CopyMembers(pClone, context);
        return pClone;
    }
    // Keeps only the latest result of ComputeScaledTime, so a test reads m_fMapped right after
    // each Update.
    void Update(float fTime) override { m_fMapped = ComputeScaledTime(fTime); }
    bool AcceptsTarget(NiObjectNET*) const override { return true; }

    float m_fMapped = 0.0f;
};

class TestDerivedController : public TestController
{
    NI_DECLARE_CLASS()
public:
    // Overridden again because the inherited version would create a plain TestController and lose
    // the derived type.
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestDerivedController* pClone = new TestDerivedController;
        CopyMembers(pClone, context);
        return pClone;
    }
};

inline constinit const NiTypeRecord TestController::ms_Type = {"TestController", &NiTimeController::ms_Type};
// Names TestController as parent, giving a chain two steps above NiTimeController's record.
inline constinit const NiTypeRecord TestDerivedController::ms_Type = {"TestDerivedController", &TestController::ms_Type};

inline void RegisterTestControllers()
{
    NiRegisterLoader("TestController", []() -> NiObject* { return new TestController; });
    NiRegisterLoader("TestDerivedController", []() -> NiObject* { return new TestDerivedController; });
}
