#pragma once
// An application on a scripted event source, with localised texts, for the
// window tests. Windows left over by a test are destroyed with it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "library/foundation/CQTexts.h"
#include "library/shell/CQWinApp.h"
#include "platform/window/OSScriptedEventSource.h"
#include "platform/window/OSWindowSystem.h"

// Steps until told to quit, and never runs away.
class ShellTestApp : public CQWinApp
{
public:
    void Step() override
    {
        CQWinApp::Step();
        if (++m_iSteps > 10000)
            GetEventSource()->PostQuit(0);
    }
    void SetActive(bool bActive) override
    {
        m_Active.push_back(bActive);
        CQWinApp::SetActive(bActive);
    }
    bool CanQuit() override { return m_bCanQuit; }
    bool IsFullscreen() override { return m_bFullscreen; }

    int m_iSteps = 0;
    bool m_bCanQuit = true;
    bool m_bFullscreen = false;
    std::vector<bool> m_Active;
};

class ShellWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OSEventSource::SetCurrent(&m_Source);
        ASSERT_TRUE(m_App.Create(nullptr, ""));
        m_pTexts = std::make_unique<CQTexts>();
        m_pTexts->Add("title_key", CQStringW::FromUtf8("Localised title"));
        m_pTexts->Add("dlg_title", CQStringW::FromUtf8("Dialog title"));
    }
    void TearDown() override { m_App.Shutdown(); }

    OSScriptedEventSource m_Source;
    ShellTestApp m_App;
    std::unique_ptr<CQTexts> m_pTexts;
};
