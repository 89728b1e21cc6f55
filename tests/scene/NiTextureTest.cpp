/*
 * Checks source textures, cube maps, render targets, blit sources and placeholder images against a
 * scripted renderer and a scripted file system. Tests either create objects directly, or build the
 * bytes of a scene file, load them into a stream and compare the objects and the bytes saved
 * again. The fixture swaps in an image loader and a file hook before a test and puts the old ones
 * back afterwards, because these, the preload flags and the texture list outlive a single test. A
 * test that needs a renderer declares one as a local; before that point creation has no renderer
 * to ask.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "engine/scene/NiImageLoader.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/NiTexturePlaceholder.h"
#include "tests/scene/ImageTestUtil.h"
#include "tests/scene/TestTextureRenderer.h"
#include "tests/scene/TextureRecords.h"

namespace
{
constexpr uint32_t V3_3_0_11 = NiStreamVersion(3, 3, 0, 11);
constexpr uint32_t V3_3_0_12 = NiStreamVersion(3, 3, 0, 12);
constexpr uint32_t V5_0_0_0 = NiStreamVersion(5, 0, 0, 0);
constexpr uint32_t V5_0_0_1 = NiStreamVersion(5, 0, 0, 1);
constexpr uint32_t V10_0_1_3 = NiStreamVersion(10, 0, 1, 3);
constexpr uint32_t V10_0_1_4 = NiStreamVersion(10, 0, 1, 4);
constexpr uint32_t V10_1_0_102 = NiStreamVersion(10, 1, 0, 102);
constexpr uint32_t V10_1_0_103 = NiStreamVersion(10, 1, 0, 103);

// Paths FileExistsHook answers true for, and every path it was asked about.
std::set<std::string>* s_pkExisting = nullptr;
std::vector<std::string>* s_pkAsked = nullptr;
// The question is recorded before it is answered, so paths that were refused show up in the list
// too. Paths match as exact strings: "maps/stone.bmp" and "stone.bmp" are two different entries.
// With no set installed the answer is false.
bool ScriptedFileExists(const char* pcPath, int)
{
    if (s_pkAsked)
        s_pkAsked->push_back(pcPath);
    return s_pkExisting && s_pkExisting->count(pcPath) != 0;
}

// The full image loader, a scripted FileExistsHook and preloading on; the
// previous loader and hook come back afterwards.
class NiTextureTest : public NiSceneClassTest
{
protected:
    void SetUp() override
    {
        NiImageLoaderBase::GetLoader();
        NiSceneClassTest::SetUp();
        // The reference held here keeps the old loader alive while the test's own loader replaces
        // it.
        m_spOldLoader = NiImageLoaderBase::GetLoader();
        NiImageLoaderBase::SetLoader(new NiImageLoader);
        // Must be saved before the next line overwrites it, or TearDown would have nothing to
        // restore.
        m_pfnOldExists = FileExistsHook;
        FileExistsHook = ScriptedFileExists;
        // The hook is a plain function and cannot see the fixture, so it reaches the fixture's
        // members through these two pointers.
        s_pkExisting = &m_kExisting;
        s_pkAsked = &m_kAsked;
        // Taken as a baseline, because TearDown compares the live count with this number rather
        // than with zero.
        m_iDataBefore = TestTextureData::ms_iLive;
    }
    void TearDown() override
    {
        // Tests change both flags and do not restore them themselves; without these lines a test
        // that turned preloading off would change the result of the tests after it.
        NiSourceTexture::s_bPreload = true;
        NiSourceTexture::s_bReleaseAppData = false;
        FileExistsHook = m_pfnOldExists;
        // The sets belong to the fixture object, which is destroyed after the test, so the
        // pointers must not outlast it.
        s_pkExisting = nullptr;
        s_pkAsked = nullptr;
        NiImageLoaderBase::SetLoader(m_spOldLoader);
        m_spOldLoader = nullptr;
        // The locals of the test body are gone by now, so renderer data still counted here was
        // kept by something that should have released it.
        EXPECT_EQ(TestTextureData::ms_iLive, m_iDataBefore) << "renderer data left behind";
        NiSceneClassTest::TearDown();
    }

    RefPtr<NiImageLoaderBase> m_spOldLoader;
    SceneFileExistsFn m_pfnOldExists = nullptr;
    std::set<std::string> m_kExisting;
    std::vector<std::string> m_kAsked;
    int m_iDataBefore = 0;
};

// The pixel values are not filled in, so callers may rely on the size and the presence of the
// pixels but not on colours. Callers pass the bare pointer straight on to NiSourceTexture::Create
// and do not keep it.
NiPixelData* MakePixels(uint32_t uiWidth, uint32_t uiHeight)
{
    return NiPixelData::Create(uiWidth, uiHeight, NiPixelLayout::RGBA32, 1);
}

// True when kNeedle occurs as one unbroken run of bytes in kHay. An empty needle is found in any
// haystack that is not empty, so callers should pass a real record body.
bool Contains(const std::vector<uint8_t>& kHay, const std::vector<uint8_t>& kNeedle)
{
    return std::search(kHay.begin(), kHay.end(), kNeedle.begin(), kNeedle.end()) != kHay.end();
}
} // namespace

TEST_F(NiTextureTest, CreationPreloadsThroughTheRendererAndARefusalLeavesNoTexture)
{
    // Declared before the textures so that it is destroyed after them, as locals go in reverse
    // order.
    TestTextureRenderer kRenderer;
    // The list is shared, so lengths are compared with this starting value and not with fixed
    // numbers.
    const uint32_t uiListBefore = TextureListLength();
    TexturePrefs kPrefs;
    // Values that differ from a default set of preferences, so that a creation which ignored
    // kPrefs would be noticed.
    kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_HIGH16;
    kPrefs.m_iPrefWord4 = 7;

    NiSourceTexturePtr spFile = NiSourceTexture::CreateFromFile("art/stone.tga", kPrefs, true);
    ASSERT_NE(spFile, nullptr);
    EXPECT_STREQ(spFile->GetFileName(), "art/stone.tga");
    EXPECT_NE(spFile->GetPlatformFileName(), nullptr);
    EXPECT_TRUE(spFile->GetRendererLoads());
    EXPECT_EQ(spFile->GetPrefs().m_ePixelPref, TexturePrefs::PIXPREF_HIGH16);
    EXPECT_EQ(spFile->GetPrefs().m_iPrefWord4, 7);
    ASSERT_NE(spFile->GetRendererData(), nullptr);
    // Renderer data takes precedence for the size, so 16 by 8 is the size of the data the test
    // renderer made; nothing in this test supplies an image of that size.
    EXPECT_EQ(spFile->GetWidth(), 16u);
    EXPECT_EQ(spFile->GetHeight(), 8u);
    EXPECT_EQ(TextureListLength(), uiListBefore + 1);

    // From here the renderer refuses. Clearing the call list first lets the count below cover just
    // the two refused creations.
    kRenderer.m_bCreateResult = false;
    kRenderer.m_kCalls.clear();
    EXPECT_EQ(NiSourceTexture::CreateFromFile("art/other.tga", kPrefs), nullptr);
    EXPECT_EQ(NiSourceTexture::Create(kPrefs, MakePixels(4, 4)), nullptr);
    // One call for the file texture and one for the pixel texture: both reached the renderer
    // before they were given up.
    EXPECT_EQ(kRenderer.m_kCalls.size(), 2u);
    // Still one more than at the start, which is spFile; the two refused textures have left the
    // list again.
    EXPECT_EQ(TextureListLength(), uiListBefore + 1);

    // Without preloading the renderer is not asked.
    NiSourceTexture::s_bPreload = false;
    kRenderer.m_kCalls.clear();
    NiSourceTexturePtr spLazy = NiSourceTexture::CreateFromFile("art/other.tga", kPrefs);
    ASSERT_NE(spLazy, nullptr);
    EXPECT_TRUE(kRenderer.m_kCalls.empty());
    // Dropping the last references takes both textures off the list, which brings its length back
    // to the starting value.
    spFile = nullptr;
    spLazy = nullptr;
    EXPECT_EQ(TextureListLength(), uiListBefore);
}

TEST_F(NiTextureTest, SizeComesFromRendererDataThenPixelDataElseZero)
{
    // A texture made for streaming has no name, pixels or renderer data yet, which makes it the
    // case where the size falls through to zero.
    NiSourceTexturePtr spEmpty = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    EXPECT_EQ(spEmpty->GetWidth(), 0u);
    EXPECT_EQ(spEmpty->GetHeight(), 0u);
    EXPECT_TRUE(spEmpty->GetReleasable());
    EXPECT_FALSE(spEmpty->GetRendererLoads());

    // No renderer: creation succeeds and the pixels give the size.
    NiSourceTexturePtr spPixels = NiSourceTexture::Create(TexturePrefs(), MakePixels(32, 4));
    ASSERT_NE(spPixels, nullptr);
    EXPECT_EQ(spPixels->GetWidth(), 32u);
    EXPECT_EQ(spPixels->GetHeight(), 4u);
    // Data can be attached by hand without a renderer. Its 2 by 3 now hides the 32 by 4 of the
    // pixels, although those are still there.
    spPixels->SetRendererData(new TestTextureData(2, 3, false));
    EXPECT_EQ(spPixels->GetWidth(), 2u);
    EXPECT_EQ(spPixels->GetHeight(), 3u);
}

TEST_F(NiTextureTest, ReleasingAppDataDropsPixelsOnlyOfReleasableTexturesWithRendererData)
{
    // Must be set before the textures are created, since the pixels are dropped as part of
    // creation when preloading is on.
    NiSourceTexture::s_bReleaseAppData = true;
    {
        // Without a renderer nothing creates data, so the pixels stay.
        NiSourceTexturePtr spKept = NiSourceTexture::Create(TexturePrefs(), MakePixels(2, 2));
        EXPECT_NE(spKept->GetPixelData(), nullptr);
    }
    TestTextureRenderer kRenderer;
    NiSourceTexturePtr spDropped = NiSourceTexture::Create(TexturePrefs(), MakePixels(2, 2));
    ASSERT_NE(spDropped, nullptr);
    // Preloading made the renderer data, and the release flag then let go of the pixels, which a
    // new texture permits because it starts out releasable.
    EXPECT_EQ(spDropped->GetPixelData(), nullptr);

    // Preloading is turned off so that the texture can be marked as not releasable before its
    // renderer data exists. With preloading on, Create would already have dropped the pixels.
    NiSourceTexture::s_bPreload = false;
    NiSourceTexturePtr spFixed = NiSourceTexture::Create(TexturePrefs(), MakePixels(2, 2));
    spFixed->SetReleasable(false);
    // The same step that drops the pixels of a releasable texture; here the mark set above keeps
    // them.
    EXPECT_TRUE(spFixed->CreateRendererData());
    EXPECT_NE(spFixed->GetPixelData(), nullptr);
}

TEST_F(NiTextureTest, PixelDataIsReadFromTheFileOnDemand)
{
    NiSourceTexture::s_bPreload = false;
    const std::string kPath = ImagePath("bmp24.bmp");
    NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile(kPath.c_str(), TexturePrefs());
    // Creation just notes the name; the file is not opened until pixels are asked for.
    EXPECT_EQ(spTexture->GetPixelData(), nullptr);

    // Reading hands the pixels to the caller and leaves the texture as it was, while
    // LoadPixelDataFromFile below attaches them to the texture.
    NiPixelDataPtr spRead = spTexture->ReadPixelDataFromFile();
    ASSERT_NE(spRead, nullptr);
    EXPECT_EQ(spTexture->GetPixelData(), nullptr);

    spTexture->LoadPixelDataFromFile();
    ASSERT_NE(spTexture->GetPixelData(), nullptr);
    const ImageDump kDump = ReadDump("bmp24.txt");
    // Without renderer data the size comes from the loaded pixels, so it must match the size
    // recorded in the dump of the same image.
    EXPECT_EQ(spTexture->GetWidth(), kDump.m_uiWidth);
    EXPECT_EQ(spTexture->GetHeight(), kDump.m_uiHeight);
    spTexture->DestroyAppPixelData();
    EXPECT_EQ(spTexture->GetPixelData(), nullptr);

    // A missing file leaves the texture without pixels.
    NiSourceTexturePtr spMissing = NiSourceTexture::CreateFromFile("no/such/file.bmp", TexturePrefs());
    spMissing->LoadPixelDataFromFile();
    EXPECT_EQ(spMissing->GetPixelData(), nullptr);
    // Null pixels are accepted at creation. With no file name there is nothing to open, and
    // reading must return null instead of failing.
    NiSourceTexturePtr spNoName = NiSourceTexture::Create(TexturePrefs(), nullptr);
    EXPECT_EQ(spNoName->ReadPixelDataFromFile(), nullptr);
}

TEST_F(NiTextureTest, SceneFileFormsOfEachVersionLoadAndSaveTheNewestForm)
{
    struct Row
    {
        uint32_t m_uiVersion;
        uint32_t m_uiPixelPref;
        uint32_t m_uiLoadedPref;
    };
    // Old files numbered the bump and the 4-bit palette preferences differently.
    const Row akRows[] = {
        {V3_3_0_11, 4, 6}, {V3_3_0_12, 4, 4},   {V5_0_0_0, 5, 6},     {V5_0_0_1, 5, 5},
        {V10_0_1_3, 2, 2}, {V10_0_1_4, 3, 3},   {V10_1_0_102, 1, 1}, {V10_1_0_103, 0, 0},
        {V_CURRENT, 6, 6},
    };
    NiSourceTexture::s_bPreload = false;
    for (const Row& kRow : akRows)
    {
        SCOPED_TRACE(VersionText(kRow.m_uiVersion));
        SourceTextureRecord kRecord;
        // The name is not in the scripted file set, so it must come through loading unchanged.
        kRecord.m_pcFileName = "maps/grass.dds";
        kRecord.m_auiPrefs[0] = kRow.m_uiPixelPref;
        kRecord.m_auiPrefs[1] = 1;
        kRecord.m_auiPrefs[2] = 2;
        // This byte and the next are the opposite of what a new texture has (releasable, not
        // loaded by the renderer), so a loader that skipped them would be caught.
        kRecord.m_ucReleasable = 0;
        kRecord.m_ucRendererLoads = 1;
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(kRow.m_uiVersion, {SourceTexture(kRow.m_uiVersion, kRecord)})))
            << kStream.GetErrorText();
        NiSourceTexture* pkTexture = DynamicCast<NiSourceTexture>(kStream.GetObjectAt(0));
        ASSERT_NE(pkTexture, nullptr);
        EXPECT_STREQ(pkTexture->GetName(), "tex");
        EXPECT_STREQ(pkTexture->GetFileName(), "maps/grass.dds");
        EXPECT_EQ(pkTexture->GetPrefs().m_ePixelPref, kRow.m_uiLoadedPref);
        EXPECT_EQ(pkTexture->GetPrefs().m_eMipmapPref, 1u);
        EXPECT_EQ(pkTexture->GetPrefs().m_eAlphaPref, 2u);
        EXPECT_FALSE(pkTexture->GetReleasable());
        EXPECT_EQ(pkTexture->GetRendererLoads(), kRow.m_uiVersion >= V10_1_0_103);
        EXPECT_EQ(pkTexture->GetPixelData(), nullptr);

        SourceTextureRecord kSaved = kRecord;
        kSaved.m_auiPrefs[0] = kRow.m_uiLoadedPref;
        kSaved.m_ucRendererLoads = kRow.m_uiVersion >= V10_1_0_103 ? 1 : 0;
        const std::vector<uint8_t> kBytes = SaveSceneBytes(kStream);
        // Byte equality also covers field order and width, which a comparison of loaded objects
        // would not show.
        EXPECT_EQ(kBytes, SceneBytes(V_CURRENT, {SourceTexture(V_CURRENT, kSaved)}));
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, kBytes));
        EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkTexture));
    }
}

TEST_F(NiTextureTest, EmbeddedPixelDataIsLinkedAndWrittenWithExternalByteZero)
{
    TestTextureRenderer kRenderer;
    SourceTextureRecord kRecord;
    kRecord.m_bExternal = false;
    // Links are indices into the record list of the file: 0 is the texture, 1 the pixel data that
    // follows it.
    kRecord.m_iPixelLink = 1;
    NiSceneStream kStream;
    const std::vector<uint8_t> kFile =
        SceneBytes(V_CURRENT, {SourceTexture(V_CURRENT, kRecord), PixelData2x1(0xFF0000FF, 0xFF00FF00)});
    ASSERT_TRUE(LoadSceneBytes(kStream, kFile)) << kStream.GetErrorText();
    NiSourceTexture* pkTexture = DynamicCast<NiSourceTexture>(kStream.GetObjectAt(0));
    ASSERT_NE(pkTexture, nullptr);
    ASSERT_NE(pkTexture->GetPixelData(), nullptr);
    EXPECT_EQ(pkTexture->GetPixelData()->GetWidth(), 2u);
    // Linking with preloading on made the renderer data.
    EXPECT_NE(pkTexture->GetRendererData(), nullptr);
    // Exactly one call, so the renderer is not asked again for the same texture during loading.
    EXPECT_EQ(kRenderer.m_kCalls, std::vector<std::string>{"CreateSourceTextureData"});

    // The record written: NET part, external 0, an empty name, the link.
    NiSceneWriter kBody(V_CURRENT);
    // Spelled out by hand because kFile was built with the SourceTexture helper, and the
    // comparison with kFile alone would rest on that helper's idea of the layout. The part after
    // the link is left to that comparison.
    WriteNETPart(kBody, "tex");
    kBody.U8(0);
    kBody.String("");
    kBody.U32(1);
    const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
    EXPECT_TRUE(Contains(kSaved, kBody.GetBytes()));
    EXPECT_EQ(kSaved, kFile);
}

TEST_F(NiTextureTest, OldEmbeddedFormReadsALinkOnlyWhenPixelsFollow)
{
    NiSourceTexture::s_bPreload = false;
    // A link to an object that is not pixel data leaves the texture without pixels.
    SourceTextureRecord kRecord;
    kRecord.m_bExternal = false;
    // Record 1 is the leaf below, so the link can be resolved but leads to an object of the wrong
    // class.
    kRecord.m_iPixelLink = 1;
    TestRecord kLeaf;
    kLeaf.m_pcClass = "TestLeaf";
    // The leaf's class has to be known to the stream before loading, or its record could not be
    // created; it is taken out again at the end.
    RegisterTestSceneClasses();
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V10_0_1_3, {SourceTexture(V10_0_1_3, kRecord), kLeaf})))
        << kStream.GetErrorText();
    NiSourceTexture* pkTexture = DynamicCast<NiSourceTexture>(kStream.GetObjectAt(0));
    ASSERT_NE(pkTexture, nullptr);
    EXPECT_EQ(pkTexture->GetPixelData(), nullptr);
    // An embedded record of this version yields no name at all, which is a null pointer and not an
    // empty string.
    EXPECT_EQ(pkTexture->GetFileName(), nullptr);

    // A link of -1 points to no object. The file then holds just the texture record and must still
    // load to its end.
    kRecord.m_iPixelLink = -1;
    NiSceneStream kNoPixels;
    EXPECT_TRUE(LoadSceneBytes(kNoPixels, SceneBytes(V10_0_1_3, {SourceTexture(V10_0_1_3, kRecord)})));
    UnregisterTestSceneClasses();
}

TEST_F(NiTextureTest, ExternalTexturesResolveThroughThePaletteThenTheFileSystem)
{
    NiSourceTexture::s_bPreload = false;
    SourceTextureRecord kRecord;
    kRecord.m_pcFileName = "maps/stone.bmp";
    const std::vector<uint8_t> kFile = SceneBytes(V_CURRENT, {SourceTexture(V_CURRENT, kRecord)});

    // In the palette under the second candidate (the bare file name).
    NiSourceTexturePtr spShared = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    {
        NiSceneStream kStream;
        // The loader tries the stored path first and the bare file name second. Entering the
        // texture under "stone.bmp" makes the first lookup miss and the second hit.
        kStream.GetTexturePalette()->SetTexture("stone.bmp", spShared);
        ASSERT_TRUE(LoadSceneBytes(kStream, kFile));
        // The stream hands out the shared texture itself in place of a newly loaded one.
        EXPECT_EQ(kStream.GetObjectAt(0), spShared);
        // A palette hit ends the search, so the file system is not consulted.
        EXPECT_TRUE(m_kAsked.empty());
    }

    // A palette texture showing a substitute image is passed over; the file
    // found is entered into the palette under its path.
    spShared->SetRendererData(new TestTextureData(1, 1, true));
    // Only the bare name exists on disk, so the search has to go past "maps/stone.bmp" to its
    // second candidate.
    m_kExisting = {"stone.bmp"};
    {
        NiSceneStream kStream;
        // This time the key equals the first candidate, so the texture would be taken at once if
        // it did not show a substitute image.
        kStream.GetTexturePalette()->SetTexture("maps/stone.bmp", spShared);
        ASSERT_TRUE(LoadSceneBytes(kStream, kFile));
        NiSourceTexture* pkLoaded = DynamicCast<NiSourceTexture>(kStream.GetObjectAt(0));
        ASSERT_NE(pkLoaded, nullptr);
        EXPECT_NE(pkLoaded, spShared);
        // The two names part here: the platform name is the path that was found, while the file
        // name keeps what the scene file said, so that saving does not change it.
        EXPECT_STREQ(pkLoaded->GetPlatformFileName(), "stone.bmp");
        EXPECT_STREQ(pkLoaded->GetFileName(), "maps/stone.bmp");
        EXPECT_EQ(kStream.GetTexturePalette()->GetTexture("stone.bmp", nullptr), pkLoaded);
        // Both candidates were asked for, in this order, and each just once.
        EXPECT_EQ(m_kAsked, (std::vector<std::string>{"maps/stone.bmp", "stone.bmp"}));
    }

    // Neither in the palette nor on disk: the name stays and nothing is entered.
    m_kExisting.clear();
    {
        // A new stream brings its own palette, so the entry made in the block above is not found
        // here.
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, kFile));
        NiSourceTexture* pkLoaded = DynamicCast<NiSourceTexture>(kStream.GetObjectAt(0));
        ASSERT_NE(pkLoaded, nullptr);
        // With nothing found, the platform name falls back to the stored file name.
        EXPECT_STREQ(pkLoaded->GetPlatformFileName(), "maps/stone.bmp");
        EXPECT_EQ(kStream.GetTexturePalette()->GetTexture("maps/stone.bmp", nullptr), nullptr);
    }
}

TEST_F(NiTextureTest, EmbeddedTexturesWithANameAreSharedByPlatformName)
{
    NiSourceTexture::s_bPreload = false;
    SourceTextureRecord kRecord;
    kRecord.m_bExternal = false;
    kRecord.m_pcFileName = "inline.tga";
    kRecord.m_iPixelLink = 1;
    const std::vector<uint8_t> kFile = SceneBytes(V_CURRENT, {SourceTexture(V_CURRENT, kRecord), PixelData2x1(1, 2)});

    NiSceneStream kFirst;
    ASSERT_TRUE(LoadSceneBytes(kFirst, kFile));
    NiObject* pkFirst = kFirst.GetObjectAt(0);
    ASSERT_NE(pkFirst, nullptr);
    // Loading entered the texture under its name, which the second stream below depends on.
    EXPECT_EQ(kFirst.GetTexturePalette()->GetTexture("inline.tga", nullptr), pkFirst);

    NiSceneStream kSecond;
    // Sharing the palette is what links the two loads; each stream would otherwise create its own
    // texture from the same bytes.
    kSecond.SetTexturePalette(kFirst.GetTexturePalette());
    ASSERT_TRUE(LoadSceneBytes(kSecond, kFile));
    EXPECT_EQ(kSecond.GetObjectAt(0), pkFirst);
    // Covers both loads: an embedded texture carries its pixels with it, so its name is looked up
    // in the palette but not on disk.
    EXPECT_TRUE(m_kAsked.empty());
}

TEST_F(NiTextureTest, CubeMapsReadTheirSixFacesFromTheFilesFound)
{
    TestTextureRenderer kRenderer;
    // All six faces use the same real image, so the faces differ in index but not in content.
    const std::string kFace = ImagePath("bmp24.bmp");
    m_kExisting = {kFace};
    NiSceneWriter kBody(V_CURRENT);
    WriteNETPart(kBody, "cube");
    // The body is the external byte 1, six face names, six links of -1 because no face has pixels
    // stored in the file, three preference numbers and a closing byte.
    kBody.U8(1);
    for (uint32_t i = 0; i < 6; i++)
        kBody.String(kFace.c_str());
    for (uint32_t i = 0; i < 6; i++)
        kBody.U32((uint32_t)-1);
    kBody.U32(6);
    kBody.U32(2);
    kBody.U32(3);
    kBody.U8(0);

    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiSourceCubeMap", kBody)})))
        << kStream.GetErrorText();
    NiSourceCubeMap* pkCube = DynamicCast<NiSourceCubeMap>(kStream.GetObjectAt(0));
    ASSERT_NE(pkCube, nullptr);
    const ImageDump kDump = ReadDump("bmp24.txt");
    for (uint32_t i = 0; i < NiSourceCubeMap::FACE_COUNT; i++)
    {
        ASSERT_NE(pkCube->GetFacePixelData(i), nullptr) << i;
        EXPECT_EQ(pkCube->GetFacePixelData(i)->GetWidth(), kDump.m_uiWidth);
        EXPECT_STREQ(pkCube->GetFacePlatformFileName(i), kFace.c_str());
    }
    // The faces are read in order and the last one stays current, so the calls inherited from the
    // plain texture answer for face 5.
    EXPECT_EQ(pkCube->GetPixelData(), pkCube->GetFacePixelData(5));
    EXPECT_EQ(pkCube->GetCurrentFace(), 5u);
    EXPECT_STREQ(pkCube->GetFileName(), kFace.c_str());
    EXPECT_FALSE(pkCube->GetReleasable());
    // One call for the whole cube, not one for each face.
    EXPECT_EQ(kRenderer.m_kCalls, std::vector<std::string>{"CreateSourceCubeMapData"});

    // Saved with the faces' pixel data linked; the reload is equal.
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream))) << kReload.GetErrorText();
    EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pkCube));
    NiSourceCubeMap* pkCopy = DynamicCast<NiSourceCubeMap>(kReload.GetObjectAt(0));
    ASSERT_NE(pkCopy, nullptr);
    EXPECT_NE(pkCopy->GetFacePixelData(3), nullptr);

    // Destroying the pixels affects the current face alone: face 2 loses them, face 1 keeps them,
    // and the cube no longer equals its reloaded copy.
    pkCube->SetCurrentFace(2);
    pkCube->DestroyAppPixelData();
    EXPECT_EQ(pkCube->GetPixelData(), nullptr);
    EXPECT_EQ(pkCube->GetFacePixelData(2), nullptr);
    EXPECT_NE(pkCube->GetFacePixelData(1), nullptr);
    EXPECT_FALSE(pkCube->IsEqual(pkCopy));
}

TEST_F(NiTextureTest, RenderedTexturesNeedARendererThatAcceptsThem)
{
    const uint32_t uiListBefore = TextureListLength();
    TexturePrefs kPrefs;
    kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
    // Done while there is no renderer: both kinds of target need one, and a null renderer gives
    // null instead of an empty target.
    EXPECT_EQ(NiRenderedTexture::Create(kPrefs, 64, 32, nullptr), nullptr);
    EXPECT_EQ(NiRenderedCubeMap::Create(nullptr), nullptr);

    TestTextureRenderer kRenderer;
    NiRenderedTexturePtr spTarget = NiRenderedTexture::Create(kPrefs, 64, 32, &kRenderer);
    ASSERT_NE(spTarget, nullptr);
    EXPECT_EQ(spTarget->GetWidth(), 64u);
    EXPECT_EQ(spTarget->GetHeight(), 32u);
    EXPECT_EQ(spTarget->GetPrefs().m_eAlphaPref, TexturePrefs::ALPHAPREF_SMOOTH);
    EXPECT_NE(spTarget->GetRendererData(), nullptr);

    NiRenderedCubeMapPtr spCube = NiRenderedCubeMap::Create(&kRenderer);
    ASSERT_NE(spCube, nullptr);
    // Create takes no size for a cube, so 128 by 128 is the size of the data the renderer
    // supplied.
    EXPECT_EQ(spCube->GetWidth(), 128u);
    EXPECT_EQ(spCube->GetHeight(), 128u);
    EXPECT_EQ(spCube->GetPrefs().m_ePixelPref, TexturePrefs::PIXPREF_DEFAULT);
    EXPECT_EQ(spCube->GetRendererPointer(), nullptr);
    EXPECT_EQ(kRenderer.m_kCalls,
              (std::vector<std::string>{"CreateRenderedTextureData", "CreateRenderedCubeMapData"}));

    kRenderer.m_bCreateResult = false;
    EXPECT_EQ(NiRenderedTexture::Create(kPrefs, 64, 32, &kRenderer), nullptr);
    EXPECT_EQ(NiRenderedCubeMap::Create(&kRenderer), nullptr);
    // The two targets still held account for the difference; the refused ones are not on the list.
    EXPECT_EQ(TextureListLength(), uiListBefore + 2);
}

TEST_F(NiTextureTest, BlitSourcesResolveTheirFileOrLinkTheirPixels)
{
    TestTextureRenderer kRenderer;
    m_kExisting = {"cursor.tga"};
    NiSceneWriter kExternal(V_CURRENT);
    // A blit source starts with its external byte. After 1 comes the file name; after 0 comes a
    // byte that says whether a link to pixels follows. The three writers cover these three forms.
    kExternal.U8(1);
    kExternal.String("art/ui/cursor.tga");
    NiSceneWriter kEmbedded(V_CURRENT);
    kEmbedded.U8(0);
    kEmbedded.U8(1);
    // Record 2 is the pixel data: the external source is 0, this one 1 and the empty one 3.
    kEmbedded.U32(2);
    NiSceneWriter kEmpty(V_CURRENT);
    kEmpty.U8(0);
    kEmpty.U8(0);
    const std::vector<uint8_t> kFile =
        SceneBytes(V_CURRENT,
                   {RawRecord("NiBltSource", kExternal), RawRecord("NiBltSource", kEmbedded), PixelData2x1(5, 6),
                    RawRecord("NiBltSource", kEmpty)},
                   {0, 1, 3});

    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, kFile)) << kStream.GetErrorText();
    NiBltSource* pkExternal = DynamicCast<NiBltSource>(kStream.GetObjectAt(0));
    NiBltSource* pkEmbedded = DynamicCast<NiBltSource>(kStream.GetObjectAt(1));
    // Objects are numbered by the root list {0, 1, 3} and not by record, so index 2 is record 3;
    // the pixel data is no root and is reached through its link.
    NiBltSource* pkEmpty = DynamicCast<NiBltSource>(kStream.GetObjectAt(2));
    ASSERT_TRUE(pkExternal && pkEmbedded && pkEmpty);
    EXPECT_STREQ(pkExternal->GetFileName(), "art/ui/cursor.tga");
    // "art/ui/cursor.tga" is not in the scripted set, so the bare name wins.
    EXPECT_STREQ(pkExternal->GetFilePath(), "cursor.tga");
    EXPECT_EQ(pkExternal->GetPixelData(), nullptr);
    ASSERT_NE(pkEmbedded->GetPixelData(), nullptr);
    EXPECT_EQ(pkEmbedded->GetWidth(), 2u);
    EXPECT_EQ(pkEmbedded->GetHeight(), 1u);
    EXPECT_EQ(pkEmpty->GetWidth(), 0u);
    // One call for each source, including the empty one, which has neither a file nor pixels.
    EXPECT_EQ(kRenderer.m_kCalls.size(), 3u);

    uint32_t uiListed = 0;
    // The list may hold sources made elsewhere, so the loop counts just the three from this
    // stream.
    for (NiBltSource* pk = NiBltSource::GetListHead(); pk; pk = pk->GetListNext())
        uiListed += (pk == pkExternal || pk == pkEmbedded || pk == pkEmpty) ? 1 : 0;
    EXPECT_EQ(uiListed, 3u);
    EXPECT_EQ(SaveSceneBytes(kStream), kFile);
}

TEST_F(NiTextureTest, PlaceholdersAreCachedPerSlotInTheCurrentLayout)
{
    // The cache outlives a single test, so images left by earlier code are dropped first.
    ReleasePlaceholders();
    // Neither of these two codes has an image, and the lookup gives null for them.
    EXPECT_EQ(GetPlaceholderPixelData(nullptr, 0x80000009), nullptr);
    EXPECT_EQ(GetPlaceholderPixelData(nullptr, 0x80000007), nullptr);

    NiPixelData* pkNoFormat = GetTextureErrorImage(nullptr, PLACEHOLDER_NO_FORMAT);
    ASSERT_NE(pkNoFormat, nullptr);
    EXPECT_EQ(GetPlaceholderPixelData(nullptr, PLACEHOLDER_NO_FORMAT), pkNoFormat);
    EXPECT_EQ(pkNoFormat->GetWidth(), 8u);
    EXPECT_EQ(pkNoFormat->GetHeight(), 8u);
    EXPECT_EQ(pkNoFormat->GetNumMipmapLevels(), 1u);
    EXPECT_TRUE(pkNoFormat->GetLayout().IsSame(NiPixelLayout::RGBA32));
    // B (red) on the blocks where row / 4 equals column / 4, A (yellow) elsewhere.
    auto Pixel = [](const NiPixelData* pk, uint32_t uiRow, uint32_t uiColumn) {
        // Images are 8 pixels wide. For row 7, column 4 at four bytes a pixel the offset is (7 * 8
        // + 4) * 4 = 240.
        const uint8_t* p = pk->GetPixels(0) + (uiRow * 8 + uiColumn) * pk->GetBytesPerPixel();
        uint32_t ui = 0;
        // The lowest byte comes first, so the bytes FF 00 00 FF become 0xFF0000FF. This also works
        // for the two-byte layout further down.
        for (uint32_t b = 0; b < pk->GetBytesPerPixel(); b++)
            ui |= (uint32_t)p[b] << (8 * b);
        return ui;
    };
    EXPECT_EQ(Pixel(pkNoFormat, 0, 0), 0xFF0000FFu);
    // Row 7 and column 4 both give 1 when divided by 4, hence red. In the two checks after it the
    // results are 0 and 1, then 1 and 0, hence yellow.
    EXPECT_EQ(Pixel(pkNoFormat, 7, 4), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pkNoFormat, 0, 4), 0xFF00FFFFu);
    EXPECT_EQ(Pixel(pkNoFormat, 5, 3), 0xFF00FFFFu);

    // A code without bit 31 takes the magenta of the default row, and the
    // first image of a slot serves every code of that slot.
    NiPixelData* pkPlain = GetPlaceholderPixelData(nullptr, 0x00000002);
    ASSERT_NE(pkPlain, nullptr);
    EXPECT_EQ(Pixel(pkPlain, 0, 0), 0xFFFF00FFu);
    EXPECT_EQ(Pixel(pkPlain, 0, 7), 0xFFFF00FFu);
    // The cube code shares the slot that pkPlain filled, so it gets the magenta image and not
    // colours of its own. The order of these two requests decides the result.
    EXPECT_EQ(GetPlaceholderPixelData(nullptr, PLACEHOLDER_CUBE_LAYOUTS), pkPlain);

    // A new layout gives new images, packed into its channels.
    SetPlaceholderLayout(NiPixelLayout::RGB16_565);
    NiPixelData* pk565 = GetPlaceholderPixelData(nullptr, PLACEHOLDER_BAD_CUBE_FACE);
    ASSERT_NE(pk565, nullptr);
    EXPECT_EQ(pk565->GetBytesPerPixel(), 2u);
    // Row 2 and column 6 give 0 and 1, so this is the A colour, made here of the second and third
    // channel at full strength.
    EXPECT_EQ(Pixel(pk565, 2, 6), NiPixelLayout::RGB16_565.m_auiMask[1] | NiPixelLayout::RGB16_565.m_auiMask[2]);
    // The layout change emptied this slot. The cube code is now the first to ask for it, so its
    // own two colours appear where magenta was returned before.
    NiPixelData* pkCube = GetPlaceholderPixelData(nullptr, PLACEHOLDER_CUBE_LAYOUTS);
    ASSERT_NE(pkCube, nullptr);
    EXPECT_EQ(Pixel(pkCube, 0, 0), NiPixelLayout::RGB16_565.m_auiMask[1]);
    EXPECT_EQ(Pixel(pkCube, 0, 4), NiPixelLayout::RGB16_565.m_auiMask[0]);
    // Layout and cache are both shared state; they are put back so that later tests start from
    // RGBA32 and no images.
    SetPlaceholderLayout(NiPixelLayout::RGBA32);
    ReleasePlaceholders();
}
