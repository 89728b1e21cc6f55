#pragma once
// A rebar: up to 32 bands docked at the top of its parent, each holding one
// child window. A child keeps its band id as its own value "band_id".
#include <vector>

#include "library/shell/CQWinWnd.h"

class CQWinRebarWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinRebarWnd)

public:
    enum : int { MAX_BANDS = 32 };
    enum : uint32_t { BAND_STYLE_ADDED = 0xA4 };

    struct TBand
    {
        int iId;
        CQWinWnd* pChild;
        uint32_t uStyle;
        int iMinWidth;
        int iMinHeight;
    };

    CQWinRebarWnd();

    virtual bool Create(CQWinWnd* pParent);
    // A width or height of 0 is the child's. False, and nothing added, when
    // every band id is in use.
    virtual bool AddBand(CQWinWnd* pChild, uint32_t uStyle, int iWidth, int iHeight);
    virtual void RemoveBand(CQWinWnd* pChild);
    virtual bool DeleteBand(int iIndex);
    virtual void ReplaceBandChild(CQWinWnd* pOld, CQWinWnd* pNew);

    uint32_t GetUsedMask() const { return m_uUsed; }
    const std::vector<TBand>& GetBands() const { return m_Bands; }
    static const CQSID& BandIdName();

private:
    int IdToIndex(int iId) const;

    uint32_t m_uUsed = 0;
    std::vector<TBand> m_Bands;
};
