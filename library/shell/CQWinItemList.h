#pragma once
// The items of a list or combo box: texts with 64-bit data and a current
// selection (-1 for none). Indices from callers are checked: a bad index
// gives -1 (the controls' error answer) or false and changes nothing.
#include <cstdint>
#include <vector>

template <class TText>
class CQWinItemList
{
public:
    int Add(const TText& text, uint64_t uData)
    {
        m_Items.push_back({text, uData});
        return GetCount() - 1;
    }
    bool Delete(int iIndex)
    {
        if (!IsValid(iIndex))
            return false;
        m_Items.erase(m_Items.begin() + iIndex);
        if (m_iSelection == iIndex)
            m_iSelection = -1;
        else if (m_iSelection > iIndex)
            --m_iSelection;
        return true;
    }
    void Clear()
    {
        m_Items.clear();
        m_iSelection = -1;
    }
    const TText* GetText(int iIndex) const { return IsValid(iIndex) ? &m_Items[iIndex].text : nullptr; }
    // The first index whose text equals exactly; -1 when none.
    template <class TEquals>
    int Find(TEquals equals) const
    {
        for (int i = 0; i < GetCount(); ++i)
        {
            if (equals(m_Items[i].text))
                return i;
        }
        return -1;
    }
    int GetSelection() const { return m_iSelection; }
    // -1 clears the selection; another bad index too, and gives -1.
    int SetSelection(int iIndex)
    {
        m_iSelection = IsValid(iIndex) ? iIndex : -1;
        return m_iSelection;
    }
    bool SetData(int iIndex, uint64_t uData)
    {
        if (!IsValid(iIndex))
            return false;
        m_Items[iIndex].uData = uData;
        return true;
    }
    int64_t GetData(int iIndex) const { return IsValid(iIndex) ? static_cast<int64_t>(m_Items[iIndex].uData) : -1; }
    int GetCount() const { return static_cast<int>(m_Items.size()); }
    bool IsValid(int iIndex) const { return iIndex >= 0 && iIndex < GetCount(); }

private:
    struct TItem
    {
        TText text;
        uint64_t uData;
    };
    std::vector<TItem> m_Items;
    int m_iSelection = -1;
};
