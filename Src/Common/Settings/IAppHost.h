#pragma once
// What the game's logic asks of the running base application: its
// configuration values, settings and configuration file name, the
// interface's script state, the play mode, the console and the map host
// over it. The base application installs its adapter
// (App/BaseAppHost.h) for its whole life; without one (tools, most tests)
// GetCurrent is null.
class CQConsole;
class CQString;
class CQVariant;
class IGameSettings;
class IMapHost;
struct lua_State;

class IAppHost
{
public:
    virtual ~IAppHost() = default;

    // The application's configuration value of the name; false when absent.
    virtual bool GetConfigValue(const char* pszName, CQVariant& out) = 0;
    virtual IGameSettings* GetSettings() = 0;
    // "config.ini", or "config-net.ini" for a network set-up.
    virtual const CQString& GetConfigFileName() = 0;
    // The interface's script state; null without one.
    virtual lua_State* GetUIScriptState() = 0;
    virtual int GetPlayMode() = 0;
    virtual CQConsole* GetConsole() = 0;
    // The map host over the application, for IMapHost::GetCurrent when no
    // other host is installed.
    virtual IMapHost* GetMapHost() = 0;

    static IAppHost* GetCurrent();
    // Null removes it.
    static void SetCurrent(IAppHost* pHost);
};
