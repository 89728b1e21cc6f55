/*
 * Exercises the software cursor inside a test application: position rules, show count, quad
 * geometry, image changes, mouse input, debug lines and the configuration switch. The fixture
 * writes two one-colour bitmaps to a folder, and MakeCursor sets bounds, hot spot and image in
 * that order, because the first image builds the quad with the hot spot known by then. Most
 * results are read back from that quad, which hangs in the screen camera's scene only while the
 * show count is above zero.
 */
#include "library/shell/draw/NiCursor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiPixelData.h"
#include "library/shell/CQCursor.h"
#include "library/shell/CQInput.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/shell/NiAppFixture.h"

namespace
{
// An uncompressed 24-bit bitmap of one colour, rows padded to four bytes.
std::string WriteSolidBmp(const TestTempDir& kDir, const char* pszName, uint32_t uiSize)
{
    const std::string strPath = kDir.Path(pszName).string();
    // Rounds a row up to a multiple of four bytes: 32 pixels take 96 and 64 take 192, so neither
    // size used here needs padding, while 3 pixels would go from 9 to 12.
    const uint32_t uiRow = (uiSize * 3 + 3) & ~3u;
    const uint32_t uiPixels = uiRow * uiSize;
    // The pixels follow 54 bytes of headers, 14 for the file and 40 for the bitmap description.
    std::vector<uint8_t> kFile(54 + uiPixels, 0);
    // Stores the lowest byte first, as the format requires, whatever the host's byte order or the
    // field's alignment.
    auto Put32 = [&](size_t uAt, uint32_t uValue) {
        for (int i = 0; i < 4; ++i)
            kFile[uAt + i] = uint8_t(uValue >> (8 * i));
    };
    kFile[0] = 'B';
    kFile[1] = 'M';
    // In order: file size, offset of the pixels, size of the second header, width, height, one
    // plane, 24 bits a pixel, and size of the pixel data. A positive height means the bottom row
    // comes first, which makes no difference with a single colour.
    Put32(2, uint32_t(kFile.size()));
    Put32(10, 54);
    Put32(14, 40);
    Put32(18, uiSize);
    Put32(22, uiSize);
    kFile[26] = 1;
    kFile[28] = 24;
    Put32(34, uiPixels);
    for (uint32_t i = 54; i < kFile.size(); ++i)
        kFile[i] = 0x40;
    std::ofstream(strPath, std::ios::binary).write(reinterpret_cast<const char*>(kFile.data()), kFile.size());
    return strPath;
}

class NiCursorTest : public NiAppFixture
{
protected:
    void SetUp() override
    {
        NiAppFixture::SetUp();
        // MakeCursor needs the renderer, so the application has to be initialised before a test
        // body runs.
        InitApp();
        m_strImage32 = WriteSolidBmp(m_kDir, "cursor32.bmp", 32);
        m_strImage64 = WriteSolidBmp(m_kDir, "cursor64.bmp", 64);
    }
    void TearDown() override
    {
        // Released before the base class takes the application down, since the cursor was made
        // with the application's renderer.
        m_spCursor = nullptr;
        NiAppFixture::TearDown();
    }

    // The maxima are excluded, so x runs from 0 to 799 and y from 0 to 599. The returned reference
    // is good only while m_spCursor holds the cursor.
    NiCursor& MakeCursor(const std::string& strImage, uint32_t uiHotX = 0, uint32_t uiHotY = 0)
    {
        m_spCursor = new NiCursor(m_pApp->GetRenderer());
        m_spCursor->SetBounds(0, 800, 0, 600);
        m_spCursor->SetHotSpot(uiHotX, uiHotY);
        EXPECT_TRUE(m_spCursor->SetTexture(strImage.c_str()));
        return *m_spCursor;
    }
    NiNode* ScreenRoot() { return DynamicCast<NiNode>(m_pApp->GetScreenCamera()->GetScene()); }

