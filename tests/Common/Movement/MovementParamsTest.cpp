// Movement parameter records: the four forms of "force", the movement type
// with its vertical forces, the two speeds set together, refused names and
// values, copy on write, and the description text.
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Movement/MovementController.h"
#include "Src/Common/Movement/MovementParams.h"
#include "Src/Common/Movement/OrientationController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/Map/MovementTestSupport.h"

namespace
{
// A value as the data-tree text gives it: a number list or a word.
bool MoveParamsSetText(TMovementParams& k, const char* pszName, const char* pszValue)
{
    // The text always travels as a str variant, even for numbers, so turning it into fields is
    // left to SetParam. The null first argument names no object to hold a copy, and the tests then
    // read the change from k itself. The returned bool tells whether the name and value were
    // accepted.
    return k.SetParam(nullptr, CQSID(pszName, true), str(CQString(pszValue)));
}

struct TMoveForceCase
{
    const char* m_pszValue;
    // One m_dX serves both x entries, because no form in the table sets them apart; the two y
    // entries have their own columns.
    double m_dTotal, m_dY0, m_dY1, m_dX;
};
}  // namespace

TEST(MovementParams, TheFourForceFormsSetTheirFieldsAndKeepTheRest)
{
    // Defaults: total 10000, y 10000/5000, x 1000/1000, z 0/0.
    const TMoveForceCase aCases[] = {
        {"20000", 20000, 10000, 5000, 1000},
        {"8000, 3000", 8000, 8000, 3000, 1000},
        {"8000, 3000, 500", 8500, 8000, 3000, 500},
        {"12000, 9000, 4000, 250", 12000, 9000, 4000, 250},
        {"3000, 3000", 3000, 3000, 3000, 1000},
    };
    for (const TMoveForceCase& c : aCases) {
        // A fresh record for each row, so a field the text does not mention must show its default
        // and not a leftover. "8000, 3000, 500" expects y 8000/3000, x 500/500 and a total of 8000
        // + 500 = 8500, while "8000, 3000" keeps x at 1000 and takes 8000 as the total.
        TMovementParams k;
        ASSERT_TRUE(MoveParamsSetText(k, "force", c.m_pszValue)) << c.m_pszValue;
        EXPECT_EQ(MoveD(k.m_xForceTotal), c.m_dTotal) << c.m_pszValue;
        EXPECT_EQ(MoveD(k.m_axForceY[0]), c.m_dY0) << c.m_pszValue;
        EXPECT_EQ(MoveD(k.m_axForceY[1]), c.m_dY1) << c.m_pszValue;
        EXPECT_EQ(MoveD(k.m_axForceX[0]), c.m_dX) << c.m_pszValue;
        EXPECT_EQ(MoveD(k.m_axForceX[1]), c.m_dX) << c.m_pszValue;
        EXPECT_EQ(MoveD(k.m_axForceZ[0]), 0.0) << c.m_pszValue;
    }
    TMovementParams k;
    // A word and a list of five numbers are both refused, and the total read afterwards shows that
    // neither left a partial change in it.
    EXPECT_FALSE(MoveParamsSetText(k, "force", "strong"));
    EXPECT_FALSE(MoveParamsSetText(k, "force", "1, 2, 3, 4, 5"));
    EXPECT_EQ(MoveD(k.m_xForceTotal), 10000.0);
}

TEST(MovementParams, TheMovementTypeSetsVerticalForcesOnlyWhenItChanges)
{
    // One record runs through the whole test, so each step starts from the type and forces the
    // step before left behind; reordering the steps changes what they check.
    TMovementParams k;
    EXPECT_EQ(k.m_iMovementType, MOVEMENT_WALK);
    ASSERT_TRUE(MoveParamsSetText(k, "movement_type", "fly"));
    EXPECT_EQ(k.m_iMovementType, MOVEMENT_FLY);
    EXPECT_EQ(MoveD(k.m_axForceZ[0]), 10000.0);
    EXPECT_EQ(MoveD(k.m_axForceZ[1]), 10000.0);
    ASSERT_TRUE(MoveParamsSetText(k, "movement_type", "walk"));
    EXPECT_EQ(MoveD(k.m_axForceZ[0]), 0.0);
    // The same type again leaves a changed vertical force alone.
    k.m_axForceZ[0] = MoveX(77);
    // Setting the current type still counts as success. The 77 shows whether the forces were
    // rewritten, since walk would give 0 and fly 10000.
    EXPECT_TRUE(MoveParamsSetText(k, "movement_type", "walk"));
    EXPECT_EQ(MoveD(k.m_axForceZ[0]), 77.0);
    // Unknown words and the null id change nothing.
    EXPECT_FALSE(MoveParamsSetText(k, "movement_type", "swim"));
    EXPECT_FALSE(k.SetParam(nullptr, CQSID("movement_type", true), sid(CQSID())));
    EXPECT_EQ(k.m_iMovementType, MOVEMENT_WALK);
    const struct
    {
        const char* m_pszName;
        int m_iType;
        double m_dZ;
    } aTypes[] = {{"crawl", 1, 0}, {"hover", 2, 10000}, {"unbound", 4, 10000}, {"walk", 0, 0}};
    // The rows share k, which enters as walk, and each row names a type other than the one before
    // it, so every call is a real change. Two equal neighbours would leave the forces untouched.
    // The last row has to bring 10000 back down to 0. The types are plain numbers here, so
    // renumbering the constants fails this loop.
    for (const auto& t : aTypes) {
        ASSERT_TRUE(MoveParamsSetText(k, "movement_type", t.m_pszName));
        EXPECT_EQ(k.m_iMovementType, t.m_iType) << t.m_pszName;
        EXPECT_EQ(MoveD(k.m_axForceZ[1]), t.m_dZ) << t.m_pszName;
    }
}

