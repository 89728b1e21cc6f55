/*
 * Checks lookups that narrow an object pointer by class, fetch the texturing property of a scene
 * object and compare the start of a string. Two small classes, one derived from the other, are
 * registered under their names so that the class lookup has a real chain to climb. A lookup that
 * finds nothing is expected to give null, and null input is passed in as a normal case.
 */
#include "Src/Common/Data/TypedLookups.h"

#include <gtest/gtest.h>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

namespace
{
class CLookupTestBase : public CQObject
{
    QCLASS_DECLARE(CLookupTestBase)
};

class CLookupTestDerived : public CLookupTestBase
{
    QCLASS_DECLARE(CLookupTestDerived)
};
}  // namespace

QCLASS_REGISTER(CLookupTestBase, CQObject)
QCLASS_REGISTER(CLookupTestDerived, CLookupTestBase)

TEST(TypedLookupsTest, ObjectsOfTheClassOrDerived)
{
    CLookupTestBase base;
    CLookupTestDerived derived;
    EXPECT_EQ(AsClassNamed(&derived, "CLookupTestBase"), &derived);
    EXPECT_EQ(AsClassNamed(&derived, "CLookupTestDerived"), &derived);
    EXPECT_EQ(AsClassNamed(&base, "CLookupTestBase"), &base);
    // Narrowing goes by the real class of the object, so a base object is not accepted as the
    // derived class.
    EXPECT_EQ(AsClassNamed(&base, "CLookupTestDerived"), nullptr);
    EXPECT_EQ(AsClassNamed(nullptr, "CLookupTestBase"), nullptr);
    EXPECT_EQ(AsClassNamed(&base, "CNoSuchLookupClass"), nullptr);

    EXPECT_EQ(AsFollowCameraOperator(nullptr), nullptr);
    EXPECT_EQ(AsFollowCameraOperator(&derived), nullptr);
    EXPECT_EQ(AsFPCameraOperator(nullptr), nullptr);
    EXPECT_EQ(AsFPCameraOperator(&base), nullptr);
}

TEST(TypedLookupsTest, TexturingPropertyOfAnObject)
{
    RefPtr<NiNode> spNode = new NiNode;
    EXPECT_EQ(GetTexturingProperty(spNode), nullptr);
    EXPECT_EQ(GetTexturingProperty(nullptr), nullptr);
    RefPtr<NiTexturingProperty> spTexturing = new NiTexturingProperty;
    spNode->AttachProperty(spTexturing);
    EXPECT_EQ(GetTexturingProperty(spNode), spTexturing.Get());
}

TEST(TypedLookupsTest, StringStartsWith)
{
    const CQString text("unit_archer");
    const CQString empty("");
    // A default-made string has no buffer and differs from one made from "": it matches a null
    // text but not an empty one, while the empty string matches "".
    const CQString noBuffer;
    struct TCase
    {
        const char* m_pszName;
        // The cases refer to the strings above, so those must outlive the table.
        const CQString& m_String;
        const char* m_pszText;
        bool m_bExpected;
    };
    const TCase aCases[] = {
        {"whole", text, "unit_archer", true},
        {"prefix", text, "unit_", true},
        {"empty_prefix", text, "", true},
        {"longer_text", text, "unit_archers", false},
        {"different", text, "units", false},
        {"null_text", text, nullptr, false},
        {"empty_string_empty_text", empty, "", true},
        {"no_buffer_empty_text", noBuffer, "", false},
        {"no_buffer_null_text", noBuffer, nullptr, true},
        {"no_buffer_text", noBuffer, "a", false},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(StringStartsWith(c.m_String, c.m_pszText), c.m_bExpected) << c.m_pszName;
}
