/*
 * Checks the class registry and what rests on it: lookup, casts, creation by name, reference
 * counts, text forms and teardown. Records are kept sorted by name and hold their position plus
 * one, and the node of a name's id holds the same number, so a lookup goes from name to id to node
 * to record. Registering a class therefore renumbers those sorted after it. The registry and the
 * id nodes are shared by the whole process, so tests undo what they forge, and the teardown test
 * runs in a child process.
 */
#include "library/foundation/CQObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/CQSID.h"

namespace
{
// Has a record but is registered without a factory, so it can be looked up and cast to but not
// created by name.
class CQObjTestBase : public CQObject
{
    QCLASS_DECLARE(CQObjTestBase)
};

class CQObjTestDerived : public CQObjTestBase
{
    QCLASS_DECLARE(CQObjTestDerived)
};

// A sibling of CQObjTestBase under the same root, used where a cast or derivation check has to
// fail.
class CQObjTestOther : public CQObject
{
    QCLASS_DECLARE(CQObjTestOther)
};

// Reports its destruction through a counter outside the object, because the object itself cannot
// be asked once Release has deleted it. The counter must outlive the object; null turns the
// reporting off.
class CQObjTestCounted : public CQRefObject
{
public:
    explicit CQObjTestCounted(int* pDestroyed = nullptr) : m_pDestroyed(pDestroyed) {}
    ~CQObjTestCounted() override
    {
        if (m_pDestroyed)
            ++*m_pDestroyed;
    }

private:
    int* m_pDestroyed;
};

// Reports a record of its own, so the text of long class names can be checked.
class CQObjTestNamed : public CQObject
{
public:
    // The record keeps the pointer and not a copy, so the name must outlive the object. The
    // member's initializer runs before this body and so does not overwrite the name.
    explicit CQObjTestNamed(const char* pszName) { m_Record.m_pszName = pszName; }
    const TClassRecord* GetClass() const override { return &m_Record; }

private:
    TClassRecord m_Record = {nullptr, nullptr, &CQObject::s_ClassRecord, 0, 0, nullptr};
};

// These records have static storage because the registry hands out pointers to the records
// themselves.
TClassRecord s_Beta = {"ObjTestBeta", nullptr, &CQObject::s_ClassRecord, 0, 0, nullptr};
TClassRecord s_Alpha = {"ObjTestAlpha", nullptr, &CQObject::s_ClassRecord, 0, 0, nullptr};
TClassRecord s_Gamma = {"ObjTestGamma", nullptr, &CQObject::s_ClassRecord, 0, 0, nullptr};
TClassRecord s_BetaAgain = {"ObjTestBeta", nullptr, nullptr, 0, 0, nullptr};

// Goes through a signed integer, so an address with its top bit set is expected as a negative
// number in the text form.
std::string Address(const void* p)
{
    return std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(p)));
}
}  // namespace

