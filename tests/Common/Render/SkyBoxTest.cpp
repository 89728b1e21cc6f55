// The sky box: the colouring of grey skies by the map's sky colours, the
// skies of the map's entries loaded in advance and switched to by entry
// name, and the fog and cube-map refresh after each change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IEnvChanger.h"
#include "Src/Common/Render/SkyBox.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/TexturePrefs.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// A one-row image whose first byte per pixel is each of the values.
RefPtr<NiPixelData> GreyRow(const std::vector<int>& vecValues, uint32_t uiRows = 1)
{
    RefPtr<NiPixelData> spData = new NiPixelData(uint32_t(vecValues.size()), uiRows, NiPixelLayout::RGBA32);
    uint8_t* puc = spData->GetPixels();
    // Each row repeats the same values, so in an image of several rows a difference between rows
    // can come from the row gradient alone.
    for (uint32_t r = 0; r < uiRows; r++)
        for (int s : vecValues) {
            puc[0] = puc[1] = puc[2] = uint8_t(s);
            puc[3] = 255;
            puc += 4;
        }
    return spData;
}

TSkyColorize PlainColors()
{
    // The three channels run differently from low through middle to high (red rises, green ends at
    // 0, blue dips to 0 in the middle), so a swapped channel or branch shows up. An alpha gradient
    // of 0 keeps the row gradient out. The midpoint is not set here; tests that depend on it set
    // their own.
    TSkyColorize k;
    const float afLow[3] = {0.0f, 0.2f, 1.0f}, afMid[3] = {0.5f, 0.5f, 0.0f}, afHigh[3] = {1.0f, 0.0f, 0.5f};
    for (int c = 0; c < 3; c++) {
        k.afLow[c] = afLow[c];
        k.afMid[c] = afMid[c];
        k.afHigh[c] = afHigh[c];
    }
    k.fAlphaGradient = 0.0f;
    return k;
}

std::vector<int> Channel(const NiPixelData& kData, int c)
{
    // Steps four bytes per pixel, so it fits RGBA32 images and no narrower layout. The result is
    // row after row, with c = 0 for red and 3 for alpha.
    std::vector<int> vec;
    for (uint32_t i = 0; i < kData.GetWidth() * kData.GetHeight(); i++)
        vec.push_back(kData.GetPixels()[i * 4 + c]);
    return vec;
}
} // namespace

TEST(SkyColorizeTest, GreyValuesTakeTheirBranchAroundTheMidpoint)
{
    // Hand-worked: byte = truncate(value x 255).
    struct TCase
    {
        float fMidpoint;
        std::vector<int> vecGrey;
        std::vector<int> vecRed, vecGreen, vecBlue;
    };
    // Traced for 191 at midpoint 0.5: half-way from middle to high gives red 0.75, green 0.25 and
    // blue 0.25, that is 191, 63 and 63. For 102 at midpoint 1, green is 0.2 + 0.3 x 0.4 = 0.32,
    // and 81.6 is cut to 81, not rounded to 82.
    const TCase akCases[] = {
        // Midpoint 0.5 is byte 127: 0 low, 127 middle, 255 high; 191 is f = 64 / 128.
        {0.5f, {0, 127, 255, 191}, {0, 127, 255, 191}, {51, 127, 0, 63}, {255, 0, 127, 63}},
        // Midpoint 0: every pixel mid-to-high with f = s / 255 (51 is 0.2).
        {0.0f, {0, 51, 255}, {127, 153, 255}, {127, 102, 0}, {0, 25, 127}},
        // Midpoint 1: 255 is the middle colour, 0 the low one, 102 is 0.4 of the way.
        {1.0f, {255, 0, 102}, {127, 0, 51}, {127, 51, 81}, {0, 255, 153}},
    };
    for (const TCase& k : akCases) {
        SCOPED_TRACE(k.fMidpoint);
        TSkyColorize kColors = PlainColors();
        kColors.fMidpoint = k.fMidpoint;
        RefPtr<NiPixelData> spSource = GreyRow(k.vecGrey);
        // The target starts at 9, a value that none of the expected colours contains, so a pixel
        // left unwritten fails the comparison.
        RefPtr<NiPixelData> spTarget = GreyRow(std::vector<int>(k.vecGrey.size(), 9));
        ASSERT_TRUE(ColorizeSkyPixels(*spSource, *spTarget, kColors));
        EXPECT_EQ(Channel(*spTarget, 0), k.vecRed);
        EXPECT_EQ(Channel(*spTarget, 1), k.vecGreen);
        EXPECT_EQ(Channel(*spTarget, 2), k.vecBlue);
        EXPECT_EQ(Channel(*spTarget, 3), std::vector<int>(k.vecGrey.size(), 255)) << "alpha untouched";
    }
}

