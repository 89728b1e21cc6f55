// The running application as the logic reaches it: configuration values
// through its host, and the map host it hands out while no other is
// installed.
#include "Src/Common/Settings/IAppHost.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Settings/AppConfig.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"

namespace
{
// An application whose only configuration value is "tex_lod" = 3.
class CFakeAppHost : public IAppHost
{
public:
    bool GetConfigValue(const char* pszName, CQVariant& out) override
    {
        return std::strcmp(pszName, "tex_lod") == 0 && out.AssignFrom(int_(3));
    }
    IGameSettings* GetSettings() override { return nullptr; }
    const CQString& GetConfigFileName() override { return m_strConfig; }
    lua_State* GetUIScriptState() override { return nullptr; }
    int GetPlayMode() override { return 0; }
    CQConsole* GetConsole() override { return nullptr; }
    IMapHost* GetMapHost() override { return &m_MapHost; }

    CQString m_strConfig{"config.ini"};
    IMapHost m_MapHost;
};
}  // namespace

TEST(AppHost, ConfigValuesAndTheMapHostComeFromTheRunningApplication)
{
    IMapHost* pBefore = IMapHost::GetInstalled();
    IMapHost::SetCurrent(nullptr);
    CFakeAppHost kApp;
    IAppHost::SetCurrent(&kApp);
    EXPECT_EQ(GetAppConfigInt("tex_lod", 1), 3);
    EXPECT_EQ(GetAppConfigInt("tex_lod_ignore", 7), 7);
    EXPECT_EQ(IMapHost::GetCurrent(), &kApp.m_MapHost);
    // An installed host comes first.
    IMapHost kInstalled;
    IMapHost::SetCurrent(&kInstalled);
    EXPECT_EQ(IMapHost::GetCurrent(), &kInstalled);
    IMapHost::SetCurrent(nullptr);
    IAppHost::SetCurrent(nullptr);
    EXPECT_EQ(GetAppConfigInt("tex_lod", 1), 1);
    EXPECT_EQ(IMapHost::GetCurrent(), nullptr);
    IMapHost::SetCurrent(pBefore);
}