TEST(CQObjectTest, RegistryIsSortedAndIdNodesHoldIndices)
{
    // Registered out of order on purpose: Alpha has to be inserted in front of Beta, which moves
    // Beta up by one.
    RegisterClassRecord(&s_Beta);
    RegisterClassRecord(&s_Alpha);
    RegisterClassRecord(&s_Gamma);
    EXPECT_LT(s_Alpha.m_uIndex, s_Beta.m_uIndex);
    EXPECT_LT(s_Beta.m_uIndex, s_Gamma.m_uIndex);
    // Beta's index changed after it was first registered, so this also checks that the number in
    // the id's node moved with it.
    EXPECT_EQ(CQSID("ObjTestBeta").GetNode()->m_Text.m_uClassIndex, s_Beta.m_uIndex);
    EXPECT_EQ(s_Beta.m_uNameId, CQSID("ObjTestBeta").GetValue());

    // Every record, including those of static initializers: index = position + 1,
    // names in strcmp order, the name's id leads back to the record.
    int nCount = GetClassRecordCount();
    ASSERT_GT(nCount, 3);
    for (int i = 0; i < nCount; ++i)
    {
        TClassRecord* pRecord = GetClassRecordAt(i);
        EXPECT_EQ(pRecord->m_uIndex, static_cast<uint32_t>(i + 1));
        if (i > 0)
        {
            // Strictly less than, so the loop also proves that no name occurs twice.
            EXPECT_LT(std::strcmp(GetClassRecordAt(i - 1)->m_pszName, pRecord->m_pszName), 0);
        }
        EXPECT_EQ(FindClassById(CQSID::FromValue(pRecord->m_uNameId)), pRecord) << pRecord->m_pszName;
    }
    EXPECT_EQ(GetClassRecordAt(nCount), nullptr);
    EXPECT_EQ(GetClassRecordAt(-1), nullptr);

    // A second record of a registered name is not added; the first stays.
    EXPECT_EQ(RegisterClassRecord(&s_BetaAgain), static_cast<int>(s_Beta.m_uIndex) - 1);
    // The refused call returned the zero-based position of the record already holding the name,
    // which is one less than its m_uIndex.
    EXPECT_EQ(GetClassRecordCount(), nCount);
    EXPECT_EQ(FindClassByName("ObjTestBeta"), &s_Beta);
    // An index of 0 marks a record that is not in the registry, which is why positions are stored
    // plus one.
    EXPECT_EQ(s_BetaAgain.m_uIndex, 0u);
}

TEST(CQObjectTest, LookupsRefuseWhatNamesNoClass)
{
    uint32_t uNodes = CQSID::GetNodeCount();
    EXPECT_EQ(FindClassByName("ObjTestNeverInterned"), nullptr);
    // Looking up an unknown name must not create a node for it, or failed lookups would keep
    // adding to the table.
    EXPECT_EQ(CQSID::GetNodeCount(), uNodes);
    EXPECT_TRUE(CQSIDLookup("ObjTestNeverInterned").IsNull());

    EXPECT_EQ(FindClassById(CQSID()), nullptr);
    EXPECT_EQ(FindClassById(CQSID("#3")), nullptr);
    // Here the name does get a node, but one without a class index.
    EXPECT_EQ(FindClassById(CQSID("ObjTestPlainName")), nullptr);
    EXPECT_EQ(FindClassByName(nullptr), nullptr);
    EXPECT_EQ(CreateObjectByName("ObjTestPlainName"), nullptr);
    // A stale or forged index in a node is refused.
    CQSID forged("ObjTestForged");
    forged.GetNode()->m_Text.m_uClassIndex = 1000;
    EXPECT_EQ(FindClassById(forged), nullptr);
    // The node lives on after the test, so the forged index is cleared again.
    forged.GetNode()->m_Text.m_uClassIndex = 0;
}