TEST(SkyColorizeTest, TheAlphaGradientBlendsTheRowGradientAndResultsClamp)
{
    // With the midpoint at 0, grey 0 lands exactly on the middle colour and grey 255 exactly on
    // the high one, which leaves the blend with the row gradient as the one thing that varies by
    // row. The high colour of 2 pushes the sum past 1 to force the clamp.
    TSkyColorize k = PlainColors();
    k.fMidpoint = 0.0f;
    for (int c = 0; c < 3; c++) {
        k.afZenith[c] = 0.0f;
        k.afMiddle[c] = 1.0f;
        k.afHorizon[c] = 0.5f;
        k.afHigh[c] = 2.0f;
    }
    // Red alone gets a middle colour of 0. Green keeps its 0.5, which is why the green check at
    // the end expects 63 where red has 0.
    k.afMid[0] = 0.0f;
    k.fGradient = 0.5f;
    k.fAlphaGradient = 0.5f;
    // Four rows: t = 0 (zenith), 0.25 (half-way to the middle), 0.5 (middle),
    // 0.75 (half-way to the horizon); grey 0 is the middle colour's red 0.
    RefPtr<NiPixelData> spSource = GreyRow({0, 255}, 4);
    RefPtr<NiPixelData> spTarget = GreyRow({0, 0}, 4);
    ASSERT_TRUE(ColorizeSkyPixels(*spSource, *spTarget, k));
    // Red of grey 0: 0 x 0.5 + G x 0.5 with G = 0, 0.5, 1, 0.75; 0.5 x 0.5 = 0.25 -> 63.
    // Grey 255: 2 x 0.5 + G x 0.5 is 1 or more on every row, clamped to 1.
    EXPECT_EQ(Channel(*spTarget, 0), (std::vector<int>{0, 255, 63, 255, 127, 255, 95, 255}));
    EXPECT_EQ(Channel(*spTarget, 1)[0], 63) << "green of grey 0 at the zenith: 0.5 x 0.5";
}

TEST(SkyColorizeTest, ImagesOfAnotherSizeOrLayoutAreLeftAlone)
{
    RefPtr<NiPixelData> spSource = GreyRow({10, 20});
    RefPtr<NiPixelData> spWider = GreyRow({7, 7, 7});
    EXPECT_FALSE(ColorizeSkyPixels(*spSource, *spWider, PlainColors()));
    EXPECT_EQ(Channel(*spWider, 0), (std::vector<int>{7, 7, 7}));
    // The size matches the source here, so the layout alone must cause the refusal.
    RefPtr<NiPixelData> spNarrow = new NiPixelData(2, 1, NiPixelLayout::RGB16_565);
    EXPECT_FALSE(ColorizeSkyPixels(*spSource, *spNarrow, PlainColors()));
}

