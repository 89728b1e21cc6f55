/*
 * Checks a colour picker dialog against colour formulas worked out here in double precision. The
 * fixture registers a dialog template, gives the picker its control ids and creates it with the
 * colour 0.8, 0.32, 0.55. The tests then act as a user would, by sending commands, mouse buttons
 * and edit text to the controls, and read back the shared colour, the table and strip bitmaps, the
 * markers, the swatches and the clipboard. Modes 0 to 2 put hue, saturation or value on the strip
 * and modes 3 to 5 red, green or blue, while the table spans the other two components.
 */
#include "library/shell/CQWinColorPickerWnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "library/shell/CQClipboard.h"
#include "library/shell/CQWinButtonWnd.h"
#include "library/shell/CQWinColorBoxWnd.h"
#include "library/shell/CQWinColorSliderWnd.h"
#include "library/shell/CQWinColorTableWnd.h"
#include "platform/window/OSWindowSystem.h"
#include "tests/shell/ShellWindowFixture.h"

namespace
{
enum : uint32_t { PICKER_TEMPLATE = 710 };
// ID_MODE0 is the first of six consecutive ids, 110 to 115, reached as ID_MODE0 + mode, so no
// other control may use 111 to 115.
enum : int
{
    ID_TABLE = 100,
    ID_SLIDER = 101,
    ID_MODE0 = 110,
    ID_SOURCE = 120,
    ID_SWATCH = 121,
    ID_EDIT = 130,
    ID_HEX = 131,
    ID_TEXT = 132,
};

// The sizes matter to the tests. The table is 256 by 256, so a client point is also a pixel of its
// bitmap. The slider control is 40 wide around a strip of 20, and the colour boxes are 30 by 20,
// which makes (29, 19) their last pixel.
const OSDialogItem s_aItems[] = {
    {"CQLColorTable", "", ID_TABLE, OSWS_VISIBLE, {10, 10, 266, 266}},
    {"CQLColorSlider", "", ID_SLIDER, OSWS_VISIBLE, {280, 10, 320, 266}},
    {"Button", "H", ID_MODE0 + 0, OSWS_VISIBLE, {330, 10, 360, 30}},
    {"Button", "S", ID_MODE0 + 1, OSWS_VISIBLE, {330, 40, 360, 60}},
    {"Button", "V", ID_MODE0 + 2, OSWS_VISIBLE, {330, 70, 360, 90}},
    {"Button", "R", ID_MODE0 + 3, OSWS_VISIBLE, {330, 100, 360, 120}},
    {"Button", "G", ID_MODE0 + 4, OSWS_VISIBLE, {330, 130, 360, 150}},
    {"Button", "B", ID_MODE0 + 5, OSWS_VISIBLE, {330, 160, 360, 180}},
    {"CQLColorBox", "", ID_SOURCE, OSWS_VISIBLE, {330, 190, 360, 210}},
    {"CQLColorBox", "", ID_SWATCH, OSWS_VISIBLE, {330, 220, 360, 240}},
    {"Edit", "", ID_EDIT, OSWS_VISIBLE, {10, 280, 110, 300}},
    {"Button", "Hex", ID_HEX, OSWS_VISIBLE, {120, 280, 160, 300}},
    {"Button", "Text", ID_TEXT, OSWS_VISIBLE, {170, 280, 210, 300}},
};
// The 13 is the length of s_aItems and has to change with it.
const OSDialogTemplate s_Template = {"Colour", 0, {40, 30, 440, 340}, s_aItems, 13};

// Double-precision HSV with hue 0..1 over six sectors, written from the
// textbook formulas.
void ReferenceHsvToRgb(double h, double s, double v, double* pOut)
{
    // fmod folds hue 1 back to 0, so both ends of the hue range give red. Hue 1/3 with s = v = 1
    // gives h6 = 2 and f = 0, and row 2, {p, v, t}, is then 0, 1, 0: green.
    double h6 = std::fmod(h, 1.0) * 6.0;
    int iSector = static_cast<int>(std::floor(h6));
    double f = h6 - iSector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double aTable[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int i = 0; i < 3; ++i)
        pOut[i] = aTable[iSector % 6][i];
}

void ReferenceRgbToHsv(const double* pRgb, double* pHsv)
{
    // For 0.8, 0.32, 0.55 the spread d is 0.48, so saturation is 0.48 / 0.8 = 0.6, value is 0.8
    // and hue is (6 - 0.479) / 6, about 0.920. Black gets saturation 0 instead of a division by
    // zero, and greys keep hue 0.
    double dMax = std::max({pRgb[0], pRgb[1], pRgb[2]});
    double dMin = std::min({pRgb[0], pRgb[1], pRgb[2]});
    double d = dMax - dMin;
    pHsv[2] = dMax;
    pHsv[1] = dMax > 0 ? d / dMax : 0;
    double h = 0;
    if (d > 0)
    {
        // With red largest the quotient runs from -1 to 1. Adding 6 before fmod turns a negative
        // one into the top of the hue circle.
        if (dMax == pRgb[0])
            h = std::fmod((pRgb[1] - pRgb[2]) / d + 6.0, 6.0);
        else if (dMax == pRgb[1])
            h = (pRgb[2] - pRgb[0]) / d + 2.0;
        else
            h = (pRgb[0] - pRgb[1]) / d + 4.0;
    }
    pHsv[0] = h / 6.0;
}

// Packs red into the highest of three bytes and rounds to nearest, so 0.32 * 255 = 81.6 becomes
// 82.
uint32_t ReferenceBytes(const double* pRgb)
{
    uint32_t uRGB = 0;
    for (int i = 0; i < 3; ++i)
        uRGB = uRGB << 8 | static_cast<uint32_t>(std::lround(std::clamp(pRgb[i], 0.0, 1.0) * 255.0));
    return uRGB;
}

// Every channel within one step of the reference.
::testing::AssertionResult Near(uint32_t uActual, uint32_t uExpected)
{
    // Shifts 0, 8 and 16 compare blue, green and red separately. The bytes become int first,
    // because an unsigned difference would wrap instead of going negative.
    for (int iShift = 0; iShift < 24; iShift += 8)
    {
        if (std::abs(static_cast<int>((uActual >> iShift) & 0xFF) - static_cast<int>((uExpected >> iShift) & 0xFF)) > 1)
            return ::testing::AssertionFailure() << std::hex << uActual << " vs " << uExpected;
    }
    return ::testing::AssertionSuccess();
}

// Table pixel (column j, row i from the bottom) and slider row j by mode.
void ReferenceTable(int iMode, const double* pK, int j, int i, double* pOut)
{
    double hsv[3];
    ReferenceRgbToHsv(pK, hsv);
    double a = j / 255.0, b = i / 255.0;
    // The component held fixed in modes 3 to 5 is cut down to a whole byte, not rounded: green
    // 0.32 gives 81 / 255. The condition also keeps iMode - 3 from being a negative index in the
    // HSV modes.
    double fixed = iMode >= 3 ? static_cast<int>(static_cast<float>(pK[iMode - 3]) * 255.0f) / 255.0 : 0.0;
    switch (iMode)
    {
    case 0: ReferenceHsvToRgb(hsv[0], a, b, pOut); break;
    case 1: ReferenceHsvToRgb(a, hsv[1], b, pOut); break;
    case 2: ReferenceHsvToRgb(a, b, hsv[2], pOut); break;
    case 3: pOut[0] = fixed; pOut[1] = b; pOut[2] = a; break;
    case 4: pOut[0] = b; pOut[1] = fixed; pOut[2] = a; break;
    default: pOut[0] = a; pOut[1] = b; pOut[2] = fixed; break;
    }
}

void ReferenceSlider(int iMode, const double* pK, int j, double* pOut)
{
    double hsv[3];
    ReferenceRgbToHsv(pK, hsv);
    double c = j / 255.0;
    // Starting from the whole colour lets modes 3 to 5 replace just the component that runs along
    // the strip.
    std::copy(pK, pK + 3, pOut);
    switch (iMode)
    {
    // The hue strip is drawn at full saturation and value, whatever the current colour.
    case 0: ReferenceHsvToRgb(c, 1, 1, pOut); break;
    case 1: ReferenceHsvToRgb(hsv[0], c, hsv[2], pOut); break;
    case 2: ReferenceHsvToRgb(hsv[0], hsv[1], c, pOut); break;
    default: pOut[iMode - 3] = c; break;
    }
}

// Holds the picker by value and borrows its table and slider, so those two pointers are good only
// while m_Picker keeps its controls.
class ColorPickerFixture : public ShellWindowFixture
{
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        // Create receives nothing but the template's number, so the template has to be registered
        // first. The ids below are also in place before it runs.
        OSWindowSystem::RegisterDialog(PICKER_TEMPLATE, s_Template);
        m_Picker.m_Ids.iTable = ID_TABLE;
        m_Picker.m_Ids.iSlider = ID_SLIDER;
        for (int i = 0; i < 6; ++i)
            m_Picker.m_Ids.aiModes[i] = ID_MODE0 + i;
        m_Picker.m_Ids.iSwatchSource = ID_SOURCE;
        m_Picker.m_Ids.iSwatch = ID_SWATCH;
        m_Picker.m_Ids.iEdit = ID_EDIT;
        m_Picker.m_Ids.iCopyHex = ID_HEX;
        m_Picker.m_Ids.iCopyText = ID_TEXT;
        ASSERT_TRUE(m_Picker.Create(nullptr, PICKER_TEMPLATE, 0.8f, 0.32f, 0.55f));
        m_pTable = m_Picker.GetTable();
        m_pSlider = m_Picker.GetSlider();
        ASSERT_NE(m_pTable, nullptr);
        ASSERT_NE(m_pSlider, nullptr);
    }

