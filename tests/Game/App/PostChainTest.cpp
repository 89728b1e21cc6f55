// The post-processing chain of the base application on the recording
// device: the chains of the bloom modes, the depth-of-field target, and the
// chain operations, with effects that record what they are asked.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Src/Common/Render/CPostProcessEffect.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiRenderedTexture.h"
#include "tests/Game/App/GameAppFixture.h"

namespace
{
// Takes the place of a shader pass: it draws nothing and makes no target, but logs how it is built
// and when it is deleted. The log belongs to the application, not to the effect.
class RecordingEffect : public CPostProcessEffect
{
public:
    RecordingEffect(const char* pszShader, const char* pszGroup, CPostProcessEffect* pNext,
                    std::vector<std::string>* pLog)
        : CPostProcessEffect(pszShader, pszGroup, pNext), m_pLog(pLog)
    {
    }
    // The log must still exist at this point. PostChainApp's members are destroyed before its base
    // class, so an effect that lived until the base destructor would write to a dead vector; the
    // fixture calls Shutdown before it destroys the application.
    ~RecordingEffect() override { m_pLog->push_back("delete " + std::string(GetShaderName().GetText())); }

    // Succeeds every time, so a chain in these tests lacks an effect only when CreatePostEffect
    // returned null. The scaled flag goes into the log because the lightning test checks the order
    // of both kinds of build.
    bool BuildEffect(NiTexture* pkInput, bool bScaled) override
    {
        m_spInput = pkInput;
        m_pLog->push_back(std::string(bScaled ? "scaled " : "unscaled ") + GetShaderName().GetText());
        return true;
    }
    // Changes the input without a log entry, so the logs show builds and deletions only.
    void SetBaseTexture(NiTexture* pkTexture) override { m_spInput = pkTexture; }
    // Each effect's output is itself as a marker texture: none, so the next
    // effect reads the same image; the tests look at the inputs.
    NiTexture* GetOutput() const override { return m_spInput; }

private:
    std::vector<std::string>* m_pLog;
};

// Replaces the effect factory, so the application's own code decides which effects to ask for and
// how to link them while the test sees every request.
class PostChainApp : public TestGameApp
{
public:
    using TestGameApp::TestGameApp;

    CPostProcessEffect* CreatePostEffect(const char* pszShader, const char* pszGroup,
                                         CPostProcessEffect* pNext) override
    {
        // A name in m_Missing yields null, the case of an effect that cannot be made, and the
        // caller has to link the chain without it.
        if (m_Missing.count(pszShader)) {
            m_Log.push_back("missing " + std::string(pszShader));
            return nullptr;
        }
        return new RecordingEffect(pszShader, pszGroup, pNext, &m_Log);
    }

    // Read when an effect is requested, so a change shows only after the next SetBloomMode or
    // other call that builds effects.
    std::set<std::string> m_Missing;
    std::vector<std::string> m_Log;
};

// "Name[Group]" per effect, with "*" where the effect is its group's head.
std::string Describe(CPostProcessEffect* pChain)
{
    std::string strText;
    for (CPostProcessEffect* p = pChain; p; p = p->GetNext()) {
        if (!strText.empty())
            strText += " ";
        strText += p->GetShaderName().GetText();
        if (p->HasGroupName())
            strText += "[" + std::string(p->GetGroupName().GetText()) + "]";
        // The star and the group name are independent. The first effect of mode 2 is a head
        // without a name, while a "Heat" effect made directly by a test has a name but no star.
        if (p->GetGroupHead() == p)
            strText += "*";
    }
    return strText;
}

// Ends with a line break because InitPostApp appends further settings to it. The depth-of-field
// test expects the 160 x 120 given here.
const char* const SMALL_WINDOW = "start_fullscreen = 0\nrect_windowed = 0, 0, 160x120\n";
}

class PostChainTest : public GameAppFixture
{
protected:
    // This application is separate from the one the base fixture handles, so it is taken down here
    // first: the map is dropped, then Shutdown runs, then the object goes. The pointer is null if
    // a test never called InitPostApp.
    void TearDown() override
    {
        if (m_pPostApp) {
            m_pPostApp->SetMap(nullptr);
            m_pPostApp->Shutdown();
            m_pPostApp.reset();
        }
        GameAppFixture::TearDown();
    }

    // Writes the settings before the application is created, since it is pointed at that directory
    // on its command line. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value. The reference stays valid until TearDown.
    PostChainApp& InitPostApp(const std::string& strSettings = "")
    {
        WriteSettings(std::string(SMALL_WINDOW) + strSettings);
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pPostApp = std::make_unique<PostChainApp>(strLine.c_str());
        EXPECT_TRUE(m_pPostApp->Create(nullptr, strLine.c_str()));
        EXPECT_TRUE(m_pPostApp->Init());
        CloseStartGlobe(*m_pPostApp);
        return *m_pPostApp;
    }