TEST(MovementParams, SpeedSetsBothSpeedsAndOnlyThreeNamesAreReadBack)
{
    TMovementParams k;
    // One name writes two fields: m_xMaxGroundSpeed follows m_xSpeed without being named in the
    // call.
    ASSERT_TRUE(k.SetParam(nullptr, CQSID("speed", true), int_(600)));
    EXPECT_EQ(MoveD(k.m_xSpeed), 600.0);
    EXPECT_EQ(MoveD(k.m_xMaxGroundSpeed), 600.0);
    // A numeric field accepts text as well as a number variant, here "3.5" for the mass.
    ASSERT_TRUE(k.SetParam(nullptr, CQSID("mass", true), str(CQString("3.5"))));
    EXPECT_EQ(MoveD(k.m_xMass), 3.5);
    EXPECT_FALSE(k.SetParam(nullptr, CQSID("sight", true), int_(5)));

    fixp kOut;
    ASSERT_TRUE(k.GetParam(CQSID("speed", true), kOut));
    EXPECT_EQ(MoveD(kOut.m_xValue), 600.0);
    str kForce;
    // Reading "force" gives a formatted summary of the total and the y, x and z pairs, not the
    // number list that SetParam takes.
    ASSERT_TRUE(k.GetParam(CQSID("force", true), kForce));
    EXPECT_EQ(std::string(kForce.GetString().GetText()), "total 10000 | y: 10000,5000 | x:1000,1000 | z: 0,0");
    str kType;
    // The type can be set by name but not read back by name; the other tests read m_iMovementType
    // instead.
    EXPECT_FALSE(k.GetParam(CQSID("movement_type", true), kType));
}

TEST(MovementParams, ASharedRecordIsCopiedForTheObjectThatChangesIt)
{
    CQVarObjectPtr spDefinition(new CQVarTree);
    CQVarObjectPtr spObject(new CQVarTree);
    TMovementParams* pShared = new TMovementParams;
    // Attaching first gives the record a host other than spObject, which is the situation where a
    // change made for spObject must not reach the shared values.
    pShared->AttachTo(spDefinition.Get());
    // An unchanged value keeps the shared record.
    ASSERT_TRUE(pShared->SetParam(spObject.Get(), CQSID("speed", true), int_(1000)));
    // 1000 is already the default speed, so the call succeeds without giving the object an entry
    // of its own.
    EXPECT_FALSE(spObject->HasVar(CQSID("movement_params", true)));
    // 450 differs from 1000, so the change goes into a copy stored on spObject under
    // "movement_params". The call returns true although pShared keeps 1000, so a caller must look
    // the record up again to see the new speed.
    ASSERT_TRUE(pShared->SetParam(spObject.Get(), CQSID("speed", true), int_(450)));
    EXPECT_EQ(MoveD(pShared->m_xSpeed), 1000.0);
    CQVariant* pHeld = spObject->FindVar(CQSID("movement_params", true));
    ASSERT_NE(pHeld, nullptr);
    // Two checked casts: first that the variable holds a pointer variant, then that the object it
    // points to is a movement record.
    const sptr* pPointer = sptr::DynamicCast(pHeld);
    ASSERT_NE(pPointer, nullptr);
    TMovementParams* pCopy = TMovementParams::DynamicCast(pPointer->m_pObject);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy, pShared);
    EXPECT_EQ(MoveD(pCopy->m_xSpeed), 450.0);
    EXPECT_EQ(MoveD(pCopy->m_xForceTotal), 10000.0);
}

