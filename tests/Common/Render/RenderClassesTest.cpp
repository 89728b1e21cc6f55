// The effect queries of the material step against effect files of the
// test's own, loaded by the effect shader library on a renderer over the
// recording system: declared parameters, textures bound to shader maps,
// the technique's passes, and what the material step makes of them.
#include <gtest/gtest.h>

#include <string>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Render/RenderClasses.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/particle/NiPSysData.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "tests/renderer/RendererFixture.h"
#include "tests/shell/DataTreeFixture.h"
#include "tests/shell/InstancingTestShapes.h"

namespace
{
// Joins a renderer from RendererFixture with the on-disk data tree of TestDataTree, because the
// effects are loaded through game paths and then compiled for that renderer. Shapes made through
// Shaded live until TearDown.
class RenderClassesTest : public RendererFixture, public TestDataTree
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // Has to be read before NiMainStartup, which would make the answer true in any case.
        // TearDown uses it to shut down only what this fixture started.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        m_pData = new CData;
        NiD3DXEffectShaderLib::Startup();
        // Installed before any effect is loaded, so a loader message is already in s_Messages when
        // a failed load wants to quote it.
        MessageHook = &Record;
        ASSERT_NE(Make(), nullptr);
        m_spLibrary = NiD3DXEffectShaderLib::CreateEffectShaderLibrary(m_spRenderer);
        ASSERT_NE(m_spLibrary, nullptr);
        NiD3DXEffectShaderLib::SetCacheFolder(m_spLibrary, nullptr);
        // The effects are read through the game's file system, from the data tree.
        for (const char* pszFile : {"units_faction.fx", "embel_plain.fx"}) {
            // The effect is copied from the test data into the data tree under data/shaders/, and
            // the same relative path is then given to the loader.
            std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/modeleffects/" + pszFile, std::ios::binary);
            const std::string path = std::string("data/shaders/") + pszFile;
            Write(path, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            // The emptiness test guards back(), which must not be called on an empty vector when a
            // load fails without a message.
            ASSERT_TRUE(NiD3DXEffectShaderLib::LoadEffectFile(path.c_str(), m_spLibrary))
                << pszFile << (s_Messages.empty() ? "" : ": " + s_Messages.back());
        }
        // Cleared after loading and again at the start of TearDown, so no query in a test is
        // answered from entries that belong to the effects of another one.
        ClearEffectQueryTables();
    }
    // Takes things down from user to provider: pooled models and shapes first, then the reference
    // to the library, then the loader and the shader library, and the renderer of the base fixture
    // last. Moving the library up would leave shapes holding shaders of a library that is already
    // shut down.
    void TearDown() override
    {
        ClearEffectQueryTables();
        // Pooled models hold effect shaders of the library.
        delete m_pData;
        m_pData = nullptr;
        m_aspShapes.clear();
        m_spLibrary = nullptr;
        NiD3DXEffectLoader::ShutdownEffectLoader();
        NiD3DXEffectShaderLib::Shutdown();
        // The default hook returns only after the shutdowns, so anything they report still goes to
        // Record and is dropped by the clear below.
        MessageHook = &DefaultMessage;
        s_Messages.clear();
        RendererFixture::TearDown();
        if (m_bStartedHere)
            NiMainShutdown();
    }

    // A quad drawn with the library's shader of that name, or with a plain
    // shader of the name when the library has none.
    NiTriShape* Shaded(const char* pszShader)
    {
        NiTriShape* pkShape = MakeQuad();
        NiShader* pkShader = m_spLibrary->GetShader(m_spRenderer, pszShader, 0);
        // The fallback lets a test use a name the library does not know, as "_Units_Elsewhere"
        // does. The shape then has a shader of the right name with no effect behind it.
        if (!pkShader) {
            pkShader = new NiShader;
            pkShader->SetName(pszShader);
        }
        pkShape->SetShader(pkShader);
        // This reference keeps the shape alive, so tests can work with the raw pointer until
        // TearDown clears the list.
        m_aspShapes.push_back(pkShape);
        return pkShape;
    }

    // Static because the hook is a plain function without an object, which is also why the
    // messages it collects are static.
    static int Record(const char* pszText, const char*, uint32_t)
    {
        s_Messages.push_back(pszText);
        return 0;
    }

    CData* m_pData = nullptr;
    RefPtr<NiD3DXEffectShaderLib> m_spLibrary;
    std::vector<RefPtr<NiTriShape>> m_aspShapes;
    bool m_bStartedHere = false;
    // Shared by all tests of the fixture, so TearDown empties it. Otherwise a failed load could
    // quote a message from an earlier test.
    static inline std::vector<std::string> s_Messages;
};