TEST(CQObjectTest, DerivationCastsAndCreation)
{
    const TClassRecord* pBase = &CQObjTestBase::s_ClassRecord;
    const TClassRecord* pDerived = &CQObjTestDerived::s_ClassRecord;
    const TClassRecord* pOther = &CQObjTestOther::s_ClassRecord;
    // A class counts as derived from itself, so a cast to an object's own class succeeds.
    EXPECT_TRUE(IsClassDerivedFrom(pDerived, pDerived));
    EXPECT_TRUE(IsClassDerivedFrom(pDerived, pBase));
    EXPECT_TRUE(IsClassDerivedFrom(pDerived, &CQObject::s_ClassRecord));
    EXPECT_FALSE(IsClassDerivedFrom(pBase, pDerived));
    EXPECT_FALSE(IsClassDerivedFrom(pDerived, pOther));
    EXPECT_FALSE(IsClassDerivedFrom(nullptr, pBase));

    CQObject* pObject = CreateObjectByName("CQObjTestDerived");
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->GetClass(), pDerived);
    EXPECT_EQ(pObject->GetBaseClass(), pBase);
    EXPECT_EQ(CQObjTestBase::DynamicCast(pObject), pObject);
    EXPECT_EQ(CQObjTestDerived::DynamicCast(pObject), pObject);
    EXPECT_EQ(CQObjTestOther::DynamicCast(pObject), nullptr);
    EXPECT_EQ(CQObjTestDerived::DynamicCast(static_cast<CQObject*>(nullptr)), nullptr);
    EXPECT_TRUE(CQObject::IsKindOf(pObject, &CQObject::s_ClassRecord));
    EXPECT_FALSE(CQObject::IsKindOf(nullptr, &CQObject::s_ClassRecord));
    // A plain CQObject does not count references: both calls return 0 and the object survives
    // Release, so the test has to delete it.
    EXPECT_EQ(pObject->AddRef(), 0u);
    EXPECT_EQ(pObject->Release(), 0u);
    delete pObject;

    EXPECT_EQ(CreateObjectByName("CQObjTestBase"), nullptr);  // no factory
    EXPECT_EQ(FindClassByName("CQObjTestBase"), pBase);
    // The root's null base ends the chain that derivation checks follow.
    EXPECT_EQ(FindClassByName("CQObject")->m_pBaseClass, nullptr);
    EXPECT_EQ(FindClassByName("CQSIDLookup")->m_pBaseClass, FindClassByName("CQSID"));
    CQSIDLookup lookup("x");
    EXPECT_TRUE(CQObject::IsKindOf(&lookup, FindClassByName("CQSID")));
}

TEST(CQObjectTest, ReferenceCounting)
{
    int nDestroyed = 0;
    CQObjTestCounted* pObject = new CQObjTestCounted(&nDestroyed);
    // A new object starts at 0, not 1, so the first holder has to call AddRef. The Release that
    // brings the count back to 0 deletes the object, and pObject must not be used after it.
    EXPECT_EQ(pObject->GetRefCount(), 0u);
    EXPECT_EQ(pObject->AddRef(), 1u);
    EXPECT_EQ(pObject->AddRef(), 2u);
    EXPECT_EQ(pObject->Release(), 1u);
    EXPECT_EQ(nDestroyed, 0);
    EXPECT_EQ(pObject->Release(), 0u);
    EXPECT_EQ(nDestroyed, 1);
}

TEST(CQObjectTest, TextForms)
{
    CQObjTestOther a;
    CQObjTestOther b;
    const char* pszA = a.ToText();
    const char* pszB = b.ToText();
    // Both calls return the same shared buffer, so the second overwrote the text of a. Only b's
    // text can be checked here; a caller who needs both must copy the first.
    EXPECT_EQ(pszA, pszB);
    EXPECT_EQ(std::string(pszB), "CQObjTestOther(" + Address(&b) + ")");

    char acSmall[10];
    // The filler would show a missing terminator. Ten bytes hold nine characters and the
    // terminator, so the text stops within the class name.
    std::memset(acSmall, 'x', sizeof(acSmall));
    EXPECT_EQ(a.ToString(acSmall, sizeof(acSmall)), acSmall);
    EXPECT_EQ(std::string(acSmall), "CQObjTest");

    // A name longer than the shared buffer is cut at its end.
    std::string name(40000, 'N');
    CQObjTestNamed named(name.c_str());
    std::string text = named.ToText();
    // One byte goes to the terminator. The name alone fills the rest, so nothing of the address
    // part remains.
    EXPECT_EQ(text.size(), QOBJECT_TEXT_BUFFER_SIZE - 1);
    EXPECT_EQ(text, name.substr(0, QOBJECT_TEXT_BUFFER_SIZE - 1));

    CQSID sid("ObjTestText");
    EXPECT_EQ(std::string(sid.ToText()), "ObjTestText");
    EXPECT_EQ(std::string(CQSID().ToText()), "NULL");
}