    // Sends the command a radio button would send, with the id in wParam and the button's handle
    // in lParam. Callers check the bitmaps as soon as it returns.
    void SelectMode(int iMode)
    {
        OSWindowHandle hRadio = OSWindowSystem::GetDialogItem(m_Picker.GetHandle(), ID_MODE0 + iMode);
        OSWindowSystem::SendMessage(m_Picker.GetHandle(), OSMSG_COMMAND, static_cast<uint64_t>(ID_MODE0 + iMode),
                                    reinterpret_cast<int64_t>(hRadio));
    }
    std::string EditText()
    {
        return OSWindowSystem::GetText(OSWindowSystem::GetDialogItem(m_Picker.GetHandle(), ID_EDIT));
    }
    void Type(const char* pszText)
    {
        OSWindowSystem::SetText(OSWindowSystem::GetDialogItem(m_Picker.GetHandle(), ID_EDIT), pszText);
    }
    // A left button press and release at a client point of the control,
    // through its window and the event manager.
    void Click(CQWinWnd& control, int iX, int iY)
    {
        OSWindowSystem::SendMessage(control.GetHandle(), OSMSG_LBUTTON_DOWN, 0, OSPackPoint(iX, iY));
        OSWindowSystem::SendMessage(control.GetHandle(), OSMSG_LBUTTON_UP, 0, OSPackPoint(iX, iY));
        // Events are delivered here so that the caller can check the new colour directly after
        // Click.
        m_App.DispatchEvents();
    }
    std::string Copied(int iButton)
    {
        OSWindowSystem::SendMessage(m_Picker.GetHandle(), OSMSG_COMMAND, static_cast<uint64_t>(iButton), 0);
        // Building the std::string copies the characters before the temporary CQString goes away.
        return CQString::FromWide(m_App.GetClipboard()->GetText().GetText()).GetText();
    }