    TestTempDir m_kDir{"cursor"};  // one folder per test: parallel tests write the same names
    std::string m_strImage32;
    std::string m_strImage64;
    NiCursorPtr m_spCursor;
};

TEST_F(NiCursorTest, EachCoordinateIsJudgedAloneAgainstItsBounds)
{
    NiCursor& cursor = MakeCursor(m_strImage32);
    // The x of 800 is refused and stays 0 while y moves to 10; one changed coordinate is enough
    // for a true result.
    EXPECT_TRUE(cursor.SetPosition(0.0f, 800, 10));  // x at the excluded maximum
    EXPECT_EQ(cursor.GetX(), 0);
    EXPECT_EQ(cursor.GetY(), 10);
    EXPECT_EQ(cursor.GetQuad()->GetTranslate(), Point3(0.0f, 10.0f, 0.0f));
    EXPECT_FALSE(cursor.SetPosition(0.0f, 0, 10));  // nothing differs
    // Both are refused: -1 lies below the minimum and 600 is the excluded maximum.
    EXPECT_FALSE(cursor.SetPosition(0.0f, -1, 600));
    EXPECT_TRUE(cursor.SetPosition(0.0f, 799, 599));
    EXPECT_EQ(cursor.GetQuad()->GetTranslate(), Point3(799.0f, 599.0f, 0.0f));
}

TEST_F(NiCursorTest, MovesLeavingTheBoundsAreRefusedNotClamped)
{
    NiCursor& cursor = MakeCursor(m_strImage32);
    cursor.SetPosition(0.0f, 797, 3);
    // 797 + 5 is 802, past the last column, so x stays at 797 instead of stopping at 799. From 794
    // the same step lands exactly on 799.
    EXPECT_FALSE(cursor.Move(0.0f, 5, 0));
    EXPECT_EQ(cursor.GetX(), 797);
    cursor.SetPosition(0.0f, 794, 3);
    EXPECT_TRUE(cursor.Move(0.0f, 5, 0));
    EXPECT_EQ(cursor.GetX(), 799);
    // 3 - 4 is -1 and is refused, while 3 - 3 lands on the minimum, which is included.
    EXPECT_FALSE(cursor.Move(0.0f, 0, -4));
    EXPECT_TRUE(cursor.Move(0.0f, 0, -3));
    EXPECT_EQ(cursor.GetY(), 0);
    // Only the coordinate that fits moves.
    EXPECT_TRUE(cursor.Move(0.0f, -10, 20));
    EXPECT_EQ(cursor.GetX(), 789);
    EXPECT_EQ(cursor.GetY(), 20);
    // 789 plus the largest 32-bit int does not fit in an int; the move must be refused, not
    // wrapped round.
    EXPECT_FALSE(cursor.Move(0.0f, 0x7FFFFFFF, 0));
    EXPECT_EQ(cursor.GetQuad()->GetTranslate(), Point3(789.0f, 20.0f, 0.0f));
}

TEST_F(NiCursorTest, ShowCountDecidesWhetherTheQuadIsOnScreen)
{
    NiCursor& cursor = MakeCursor(m_strImage32);
    EXPECT_EQ(cursor.GetQuad()->GetParent(), nullptr);  // created hidden
    EXPECT_EQ(cursor.Show(true), 1);
    EXPECT_EQ(cursor.Show(true), 2);
    EXPECT_EQ(cursor.Show(false), 1);
    EXPECT_EQ(cursor.GetQuad()->GetParent(), ScreenRoot());
    EXPECT_EQ(cursor.Show(false), 0);
    EXPECT_EQ(cursor.GetQuad()->GetParent(), nullptr);
    // The count goes below zero, so a hide too many has to be made up for: one Show(true) from -1
    // reaches only 0, and the quad stays off the screen.
    EXPECT_EQ(cursor.Show(false), -1);
    EXPECT_EQ(cursor.Show(true), 0);
    EXPECT_EQ(cursor.GetQuad()->GetParent(), nullptr);
}

TEST_F(NiCursorTest, QuadStaysThirtyTwoPixelsWhateverTheImage)
{
    NiCursor& cursor = MakeCursor(m_strImage64, 4, 6);
    EXPECT_EQ(cursor.GetImageWidth(), 64u);
    EXPECT_EQ(cursor.GetImageHeight(), 64u);
    auto* pkData = static_cast<NiScreenGeometryData*>(cursor.GetQuad()->GetModelData());
    ASSERT_EQ(pkData->GetVertexCount(), 4u);
    const Point3* pkVertices = pkData->GetVertices();
    // The quad starts at minus the hot spot and spans 32 pixels: -4 + 32 is 28 and -6 + 32 is 26.
    // The far corner has texture coordinate (1, 1), so the whole 64-pixel image is shrunk onto it.
    EXPECT_EQ(pkVertices[0], Point3(-4.0f, -6.0f, 0.0f));
    EXPECT_EQ(pkVertices[2], Point3(28.0f, 26.0f, 0.0f));
    EXPECT_EQ(pkData->GetTextures()[2], Point2(1.0f, 1.0f));
    // A new image keeps the quad, and the hot spot it was built with.
    NiScreenGeometry* pkQuad = cursor.GetQuad();
    cursor.SetHotSpot(0, 0);
    EXPECT_TRUE(cursor.SetTexture(m_strImage32.c_str()));
    EXPECT_EQ(cursor.GetQuad(), pkQuad);
    EXPECT_EQ(cursor.GetImageWidth(), 32u);
    EXPECT_EQ(pkData->GetVertices()[0], Point3(-4.0f, -6.0f, 0.0f));
    // The property has to follow the new texture, or the quad would go on drawing the old image.
    EXPECT_EQ(cursor.GetTexturingProperty()->GetBaseTexture(), cursor.GetTexture());
    EXPECT_EQ(cursor.GetTexturingProperty()->GetBaseMap()->m_eFilter, 0u);
    EXPECT_EQ(cursor.GetAlphaProperty()->GetFlags() & NiAlphaProperty::ALPHA_BLEND_MASK, 1);
}

TEST_F(NiCursorTest, CreateStartsHiddenWithTheDefaultImage)
{
    NiCursorPtr spCursor = NiCursor::Create(m_pApp->GetRenderer(), 0, 800, 0, 600);
    ASSERT_NE(spCursor, nullptr);
    EXPECT_STREQ(spCursor->GetTexture()->GetFileName(), "DATA/textures/cursors/DefCursor.bmp");
    EXPECT_EQ(spCursor->GetShowCount(), 0);
    EXPECT_EQ(spCursor->GetQuad()->GetParent(), nullptr);
    EXPECT_EQ(spCursor->GetX(), 0);
    // A hidden cursor still accepts positions, so it can be placed before it is shown.
    EXPECT_TRUE(spCursor->SetPosition(0.0f, 400, 300));
    // Before its first image a cursor has no quad to place.
    NiCursorPtr spBare = new NiCursor(m_pApp->GetRenderer());
    EXPECT_FALSE(spBare->UpdatePosition());
    EXPECT_EQ(spBare->GetQuad(), nullptr);
}

TEST_F(NiCursorTest, MouseMovesPlaceTheCursor)
{
    NiCursor& cursor = MakeCursor(m_strImage32);
    // This test has not handed the cursor to the application yet, so the move has to reach it
    // through the input's dispatch.
    CQInput::PostEvent(m_pApp->GetInput(), CQInput::CEvent::ForMouse(120, 45, 0, 0));
    m_pApp->DispatchEvents();
    EXPECT_EQ(cursor.GetX(), 120);
    EXPECT_EQ(cursor.GetY(), 45);
    // The application's mode change recentres it in the new bounds.
    m_pApp->SetCursorObject(&cursor);
    // The new bounds of 640 by 480 put the centre at (320, 240). An x of 700, which fitted the old
    // width of 800, is then refused.
    m_pApp->ResizeWindowed({0, 0, 640, 480});
    EXPECT_EQ(cursor.GetX(), 320);
    EXPECT_EQ(cursor.GetY(), 240);
    EXPECT_FALSE(cursor.SetPosition(0.0f, 700, 240));
    // Detached here because TearDown releases the cursor ahead of the application.
    m_pApp->SetCursorObject(nullptr);
}

TEST_F(NiCursorTest, DebugLinesNameTheFlagsAndHotSpot)
{
    NiCursor& cursor = MakeCursor(m_strImage32, 3, 5);
    cursor.SetFlags(7);
    DebugLineList kLines(0, 8);
    cursor.AppendDebugLines(kLines);
    ASSERT_GE(kLines.GetSize(), 4u);
    EXPECT_STREQ(kLines.GetAt(0), "--- NiCursor ---");
    EXPECT_STREQ(kLines.GetAt(1), "m_uiFlags = 7");
    EXPECT_STREQ(kLines.GetAt(2), "m_uiHotSpotX = 3");
    EXPECT_STREQ(kLines.GetAt(3), "m_uiHotSpotY = 5");
    EXPECT_GT(kLines.GetSize(), 6u);  // the texture's and the quad's own lines follow
    FreeDebugLines(kLines);
    EXPECT_STREQ(cursor.GetClassRecord()->m_pcName, "NiCursor");
    EXPECT_EQ(cursor.GetClassRecord()->m_pBaseRecord, nullptr);
}
} // namespace

