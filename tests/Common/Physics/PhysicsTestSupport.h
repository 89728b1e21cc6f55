/*
 * Turns XML text into a physics description for a test and gives back whatever was printed to
 * standard error on the way. A test calls ReadPhysicsText, picks models and bodies out of the
 * result by name, and compares positions and rotations with the two macros. The result owns the
 * description, while the lookups return borrowed pointers that end with it.
 */
#pragma once
// Reading physics descriptions from text in tests, with what the reader
// wrote to standard error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/XmlElement.h"

// sin 45° = cos 45°
inline constexpr float S45 = 0.70710678f;

struct PhysicsDescriptionDeleter
{
    void operator()(PhysicsDescription* p) const { DestroyPhysicsDescription(p); }
};
using PhysicsDescriptionPtr = std::unique_ptr<PhysicsDescription, PhysicsDescriptionDeleter>;

struct PhysicsRead
{
    PhysicsDescriptionPtr pDescription;
    std::string strErrors;
};

inline PhysicsRead ReadPhysicsText(const char* pszText, bool bResolvePoses = false)
{
    testing::internal::CaptureStderr();
    // The element tree dies on return, so the description must not point into it.
    std::unique_ptr<XmlElement> pRoot(XmlParseText(pszText));
    PhysicsRead kRead;
    kRead.pDescription.reset(ReadPhysicsDescription(pRoot.get(), bResolvePoses));
    kRead.strErrors = testing::internal::GetCapturedStderr();
    return kRead;
}

// The model of that name, or null.
inline PhysDescModel* FindModel(PhysicsDescription& kDescription, const char* pszName)
{
    for (PhysDescModel* pModel : kDescription.m_kModels)
        if (pModel->m_strName == pszName)
            return pModel;
    return nullptr;
}

inline PhysDescRigidBody* FindBody(PhysDescModel& kModel, const char* pszName)
{
    for (PhysDescRigidBody* pBody : kModel.m_kBodies)
        if (pBody->m_strName == pszName)
            return pBody;
    return nullptr;
}

// The loop makes the three checks one statement, usable after an unbraced if. The argument p is
// evaluated once per check.
#define EXPECT_POINT_NEAR(p, ex, ey, ez)         \
    do                                           \
    {                                            \
        EXPECT_NEAR((p).x, (ex), 1e-5f) << #p;   \
        EXPECT_NEAR((p).y, (ey), 1e-5f) << #p;   \
        EXPECT_NEAR((p).z, (ez), 1e-5f) << #p;   \
    } while (0)

// Compares component by component, so q and -q count as different although they are the same
// rotation.
#define EXPECT_QUAT_NEAR(q, ex, ey, ez, ew)      \
    do                                           \
    {                                            \
        EXPECT_NEAR((q).x, (ex), 1e-5f) << #q;   \
        EXPECT_NEAR((q).y, (ey), 1e-5f) << #q;   \
        EXPECT_NEAR((q).z, (ez), 1e-5f) << #q;   \
        EXPECT_NEAR((q).w, (ew), 1e-5f) << #q;   \
    } while (0)