    CQWinColorPickerWnd m_Picker;
    CQWinColorTableWnd* m_pTable = nullptr;
    CQWinColorSliderWnd* m_pSlider = nullptr;
};

TEST_F(ColorPickerFixture, TableAndSliderMatchTheReferenceInEveryMode)
{
    const double aK[3] = {0.8f, 0.32f, 0.55f};
    // 256 * 256 pixels and 20 * 256 pixels, at three bytes each.
    EXPECT_EQ(m_pTable->GetBitmap().GetBitsSize(), 196608);
    EXPECT_EQ(m_pSlider->GetBitmap().GetBitsSize(), 15360);
    for (int iMode = 0; iMode < 6; ++iMode)
    {
        SCOPED_TRACE(iMode);
        SelectMode(iMode);
        // Steps of 15 land on both 0 and 255, so edges and corners are among the samples.
        for (int i = 0; i < 256; i += 15)
        {
            for (int j = 0; j < 256; j += 15)
            {
                double expected[3];
                ReferenceTable(iMode, aK, j, i, expected);
                // The reference counts rows from the bottom and GetPixel from the top, hence 255 -
                // i.
                ASSERT_TRUE(Near(m_pTable->GetBitmap().GetPixel(j, 255 - i), ReferenceBytes(expected)))
                    << "column " << j << " row " << i;
            }
            double expected[3];
            ReferenceSlider(iMode, aK, i, expected);
            // i % 20 moves through columns 0, 15, 10 and 5, which also checks that a strip row has
            // one colour across its width.
            ASSERT_TRUE(Near(m_pSlider->GetBitmap().GetPixel(i % 20, 255 - i), ReferenceBytes(expected))) << i;
        }
        // Row 0 is the first row of the bitmap's bytes.
        const uint8_t* pBits = m_pTable->GetBitmap().GetBits();
        // The bytes are stored blue, green, red, and the bitmap starts with its bottom row.
        EXPECT_EQ(static_cast<uint32_t>(pBits[2]) << 16 | pBits[1] << 8 | pBits[0],
                  m_pTable->GetBitmap().GetPixel(0, 255));
    }
}

