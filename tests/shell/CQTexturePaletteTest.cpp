/*
 * Checks the palette that keeps one texture for each file name, whatever folder the caller asks
 * for. Entries come from GetTexture, which resolves a path and loads the file, from SetEntry,
 * which may record a path before its texture exists, and from SetTexture, which uses the whole
 * path as the key. Later lookups go by the key, so the first path recorded decides which file is
 * used. The tests also follow reference counts, the file byte total and the number of live
 * palettes, since the last two are shared by all palettes.
 */
#include "library/scenegraph/CQTexturePalette.h"

#include <gtest/gtest.h>

#include "engine/scene/NiSourceTexture.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
class TexturePaletteTest : public DataTreeFixture
{
protected:
    // Goes through the fixture's palette, so entries left by one call affect the next call in the
    // same test. The cast is unchecked: it relies on the palette giving out source textures.
    NiSourceTexture* Get(const char* pcPath)
    {
        return static_cast<NiSourceTexture*>(Palette().GetTexture(pcPath, nullptr));
    }
};

TEST_F(TexturePaletteTest, OneTexturePerFileName)
{
    Write("data/models/tank.dds");
    // Capitals and backslashes are evened out before the lookup, so both spellings lead to one
    // entry and the stored name is in lower case with forward slashes.
    NiSourceTexture* pkTank = Get("Data\\Models\\Tank.DDS");
    ASSERT_NE(nullptr, pkTank);
    EXPECT_EQ(pkTank, Get("data/models/tank.dds"));
    EXPECT_STREQ("data/models/tank.dds", pkTank->GetFileName());

    Write("data/a/rock.dds");
    Write("data/b/rock.dds");
    NiSourceTexture* pkRock = Get("data/a/rock.dds");
    // The folder is no part of the key: the second rock.dds gets the texture of the first, and the
    // count is 2 for tank and rock together.
    EXPECT_EQ(pkRock, Get("data/b/rock.dds"));
    EXPECT_NE(pkRock, pkTank);
    EXPECT_EQ(2u, Palette().GetEntryCount());
    ASSERT_NE(nullptr, Palette().FindEntry("rock.dds"));
    EXPECT_STREQ("data/a/rock.dds", Palette().FindEntry("rock.dds")->m_kPath.GetText());
}

TEST_F(TexturePaletteTest, FileSizesAreAccounted)
{
    Write("data/t/big.tga", std::string(1234, 'b'));
    // The total is static and may already hold bytes from elsewhere, so only the growth of 1234 is
    // checked.
    const uint64_t uiBefore = CQTexturePalette::GetTotalFileBytes();
    Get("data/t/big.tga");
    EXPECT_EQ(1234u, Palette().FindEntry("big.tga")->m_uiFileSize);
    EXPECT_EQ(uiBefore + 1234, CQTexturePalette::GetTotalFileBytes());
}

TEST_F(TexturePaletteTest, PreloadedPathWinsOverTheCallersFolder)
{
    Write("data/preload/grass.dds");
    // With no texture given, only the path is recorded. The texture is created at the first Get,
    // from the recorded path and not from the folder the caller names.
    EXPECT_TRUE(CQTexturePalette::SetEntry(&Palette(), nullptr, "Data\\Preload\\Grass.dds"));
    EXPECT_STREQ("data/preload/grass.dds", Palette().FindEntry("grass.dds")->m_kPath.GetText());
    EXPECT_EQ(nullptr, Palette().FindEntry("grass.dds")->m_spTexture.Get());
    NiSourceTexture* pkGrass = Get("data/elsewhere/grass.dds");
    ASSERT_NE(nullptr, pkGrass);
    EXPECT_STREQ("data/preload/grass.dds", pkGrass->GetFileName());
    EXPECT_EQ(pkGrass, Palette().FindEntry("grass.dds")->m_spTexture.Get());
}

TEST_F(TexturePaletteTest, HighPathsOnlyForTheHighSet)
{
    struct Case
    {
        const char* pcSet;
        bool bTaken;
    };
    // The set's name must match exactly: a capital or a trailing blank is enough for the high path
    // to be refused.
    for (const Case& k : {Case{"", false}, Case{"low", false}, Case{"High", false}, Case{"high ", false},
                          Case{"high", true}})
    {
        SCOPED_TRACE(k.pcSet);
        // Without this, a path taken in one case would still be there in the next.
        CQTexturePalette::Clear(&Palette());
        Palette().m_kTextureSet = k.pcSet;
        EXPECT_TRUE(CQTexturePalette::SetEntry(&Palette(), nullptr, "data/textures/rock.dds"));
        // When refused, the entry keeps the ordinary path recorded just before; when taken, the
        // high path replaces it under the same key.
        EXPECT_EQ(k.bTaken, CQTexturePalette::SetEntry(&Palette(), nullptr, "data/textures/high/rock.dds"));
        EXPECT_STREQ(k.bTaken ? "data/textures/high/rock.dds" : "data/textures/rock.dds",
                     Palette().FindEntry("rock.dds")->m_kPath.GetText());
    }
}

