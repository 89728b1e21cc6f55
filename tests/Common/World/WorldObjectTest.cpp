// World objects: the variable search, the definition's tags and the object's
// own, the saved state, and positions, scale, direction and distances in
// TFixp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Vars/TagList.h"
#include "Src/Common/World/WorldObject.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
TFixp Fx(int i)
{
    return FixpFromInt(i);
}

// An object with one member entry, "level", and class defaults of its own.
class SearchObject : public CWorldObject
{
    QCLASS_DECLARE(SearchObject)

public:
    TVarEntry* GetFirstEntry() override { return m_pEntries; }

    TVarEntry* m_pEntries = nullptr;
    TVarMember<int_> m_kLevel{m_pEntries, "level"};
};

// Answers the rotation of its scene root, as movable objects do.
class TurnedObject : public CWorldObject
{
    QCLASS_DECLARE(TurnedObject)

public:
    Mat3 GetRotation() override
    {
        Mat3 m{};
        const Matrix3& k = GetNode()->GetRotate();
        std::memcpy(&m, &k, sizeof(m));
        return m;
    }
};

std::string TextOf(CWorldObject& kObject, const char* pszName)
{
    str out;
    if (!kObject.GetVar(CQSID(pszName, true), out))
        return "<none>";
    return out.ToValueText().GetText();
}

// An empty model with the given bound: half extents e, radius r, centre c.
void GiveModel(CWorldObject& kObject, Vec3 e, TFixp r, Vec3 c = Vec3{})
{
    ASSERT_TRUE(kObject.SetModelData(kObject.LoadModel("", 0)));
    TModelData* pModel = kObject.GetModel();
    pModel->m_kBoundCenter = Point3(MapF(c.x), MapF(c.y), MapF(c.z));
    pModel->m_afExtents[0] = MapF(e.x);
    pModel->m_afExtents[1] = MapF(e.y);
    pModel->m_afExtents[2] = MapF(e.z);
    pModel->m_fRadius = MapF(r);
    pModel->m_iBoundKind = TModelData::BOUND_SPHERE;
}

void PlaceAt(CWorldObject& kObject, Vec3 p)
{
    ASSERT_TRUE(kObject.SetPos(p));
    kObject.GetNode()->Update(0.0f, false);
}

std::string ColumnsOf(const Matrix3& m)
{
    std::string s;
    for (int c = 0; c < 3; ++c) {
        s += "(";
        for (int r = 0; r < 3; ++r)
            s += std::to_string(static_cast<int>(m.m_afEntry[r][c])) + (r < 2 ? "," : ")");
    }
    return s;
}
}  // namespace

QCLASS_REGISTER(SearchObject, CWorldObject)
QCLASS_REGISTER(TurnedObject, CWorldObject)

class WorldObjectTest : public WorldObjectFixture
{
};