    std::unique_ptr<PostChainApp> m_pPostApp;
};

TEST_F(PostChainTest, EachBloomModeBuildsItsChain)
{
    PostChainApp& app = InitPostApp();
    // Bloom mode 1 from the start.
    EXPECT_TRUE(app.IsOffscreenEnabled());
    EXPECT_EQ(Describe(app.GetPostChain()),
              "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostBloomCombine4x");
    // Checked on the first effect, the one that must read the scene image.
    EXPECT_EQ(app.GetPostChain()->GetInput(), app.GetOffscreenTexture());
    EXPECT_EQ(app.GetDOFTarget(), nullptr);

    const struct
    {
        int iMode;
        const char* pszChain;
        bool bDOF;
    } aCases[] = {
        {2, "PostBloomCombine4xDOF20H* PostBloomCombine4xDOF20V PostBloomCombine4xDOF20", true},
        {3, "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostBloomCombine4xDOF30", true},
        {4, "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostUpFilter4x", false},
        {7, "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostUpFilter4x", false},
        {1, "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostBloomCombine4x", false},
    };
    // The cases run on one application, so each call must also clear away the chain before it; a
    // leftover effect would show up in the text. The list ends with mode 1 to cover the way back
    // from a mode with another last pass.
    for (const auto& c : aCases) {
        app.SetBloomMode(c.iMode, 0.5f);
        EXPECT_TRUE(app.IsOffscreenEnabled()) << c.iMode;
        EXPECT_EQ(Describe(app.GetPostChain()), c.pszChain) << c.iMode;
        EXPECT_EQ(app.GetDOFTarget() != nullptr, c.bDOF) << c.iMode;
        EXPECT_EQ(app.GetBloomStrength(), 0.5f);
    }
}

TEST_F(PostChainTest, ModeZeroRunsOnlyTheBrightnessEffect)
{
    PostChainApp& app = InitPostApp();
    app.SetBloomMode(0, 1.0f);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    EXPECT_EQ(app.GetPostChain(), nullptr);
    // The brightness effect alone is enough to switch the off-screen target on. Taking it away
    // empties the chain, and the target texture has to go with it.
    app.SetBrightnessEffect(true);
    EXPECT_TRUE(app.IsOffscreenEnabled());
    EXPECT_EQ(Describe(app.GetPostChain()), "PostBrightness[Brightness]*");
    app.SetBrightnessEffect(false);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    EXPECT_EQ(app.GetOffscreenTexture(), nullptr);
    EXPECT_EQ(app.GetPostChain(), nullptr);
}

TEST_F(PostChainTest, DepthOfFieldTargetFollowsTheMode)
{
    PostChainApp& app = InitPostApp();
    // Goes from a mode with the target to one without and then to the other mode that has it, so
    // both release and new creation are covered.
    app.SetBloomMode(3, 1.0f);
    ASSERT_NE(app.GetDOFTarget(), nullptr);
    app.SetBloomMode(1, 1.0f);
    EXPECT_EQ(app.GetDOFTarget(), nullptr);
    app.SetBloomMode(2, 1.0f);
    ASSERT_NE(app.GetDOFTarget(), nullptr);
    // The target has the full window size, not the quarter size of the glow passes.
    EXPECT_EQ(app.GetDOFTarget()->GetWidth(), 160u);
    EXPECT_EQ(app.GetDOFTarget()->GetHeight(), 120u);
}

TEST_F(PostChainTest, SettersLeavePostprocessingOffWithoutTheSetting)
{
    PostChainApp& app = InitPostApp("postprocess = 0\n");
    EXPECT_FALSE(app.IsOffscreenEnabled());
    // Mode 3 and the brightness effect would each build a chain if the setting allowed it; here
    // both calls must leave the target off and the chain empty.
    app.SetBloomMode(3, 1.0f);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    app.SetBrightnessEffect(true);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    EXPECT_EQ(app.GetPostChain(), nullptr);
}

TEST_F(PostChainTest, RemovingAGroupCutsItsEffects)
{
    PostChainApp& app = InitPostApp();
    app.RemovePostEffects("Glow");  // no such group
    EXPECT_EQ(Describe(app.GetPostChain()),
              "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostBloomCombine4x");
    EXPECT_TRUE(app.IsOffscreenEnabled());
    // Emptied so that the comparison below sees only what the removal causes.
    app.m_Log.clear();
    app.RemovePostEffects("Bloom");
    EXPECT_EQ(app.GetPostChain(), nullptr);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    // Only the first effect carries the name "Bloom", yet all four are deleted, from head to tail:
    // unnamed effects behind a named one belong to its group.
    EXPECT_EQ(app.m_Log, (std::vector<std::string>{"delete PostBloomDownSample4x", "delete PostBloomGlowH",
                                                   "delete PostBloomGlowV", "delete PostBloomCombine4x"}));
}

