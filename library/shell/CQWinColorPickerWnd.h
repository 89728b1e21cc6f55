#pragma once
// A dialog for choosing an RGB colour: a field of two components, a strip
// of the third (six modes: hue, saturation, value, red, green or blue fixed
// in the field), a swatch of the current colour and one of the colour that
// sets both markers, an edit of the colour as three bytes, and buttons that
// copy the colour to the clipboard. The owner gives the template and the
// control ids before Create.
#include "library/shell/CQWinDlg.h"

class CQWinColorTableWnd;
class CQWinColorSliderWnd;
class CQWinColorBoxWnd;

class CQWinColorPickerWnd : public CQWinDlg
{
    QCLASS_DECLARE(CQWinColorPickerWnd)

public:
    struct TControlIds
    {
        int iTable = 0;
        int iSlider = 0;
        int aiModes[6] = {};  // hue, saturation, value, red, green, blue
        int iSwatchSource = 0;
        int iSwatch = 0;
        int iEdit = 0;
        int iCopyHex = 0;
        int iCopyText = 0;
    };

    // Registers the three control classes when needed, creates the dialog
    // and starts in the hue mode with the colour.
    virtual bool Create(CQWinWnd* pParent, uint32_t uTemplateId, float fRed, float fGreen, float fBlue);
    // Updates the edit and the swatch; a change from the table refills the
    // strip, one from the strip the field, one from the swatch source both
    // and moves both markers.
    virtual void SetColor(float fRed, float fGreen, float fBlue, int iSourceId);

    void OnCommand(int iId, int iCode, OSWindowHandle hControl) override;
    CQWinWnd* WrapChild(const char* pszClassName, OSWindowHandle hWnd) override;

    const float* GetColor() const { return m_afColor; }
    const float* GetInitialColor() const { return m_afInitial; }
    CQWinColorTableWnd* GetTable();
    CQWinColorSliderWnd* GetSlider();
    CQWinColorBoxWnd* GetBox(int iId);

    TControlIds m_Ids;

private:
    CQWinWnd* GetControl(int iId);
    void SelectMode(int iMode);

    float m_afColor[3] = {};
    float m_afInitial[3] = {};
};