TEST_F(TexturePaletteTest, SetEntryKeepsOrReplacesTheTexture)
{
    NiSourceTexturePtr spA = NiSourceTexture::CreateFromFile("data/a/x.dds", TexturePrefs());
    NiSourceTexturePtr spB = NiSourceTexture::CreateFromFile("data/b/x.dds", TexturePrefs());
    EXPECT_TRUE(CQTexturePalette::SetEntry(&Palette(), spA, "data/a/x.dds"));
    // One reference is held by spA and one by the palette's entry.
    EXPECT_EQ(2u, spA->GetRefCount());
    // A path alone keeps the texture; another texture replaces it.
    EXPECT_TRUE(CQTexturePalette::SetEntry(&Palette(), nullptr, "data/c/x.dds"));
    EXPECT_EQ(spA.Get(), Palette().FindEntry("x.dds")->m_spTexture.Get());
    EXPECT_TRUE(CQTexturePalette::SetEntry(&Palette(), spB, "data/b/x.dds"));
    // Back to spA alone, as the entry let go of it when spB took its place.
    EXPECT_EQ(1u, spA->GetRefCount());
    EXPECT_EQ(spB.Get(), Get("data/z/x.dds"));
    // A path that climbs out of the data folder is refused, and so is a missing palette.
    EXPECT_FALSE(CQTexturePalette::SetEntry(&Palette(), nullptr, "../x.dds"));
    EXPECT_FALSE(CQTexturePalette::SetEntry(nullptr, nullptr, "data/x.dds"));
}

TEST_F(TexturePaletteTest, PathsOutsideDataTryTheRootFolderThenTheFolders)
{
    Write("data/ui/button.tga");
    Write("data/extra/fx/spark.tga");
    // With this root folder, "UI/Button.tga" is looked for as "data/ui/button.tga".
    m_pFiles->SetRootFolder("data/");
    EXPECT_STREQ("data/ui/button.tga", Get("UI/Button.tga")->GetFileName());
    // "data/fx/spark.tga" does not exist, so the search goes on to the added folder and finds the
    // file there.
    Palette().AddFolder("data/extra/");
    EXPECT_STREQ("data/extra/fx/spark.tga", Get("fx/spark.tga")->GetFileName());
    // Found nowhere: the root-folder guess, and the path itself inside "data/".
    EXPECT_STREQ("data/nowhere/gone.tga", Get("nowhere/gone.tga")->GetFileName());
    EXPECT_STREQ("data/missing/lost.tga", Get("data/missing/lost.tga")->GetFileName());
    // A path that climbs upwards gives no texture at all, unlike a file that is merely absent,
    // which still gets one bearing its name.
    EXPECT_EQ(nullptr, Get("../../etc/passwd.tga"));
}

TEST_F(TexturePaletteTest, SetTextureKeysByTheWholePath)
{
    NiSourceTexturePtr spTexture = NiSourceTexture::CreateFromFile("data/m/x.dds", TexturePrefs());
    // The path is evened out to lower case and forward slashes but keeps its folders, so a lookup
    // by bare file name misses this entry.
    Palette().SetTexture("Data\\M\\X.dds", spTexture);
    ASSERT_NE(nullptr, Palette().FindEntry("data/m/x.dds"));
    EXPECT_EQ(spTexture.Get(), Palette().FindEntry("data/m/x.dds")->m_spTexture.Get());
    EXPECT_EQ(nullptr, Palette().FindEntry("x.dds"));
}

TEST_F(TexturePaletteTest, PurgeDropsModelAndTerrainTextures)
{
    for (const char* pcPath : {"data/models/tank.dds", "data/terrain/grass.dds", "data/ui/button.dds",
                               "data/Models/high/x.dds"})
        CQTexturePalette::SetEntry(&Palette(), nullptr, pcPath);
    CQTexturePalette::Purge(&Palette());
    // Only the button is left, as its path lies in neither the models nor the terrain folder; the
    // capital in "Models" does not save the last one.
    EXPECT_EQ(1u, Palette().GetEntryCount());
    EXPECT_NE(nullptr, Palette().FindEntry("button.dds"));
}

TEST_F(TexturePaletteTest, ClearReleasesTheTextures)
{
    Write("data/t/a.dds");
    // Held here as well as by the palette, so the texture outlives Clear and its count can still
    // be read.
    NiSourceTexturePtr spA = Get("data/t/a.dds");
    EXPECT_EQ(2u, spA->GetRefCount());
    CQTexturePalette::Clear(&Palette());
    EXPECT_EQ(1u, spA->GetRefCount());
    EXPECT_EQ(0u, Palette().GetEntryCount());
}

TEST_F(TexturePaletteTest, PaletteCountFollowsLifetimes)
{
    // The count is static and the fixture has a palette of its own, so the test compares against
    // the starting value.
    const uint32_t uiBefore = CQTexturePalette::GetLiveCount();
    {
        // The inner block ends the only reference, which must bring the count down again before
        // the last check.
        RefPtr<CQTexturePalette> spOther = new CQTexturePalette;
        EXPECT_EQ(uiBefore + 1, CQTexturePalette::GetLiveCount());
        EXPECT_EQ(1u, spOther->GetFolderCount());
        EXPECT_TRUE(spOther->GetFolder(0).IsEmpty());
        EXPECT_EQ(6u, spOther->m_kFormatPrefs.m_ePixelPref);
        EXPECT_EQ(-1, spOther->m_kFormatPrefs.m_iPrefWord4);
    }
    EXPECT_EQ(uiBefore, CQTexturePalette::GetLiveCount());
}
} // namespace
