/*
 * Checks how lights and texture effects reach the parts of a scene. Nodes and effects keep
 * mirrored lists of each other, and UpdateEffects turns those lists into effect sets that are
 * passed down the tree, sorted by the index an effect gets at construction. The tests follow these
 * links through attaching, destruction, cloning, and loading and saving at several stream
 * versions. They also cover the revision counters of the lights and the release of renderer data.
 * List order and set order are different things here, so the expected sequences depend on the
 * order of the calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/scene/NiAmbientLight.h"
#include "engine/scene/NiDirectionalLight.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSpotLight.h"
#include "engine/scene/NiTextureEffect.h"
#include "tests/scene/TestEffectRecords.h"
#include "tests/scene/TestRecordingRenderer.h"

namespace
{
std::vector<const NiDynamicEffect*> Entries(const PtrList<NiDynamicEffect>& kList)
{
    std::vector<const NiDynamicEffect*> kOut;
    for (auto* pNode = kList.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        kOut.push_back(pNode->m_pElement);
    return kOut;
}

std::vector<const NiDynamicEffect*> Lights(const NiEffectSet* pkSet)
{
    return pkSet ? Entries(pkSet->GetLights()) : std::vector<const NiDynamicEffect*>{};
}

NiTextureEffect* MakeTextureEffect(uint32_t eType)
{
    NiTextureEffect* pkEffect = new NiTextureEffect;
    pkEffect->SetTextureType(eType);
    return pkEffect;
}

// root (light B, then light A attached) -> { shaded (unaffected by A) -> leaf 0,
// leaf 1, lit (own point light C) -> leaf 2 }, plus a lightless tree.
class NiEffectTreeTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiSceneClassTest::SetUp();
        // Creation order gives A, B and C rising indexes, and effect sets are sorted by index.
        // Swapping these lines would change the expected sets.
        m_spA = new NiAmbientLight;
        m_spB = new NiDirectionalLight;
        m_spC = new NiPointLight;
        m_spRoot = new NiNode;
        m_pkShaded = new NiNode;
        m_pkLit = new NiNode;
        for (auto& pkLeaf : m_apkLeaf)
            pkLeaf = new TestEffectLeaf;
        // Child positions matter: the clone test fetches the lit node with GetAt(2) and a light
        // attached later with GetAt(3).
        m_spRoot->AttachChild(m_pkShaded);
        m_spRoot->AttachChild(m_apkLeaf[1]);
        m_spRoot->AttachChild(m_pkLit);
        m_pkShaded->AttachChild(m_apkLeaf[0]);
        m_pkLit->AttachChild(m_apkLeaf[2]);
        m_spRoot->AttachEffect(m_spB);
        // Attaching from the light's side also enters A in the root's effect list, just as
        // AttachEffect enters the node in the light's list.
        m_spA->AttachAffectedNode(m_spRoot);
        m_spA->AttachUnaffectedNode(m_pkShaded);
        m_pkLit->AttachEffect(m_spC);
    }
    void TearDown() override
    {
        m_spRoot = nullptr;
        m_spA = m_spB = m_spC = nullptr;
        NiSceneClassTest::TearDown();
    }

    NiDynamicEffectPtr m_spA, m_spB, m_spC;
    NiNodePtr m_spRoot;
    // Plain pointers: the root owns these nodes and leaves through the child lists, so they are
    // valid only while it lives.
    NiNode* m_pkShaded = nullptr;
    NiNode* m_pkLit = nullptr;
    TestEffectLeaf* m_apkLeaf[3] = {};
};
} // namespace

TEST_F(NiEffectTreeTest, EachLeafGetsTheEffectsThatReachItInConstructionOrder)
{
    // The update works down from the root: it starts with {A, B}, drops A at the shaded node, adds
    // C at the lit node, and gives each leaf the same lights as its parent.
    m_spRoot->UpdateEffects();
    using V = std::vector<const NiDynamicEffect*>;
    EXPECT_EQ(Lights(m_apkLeaf[0]->m_spSet), (V{m_spB})) << "the unaffected subtree loses A";
    EXPECT_EQ(Lights(m_apkLeaf[1]->m_spSet), (V{m_spA, m_spB})) << "by index, not by attachment";
    EXPECT_EQ(Lights(m_apkLeaf[2]->m_spSet), (V{m_spA, m_spB, m_spC}));
    // Sets are shared where nothing changes and never changed in place.
    NiEffectSetPtr spTop = m_spRoot->GetEffectSet();
    EXPECT_EQ(Lights(spTop), (V{m_spA, m_spB}));
    EXPECT_EQ(Lights(m_pkShaded->GetEffectSet()), (V{m_spB}));
    EXPECT_EQ(Lights(m_pkLit->GetEffectSet()), (V{m_spA, m_spB, m_spC}));
    EXPECT_EQ(Lights(m_apkLeaf[1]->m_spSet), (V{m_spA, m_spB}));

    // A tree without effects hands down no set.
    NiNodePtr spPlain = new NiNode;
    TestEffectLeaf* pkLeaf = new TestEffectLeaf;
    spPlain->AttachChild(pkLeaf);
    // A leftover set is planted so that the null below shows the update cleared it, not that it
    // was never set.
    pkLeaf->m_spSet = spTop;
    spPlain->UpdateEffects();
    EXPECT_EQ(pkLeaf->m_spSet, nullptr);
    EXPECT_EQ(spPlain->GetEffectSet(), nullptr);
}

TEST_F(NiEffectTreeTest, AttachmentsStayMirroredAndDestroyedPartnersLeave)
{
    // A and the root are attached already, so attaching again from either side adds no second
    // entry.
    m_spRoot->AttachEffect(m_spA);
    m_spA->AttachAffectedNode(m_spRoot);
    EXPECT_EQ(m_spRoot->GetEffectList().GetSize(), 2u);
    EXPECT_EQ(m_spA->GetAffectedNodeList().GetSize(), 1u);
    // A was never attached to the lit node, so detaching from either side changes nothing: C stays
    // there and the root stays with A.
    m_spA->DetachAffectedNode(m_pkLit);
    m_pkLit->DetachEffect(m_spA);
    EXPECT_EQ(m_pkLit->GetEffectList().GetSize(), 1u);
    EXPECT_EQ(m_spA->GetAffectedNodeList().GetSize(), 1u);

    m_spRoot->DetachEffect(m_spA);
    EXPECT_EQ(Entries(m_spRoot->GetEffectList()), (std::vector<const NiDynamicEffect*>{m_spB}));
    EXPECT_TRUE(m_spA->GetAffectedNodeList().IsEmpty());

    // A destroyed light leaves its nodes; a destroyed node leaves its lights.
    m_spB = nullptr;
    // The root's list does not keep B alive: clearing the fixture's pointer destroys it, and its
    // entry has to go with it or the list would dangle.
    EXPECT_TRUE(m_spRoot->GetEffectList().IsEmpty());
    m_pkLit->AttachEffect(m_spA);
    // The root held the only reference to the lit node, so detaching destroys it, and both A and C
    // lose their entry for it.
    m_spRoot->DetachChild(m_pkLit);
    EXPECT_TRUE(m_spA->GetAffectedNodeList().IsEmpty());
    EXPECT_TRUE(m_spC->GetAffectedNodeList().IsEmpty());
}

TEST_F(NiEffectTreeTest, ClonedTreesCarryTheirEffectsToTheCopies)
{
    NiNodePtr spCopy = static_cast<NiNode*>(m_spRoot->Clone());
    // The lights are not in the tree, so the copy shares them.
    EXPECT_EQ(Entries(spCopy->GetEffectList()), Entries(m_spRoot->GetEffectList()));
    EXPECT_EQ(m_spA->GetAffectedNodeList().GetSize(), 2u);
    EXPECT_TRUE(spCopy->IsEqual(m_spRoot));
    // A light inside the tree is copied with it and the copy lights the copy.
    NiPointLight* pkInside = new NiPointLight;
    m_spRoot->AttachChild(pkInside);
    m_pkLit->AttachEffect(pkInside);
    spCopy = static_cast<NiNode*>(m_spRoot->Clone());
    NiNode* pkLitCopy = static_cast<NiNode*>(spCopy->GetAt(2));
    NiDynamicEffect* pkLightCopy = static_cast<NiDynamicEffect*>(spCopy->GetAt(3));
    EXPECT_NE(pkLightCopy, pkInside);
    EXPECT_GT(pkLightCopy->GetIndex(), pkInside->GetIndex());
    // Attached last, the inside light heads the original's list, and the copy keeps that order
    // with its own light in front. C lies outside the tree, so both lists share it.
    EXPECT_EQ(Entries(pkLitCopy->GetEffectList()), (std::vector<const NiDynamicEffect*>{pkLightCopy, m_spC}));
    EXPECT_EQ(Entries(m_pkLit->GetEffectList()), (std::vector<const NiDynamicEffect*>{pkInside, m_spC}));
    EXPECT_EQ(pkLightCopy->GetAffectedNodeList().GetHead(), pkLitCopy);
}

TEST_F(NiSceneClassTest, EffectSetsPlaceTextureEffectsByTypeAndRecomputeTheFlag)
{
    // Creation order, not the names, sets the index order: spShadow2 is older than spShadow1 and
    // comes first below although it is added later. spShadow1 is added twice but held once.
    NiTextureEffectPtr spShadow2 = MakeTextureEffect(NiTextureEffect::PROJECTED_SHADOW);
    NiTextureEffectPtr spLight = MakeTextureEffect(NiTextureEffect::PROJECTED_LIGHT);
    NiTextureEffectPtr spShadow1 = MakeTextureEffect(NiTextureEffect::PROJECTED_SHADOW);
    NiTextureEffectPtr spFog = MakeTextureEffect(NiTextureEffect::FOG_MAP);
    NiTextureEffectPtr spFog2 = MakeTextureEffect(NiTextureEffect::FOG_MAP);
    NiTextureEffectPtr spEnv = MakeTextureEffect(NiTextureEffect::ENVIRONMENT_MAP);
    NiEffectSetPtr spSet = new NiEffectSet;
    spSet->AddEffect(nullptr);
    EXPECT_FALSE(spSet->HasTextureEffects());
    for (NiTextureEffect* pkEffect : {spShadow1.Get(), spLight.Get(), spShadow2.Get(), spShadow1.Get(), spFog.Get()})
        spSet->AddEffect(pkEffect);
    using V = std::vector<const NiDynamicEffect*>;
    EXPECT_EQ(Entries(spSet->GetProjectedShadows()), (V{spShadow2, spShadow1}));
    EXPECT_EQ(Entries(spSet->GetProjectedLights()), (V{spLight}));
    EXPECT_EQ(spSet->GetFogMap(), spFog);
    spSet->AddEffect(spFog2);
    EXPECT_EQ(spSet->GetFogMap(), spFog2) << "a single slot takes the newest";
    EXPECT_TRUE(spSet->HasTextureEffects());

    NiEffectSetPtr spCopy = spSet->Copy();
    spSet->RemoveEffect(spLight);
    spSet->RemoveEffect(spShadow1);
    spSet->RemoveEffect(spShadow2);
    // spFog was replaced by spFog2, so removing it must not empty the slot.
    spSet->RemoveEffect(spFog);
    EXPECT_TRUE(spSet->HasTextureEffects()) << "the fog map that is held stays";
    spSet->RemoveEffect(spFog2);
    EXPECT_FALSE(spSet->HasTextureEffects());
    EXPECT_EQ(Entries(spCopy->GetProjectedShadows()), (V{spShadow2, spShadow1}));
    EXPECT_EQ(spCopy->GetFogMap(), spFog2);

    spCopy->AddEffect(spEnv);
    // The flag stays set because the shadows, the light and the environment map remain after the
    // fog map goes.
    spCopy->RemoveEffect(spFog2);
    EXPECT_EQ(spCopy->GetEnvironmentMap(), spEnv);
    EXPECT_TRUE(spCopy->HasTextureEffects());
}

TEST_F(NiSceneClassTest, WorldUpdatesAdvanceTheRevisionByLightKind)
{
    NiAmbientLightPtr spAmbient = new NiAmbientLight;
    NiPointLightPtr spPoint = new NiPointLight;
    NiSpotLightPtr spSpot = new NiSpotLight;
    NiDirectionalLightPtr spDirectional = new NiDirectionalLight;
    // The turn makes the world direction, column 0 of the rotation, differ from the plain x axis,
    // so a light that ignored its rotation would be caught.
    Matrix3 kTurn;
    kTurn.MakeZRotation(0.5f);
    spSpot->SetRotate(kTurn);
    spDirectional->SetRotate(kTurn);
    for (int i = 0; i < 2; i++)
    {
        // The casts give the braced list one element type, as the four smart pointer types differ.
        for (NiAVObject* pkLight : {(NiAVObject*)spAmbient, (NiAVObject*)spPoint, (NiAVObject*)spSpot,
                                    (NiAVObject*)spDirectional})
            pkLight->Update(0.0f);
    }
    // Two updates separate the kinds. Counting from 1, the ambient light does not advance, point
    // and directional lights advance once per update (1 + 2 = 3) and the spot light twice (1 + 2 *
    // 2 = 5), even though nothing moved between the updates.
    EXPECT_EQ(spAmbient->GetRevisionID(), 1u);
    EXPECT_EQ(spPoint->GetRevisionID(), 3u);
    EXPECT_EQ(spSpot->GetRevisionID(), 5u);
    EXPECT_EQ(spDirectional->GetRevisionID(), 3u);
    EXPECT_EQ(spSpot->GetWorldDirection(), kTurn.GetColumn(0));
    EXPECT_EQ(spDirectional->GetWorldDirection(), kTurn.GetColumn(0));
    EXPECT_EQ(spAmbient->GetEffectType(), 0u);
    EXPECT_EQ(spDirectional->GetEffectType(), 1u);
    EXPECT_EQ(spPoint->GetEffectType(), 2u);
    EXPECT_EQ(spSpot->GetEffectType(), 3u);
}

namespace
{
// Records the kind of each effect it is told to let go of.
class EffectReleaseRenderer : public TestRecordingRenderer
{
public:
    // The type is read during the call because the effect may be in the middle of its destruction;
    // a pointer kept for later would dangle.
    void ReleaseEffectData(NiDynamicEffect* pkEffect) override { m_kTypes.push_back(pkEffect->GetEffectType()); }
    std::vector<uint32_t> m_kTypes;
};
} // namespace

TEST_F(NiSceneClassTest, TheRendererReleasesEachEffectOnceWhileItIsStillItsOwnKind)
{
    // The deletes below name no renderer: its existence is enough for the destructors to reach it.
    // Declared first, it also outlives spNode and spPoint.
    EffectReleaseRenderer kRenderer;
    delete new NiSpotLight;
    delete new NiAmbientLight;
    delete new NiTextureEffect;
    // One entry per delete, holding the type of the complete object. Inside a base class
    // destructor a virtual call no longer reaches the derived override, so the release has to come
    // before that point.
    EXPECT_EQ(kRenderer.m_kTypes, (std::vector<uint32_t>{3, 0, 4}));
    NiNodePtr spNode = new NiNode;
    NiPointLightPtr spPoint = new NiPointLight;
    spNode->AttachEffect(spPoint);
    spNode->ReleaseRendererData(&kRenderer);
    EXPECT_EQ(kRenderer.m_kTypes.back(), 2u);
}

// ---------------------------------------------------------------------------
namespace
{
// Nine different values expose swapped colours: the first three are the ambient colour, the last
// three the specular colour.
const float s_afColors[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};

// The fields must be written in the order the loader reads them: effect part, light part,
// attenuations, then the spot values. Of the attenuations, 0.5 is the linear and 0.75 the
// quadratic one.
NiSceneWriter SpotBody(uint32_t uiVersion, bool bOn, const std::vector<int32_t>& kUnaffected)
{
    NiSceneWriter w(uiVersion);
    AVPart kAV;
    kAV.m_pcName = "spot";
    WriteEffectPart(w, kAV, bOn, kUnaffected, {7, 8});
    WriteLightPart(w, 0.5f, s_afColors);
    w.F32(0.25f);   // attenuations
    w.F32(0.5f);
    w.F32(0.75f);
    w.F32(0.6f);    // angle, exponent
    w.F32(2.0f);
    return w;
}
} // namespace

TEST_F(NiSceneClassTest, LightsAndNodeEffectsLoadAtEachGateAndSaveTheSame)
{
    for (uint32_t uiVersion : {NiStreamVersion(4, 0, 0, 2), NiStreamVersion(10, 0, 1, 14),
                               NiStreamVersion(10, 1, 0, 101), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        const bool bUnaffected = uiVersion >= NiStreamVersion(10, 0, 1, 14);
        const bool bSwitch = uiVersion > NiStreamVersion(10, 1, 0, 101);
        // 0: root node with effects {1, 2} in file order and child 3.
        NiSceneWriter kRoot(uiVersion);
        // The point light, record 1, is both a child and an effect of the root; the spot light,
        // record 2, is an effect only.
        WriteNodeWithEffects(kRoot, AVPart(), {3, 1}, {1, 2});
        NiSceneWriter kPoint(uiVersion);
        WriteEffectPart(kPoint, AVPart());
        WriteLightPart(kPoint, 1.0f, s_afColors);
        for (float f : {1.0f, 0.0f, 0.0f})
            kPoint.F32(f);
        NiSceneWriter kChild(uiVersion);
        WriteNodePart(kChild, AVPart(), {});
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {RawRecord("NiNode", kRoot),
                                                                    RawRecord("NiPointLight", kPoint),
                                                                    RawRecord("NiSpotLight", SpotBody(uiVersion, false, {3})),
                                                                    RawRecord("NiNode", kChild)},
                                                       {0, 1, 2, 3})));
        NiNode* pkRoot = DynamicCast<NiNode>(kStream.GetObjectAt(0));
        ASSERT_NE(pkRoot, nullptr);
        NiSpotLight* pkSpot = DynamicCast<NiSpotLight>(kStream.GetObjectAt(2));
        ASSERT_NE(pkSpot, nullptr);
        const NiObject* pkPoint = kStream.GetObjectAt(1);
        using V = std::vector<const NiDynamicEffect*>;
        // From 4.1.0.8 each effect goes to the head of the list.
        EXPECT_EQ(Entries(pkRoot->GetEffectList()),
                  uiVersion >= NiStreamVersion(4, 1, 0, 8) ? (V{pkSpot, static_cast<const NiDynamicEffect*>(pkPoint)})
                                                           : (V{static_cast<const NiDynamicEffect*>(pkPoint), pkSpot}));
        EXPECT_EQ(pkSpot->GetAffectedNodeList().GetHead(), pkRoot);
        EXPECT_EQ(pkSpot->GetSwitch(), !bSwitch);
        EXPECT_EQ(pkSpot->IsUnaffectedNode(DynamicCast<NiNode>(kStream.GetObjectAt(3))), bUnaffected);
        EXPECT_EQ(pkSpot->GetDimmer(), 0.5f);
        EXPECT_EQ(pkSpot->GetAmbientColor(), Color(0.1f, 0.2f, 0.3f));
        EXPECT_EQ(pkSpot->GetSpecularColor(), Color(0.7f, 0.8f, 0.9f));
        EXPECT_EQ(pkSpot->GetQuadraticAttenuation(), 0.75f);
        EXPECT_EQ(pkSpot->GetSpotAngle(), 0.6f);
        EXPECT_EQ(pkSpot->GetSpotExponent(), 2.0f);

        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
        NiNode* pkRootAgain = DynamicCast<NiNode>(kReload.GetObjectAt(0));
        ASSERT_NE(pkRootAgain, nullptr);
        EXPECT_TRUE(pkRootAgain->IsEqual(pkRoot));
        const NiSpotLight* pkSpotAgain = DynamicCast<NiSpotLight>(kReload.GetObjectAt(2));
        ASSERT_NE(pkSpotAgain, nullptr);
        EXPECT_EQ(pkSpotAgain->GetAffectedNodeList().GetHead(), pkRootAgain);
        EXPECT_EQ(pkSpotAgain->GetUnaffectedNodeList().GetSize(), bUnaffected ? 1u : 0u);
        EXPECT_EQ(pkSpotAgain->GetSwitch(), pkSpot->GetSwitch());

        // The clone takes the values but neither node list, and a new index.
        NiSpotLightPtr spClone = static_cast<NiSpotLight*>(pkSpot->Clone());
        EXPECT_TRUE(spClone->GetAffectedNodeList().IsEmpty());
        EXPECT_TRUE(spClone->GetUnaffectedNodeList().IsEmpty());
        EXPECT_GT(spClone->GetIndex(), pkSpot->GetIndex());
        EXPECT_EQ(spClone->GetSwitch(), pkSpot->GetSwitch());
        EXPECT_EQ(spClone->GetDiffuseColor(), pkSpot->GetDiffuseColor());
        EXPECT_EQ(spClone->GetLinearAttenuation(), 0.5f);
        EXPECT_EQ(spClone->GetSpotExponent(), 2.0f);
        pkSpot->SetSpotExponent(3.0f);
        EXPECT_FALSE(pkSpot->IsEqual(pkSpotAgain));
    }
}

// ---------------------------------------------------------------------------
namespace
{
std::vector<uint8_t> SeedBytes(const char* pcName)
{
    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector,
    // not an error, so the caller's load check has to catch it.
    std::ifstream kFile(std::string(QUANDOR_TEST_DATA) + "/../../fuzz/corpus/fuzz_scene_stream/" + pcName,
                        std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(kFile)), std::istreambuf_iterator<char>());
}
} // namespace

TEST_F(NiSceneClassTest, TheFuzzSeedsOfEffectsNodesLinesAndParticlesLoadAndSaveBack)
{
    // Written by tools/make_effect_seeds.py from the file layout.
    struct Seed
    {
        const char* m_pcName;
        std::vector<const char*> m_kTopClasses;
    } akSeeds[] = {
        {"effects_lights_v10.4.0.1.nif", {"NiNode", "NiDirectionalLight"}},
        {"effects_texture_v10.4.0.1.nif", {"NiNode"}},
        {"billboard_lod_v10.4.0.1.nif", {"NiBillboardNode", "NiScreenLODData"}},
        {"lines_particles_v10.4.0.1.nif", {"NiLines", "NiParticles", "NiParticleMeshes"}},
    };
    for (const Seed& kSeed : akSeeds)
    {
        SCOPED_TRACE(kSeed.m_pcName);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SeedBytes(kSeed.m_pcName)));
        ASSERT_EQ(kStream.GetTopObjectCount(), kSeed.m_kTopClasses.size());
        for (uint32_t i = 0; i < kStream.GetTopObjectCount(); i++)
            EXPECT_STREQ(kStream.GetObjectAt(i)->GetClassName(), kSeed.m_kTopClasses[i]);
        NiSceneStream kAgain;
        ASSERT_TRUE(LoadSceneBytes(kAgain, SaveSceneBytes(kStream)));
        for (uint32_t i = 0; i < kStream.GetTopObjectCount(); i++)
            EXPECT_TRUE(kAgain.GetObjectAt(i)->IsEqual(kStream.GetObjectAt(i))) << "top " << i;
    }
    NiSceneStream kLights;
    ASSERT_TRUE(LoadSceneBytes(kLights, SeedBytes("effects_lights_v10.4.0.1.nif")));
    // The casts are unchecked and depend on the seed's child order: 0 is the shaded node, 2 the
    // spot light and 3 the ambient light.
    NiNode* pkRoot = static_cast<NiNode*>(kLights.GetObjectAt(0));
    NiNode* pkShaded = static_cast<NiNode*>(pkRoot->GetAt(0));
    const NiDynamicEffect* pkSpot = static_cast<const NiDynamicEffect*>(pkRoot->GetAt(2));
    const NiDynamicEffect* pkAmbient = static_cast<const NiDynamicEffect*>(pkRoot->GetAt(3));
    EXPECT_EQ(Entries(pkRoot->GetEffectList()), (std::vector<const NiDynamicEffect*>{pkSpot, pkAmbient}));
    // No UpdateEffects call is needed here: the sets are in place once loading has finished. The
    // shaded node's set lacks the spot light.
    EXPECT_EQ(Lights(pkRoot->GetEffectSet()), (std::vector<const NiDynamicEffect*>{pkSpot, pkAmbient}));
    EXPECT_EQ(Lights(pkShaded->GetEffectSet()), (std::vector<const NiDynamicEffect*>{pkAmbient}));
}

TEST_F(NiSceneClassTest, UnaffectedNodesOutsideTheSavedObjectsAreLeftOutOfTheFile)
{
    RefPtr<NiNode> spSaved = new NiNode;
    RefPtr<NiNode> spElsewhere = new NiNode;
    RefPtr<NiPointLight> spLight = new NiPointLight;
    spSaved->AttachChild(spLight);
    spLight->AttachUnaffectedNode(spSaved);
    // spElsewhere cannot be reached from spSaved, so it gets no record and a link to it would have
    // no target; spSaved is written and its link survives.
    spLight->AttachUnaffectedNode(spElsewhere);
    NiSceneStream kStream;
    kStream.InsertTopObject(spSaved);
    const std::vector<uint8_t> kFirst = SaveSceneBytes(kStream);
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, kFirst));
    auto* pNode = DynamicCast<NiNode>(kReload.GetObjectAt(0));
    ASSERT_NE(pNode, nullptr);
    auto* pLight = DynamicCast<NiPointLight>(pNode->GetAt(0));
    ASSERT_NE(pLight, nullptr);
    EXPECT_TRUE(pLight->IsUnaffectedNode(pNode));
    // Equal bytes show that loading and saving again neither adds nor loses a link.
    EXPECT_EQ(SaveSceneBytes(kReload), kFirst);
}
