/*
 * Checks how variants cross into Lua and back. ToLua pushes a value, which the tests mostly store
 * as a global for a script to index, and FromLua reads a stack slot into an existing variant. An
 * unsuitable value makes some reads return false and others raise a Lua error; the raising ones go
 * through the script function readinto, so that Run catches the error and its message can be
 * checked.
 */
#include "library/script/CQScriptVariants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQScriptBridge.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/script/TestScriptFixture.h"

namespace
{
// The variant a script reads into through readinto(value); owned here so
// that an error raised while reading leaks nothing.
std::unique_ptr<CQVariant> s_pReadTarget;

// Needs s_pReadTarget to be set first. The result is returned to the script, so a read that
// answers false can be told from one that raises.
int TestReadInto(lua_State* pState)
{
    const bool bRead = s_pReadTarget->FromLua(pState, 1);
    lua_pushboolean(pState, bRead);
    return 1;
}

// Compares floats by bit pattern, so a difference in the last bit counts.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

class ScriptVariantsTest : public ScriptStateTest
{
protected:
    // The base set-up comes first because the registration below needs L.
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        lua_pushcfunction(L, &TestReadInto);
        lua_setglobal(L, "readinto");
    }
    void TearDown() override
    {
        // The target goes before the Lua state, in reverse order of set-up.
        s_pReadTarget.reset();
        ScriptStateTest::TearDown();
    }
    // A failed ASSERT here leaves only this helper, not the calling test. lua_setglobal pops the
    // value, so the stack ends as it began.
    void SetGlobalVariant(const char* pszName, const CQVariant& value)
    {
        ASSERT_TRUE(value.ToLua(L));
        lua_setglobal(L, pszName);
    }
    // Runs the chunk, expecting it to fail with a message that holds part.
    void ExpectError(const std::string& code, const std::string& part)
    {
        // Dropping earlier lines keeps an old message from satisfying the search.
        Printed().clear();
        EXPECT_NE(Run(code), 0) << code;
        bool bFound = false;
        for (const std::string& line : Printed())
            bFound = bFound || line.find(part) != std::string::npos;
        EXPECT_TRUE(bFound) << code << " should fail with " << part;
    }
};
}

TEST_F(ScriptVariantsTest, PrototypesAreZeroUserdataWithTheVariantsText)
{
    ASSERT_EQ(Run("r_type = type(cql.FLOAT3); r_two = cql.FLOAT3[2]; r_text = tostring(cql.FLOAT3); "
                  "r_meta = getmetatable(cql.FLOAT3); r_color = type(cql.color); r_tags = type(cql.tags)"),
              0);
    EXPECT_EQ(Global("r_type"), "userdata");
    EXPECT_EQ(Global("r_two"), "0");
    EXPECT_EQ(Global("r_text"), FLOAT3().ToValueText().GetText());
    // getmetatable returns the __metatable field when there is one, so scripts see this text and
    // not the real table.
    EXPECT_EQ(Global("r_meta"), "readonly");
    // Colours have no prototype; they cross as plain tables, as a later test shows.
    EXPECT_EQ(Global("r_color"), "nil");
    EXPECT_EQ(Global("r_tags"), "userdata");
}

TEST_F(ScriptVariantsTest, PointComponentsReadByIndexAndLetterWithTheirErrors)
{
    ASSERT_TRUE(m_pEnvironment->InitGameLogicScripts());
    SetGlobalVariant("p", lpoint2(3, 4));
    // The prototype cql.lpoint2 is the zero point, so the distance from (3, 4) is 5. The key '2'
    // works like the number 2, and copy makes a separate userdata.
    ASSERT_EQ(Run("r1 = p[1]; ry = p.y; r_s = p['2']; c = p.copy; r_same = tostring(rawequal(c, p)); "
                  "r_cx = c.x; r_cy = c[2]; r_dist = p:dist(cql.lpoint2); r_fn = cql.GetDistance(p, cql.lpoint2)"),
              0) << (Printed().empty() ? "" : Printed().back());
    EXPECT_EQ(Global("r1"), "3");
    EXPECT_EQ(Global("ry"), "4");
    EXPECT_EQ(Global("r_s"), "4");
    EXPECT_EQ(Global("r_same"), "false");
    EXPECT_EQ(Global("r_cx"), "3");
    EXPECT_EQ(Global("r_cy"), "4");
    EXPECT_EQ(Global("r_dist"), "5");
    EXPECT_EQ(Global("r_fn"), "5");
    // The message depends on the kind of key: a number outside 1 to 2 is out of range, a single
    // letter the point lacks is a wrong argument, and a longer word is invalid.
    ExpectError("return p[3]", "index out of range");
    ExpectError("return p[0]", "index out of range");
    ExpectError("return p.z", "wrong number/type of arguments");
    ExpectError("return p.xy", "invalid argument");
    ExpectError("p.copy = 1", "invalid argument");
    ExpectError("return p[true]", "wrong number/type of arguments");
    ExpectError("p.x = 'a'", "number expected");
}