TEST_F(ColorPickerFixture, MarkersSitAtTheColourAndClicksGiveItBack)
{
    const double aK[3] = {0.8f, 0.32f, 0.55f};
    double hsv[3];
    ReferenceRgbToHsv(aK, hsv);
    // (column, row from the bottom) of the colour, and the strip's component.
    const double aaPoint[6][3] = {{hsv[1], hsv[2], hsv[0]}, {hsv[0], hsv[2], hsv[1]}, {hsv[0], hsv[1], hsv[2]},
                                  {aK[2], aK[1], aK[0]},   {aK[2], aK[0], aK[1]},   {aK[0], aK[1], aK[2]}};
    for (int iMode = 0; iMode < 6; ++iMode)
    {
        SCOPED_TRACE(iMode);
        SelectMode(iMode);
        // In mode 0 saturation 0.6 gives column 153, value 0.8 gives row 51 from the top, and hue
        // 0.920 puts the strip's marker at 20.
        EXPECT_EQ(m_pTable->GetMarkerX(), std::lround(255 * aaPoint[iMode][0]));
        EXPECT_EQ(m_pTable->GetMarkerY(), std::lround(255 * (1 - aaPoint[iMode][1])));
        EXPECT_EQ(m_pSlider->GetMarkerY(), std::lround(255 * (1 - aaPoint[iMode][2])));

        // Clicking the table on its own marker keeps the colour within a step.
        int iX = m_pTable->GetMarkerX(), iY = m_pTable->GetMarkerY();
        Click(*m_pTable, iX, iY);
        // A marker sits on a whole pixel, so the colour read back from it is close to the original
        // but not exact.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(m_Picker.GetColor()[i], aK[i], 1.5 / 255);
        EXPECT_EQ(m_pTable->GetMarkerX(), iX);
        EXPECT_EQ(m_pTable->GetMarkerY(), iY);
        // Puts the exact colour back, so rounding from this click does not reach the next mode,
        // whose expected values come from aK.
        m_Picker.SetColor(0.8f, 0.32f, 0.55f, ID_SOURCE);
    }
}

TEST_F(ColorPickerFixture, AChangeFromTheTableLeavesItsMarkerAndRefillsTheStrip)
{
    SelectMode(3);  // red fixed: columns blue, rows green
    // Column 51 is blue 51 / 255 = 0.2, and row 204 from the bottom is green 0.8. Red stays at
    // 0.8.
    Click(*m_pTable, 51, 255 - 204);
    // This pointer is read again after the click on the strip, so it has to refer to the picker's
    // live colour and not to a snapshot.
    const float* pfColor = m_Picker.GetColor();
    EXPECT_FLOAT_EQ(pfColor[0], 0.8f);
    EXPECT_FLOAT_EQ(pfColor[1], 0.8f);
    EXPECT_FLOAT_EQ(pfColor[2], 0.2f);
    EXPECT_EQ(m_pTable->GetMarkerX(), 51);
    EXPECT_EQ(m_pTable->GetMarkerY(), 51);
    EXPECT_FALSE(m_pTable->IsDragging());
    EXPECT_EQ(EditText(), "204,204,51");
    // The strip now runs over red with the new green and blue.
    EXPECT_EQ(m_pSlider->GetBitmap().GetPixel(0, 0), 0xFFCC33u);
    EXPECT_EQ(m_pSlider->GetBitmap().GetPixel(0, 255), 0x00CC33u);
    EXPECT_EQ(m_Picker.GetBox(ID_SWATCH)->GetBitmap().GetPixel(0, 0), 0xCCCC33u);

    // The strip sets red to 1 - t; the table's field follows, its marker stays.
    Click(*m_pSlider, 20, 0);
    EXPECT_FLOAT_EQ(pfColor[0], 1.0f);
    EXPECT_EQ(m_pSlider->GetMarkerY(), 0);
    // The bottom left corner has no blue and no green, which leaves the fixed red alone, now at
    // 255.
    EXPECT_EQ(m_pTable->GetBitmap().GetPixel(0, 255), 0xFF0000u);
    EXPECT_EQ(m_pTable->GetMarkerX(), 51);
}

