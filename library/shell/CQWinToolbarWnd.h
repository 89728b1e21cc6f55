#pragma once
// A tool bar: a row of buttons and separators with command ids, whose
// images come from the bitmaps added (square images side by side) and the
// common-controls set.
#include <vector>

#include "library/shell/CQWinWnd.h"

class OSBitmap;

class CQWinToolbarWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinToolbarWnd)

public:
    enum : int { COMMAND_SEPARATOR = 1 };
    enum : uint8_t { STYLE_SEPARATOR = 1 };

    struct TButton
    {
        int iCommand;
        uint8_t uStyle;
        int iImage;
        CQString strText;
        bool bEnabled;
        bool bChecked;
    };

    ~CQWinToolbarWnd() override;

    virtual bool Create(CQWinWnd* pParent);
    // The bar owns the bitmap; its images are as wide as it is high (32
    // images for a height of 0), and they set the bar's image size.
    virtual void AddBitmap(OSBitmap* pBitmap);
    // Only while the bar holds exactly one bitmap: the old one is deleted.
    // False (and the bitmap stays the caller's) otherwise.
    virtual bool ReplaceBitmap(OSBitmap* pBitmap);
    // One image of the common-controls set.
    virtual void AddStandardImage(int iId);
    // Command id 1 makes a separator (style 1, command 0). An image of -1
    // is the bar's last image.
    virtual void AddButton(int iCommand, const char16_t* pszText, uint8_t uStyle, int iImage);
    virtual void AddSeparator() { AddButton(COMMAND_SEPARATOR, nullptr, 0, -1); }
    virtual int GetButtonWidth() { return m_iImageWidth + BUTTON_PADDING; }
    virtual int GetButtonHeight() { return m_iImageHeight + BUTTON_PADDING; }
    virtual int GetButtonCount() { return static_cast<int>(m_Buttons.size()); }
    virtual void CheckButton(int iCommand, bool bCheck);
    virtual bool IsButtonChecked(int iCommand);
    virtual void EnableButton(int iCommand, bool bEnable);
    virtual bool IsButtonEnabled(int iCommand);
    virtual void HideTexts() { m_bTextsHidden = true; }

    const std::vector<TButton>& GetButtons() const { return m_Buttons; }
    const std::vector<OSBitmap*>& GetBitmaps() const { return m_Bitmaps; }
    int GetImageCount() const { return m_iImageCount; }
    const std::vector<int>& GetStandardImages() const { return m_StandardImages; }
    bool AreTextsHidden() const { return m_bTextsHidden; }

    // What a button adds around its image, and the image size before any
    // bitmap is added.
    enum : int
    {
        BUTTON_PADDING = 7,
        DEFAULT_IMAGE_WIDTH = 16,
        DEFAULT_IMAGE_HEIGHT = 15,
    };

private:
    TButton* FindButton(int iCommand);

    static int ImageCountOf(const OSBitmap& bitmap);

    std::vector<TButton> m_Buttons;
    std::vector<OSBitmap*> m_Bitmaps;
    std::vector<int> m_StandardImages;
    int m_iImageCount = 0;
    int m_iImageWidth = DEFAULT_IMAGE_WIDTH;
    int m_iImageHeight = DEFAULT_IMAGE_HEIGHT;
    bool m_bTextsHidden = false;
};