TEST(MovementParams, TheDescriptionListsTypeSpeedsForcesAndMass)
{
    TMovementParams k;
    ASSERT_TRUE(MoveParamsSetText(k, "movement_type", "hover"));
    CQString strText("> ");
    k.Describe(strText);
    const std::string s = strText.GetText();
    const std::string strHead = "> TMovementParams(";
    // Only the start and the end of the text are compared; whatever stands between the parentheses
    // is left open. The leading "> " must survive, so Describe has to append to the string it is
    // given.
    ASSERT_EQ(s.compare(0, strHead.size(), strHead), 0) << s;
    const std::string strTail = ")\n  type:  hover\n  speed: 1000 | max ground speed: 1000\n"
                                "  force: total 10000 | y: 10000,5000 | x:1000,1000 | z: 10000,10000\n  mass:  2";
    // Without this check a shorter text would make the unsigned subtraction below wrap around, and
    // substr would throw instead of the test failing with a message.
    ASSERT_GE(s.size(), strTail.size());
    EXPECT_EQ(s.substr(s.size() - strTail.size()), strTail);
}

namespace
{
class MoversDataTest : public WorldObjectFixture
{
};
}  // namespace

TEST_F(MoversDataTest, TheTestMoversReadTheirParametersAndOrientationControllers)
{
    struct TCase
    {
        const char* m_pszId;
        int m_iType;
        double m_dSpeed, m_dTotal, m_dY0, m_dY1, m_dX, m_dZ, m_dMass, m_dRotSpeed, m_dMaxTilt;
    };
    const TCase aCases[] = {
        {"TestWalker", MOVEMENT_WALK, 600, 20000, 10000, 5000, 1000, 0, 2, 360, 20},
        {"TestCrawler", MOVEMENT_CRAWL, 300, 8000, 8000, 3000, 1000, 0, 4, 180, 45},
        {"TestHover", MOVEMENT_HOVER, 900, 8500, 8000, 3000, 500, 10000, 1.5, 240, 10},
        {"TestFlyer", MOVEMENT_FLY, 1500, 12000, 9000, 4000, 250, 10000, 1, 120, 80},
    };
    for (const TCase& c : aCases) {
        CWorldObject* pObject = MakeObject(c.m_pszId);
        // The orientation controller is fetched from the object right after this call, so the call
        // has to come first.
        ASSERT_TRUE(pObject->CreateControllersFromVars()) << c.m_pszId;
        auto* pOrient = COrientationController::DynamicCast(pObject->GetOrientationController());
        ASSERT_NE(pOrient, nullptr) << c.m_pszId;
        EXPECT_EQ(MoveD(pOrient->GetRotSpeed()), c.m_dRotSpeed) << c.m_pszId;
        EXPECT_EQ(MoveD(pOrient->GetMaxTilt()), c.m_dMaxTilt) << c.m_pszId;

        // The movement controller is made by hand and attached to the object before its parameters
        // are asked for.
        CMovementController* pMove = new CMovementController;
        ASSERT_TRUE(pMove->Attach(pObject, nullptr));
        const TMovementParams* p = pMove->GetMovementParams();
        ASSERT_NE(p, nullptr) << c.m_pszId;
        EXPECT_EQ(GetMovementType(*pObject), c.m_iType) << c.m_pszId;
        EXPECT_EQ(MoveD(p->m_xSpeed), c.m_dSpeed) << c.m_pszId;
        // The table has a single speed column because both speeds are expected to be equal, as
        // when "speed" sets them together.
        EXPECT_EQ(MoveD(p->m_xMaxGroundSpeed), c.m_dSpeed) << c.m_pszId;
        EXPECT_EQ(MoveD(p->m_xForceTotal), c.m_dTotal) << c.m_pszId;
        EXPECT_EQ(MoveD(p->m_axForceY[0]), c.m_dY0) << c.m_pszId;
        EXPECT_EQ(MoveD(p->m_axForceY[1]), c.m_dY1) << c.m_pszId;
        EXPECT_EQ(MoveD(p->m_axForceX[1]), c.m_dX) << c.m_pszId;
        EXPECT_EQ(MoveD(p->m_axForceZ[0]), c.m_dZ) << c.m_pszId;
        EXPECT_EQ(MoveD(p->m_xMass), c.m_dMass) << c.m_pszId;
        // The record lives on the definition, shared by its objects.
        EXPECT_EQ(p->GetHost(), pObject->GetDefinitionVars()) << c.m_pszId;
    }
}