TEST_F(ColorPickerFixture, TypedColoursWithinRangeApplyOthersChangeNothing)
{
    // The text cuts components down to whole bytes: 0.32 * 255 = 81.6 shows as 81, while the
    // swatch shows 82.
    EXPECT_EQ(EditText(), "204,81,140");
    Type("0,255,0");
    EXPECT_FLOAT_EQ(m_Picker.GetColor()[1], 1.0f);
    EXPECT_FLOAT_EQ(m_Picker.GetColor()[0], 0.0f);
    EXPECT_EQ(m_Picker.GetBox(ID_SWATCH)->GetBitmap().GetPixel(0, 0), 0x00FF00u);
    EXPECT_EQ(m_pTable->GetMarkerY(), 0);  // value 1 at the top
    // The picker opens in mode 0, with hue on the strip. Green is hue 1/3, which puts the marker
    // at 170.
    EXPECT_EQ(m_pSlider->GetMarkerY(), std::lround(255 * (1 - 1.0 / 3)));

    // This corner shows the current hue at full saturation and value, so it would turn from green
    // to red if the next text were accepted. 300 is above the limit of 255.
    uint32_t uCorner = m_pTable->GetBitmap().GetPixel(255, 0);
    Type("300,0,0");
    EXPECT_FLOAT_EQ(m_Picker.GetColor()[1], 1.0f);
    EXPECT_EQ(m_pTable->GetBitmap().GetPixel(255, 0), uCorner);
    EXPECT_EQ(m_Picker.GetBox(ID_SWATCH)->GetBitmap().GetPixel(0, 0), 0x00FF00u);
}

TEST_F(ColorPickerFixture, CopiesTheColourAsHexAndAsText)
{
    m_Picker.SetColor(1.0f, 0.0f, 0.0f, ID_SOURCE);
    EXPECT_EQ(Copied(ID_HEX), "0xff0000");
    EXPECT_EQ(Copied(ID_TEXT), "255,0,0");
    m_Picker.SetColor(0.0f, 0.0f, 0.0f, ID_SOURCE);
    // The hex form has no leading zeros, so black is 0x0 and not 0x000000.
    EXPECT_EQ(Copied(ID_HEX), "0x0");
}

TEST_F(ColorPickerFixture, TheSwatchSourceRestoresItsColourAndPaintingCombinesTheMarkers)
{
    CQWinColorBoxWnd* pSource = m_Picker.GetBox(ID_SOURCE);
    ASSERT_NE(pSource, nullptr);
    m_Picker.SetColor(0.0f, 0.0f, 1.0f, ID_SOURCE);
    // The press alone restores the colour, with no release and no event dispatch, unlike Click on
    // the table or strip.
    OSWindowSystem::SendMessage(pSource->GetHandle(), OSMSG_LBUTTON_DOWN, 0, OSPackPoint(3, 3));
    EXPECT_NEAR(m_Picker.GetColor()[0], 0.8f, 0.5 / 255);
    EXPECT_NEAR(m_Picker.GetColor()[2], 0.55f, 0.5 / 255);
    // 0x52 is 82, the rounded green of the starting colour. The source box kept it while the
    // picker was set to blue.
    EXPECT_EQ(pSource->GetSurface().GetPixel(29, 19), 0xCC528Cu);

    // The table's ring lies over the field by OR, centred one row above
    // the marker.
    m_pTable->Repaint();
    const OSBitmap& table = m_pTable->GetSurface();
    int iX = m_pTable->GetMarkerX(), iY = m_pTable->GetMarkerY();
    uint32_t uField = m_pTable->GetBitmap().GetPixel(iX, iY - 1);
    // The ring is hollow: its centre leaves the field unchanged, and the pixel seven to the right
    // is white.
    EXPECT_EQ(table.GetPixel(iX, iY - 1), uField);
    EXPECT_EQ(table.GetPixel(iX + 7, iY - 1), 0xFFFFFFu);
    // The strip: arrows by AND on the button face at the marker, the strip
    // centred over the full height.
    m_pSlider->Repaint();
    const OSBitmap& slider = m_pSlider->GetSurface();
    int iMarker = m_pSlider->GetMarkerY();
    EXPECT_EQ(slider.GetPixel(0, iMarker), 0u);
    // Picks a row far from the marker, so that no arrow covers the button face there. A marker at
    // 20 leads to row 250.
    EXPECT_EQ(slider.GetPixel(0, iMarker < 128 ? 250 : 5), static_cast<uint32_t>(OSCOLOR_BUTTON_FACE));
    EXPECT_EQ(slider.GetPixel(39, iMarker), 0u);
    // A strip of 20 centred in 40 starts at column 10, so control columns 10 and 29 show bitmap
    // columns 0 and 19.
    EXPECT_EQ(slider.GetPixel(10, 100), m_pSlider->GetBitmap().GetPixel(0, 100));
    EXPECT_EQ(slider.GetPixel(29, 100), m_pSlider->GetBitmap().GetPixel(19, 100));
}
}  // namespace