TEST_F(ScriptVariantsTest, IntVectorsWithoutLettersTakeOnlyNumericKeysAndTruncate)
{
    SetGlobalVariant("v", int2(5, 6));
    ASSERT_EQ(Run("v[2] = 7; r = v[1] + v[2]"), 0);
    EXPECT_EQ(Global("r"), "12");
    ExpectError("return v.x", "wrong number/type of arguments");
    ExpectError("v.x = 1", "wrong number/type of arguments");
    ExpectError("return v.copy", "wrong number/type of arguments");
    SetGlobalVariant("w", int3(0, 0, 0));
    // Fractions are cut towards zero, giving 2 and -2, and a number too large for an int ends at
    // the greatest int.
    ASSERT_EQ(Run("w[1] = 2.9; w[2] = -2.9; w[3] = 1e300"), 0);
    lua_getglobal(L, "w");
    int3 back;
    EXPECT_TRUE(back.FromLua(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(back.m_aiValues[0], 2);
    EXPECT_EQ(back.m_aiValues[1], -2);
    EXPECT_EQ(back.m_aiValues[2], 2147483647);
}

TEST_F(ScriptVariantsTest, ColoursCrossAsTablesOfBytes)
{
    // Missing entries do not keep the old value: blue becomes 0 in t, and the absent alpha in t4
    // becomes 1.
    ASSERT_EQ(Run("t = {255, 128}; t4 = {0, 0, 0}"), 0);
    color c(0.25f, 0.25f, 0.25f);
    lua_getglobal(L, "t");
    EXPECT_TRUE(c.FromLua(L, -1));
    EXPECT_EQ(Bits(c.m_afValues[0]), 0x3F800000u);
    EXPECT_EQ(Bits(c.m_afValues[1]), 0x3F008081u);  // 128/255 to nearest
    EXPECT_EQ(Bits(c.m_afValues[2]), 0u);
    colora ca(0.5f, 0.5f, 0.5f, 0.0f);
    lua_getglobal(L, "t4");
    EXPECT_TRUE(ca.FromLua(L, -1));
    EXPECT_EQ(ca.m_afValues[3], 1.0f);
    lua_pushnumber(L, 3);
    // A value that is not a table gives false, not an error.
    EXPECT_FALSE(ca.FromLua(L, -1));
    lua_settop(L, 0);

    SetGlobalVariant("half", color(0.5f, 1.5f, 1.0f));
    SetGlobalVariant("rgba", colora(0.0f, 1.0f, 0.0f, 0.5f));
    ASSERT_EQ(Run("r = half[1] .. ',' .. half[2] .. ',' .. half[3] .. ',' .. tostring(half[4]); "
                  "r4 = rgba[1] .. ',' .. rgba[2] .. ',' .. rgba[3] .. ',' .. rgba[4]"),
              0);
    // Halves round to even and only the low 8 bits are kept: 0.5 gives 127.5 and then 128, while
    // 1.5 gives 382.5, then 382, then 126.
    EXPECT_EQ(Global("r"), "128,126,255,nil");
    EXPECT_EQ(Global("r4"), "0,255,0,128");
}

TEST_F(ScriptVariantsTest, AShortTableWritesWhatItHasAndFails)
{
    ASSERT_EQ(Run("t = {1, 2}; bad = {1, 'x', 3}"), 0);
    FLOAT3 v(9.0f, 9.0f, 9.0f);
    lua_getglobal(L, "t");
    // Entries are written one by one, so the first two are already stored when the missing third
    // makes the read fail and the old 9 stays.
    EXPECT_FALSE(v.FromLua(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(v.m_afValues[0], 1.0f);
    EXPECT_EQ(v.m_afValues[1], 2.0f);
    EXPECT_EQ(v.m_afValues[2], 9.0f);
    s_pReadTarget = std::make_unique<fixed3>();
    ExpectError("readinto(bad)", "number expected, got string");
    s_pReadTarget = std::make_unique<xpoint3>();
    ASSERT_EQ(Run("ok = tostring(readinto({0.5, 1, 2}))"), 0);
    EXPECT_EQ(Global("ok"), "true");
    // The stored bits are those of the float 0.5.
    EXPECT_EQ(static_cast<xpoint3&>(*s_pReadTarget).m_axValues[0].m_uBits, 0x3F000000u);
}

TEST_F(ScriptVariantsTest, UserdataReadsBackOnlyIntoItsOwnClass)
{
    SetGlobalVariant("p3", xpoint3(FixpFromInt(1), FixpFromInt(2), FixpFromInt(3)));
    lua_getglobal(L, "p3");
    xpoint3 same;
    EXPECT_TRUE(same.FromLua(L, -1));
    EXPECT_EQ(same.m_axValues[2].m_uBits, FixpFromInt(3).m_uBits);
    fixed3 other;
    // Both classes hold three components, but the class itself must match.
    EXPECT_FALSE(other.FromLua(L, -1));
    lua_pop(L, 1);
    // Classes without a metatable push their data but never read it back.
    int64 big(1234567890123LL);
    ASSERT_TRUE(big.ToLua(L));
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    int64 readBack;
    EXPECT_FALSE(readBack.FromLua(L, -1));
    lua_settop(L, 0);
}

TEST_F(ScriptVariantsTest, VariantsAreCreatedFromAnyScriptValue)
{
    ASSERT_EQ(Run("v_num = '12'; v_word = 'words'; v_true = true; v_tab = {}"), 0);
    SetGlobalVariant("v_ud", lpoint3(7, 8, 9));
    lua_getglobal(L, "v_num");
    std::unique_ptr<CQVariant> pNumber(CreateVariantFromLua(L, -1));
    ASSERT_TRUE(pNumber);
    EXPECT_STREQ(pNumber->GetClass()->m_pszName, "fixp");
    EXPECT_EQ(static_cast<fixp&>(*pNumber).m_xValue.m_uBits, FixpFromInt(12).m_uBits);
    // Reading '12' as a number leaves the string in the slot unchanged.
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    lua_getglobal(L, "v_word");
    std::unique_ptr<CQVariant> pWord(CreateVariantFromLua(L, -1));
    ASSERT_TRUE(pWord);
    EXPECT_STREQ(pWord->GetClass()->m_pszName, "str");
    EXPECT_STREQ(pWord->ToValueText().GetText(), "words");
    lua_getglobal(L, "v_true");
    // Booleans, tables and an index past the top of the stack give null without raising an error.
    EXPECT_EQ(CreateVariantFromLua(L, -1), nullptr);
    lua_getglobal(L, "v_tab");
    EXPECT_EQ(CreateVariantFromLua(L, -1), nullptr);
    EXPECT_EQ(CreateVariantFromLua(L, 100), nullptr);
    lua_getglobal(L, "v_ud");
    std::unique_ptr<CQVariant> pPoint(CreateVariantFromLua(L, -1));
    ASSERT_TRUE(pPoint);
    EXPECT_STREQ(pPoint->GetClass()->m_pszName, "lpoint3");
    EXPECT_TRUE(pPoint->Equals(lpoint3(7, 8, 9)));
    lua_settop(L, 0);
}

TEST_F(ScriptVariantsTest, ScalarsAndTextsCrossAsNumbersAndStrings)
{
    SetGlobalVariant("tenth", fixp(FixpFromDouble(0.1)));
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so a trip through float
    // would show as 16777216.
    SetGlobalVariant("handle", int_(16777217));
    SetGlobalVariant("name", sid(CQSID("script_test_id")));
    SetGlobalVariant("words", text(CQString("a, b")));
    SetGlobalVariant("ch", char_(-3));
    ASSERT_EQ(Run("r_tenth = tostring(tenth); r_handle = string.format('%d', handle); r_name = name; "
                  "r_words = words; r_ch = ch; handle2 = handle + 0"),
              0);
    // A float 0.1 merely widened to double would print as 0.10000000149012 in Lua's usual format.
    EXPECT_EQ(Global("r_tenth"), "0.1");
    EXPECT_EQ(Global("r_handle"), "16777217");
    EXPECT_EQ(Global("r_name"), "script_test_id");
    EXPECT_EQ(Global("r_words"), "a, b");
    EXPECT_EQ(Global("r_ch"), "-3");
    lua_getglobal(L, "handle2");
    int_ back;
    EXPECT_TRUE(back.FromLua(L, -1));
    EXPECT_EQ(back.m_iValue, 16777217);
    lua_pop(L, 1);

    ASSERT_TRUE(sid().ToLua(L));
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pushnumber(L, 300.7);
    char_ c;
    EXPECT_TRUE(c.FromLua(L, -1));
    EXPECT_EQ(c.m_cValue, 44);  // 300 keeps its low 8 bits
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    sid fromNumber;
    EXPECT_TRUE(fromNumber.FromLua(L, -1));
    EXPECT_STREQ(fromNumber.m_Sid.GetText().GetText(), "300.7");
    // lua_tolstring turns a number into a string in its own slot, so this checks that the caller's
    // value is still a number.
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    lua_pushboolean(L, 1);
    str s;
    // str answers false for a boolean, while text and sid below raise an error for a wrong type.
    EXPECT_FALSE(s.FromLua(L, -1));
    CQNullVariant null;
    // The null variant accepts nil and refuses the boolean.
    EXPECT_FALSE(null.FromLua(L, -1));
    lua_pushnil(L);
    EXPECT_TRUE(null.FromLua(L, -1));
    lua_settop(L, 0);

    s_pReadTarget = std::make_unique<text>();
    ExpectError("readinto({})", "string expected, got table");
    s_pReadTarget = std::make_unique<sid>();
    ExpectError("readinto(false)", "string expected, got boolean");
    s_pReadTarget = std::make_unique<int_>();
    ExpectError("readinto('abc')", "number expected, got string");
    s_pReadTarget = std::make_unique<fixp>();
    // A numeric string is accepted for a number, unlike 'abc' above.
    ASSERT_EQ(Run("ok = tostring(readinto('2.5'))"), 0);
    EXPECT_EQ(static_cast<fixp&>(*s_pReadTarget).m_xValue.m_uBits, 0x40200000u);
}