namespace
{
// Serves the grey image for every file it is asked for.
class GreySkyLoader : public NiImageLoaderBase
{
public:
    RefPtr<NiPixelData> ReadImageFile(const char* pcPath, NiPixelData*) override
    {
        // The log tells the tests whether a sky's image was read through the loader. A null path
        // is logged as an empty string, because a std::string must not be built from null.
        m_Reads.push_back(pcPath ? pcPath : "");
        return GreyRow({0, 255});
    }
    std::vector<std::string> m_Reads;
};

class SkyEntry : public IEnvChanger
{
public:
    // A null pszSky leaves sky_set unset, which makes an entry that has a name but no sky of its
    // own.
    SkyEntry(const char* pszName, const char* pszSky) : m_spVars(new CQVarList)
    {
        m_spVars->SetVar(CQSID("name", true), str(CQString(pszName)));
        if (pszSky)
            m_spVars->SetVar(CQSID("sky_set", true), str(CQString(pszSky)));
    }
    CQObject* GetEnvObject() override { return m_spVars.Get(); }
    CQVarObject& GetEnvVars() override { return *m_spVars; }
    Point3 GetEnvPosition() override { return Point3(0.0f, 0.0f, 0.0f); }
    CQVarObjectPtr m_spVars;
};

// Each sky is a node named by its path over one textured quad.
class SkyHost : public FakeMapHost
{
public:
    TSkyBox* GetSkyBox() override { return m_pSky; }
    bool SetSkyBox(TSkyBox* pSky) override
    {
        m_pSky = pSky;
        return true;
    }
    NiNode* GetSceneRoot() override { return m_spSceneRoot; }
    TModelData* GetModelInstance(const char* pszFileName) override
    {
        // A model is built anew for each call, so the length of this log is the number of models
        // loaded. The caller hands the result back through ReleaseModelInstance, which deletes it.
        m_Requested.push_back(pszFileName);
        NiNode* pkRoot = new NiNode;
        pkRoot->SetName(pszFileName);
        NiScreenGeometry* pkQuad = MakeScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        TexturePrefs kPrefs;
        pkQuad->AttachProperty(MakeTexturing(NiSourceTexture::CreateFromFile("sky_grey.tga", kPrefs)));
        pkRoot->AttachChild(pkQuad);
        return new TModelData(pkRoot);
    }
    void ReleaseModelInstance(TModelData* pModel) override { delete pModel; }
    // Nothing is drawn; the scene is noted, so tests can count the refreshes and see which sky
    // each was made for.
    void RenderEnvironmentCubeMap(NiAVObject* pkScene) override { m_CubeMaps.push_back(pkScene); }
    // As the application's host: the shown sky is refreshed.
    void UpdateSkyBox() override
    {
        if (m_pSky)
            m_pSky->Update();
    }

    // Null until a sky box is set, and not owned by the host. Shown() and ShownTexture()
    // dereference it unchecked, so a sky must be set before they are called.
    TSkyBox* m_pSky = nullptr;
    RefPtr<NiNode> m_spSceneRoot = new NiNode;
    std::vector<std::string> m_Requested;
    std::vector<NiAVObject*> m_CubeMaps;
};

class SkyBoxTest : public ::testing::Test
{
protected:
    SkyBoxTest()
    {
        // The member initialisers, the map's among them, have run before this body, so the host
        // becomes current after the map is made but before the entries are registered.
        IMapHost::SetCurrent(&m_Host);
        m_spOldLoader = NiImageLoaderBase::GetLoader();
        m_spLoader = new GreySkyLoader;
        NiImageLoaderBase::SetLoader(m_spLoader);
        for (SkyEntry* p : {&m_Dusk, &m_Noon, &m_Storm})
            m_pMap->RegisterEnvChanger(p);
    }
    ~SkyBoxTest() override
    {
        // The order matters: the sky is released while the map and the current host still exist,
        // and the entries leave the map before it is freed. The old loader and a null host come
        // last, so no global pointer is left to the members destroyed after this body.
        m_pMap->ReleaseOwnSkyBox();
        for (SkyEntry* p : {&m_Dusk, &m_Noon, &m_Storm})
            m_pMap->UnregisterEnvChanger(p);
        FreeMap(m_pMap);
        NiImageLoaderBase::SetLoader(m_spOldLoader);
        IMapHost::SetCurrent(nullptr);
    }
    const char* Shown() const { return m_Host.m_pSky->m_spRoot->GetName(); }
    NiSourceTexture* ShownTexture() const
    {
        // Child 0 is the quad that GetModelInstance attached. The last cast gives null if the base
        // texture is not a source texture, so callers check the result.
        auto* pkQuad = DynamicCast<NiGeometry>(m_Host.m_pSky->m_spRoot->GetAt(0));
        auto* pkTexturing = static_cast<NiTexturingProperty*>(pkQuad->GetPropertyByType(NiProperty::TEXTURING));
        return DynamicCast<NiSourceTexture>(pkTexturing->GetBaseTexture());
    }