namespace
{
// Must point to a live vector before any CQObjTestExit is destroyed, since the destructor writes
// through it without a check.
std::vector<int>* s_pOrder;

// Records the order of destruction, and with bChain set registers a further object while the
// teardown is running. That one gets ten times the tag and does not chain, so the tags 1, 2 and 3,
// with 2 chaining, give 1, 2, 3, 20 and the process ends.
class CQObjTestExit : public CQObject
{
public:
    CQObjTestExit(int iTag, bool bChain) : m_iTag(iTag), m_bChain(bChain) {}
    ~CQObjTestExit() override
    {
        s_pOrder->push_back(m_iTag);
        if (m_bChain)
            RegisterExitObject(new CQObjTestExit(m_iTag * 10, false));
    }

private:
    int m_iTag;
    bool m_bChain;
};

int s_nListsDestroyed;

class CQObjTestList : public CQRefObject
{
public:
    ~CQObjTestList() override { ++s_nListsDestroyed; }
};

// Used when no class named "CQVarList" is registered, so that an id can create its properties
// object either way. The lambda captures nothing and so converts to the plain function pointer of
// the factory.
TClassRecord s_FakeVarList = {"CQVarList", []() -> CQObject* { return new CQObjTestList; },
                              &CQObject::s_ClassRecord, 0, 0, nullptr};
}  // namespace

// Destroying the exit objects is process-wide: it runs in a child process.
TEST(CQObjectDeathTest, ExitObjectsAndDefaultsAreDestroyedOnceInOrder)
{
    // Changes made in the child do not reach the parent, and neither do its failed expectations.
    // The results are therefore gathered in bOk and passed on as the exit code; the empty pattern
    // accepts any error output.
    EXPECT_EXIT(
        {
            std::vector<int> order;
            s_pOrder = &order;
            if (!FindClassByName("CQVarList"))
                RegisterClassRecord(&s_FakeVarList);
            CQSID sid("ObjTestWithProperties");
            CQObject* pList = sid.GetPropertiesObject(true);
            bool bOk = pList != nullptr && sid.GetPropertiesObject(false) == pList &&
                       sid.GetPropertiesObject(true) == pList;
            // A holder's AddRef/Release pair leaves the id's list alive.
            if (pList)
            {
                // The id must hold a reference of its own. Without it this pair would take the
                // count from 0 to 1 and back, which deletes a counted object.
                pList->AddRef();
                pList->Release();
                bOk = bOk && sid.GetPropertiesObject(false) == pList;
            }

            RegisterExitObject(new CQObjTestExit(1, false));
            RegisterExitObject(new CQObjTestExit(2, true));
            RegisterExitObject(new CQObjTestExit(3, false));
            int nDefaultsDestroyed = 0;
            CQObjTestBase::s_ClassRecord.m_pDefaults = new CQObjTestCounted(&nDefaultsDestroyed);
            int nListsBefore = s_nListsDestroyed;

            DestroyExitObjects();
            bOk = bOk && order == std::vector<int>({1, 2, 3, 20}) && nDefaultsDestroyed == 1;
            bOk = bOk && CQObjTestBase::s_ClassRecord.m_pDefaults == nullptr;
            bOk = bOk && (s_FakeVarList.m_uIndex == 0 || s_nListsDestroyed == nListsBefore + 1);
            bOk = bOk && sid.GetPropertiesObject(false) == nullptr;

            DestroyExitObjects();
            bOk = bOk && order.size() == 4 && nDefaultsDestroyed == 1;
            std::exit(bOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The abstract form supplies no factory, which is why creating CQObjTestBase by name gives null
// although its record is found.
QCLASS_REGISTER_ABSTRACT(CQObjTestBase, CQObject)
QCLASS_REGISTER(CQObjTestDerived, CQObjTestBase)
QCLASS_REGISTER(CQObjTestOther, CQObject)