// With "software_cursor" set the software cursor takes the chosen cursor's
// picture, and its own default image for a cursor without one; without the
// setting it keeps its image.
TEST_F(NiCursorTest, TheSettingLetsTheSoftwareCursorShowTheChosenPicture)
{
    std::vector<uint8_t> kPicture(32 * 32 * 4, 0);
    // 5 rows of 32 pixels plus 3 make 163 pixels, at 4 bytes each, so the offset is 652.
    const size_t uAt = (5 * 32 + 3) * 4;   // the pixel (3, 5)
    kPicture[uAt] = 200;
    kPicture[uAt + 1] = 10;
    kPicture[uAt + 2] = 20;
    kPicture[uAt + 3] = 255;
    NiCursor& cursor = MakeCursor(m_strImage32);
    m_pApp->SetCursorObject(&cursor);
    ASSERT_TRUE(m_pApp->AddCursor(new CQWinCursor(CQSID("picture"), kPicture.data())));
    ASSERT_TRUE(m_pApp->AddCursor(new CQWinCursor(CQSID("shape"), 0)));
    m_pApp->SetCursor(CQSID("picture"));
    EXPECT_EQ(std::string(cursor.GetTexture()->GetFileName()), m_strImage32);

    SetConfigInt("software_cursor", 1);
    // Choosing the cursor without a picture first makes the change visible: the texture goes from
    // the test's bitmap to the default one.
    m_pApp->SetCursor(CQSID("shape"));
    EXPECT_STREQ(cursor.GetTexture()->GetFileName(), "DATA/textures/cursors/DefCursor.bmp");
    m_pApp->SetCursor(CQSID("picture"));
    NiPixelData* pkPixels = cursor.GetTexture()->GetPixelData();
    ASSERT_NE(pkPixels, nullptr);
    ASSERT_EQ(pkPixels->GetWidth(), 32u);
    ASSERT_EQ(pkPixels->GetHeight(), 32u);
    const uint8_t* pucAt = pkPixels->GetPixels() + uAt;
    // The same offset and byte order as in the source array, so the picture is neither flipped nor
    // has its channels swapped.
    EXPECT_EQ(std::vector<uint8_t>(pucAt, pucAt + 4), (std::vector<uint8_t>{200, 10, 20, 255}));
    EXPECT_EQ(pkPixels->GetPixels()[0], 0u);
    m_pApp->SetCursorObject(nullptr);
}