    SkyHost m_Host;
    RefPtr<NiImageLoaderBase> m_spOldLoader;
    RefPtr<GreySkyLoader> m_spLoader;
    // One entry with an ordinary set, one without a set and one with the BW_ prefix of grey skies.
    SkyEntry m_Dusk{"dusk", "Night"};
    SkyEntry m_Noon{"noon", nullptr};
    SkyEntry m_Storm{"storm", "BW_Storm"};
    CMap* m_pMap = MakeGridMap(4, 4, 2);
};
} // namespace

TEST_F(SkyBoxTest, EntriesSkiesAreLoadedAheadAndSwitchedToByEntryName)
{
    m_pMap->SetSkySet("Day");
    ASSERT_NE(m_Host.m_pSky, nullptr);
    // The map's own set comes first, then the entries' sets in the order they were registered.
    // Noon has none and adds no request, and the set names are lower-cased in the paths.
    EXPECT_EQ(m_Host.m_Requested, (std::vector<std::string>{"data/models/sky/day/sky.nif",
                                                            "data/models/sky/night/sky.nif",
                                                            "data/models/sky/bw_storm/sky.nif"}));
    // The host named the node by its path, so this name was given to it after loading.
    EXPECT_STREQ(Shown(), "skybox");
    NiNode* pkDay = m_Host.m_pSky->m_spRoot;
    EXPECT_EQ(pkDay->GetParent(), m_Host.m_spSceneRoot);
    EXPECT_TRUE(pkDay->GetSelectiveUpdate());
    auto* pkFog = static_cast<NiFogProperty*>(pkDay->GetPropertyByType(NiProperty::FOG));
    ASSERT_NE(pkFog, nullptr);
    EXPECT_FALSE(pkFog->GetFog());
    // Three skies are loaded, but the cube map is rendered once, for the one shown.
    EXPECT_EQ(m_Host.m_CubeMaps, (std::vector<NiAVObject*>{pkDay}));
    // BW_Storm is loaded by now too, so the empty log also shows that loading a grey sky ahead
    // does not yet read its image.
    EXPECT_TRUE(m_spLoader->m_Reads.empty()) << "a set without the prefix is not coloured";

    m_pMap->SelectSkyPreset(CQSID("dusk", true));
    NiNode* pkNight = m_Host.m_pSky->m_spRoot;
    EXPECT_NE(pkNight, pkDay);
    EXPECT_EQ(pkNight->GetParent(), m_Host.m_spSceneRoot);
    // The day sky is detached but must stay alive in the sky box: pkDay is a raw pointer, and the
    // same node is expected back below.
    EXPECT_EQ(pkDay->GetParent(), nullptr);
    EXPECT_EQ(m_Host.m_spSceneRoot->GetChildCount(), 1u);
    EXPECT_EQ(m_Host.m_CubeMaps.size(), 2u);
    // The current entry again changes nothing; so does one without a sky,
    // which falls to the default: that is a change back.
    m_pMap->SelectSkyPreset(CQSID("dusk", true));
    EXPECT_EQ(m_Host.m_pSky->m_spRoot, pkNight);
    EXPECT_EQ(m_Host.m_CubeMaps.size(), 2u);
    m_pMap->SelectSkyPreset(CQSID("noon", true));
    EXPECT_EQ(m_Host.m_pSky->m_spRoot, pkDay);
    m_pMap->SelectSkyPreset(CQSID("storm", true));
    EXPECT_NE(m_Host.m_pSky->m_spRoot, pkDay);
    m_pMap->ClearSky();
    EXPECT_EQ(m_Host.m_pSky->m_spRoot, pkDay);
    EXPECT_EQ(pkDay->GetParent(), m_Host.m_spSceneRoot);
    EXPECT_EQ(m_Host.m_spSceneRoot->GetChildCount(), 1u);
    EXPECT_EQ(m_Host.m_Requested.size(), 3u) << "switching loads nothing";
}