TEST_F(WorldObjectTest, VariablesAreSearchedInTheirOrderThenComputed)
{
    static bool s_bDefaults = false;
    if (!s_bDefaults) {
        SearchObject::s_ClassRecord.SetDefaultVar(CQSID("armor", true), int_(5));
        SearchObject::s_ClassRecord.SetDefaultVar(CQSID("own_only", true), int_(99));
        s_bDefaults = true;
    }
    SearchObject* pObject = static_cast<SearchObject*>(Keep(new SearchObject));
    ASSERT_TRUE(pObject->SetDefinition(CQSID("crate", true)));
    CQVarObjectPtr spInstance(new CQVarList);
    spInstance->SetInt(CQSID("hp", true), 30);
    spInstance->SetInt(CQSID("own_only", true), 3);
    pObject->SetInstanceVars(spInstance.Get());
    pObject->m_kLevel.m_Value.m_iValue = 7;
    pObject->GetOwnVars()->SetInt(CQSID("level", true), 1);
    pObject->GetOwnVars()->SetInt(CQSID("own_only", true), 2);
    GiveModel(*pObject, Vec3{Fx(3), Fx(4), Fx(5)}, Fx(6));
    pObject->SetScale(Fx(2));

    struct TCase
    {
        const char* m_pszName;
        const char* m_pszExpected;
    };
    const TCase aCases[] = {
        {"level", "7"},                // the member entry before the own variables
        {"own_only", "2"},             // own before instance and class default
        {"hp", "30"},                  // instance before definition (40)
        {"clone_mode", "DEEPCOPY REUSE"},  // the definition
        {"armor", "5"},                // the class default
        {"id", "crate"},               // computed: the definition's id
        {"class", "SearchObject"},
        {"width", "8"},                // max(3, 4) * 2
        {"height", "10"},              // 5 * 2
        {"nowhere", "<none>"},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(TextOf(*pObject, c.m_pszName), c.m_pszExpected) << c.m_pszName;

    // Writes land in the own variables and hide the other sources.
    ASSERT_TRUE(pObject->SetInt(CQSID("hp", true), 12));
    EXPECT_EQ(TextOf(*pObject, "hp"), "12");
    EXPECT_EQ(spInstance->GetIntDefault(CQSID("hp", true), 0), 30);
    // A stored "id" hides the computed one; without a definition there is none.
    pObject->GetOwnVars()->SetVar(CQSID("id", true), str(CQString("fake")));
    EXPECT_EQ(TextOf(*pObject, "id"), "fake");
    CWorldObject* pLoose = Keep(new CWorldObject);
    EXPECT_EQ(TextOf(*pLoose, "id"), "<none>");
    EXPECT_EQ(TextOf(*pLoose, "class"), "CWorldObject");

    // A saved value of an entry's name loads into the entry.
    pObject->GetOwnVars()->RemoveVar(CQSID("level", true));
    const auto saved = SaveReloadSave(*pObject);
    EXPECT_EQ(saved.first, saved.second);
}

TEST_F(WorldObjectTest, TagsOfTheDefinitionAnswerAndTheObjectsOwnAreSaved)
{
    CQVarObjectPtr spTree(new CQVarTree);
    spTree->SetSID(CQSID("ID", true), CQSID("crate", true));
    CQVarObjectPtr spTags = spTree->GetChild(CQSID("tags", true), true);
    spTags->SetVar(CQSID("a", true), sid(CQSID()));
    spTags->SetVar(CQSID("b", true), sid(CQSID()));
    CWorldObject* pObject = Keep(new CWorldObject);
    ASSERT_TRUE(pObject->Load(*spTree));
    EXPECT_TRUE(pObject->HasTag(CQSID("c", true)));
    EXPECT_TRUE(pObject->HasTag(CQSID("big", true)));
    EXPECT_FALSE(pObject->HasTag(CQSID("a", true)));
    ASSERT_NE(pObject->FindTagList(), nullptr);
    EXPECT_EQ(pObject->FindTagList()->GetTags().size(), 2u);

    const auto saved = SaveReloadSave(*pObject);
    EXPECT_EQ(saved.first, saved.second);
    EXPECT_NE(saved.first.find("a"), std::string::npos);
    EXPECT_NE(saved.first.find("crate"), std::string::npos);

    // An unknown or missing id loads nothing.
    CQVarObjectPtr spBad(new CQVarTree);
    spBad->SetSID(CQSID("ID", true), CQSID("no_such_definition", true));
    EXPECT_FALSE(Keep(new CWorldObject)->Load(*spBad));
    CQVarObjectPtr spEmpty(new CQVarTree);
    EXPECT_FALSE(Keep(new CWorldObject)->Load(*spEmpty));
}

TEST_F(WorldObjectTest, InitTagsTrimsAndStoresEachNameOnce)
{
    CWorldObject* pObject = MakeObject("crate_tagged");
    CQVarObjectPtr spInstance(new CQVarList);
    spInstance->SetVar(CQSID("tags", true), str(CQString(" x , y,x ,, ")));
    pObject->SetInstanceVars(spInstance.Get());
    EXPECT_TRUE(pObject->InitTags());
    std::string names;
    for (const CQSID& sidTag : pObject->GetTagList()->GetTags())
        names += std::string(sidTag.GetText().GetText()) + ";";
    // The instance text, then the definition's block.
    EXPECT_EQ(names, "x;y;sturdy;wooden;");
    // The definition's text form.
    CWorldObject* pCrate = MakeObject("crate");
    pCrate->InitTags();
    ASSERT_NE(pCrate->FindTagList(), nullptr);
    EXPECT_EQ(pCrate->FindTagList()->GetTags().size(), 2u);
    EXPECT_TRUE(pCrate->FindTagList()->Has(CQSID("big", true)));
}

TEST_F(WorldObjectTest, AnObjectWithoutDefinitionDescribesAndSavesTheNullId)
{
    CWorldObject* pObject = Keep(new CWorldObject);
    char szText[128];
    EXPECT_STREQ(pObject->ToString(szText, sizeof(szText)), "CWorldObject(\"NULL\")");
    pObject->SetInt(CQSID("hp", true), 3);
    const std::string strSaved = SavedText(*pObject);
    EXPECT_EQ(strSaved.find("ID"), std::string::npos) << strSaved;
    EXPECT_NE(strSaved.find("hp"), std::string::npos) << strSaved;
    CWorldObject* pCrate = MakeObject("crate");
    EXPECT_STREQ(pCrate->ToString(szText, sizeof(szText)), "CWorldObject(\"crate\")");
}

TEST_F(WorldObjectTest, ScaleIsAMagnitudeAndTransformsNeedARoot)
{
    CWorldObject* pObject = Keep(new CWorldObject);
    // Without a model: no position is taken, the scale is 1.
    EXPECT_FALSE(pObject->SetPos(Vec3{Fx(1), Fx(2), Fx(3)}));
    TFixp s;
    pObject->GetScale(s);
    EXPECT_EQ(s, Fx(1));
    pObject->CommitMove();
    GiveModel(*pObject, Vec3{Fx(1), Fx(1), Fx(1)}, Fx(1));
    pObject->SetScale(Fx(-2));
    pObject->GetScale(s);
    EXPECT_EQ(s, Fx(2));
    EXPECT_NE(pObject->GetChangeFlags() & CWorldObject::CHANGE_TRANSFORM, 0u);
    pObject->CommitMove();
    EXPECT_EQ(pObject->GetChangeFlags() & CWorldObject::CHANGE_TRANSFORM, 0u);
    PlaceAt(*pObject, Vec3{Fx(10), Fx(20), Fx(30)});
    Vec3 p;
    pObject->GetPos(p);
    EXPECT_FALSE(Vec3NotEqual(p, Vec3{Fx(10), Fx(20), Fx(30)}));
}

TEST_F(WorldObjectTest, SetDirectionBuildsTheAxesFromTheFacing)
{
    // Columns X, Y, Z of the root's rotation after SetDirection.
    struct TCase
    {
        const char* m_pszName;
        bool m_bTurned;      // the object answers its root's rotation
        Matrix3 m_kStart;
        Vec3 m_kDirection;
        Vec3 m_kUp;
        const char* m_pszColumns;
    };
    const Vec3 kZero{};
    const Vec3 kUpZ{Fx(0), Fx(0), Fx(1)};
    const Vec3 kShort{FixpFromDouble(0.05), Fx(0), Fx(0)};
    const Matrix3 kIdentity;
    // A quarter turn about x: its third column is (0, -1, 0).
    const Matrix3 kAboutX(Point3(1, 0, 0), Point3(0, 0, -1), Point3(0, 1, 0));
    const TCase aCases[] = {
        // Facing +x: Y = (-1,0,0), X = Y x z = (0,1,0), Z = X x Y = (0,0,1).
        {"level", false, kIdentity, Vec3{Fx(1), Fx(0), Fx(0)}, kZero, "(0,1,0)(-1,0,0)(0,0,1)"},
        // Straight up, base rotation (identity): X from the current X axis.
        {"up_identity", false, kIdentity, kUpZ, kZero, "(1,0,0)(0,0,-1)(0,1,0)"},
        // Straight up on a turned object: X = Y x (0,-1,0) = (-1,0,0).
        {"up_turned", true, kAboutX, kUpZ, kZero, "(-1,0,0)(0,0,-1)(0,-1,0)"},
        // With an up vector: Z = up, X = Y x Z.
        {"with_up", false, kIdentity, Vec3{Fx(0), Fx(1), Fx(0)}, kUpZ, "(-1,0,0)(0,-1,0)(0,0,1)"},
        // Too short (0.05): the rotation stays.
        {"short", true, kAboutX, kShort, kZero, "(1,0,0)(0,0,1)(0,-1,0)"},
    };
    for (const TCase& c : aCases) {
        CWorldObject* pObject = Keep(c.m_bTurned ? static_cast<CWorldObject*>(new TurnedObject) : new CWorldObject);
        GiveModel(*pObject, Vec3{Fx(1), Fx(1), Fx(1)}, Fx(1));
        static_cast<NiNode*>(pObject->GetNode())->SetRotate(c.m_kStart);
        pObject->SetDirection(c.m_kDirection, c.m_kUp);
        EXPECT_EQ(ColumnsOf(pObject->GetNode()->GetRotate()), c.m_pszColumns) << c.m_pszName;
    }
}

TEST_F(WorldObjectTest, DistancesSubtractTheBoundsAndNeverGoBelowZero)
{
    CWorldObject* pA = Keep(new CWorldObject);
    CWorldObject* pB = Keep(new CWorldObject);
    // Half extents 8 x 6, radius 10; the bound's centre 1 above the root.
    GiveModel(*pA, Vec3{Fx(8), Fx(6), Fx(2)}, Fx(10), Vec3{Fx(0), Fx(0), Fx(1)});
    GiveModel(*pB, Vec3{Fx(3), Fx(4), Fx(2)}, Fx(5), Vec3{Fx(0), Fx(0), Fx(1)});
    PlaceAt(*pA, Vec3{Fx(0), Fx(0), Fx(0)});
    struct TCase
    {
        const char* m_pszName;
        Vec3 m_kB;
        int m_iGround;   // DistanceBetweenObjects: |d| - (8 + 4)
        int m_i3D;       // DistanceBetweenObjects3D: |d| - (10 + 5)
    };
    const TCase aCases[] = {
        {"overlapping", Vec3{Fx(10), Fx(0), Fx(0)}, 0, 0},
        {"apart", Vec3{Fx(30), Fx(40), Fx(0)}, 38, 35},
        {"above", Vec3{Fx(0), Fx(0), Fx(100)}, 0, 85},
    };
    DeterminismRecord record;
    for (const TCase& c : aCases) {
        PlaceAt(*pB, c.m_kB);
        const TFixp xGround = DistanceBetweenObjects(*pA, *pB);
        const TFixp x3D = DistanceBetweenObjects3D(*pA, *pB);
        EXPECT_EQ(xGround, Fx(c.m_iGround)) << c.m_pszName;
        EXPECT_EQ(x3D, Fx(c.m_i3D)) << c.m_pszName;
        record.Add((std::string(c.m_pszName) + ".ground").c_str(), xGround.m_uBits);
        record.Add((std::string(c.m_pszName) + ".3d").c_str(), x3D.m_uBits);
    }
    // To a point: the centre is (0, 0, 1).
    EXPECT_EQ(DistanceToObject3D(Vec3{Fx(0), Fx(0), Fx(21)}, *pA), Fx(10));
    EXPECT_EQ(DistanceToObjectEdge(Vec3{Fx(0), Fx(20), Fx(50)}, *pA), Fx(12));
    EXPECT_EQ(DistanceToObjectEdge(Vec3{Fx(1), Fx(1), Fx(0)}, *pA), Fx(0));
    // An odd length, recorded for the builds to compare.
    PlaceAt(*pB, Vec3{Fx(17), Fx(23), Fx(5)});
    record.Add("odd.ground", DistanceBetweenObjects(*pA, *pB).m_uBits);
    record.Add("odd.3d", DistanceBetweenObjects3D(*pA, *pB).m_uBits);
    WriteDeterminism(record);
}

TEST_F(WorldObjectTest, TheWorldBoxTurnsAndScalesTheCornersOfAnOrientedBound)
{
    TurnedObject* pObject = static_cast<TurnedObject*>(Keep(new TurnedObject));
    GiveModel(*pObject, Vec3{Fx(2), Fx(1), Fx(3)}, Fx(4));
    pObject->GetModel()->m_iBoundKind = TModelData::BOUND_BOX;
    // A quarter turn about z: x becomes y.
    static_cast<NiNode*>(pObject->GetNode())->SetRotate(Matrix3(Point3(0, -1, 0), Point3(1, 0, 0), Point3(0, 0, 1)));
    pObject->SetScale(Fx(2));
    PlaceAt(*pObject, Vec3{Fx(100), Fx(0), Fx(0)});
    Vec3 kMin, kMax;
    pObject->GetWorldBox(kMin, kMax);
    EXPECT_FALSE(Vec3NotEqual(kMin, Vec3{Fx(98), Fx(-4), Fx(-6)}));
    EXPECT_FALSE(Vec3NotEqual(kMax, Vec3{Fx(102), Fx(4), Fx(6)}));
    // Kind 0: the centre plus and minus the half extents, neither turned nor scaled.
    pObject->GetModel()->m_iBoundKind = TModelData::BOUND_SPHERE;
    pObject->GetWorldBox(kMin, kMax);
    EXPECT_FALSE(Vec3NotEqual(kMin, Vec3{Fx(98), Fx(-1), Fx(-3)}));
    EXPECT_FALSE(Vec3NotEqual(kMax, Vec3{Fx(102), Fx(1), Fx(3)}));
}