// Null covers both cases, no extra data of that name and extra data of another type, so tests
// check for null before reading the value.
const NiIntegerExtraData* IntegerOf(NiGeometry* pkGeometry, const char* pszName)
{
    return DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(CQSID(pszName, true)));
}

// Null can mean that the geometry has no texturing property at all or that the slot is empty. The
// static cast relies on the property having been asked for by its type.
NiTexturingProperty::ShaderMap* ShaderMapOf(NiGeometry* pkGeometry, uint32_t uSlot)
{
    auto* pkTexturing = static_cast<NiTexturingProperty*>(pkGeometry->GetPropertyByType(NiProperty::TEXTURING));
    return pkTexturing ? pkTexturing->GetShaderMap(uSlot) : nullptr;
}

// One row holds a shader name and the answers expected from the effect queries. The flags are kept
// apart because an effect may declare parameters without binding maps or adding passes.
struct TEffectCase
{
    const char* m_pszShader;
    bool m_bEffect;        // an effect shader of the library
    bool m_bParameters;    // declares "iFaction" and "iOccluder"
    bool m_bMap0;
    bool m_bMap7;
    bool m_bSeveralPasses;
};
}  // namespace

TEST_F(RenderClassesTest, TheQueriesAnswerFromTheLoadedEffect)
{
    const TEffectCase aCases[] = {
        {"_Units_Faction", true, true, true, true, true},
        {"_Embel_Plain", true, false, false, false, false},
        // A shader that is no effect's answers nothing.
        {"_Units_Elsewhere", false, false, false, false, false},
    };
    static const CQSID s_sidFaction("iFaction", true);
    static const CQSID s_sidOccluder("iOccluder", true);
    static const CQSID s_sidBrightness("fBrightness", true);
    for (const TEffectCase& c : aCases) {
        SCOPED_TRACE(c.m_pszShader);
        NiTriShape* pkShape = Shaded(c.m_pszShader);
        // Compares the exact class record and so proves which branch Shaded took: an effect shader
        // for the first two rows, the plain NiShader for the third.
        ASSERT_EQ(pkShape->GetShader()->GetClassRecord() == &NiD3DXEffectShader::ms_Type, c.m_bEffect);
        EXPECT_EQ(EffectHasParameter(pkShape, s_sidFaction), c.m_bParameters);
        EXPECT_EQ(EffectHasParameter(pkShape, s_sidOccluder), c.m_bParameters);
        // The brightness parameter belongs to the effect without the faction pair. The expression
        // is true for "_Embel_Plain" (true and not false) and false for both other rows.
        EXPECT_EQ(EffectHasParameter(pkShape, s_sidBrightness), c.m_bEffect && !c.m_bParameters);
        EXPECT_EQ(EffectUsesShaderMap(pkShape, 0), c.m_bMap0);
        EXPECT_EQ(EffectUsesShaderMap(pkShape, 7), c.m_bMap7);
        // The base map is no shader map; slots beyond the mask never answer.
        EXPECT_FALSE(EffectUsesShaderMap(pkShape, 1));
        EXPECT_FALSE(EffectUsesShaderMap(pkShape, 32));
        EXPECT_EQ(EffectHasSeveralPasses(pkShape), c.m_bSeveralPasses);
    }
}

TEST_F(RenderClassesTest, TheMaterialStepAddsWhatTheEffectDeclares)
{
    TModelData entry;
    NiTriShape* pkUnit = Shaded("_Units_Faction");
    NiTriShape* pkPlain = Shaded("_Embel_Plain");
    // Both shapes go through the step with the same empty model entry, so the differences checked
    // below come from their shaders alone.
    InitGeometryMaterial(pkUnit, entry);
    InitGeometryMaterial(pkPlain, entry);

    // The values are the material step's, not the effect's defaults.
    ASSERT_NE(IntegerOf(pkUnit, "iFaction"), nullptr);
    EXPECT_EQ(IntegerOf(pkUnit, "iFaction")->GetValue(), 0);
    ASSERT_NE(IntegerOf(pkUnit, "iOccluder"), nullptr);
    EXPECT_EQ(IntegerOf(pkUnit, "iOccluder")->GetValue(), 1);
    EXPECT_EQ(pkUnit->GetRenderClass(), RENDER_CLASS_UNIT);
    // Map 0 is the default map; map 7 takes the screen texture (none here).
    NiTexturingProperty::ShaderMap* pkMap0 = ShaderMapOf(pkUnit, 0);
    ASSERT_NE(pkMap0, nullptr);
    // The map exists although it has no texture. Its slot is filled with coordinate set 0,
    // wrapping and bilinear filtering, ready to receive one.
    EXPECT_EQ(pkMap0->GetTexture(), nullptr);
    EXPECT_EQ(pkMap0->m_uiTexCoord, 0u);
    EXPECT_EQ(pkMap0->m_eClamp, uint32_t(NiTexturingProperty::WRAP_S_WRAP_T));
    EXPECT_EQ(pkMap0->m_eFilter, uint32_t(NiTexturingProperty::FILTER_BILERP));
    EXPECT_NE(ShaderMapOf(pkUnit, 7), nullptr);
    // The placeholder of the "_Units" row on the texturing property made above.
    ASSERT_NE(ShaderMapOf(pkUnit, 6), nullptr);
    EXPECT_EQ(ShaderMapOf(pkUnit, 6)->m_uiTexCoord, 6u);

    // The step adds only what an effect declares. This one declares neither integer and binds no
    // shader map, so no extra data appears and no texturing property is created. The render class
    // is set all the same.
    EXPECT_EQ(IntegerOf(pkPlain, "iFaction"), nullptr);
    EXPECT_EQ(IntegerOf(pkPlain, "iOccluder"), nullptr);
    EXPECT_EQ(pkPlain->GetPropertyByType(NiProperty::TEXTURING), nullptr);
    EXPECT_EQ(pkPlain->GetRenderClass(), RENDER_CLASS_EMBELLISHMENT);
}

