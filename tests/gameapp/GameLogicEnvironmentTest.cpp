/*
 * Drives one script environment through the stages of error reporting: no handler, a working
 * ui._ERROR and one that raises an error itself. CallErrorHandler gives true only for the working
 * one, and the Lua state must end with its stack as high as it began.
 */
#include "Src/Game/IGameLogicEnvironment.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>

TEST(GameLogicEnvironment, ErrorReportsReachTheInterfacesHandler)
{
    std::unique_ptr<IGameLogicEnvironment> pEnvironment(CreateGameLogicEnvironment());
    lua_State* pState = pEnvironment->GetState();
    ASSERT_NE(pState, nullptr);
    pEnvironment->InitScripts();
    // Taken after InitScripts, so the last check measures the handler calls and not the start-up.
    const int iTop = lua_gettop(pState);

    // No "ui" table, then one without a handler: nothing is called.
    EXPECT_FALSE(pEnvironment->CallErrorHandler("lost", "Caption"));
    ASSERT_EQ(luaL_dostring(pState, "ui = {}"), 0);
    EXPECT_FALSE(pEnvironment->CallErrorHandler("lost", "Caption"));

    ASSERT_EQ(luaL_dostring(pState, "ui._ERROR = function(t, c) seen = t .. '|' .. c end"), 0);
    EXPECT_TRUE(pEnvironment->CallErrorHandler("bad value", "Lua Error"));
    lua_getglobal(pState, "seen");
    ASSERT_TRUE(lua_isstring(pState, -1));
    EXPECT_EQ(std::string(lua_tostring(pState, -1)), "bad value|Lua Error");
    lua_pop(pState, 1);

    // A handler that fails is reported, not propagated.
    ASSERT_EQ(luaL_dostring(pState, "ui._ERROR = function() error('inside') end"), 0);
    EXPECT_FALSE(pEnvironment->CallErrorHandler("x", "y"));
    EXPECT_EQ(lua_gettop(pState), iTop);
}