TEST_F(SkyBoxTest, OnlyTheExactNameGalaxyIsTheGalaxySky)
{
    m_pMap->SetSkySet("Galaxy");
    // The three entries are registered here as well, yet the single request shows that the galaxy
    // sky loads none of theirs.
    EXPECT_EQ(m_Host.m_Requested, (std::vector<std::string>{"data/models/galaxy/sky.nif"}));
    m_Host.m_Requested.clear();
    m_pMap->SetSkySet("galaxy");
    ASSERT_FALSE(m_Host.m_Requested.empty());
    EXPECT_EQ(m_Host.m_Requested[0], "data/models/sky/galaxy/sky.nif");
    // In lower case the name is an ordinary set: its own sky plus those of dusk and storm make
    // three.
    EXPECT_EQ(m_Host.m_Requested.size(), 3u);
}

TEST_F(SkyBoxTest, GreySetsOfEitherCaseAreColouredFromTheMapAgainOnEachChange)
{
    // The image holds grey 0 and 255, which at midpoint 0.5 take exactly the low and the high
    // colour. Pixel 0 turns blue and pixel 1 red, and the middle colour, not set here, has no
    // effect.
    m_pMap->SetVar(CQSID("sky_colorize_low", true), color(0.0f, 0.0f, 1.0f));
    m_pMap->SetVar(CQSID("sky_colorize_high", true), color(1.0f, 0.0f, 0.0f));
    m_pMap->SetVar(CQSID("sky_colorize_alpha_gradient", true), FLOAT(0.0f));
    m_pMap->SetVar(CQSID("sky_colorize_midpoint", true), FLOAT(0.5f));
    m_pMap->SetSkySet("BW_Clouds");
    NiSourceTexture* pkTexture = ShownTexture();
    ASSERT_NE(pkTexture, nullptr);
    ASSERT_NE(pkTexture->GetPixelData(), nullptr);
    EXPECT_EQ(Channel(*pkTexture->GetPixelData(), 0), (std::vector<int>{0, 255}));
    EXPECT_EQ(Channel(*pkTexture->GetPixelData(), 2), (std::vector<int>{255, 0}));
    EXPECT_FALSE(pkTexture->GetRendererLoads());
    // Both values are taken before the next colour change, since the same texture is coloured
    // again in place and its earlier revision could not be read afterwards.
    const uint32_t uiRevision = pkTexture->GetPixelData()->GetRevision();
    const size_t uCubeMaps = m_Host.m_CubeMaps.size();

    // A sky colour of the map colours the same grey image again.
    m_pMap->SetVar(CQSID("sky_colorize_low", true), color(0.0f, 1.0f, 0.0f));
    // Pixel 0 goes from blue to green: the green channel gains its 255 and the blue one drops to
    // 0.
    EXPECT_EQ(Channel(*pkTexture->GetPixelData(), 1), (std::vector<int>{255, 0}));
    EXPECT_EQ(Channel(*pkTexture->GetPixelData(), 2), (std::vector<int>{0, 0}));
    EXPECT_GT(pkTexture->GetPixelData()->GetRevision(), uiRevision);
    // One changed variable must cost exactly one cube-map refresh.
    EXPECT_EQ(m_Host.m_CubeMaps.size(), uCubeMaps + 1);
}
