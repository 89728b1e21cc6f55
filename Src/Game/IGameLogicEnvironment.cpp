#include "Src/Game/IGameLogicEnvironment.h"

namespace
{
class CStatelessLogicEnvironment : public IGameLogicEnvironment
{
public:
    lua_State* GetState() override { return nullptr; }
    bool CallErrorHandler(const char*, const char*) override { return false; }
    void InitScripts() override {}
};
}

IGameLogicEnvironment* CreateGameLogicEnvironment()
{
    return new CStatelessLogicEnvironment;
}