TEST_F(RenderClassesTest, AParticleModelTellsItsInstancedSystemWhetherItsEffectHasSeveralPasses)
{
    const struct
    {
        const char* m_pszModel;
        const char* m_pszShader;
        bool m_bSeveralPasses;
    } aCases[] = {{"twopass.nif", "_Units_Faction", true}, {"onepass.nif", "_Embel_Plain", false}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_pszModel);
        // The particle model, pooled with the effect on its geometry.
        const std::string path = std::string("data/models/effects/particles/") + c.m_pszModel;
        // The model is saved through its game path, and the folder behind that path has to exist
        // on disk before SaveFile can write there.
        std::filesystem::create_directories(std::filesystem::path(Disk(path)).parent_path());
        {
            // The inner scope drops the saved tree and the stream before the model is loaded, so
            // the instance below comes from the file and not from these objects.
            RefPtr<NiNode> spTop = new NiNode;
            spTop->SetName("Scene Root");
            NiTriShape* pkSpark = MakeQuad();
            pkSpark->SetName("Spark");
            spTop->AttachChild(pkSpark);
            NiSceneStream stream;
            stream.InsertTopObject(spTop);
            ASSERT_TRUE(stream.SaveFile(path.c_str()));
        }
        TModelData* pParticle = m_pData->GetModelInstance(path.c_str(), TModelData::CLONE_POOL);
        ASSERT_NE(pParticle, nullptr);
        NiGeometry* pkSpark = DynamicCast<NiGeometry>(pParticle->GetRoot()->GetObjectByName("Spark"));
        ASSERT_NE(pkSpark, nullptr);
        // The file was saved without a shader, so the effect is put on the loaded instance.
        // Releasing that instance afterwards returns it to the pool with the shader still on it,
        // where InitModel can meet it.
        pkSpark->SetShader(m_spLibrary->GetShader(m_spRenderer, c.m_pszShader, 0));
        m_pData->ReleaseModel(pParticle);

        RefPtr<NiNode> spTop = new NiNode;
        NiNode* pkSource = new NiNode;
        spTop->AttachChild(pkSource);
        // The extra data gives only the file name. It matches the model saved above under
        // data/models/effects/particles/.
        NiStringExtraData* pkModel = new NiStringExtraData(c.m_pszModel);
        pkModel->SetName(CQSID("model", true));
        pkSource->InsertExtraData(pkModel);
        pkSource->InsertExtraData(new NiIntegerExtraData(CQSID("particles", true), 12));
        NiPSysData* pkData = new NiPSysData(4, Filled<Point3>(4, Point3()), nullptr, nullptr, nullptr);
        // The plain particle system is the first child of pkSource. InitModel is expected to put
        // an instancing system in its place, which is why the result is looked up at index 0.
        pkSource->AttachChild(new NiParticleSystem(pkData));
        TModelData entry;
        entry.m_strFileName = "data/models/effects/burst.nif";
        entry.m_spVars = CQVarObjectPtr(new CQVarList);
        // The root has to be set before InitModel, which works on the scene of the entry.
        entry.SetSceneRoot(spTop);
        entry.InitModel();

        CNiInstancingParticleSystem* pkInstanced = DynamicCast<CNiInstancingParticleSystem>(pkSource->GetAt(0));
        ASSERT_NE(pkInstanced, nullptr);
        EXPECT_EQ(pkInstanced->GetSeveralPasses(), c.m_bSeveralPasses);
        // Neither case is alpha blended, so the number of passes is the only answer that differs
        // between the two models.
        EXPECT_FALSE(pkInstanced->GetAlphaBlended());
    }
}