TEST_F(PostChainTest, EffectsAddedInFrontAreRemovedByTheirGroup)
{
    PostChainApp& app = InitPostApp();
    CPostProcessEffect* pOldHead = app.GetPostChain();
    // Made first because the constructor of the effect in front takes it as its next one. Once
    // added, the effects belong to the chain, so the test deletes none of them.
    auto* pSecond = new RecordingEffect("HeatSecond", nullptr, nullptr, &app.m_Log);
    auto* pFirst = new RecordingEffect("Heat", "Heat", pSecond, &app.m_Log);
    app.AddPostEffects(pFirst);
    EXPECT_EQ(Describe(app.GetPostChain()),
              "Heat[Heat] HeatSecond PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostBloomCombine4x");
    // The new first effect takes over the scene image as its input.
    EXPECT_EQ(pFirst->GetInput(), app.GetOffscreenTexture());

    // A group in the middle: the rest is linked behind the effect before it.
    auto* pTail = new RecordingEffect("Tint", "Tint", nullptr, &app.m_Log);
    app.AppendPostEffects(pTail);
    EXPECT_EQ(Describe(app.GetPostChain()), "Heat[Heat] HeatSecond PostBloomDownSample4x[Bloom]* PostBloomGlowH "
                                            "PostBloomGlowV PostBloomCombine4x Tint[Tint]");
    // The cut runs from the named effect up to the next group name, so "Tint" survives and is
    // linked behind HeatSecond.
    app.RemovePostEffects("Bloom");
    EXPECT_EQ(Describe(app.GetPostChain()), "Heat[Heat] HeatSecond Tint[Tint]");
    app.RemovePostEffects("Tint");
    EXPECT_EQ(Describe(app.GetPostChain()), "Heat[Heat] HeatSecond");
    // With the tail gone, the last remaining effect must not keep a pointer to the deleted one.
    EXPECT_EQ(pSecond->GetNext(), nullptr);
    // Mode 4 and then mode 1 build a new bloom chain without the two heat effects. Removing
    // "Bloom" above deleted the effect that pOldHead pointed to, so the pointer is read again
    // before it is used.
    app.SetBloomMode(4, 1.0f);
    app.SetBloomMode(1, 1.0f);

    // Removing the group at the head: the earlier chain reads the scene image again.
    pOldHead = app.GetPostChain();
    app.AddPostEffects(new RecordingEffect("Heat", "Heat", nullptr, &app.m_Log));
    // The input is cleared by hand, so the check below passes only if the removal itself sets the
    // scene image again.
    pOldHead->SetBaseTexture(nullptr);
    app.RemovePostEffects("Heat");
    EXPECT_EQ(app.GetPostChain(), pOldHead);
    EXPECT_EQ(Describe(app.GetPostChain()),
              "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostBloomCombine4x");
    EXPECT_EQ(pOldHead->GetInput(), app.GetOffscreenTexture());
    EXPECT_TRUE(app.IsOffscreenEnabled());
}

TEST_F(PostChainTest, ALightningPassInFrontIsLinkedAtItsInputSizeAndRemovedByName)
{
    PostChainApp& app = InitPostApp();
    CPostProcessEffect* pBloom = app.GetPostChain();
    app.m_Log.clear();
    app.AddPostEffects(new RecordingEffect("PostLightning", "Lightning", nullptr, &app.m_Log));
    // Built with its scale, then made again at its input's size when the
    // chain is linked behind it.
    EXPECT_EQ(app.m_Log, (std::vector<std::string>{"scaled PostLightning", "unscaled PostLightning",
                                                   "scaled PostBloomDownSample4x", "scaled PostBloomGlowH",
                                                   "scaled PostBloomGlowV", "scaled PostBloomCombine4x"}));
    EXPECT_EQ(Describe(app.GetPostChain()), "PostLightning[Lightning] PostBloomDownSample4x[Bloom]* PostBloomGlowH "
                                            "PostBloomGlowV PostBloomCombine4x");
    app.RemovePostEffects("Lightning");
    // The same object as before: removing the pass in front relinks the bloom chain and does not
    // create it anew.
    EXPECT_EQ(app.GetPostChain(), pBloom);
    EXPECT_EQ(pBloom->GetInput(), app.GetOffscreenTexture());
    EXPECT_EQ(Describe(app.GetPostChain()),
              "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostBloomGlowV PostBloomCombine4x");
    EXPECT_TRUE(app.IsOffscreenEnabled());
}

