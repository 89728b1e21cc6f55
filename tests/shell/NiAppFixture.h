#pragma once
// A scene-engine application on a scripted event source and a recording
// device system (the scripted 1024 x 768 adapter of the renderer tests),
// with an 800 x 600 main window and a configuration table. Each test makes
// the application it needs and Init runs when the test asks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/NiDX9Renderer.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/CNiApp.h"
#include "library/shell/CQWinAppWnd.h"
#include "platform/window/OSScriptedEventSource.h"
#include "tests/renderer/RendererFixture.h"

// Records the steps of Init as they start, the failure hook, the statistics hook and the
// message boxes (also written to standard error, for child processes).
class TestNiApp : public CNiApp
{
public:
    bool CreateWindowAndRenderer() override
    {
        m_Steps.push_back("CreateWindowAndRenderer");
        return CNiApp::CreateWindowAndRenderer();
    }
    bool CreateRenderWindow() override
    {
        m_Steps.push_back("CreateRenderWindow");
        return CNiApp::CreateRenderWindow();
    }
    bool InitShaderCache() override
    {
        m_Steps.push_back("InitShaderCache");
        return CNiApp::InitShaderCache();
    }
    bool CreateSceneRoot() override
    {
        m_Steps.push_back("CreateSceneRoot");
        return CNiApp::CreateSceneRoot();
    }
    bool CreateDefaultLight() override
    {
        m_Steps.push_back("CreateDefaultLight");
        return CNiApp::CreateDefaultLight();
    }
    bool CreateCamera() override
    {
        m_Steps.push_back("CreateCamera");
        return m_bFailCamera ? false : CNiApp::CreateCamera();
    }
    bool CreateScreenCamera() override
    {
        m_Steps.push_back("CreateScreenCamera");
        return CNiApp::CreateScreenCamera();
    }
    bool CreateCursor() override
    {
        m_Steps.push_back("CreateCursor");
        return true;
    }
    bool CreatePicker() override
    {
        m_Steps.push_back("CreatePicker");
        return CNiApp::CreatePicker();
    }
    void OnRendererCreateFailed() override { ++m_iCreateFailures; }
    void OnFrameStats() override { m_Reported.push_back(GetFramesPerSecond()); }
    void OnDeviceEvent(int iKind) override
    {
        m_DeviceEvents.push_back(iKind);
        CNiApp::OnDeviceEvent(iKind);
    }
    int MessageBox(const char* pszText, const char* pszCaption, uint32_t uFlags) override
    {
        fprintf(stderr, "[%s] %s\n", pszCaption, pszText);
        m_Boxes.push_back(std::string(pszCaption) + ": " + pszText);
        return CNiApp::MessageBox(pszText, pszCaption, uFlags);
    }

    bool m_bFailCamera = false;
    int m_iCreateFailures = 0;
    std::vector<std::string> m_Steps;
    std::vector<std::string> m_Boxes;
    std::vector<int32_t> m_Reported;
    std::vector<int> m_DeviceEvents;
};

class NiAppFixture : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        OSEventSource::SetCurrent(&m_Source);
        m_pConfig = new CQVarList;
        m_pConfig->AddRef();
    }
    void TearDown() override
    {
        DestroyApp();
        m_pConfig->Release();
        RendererFixture::TearDown();
        OSEventSource::SetCurrent(nullptr);
    }

    // The application with its main window, not yet initialised.
    TestNiApp& MakeApp()
    {
        m_pApp = std::make_unique<TestNiApp>();
        EXPECT_TRUE(m_pApp->Create(nullptr, ""));
        m_pApp->SetConfig(m_pConfig);
        CQWinAppWnd* pMain = new CQWinAppWnd;
        EXPECT_TRUE(m_pApp->CreateMainWindow(pMain, {0, 0, 800, 600}, 0));
        pMain->Show(true);
        return *m_pApp;
    }
    TestNiApp& InitApp()
    {
        TestNiApp& app = MakeApp();
        EXPECT_TRUE(app.Init());
        return app;
    }
    void DestroyApp()
    {
        if (!m_pApp)
            return;
        m_pApp->Shutdown();
        m_pApp.reset();
    }
    void SetConfigInt(const char* pszName, int iValue) { m_pConfig->SetVar(CQSID(pszName), int_(iValue)); }

    OSScriptedEventSource m_Source;
    CQVarList* m_pConfig = nullptr;
    std::unique_ptr<TestNiApp> m_pApp;
};
