#pragma once
// Start-up hooks of the libraries: a process-wide table of 16 groups of up
// to 64 modules, filled by static initialisers before the application
// exists. The application's constructor calls every module's OnAppCreate
// and its destructor every OnAppDestroy, both in table order (groups 0 to
// 15, each in registration order), not reversed.
class AppModule
{
public:
    enum : int
    {
        GROUP_COUNT = 16,
        GROUP_SIZE = 64,
    };

    virtual void OnAppCreate() = 0;
    virtual void OnAppDestroy() = 0;

    // Appends to group 0; false (and nothing stored) when the group is full.
    static bool Register(AppModule* pModule);
    static int GetCount(int iGroup);
    static void CallCreate();
    static void CallDestroy();

protected:
    ~AppModule() = default;
};

// A module registered from a static initialiser.
struct AppModuleRegistrar
{
    explicit AppModuleRegistrar(AppModule* pModule) { AppModule::Register(pModule); }
};