TEST_F(PostChainTest, AddingToNoChainSwitchesTheTargetOn)
{
    PostChainApp& app = InitPostApp();
    // Mode 0 leaves no chain at all, so the added effect has nothing to be linked in front of and
    // the target has to be switched on for it.
    app.SetBloomMode(0, 1.0f);
    ASSERT_FALSE(app.IsOffscreenEnabled());
    app.AddPostEffects(new RecordingEffect("Heat", "Heat", nullptr, &app.m_Log));
    EXPECT_TRUE(app.IsOffscreenEnabled());
    EXPECT_EQ(Describe(app.GetPostChain()), "Heat[Heat]");
    EXPECT_EQ(app.GetPostChain()->GetInput(), app.GetOffscreenTexture());
    app.RemovePostEffects("Heat");
    EXPECT_FALSE(app.IsOffscreenEnabled());
}

TEST_F(PostChainTest, MissingEffectsAreLeftOut)
{
    PostChainApp& app = InitPostApp();
    // The gap is in the middle of the chain: PostBloomGlowH must be linked straight to
    // PostUpFilter4x.
    app.m_Missing = {"PostBloomGlowV"};
    app.SetBloomMode(4, 1.0f);
    EXPECT_EQ(Describe(app.GetPostChain()), "PostBloomDownSample4x[Bloom]* PostBloomGlowH PostUpFilter4x");
    // Without its named head the group keeps its name on the next member.
    app.m_Missing = {"PostBloomDownSample4x"};
    app.SetBloomMode(1, 1.0f);
    EXPECT_EQ(Describe(app.GetPostChain()), "PostBloomGlowH[Bloom]* PostBloomGlowV PostBloomCombine4x");
    // Works because the name moved to PostBloomGlowH. Had it been lost with the missing head, the
    // remaining effects could not be removed by group.
    app.RemovePostEffects("Bloom");
    EXPECT_FALSE(app.IsOffscreenEnabled());
    // No effect at all: the target stays off.
    app.m_Missing = {"PostBloomCombine4xDOF20H", "PostBloomCombine4xDOF20V", "PostBloomCombine4xDOF20"};
    // All three effects of mode 2 are missing, so the call must cope with an empty result instead
    // of using a first effect that is not there.
    app.SetBloomMode(2, 1.0f);
    EXPECT_FALSE(app.IsOffscreenEnabled());
    EXPECT_EQ(app.GetPostChain(), nullptr);
}

namespace
{
// Returns -99 when the constant is not registered or is not the size of a float. That differs from
// the -7 marker and from the values the test expects, so a failed lookup cannot pass for a result.
float PostGlobal(const char* pszName)
{
    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    if (!NiD3DShaderRegistry::GetGlobalConstant(uiSize, pvData, CQSID(pszName)) || uiSize != sizeof(float))
        return -99.0f;
    return *static_cast<const float*>(pvData);
}

// A failed ASSERT leaves only this helper; the test itself goes on to the next constant.
void SetPostGlobal(const char* pszName, float fValue)
{
    ASSERT_TRUE(NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fValue, CQSID(pszName))) << pszName;
}
} // namespace

TEST_F(PostChainTest, APassSetsOnlyTheConstantsItsEffectDeclares)
{
    InitPostApp();
    // The shipped lightning pass, built over the scene image.
    auto* pLightning = new CPostProcessEffect("PostLightning", "Lightning", nullptr);
    m_pPostApp->AddPostEffects(pLightning);
    // Stops the test if the shader does not declare the lightning constants, since the checks
    // below would then mean nothing.
    ASSERT_TRUE(pLightning->Uses(CPostProcessEffect::USE_LIGHTNING));
    // Sets all four constants to a marker. After the run, -7 means the pass did not touch that
    // constant.
    for (const char* psz : {"g_Lightning", "g_LightningPhase", "fBloomBrightness", "TRUE_OFF_WIDTH"})
        SetPostGlobal(psz, -7.0f);
    // The inputs for the undeclared constants are filled in too, 3 and 160, so a pass that wrote
    // every constant would replace their markers and be noticed.
    TPostFrameInputs kInputs;
    kInputs.fLightning = 2.5f;
    kInputs.fLightningPhase = 0.25f;
    kInputs.fBloomBrightness = 3.0f;
    kInputs.fScreenWidth = 160.0f;
    // Run directly on the one effect instead of through a frame, so no other pass of the chain can
    // write the constants before they are read.
    pLightning->Run(m_pPostApp->GetRenderer(), 0.0f, kInputs);
    EXPECT_EQ(PostGlobal("g_Lightning"), 2.5f);
    EXPECT_EQ(PostGlobal("g_LightningPhase"), 0.25f);
    EXPECT_EQ(PostGlobal("fBloomBrightness"), -7.0f);
    EXPECT_EQ(PostGlobal("TRUE_OFF_WIDTH"), -7.0f);
}
