/*
 * Keeps the record of which child windows sit in which band; the band methods neither create, move
 * nor delete a child. AddBand takes a free id from the bit mask m_uUsed, stores it on the child
 * under BandIdName and appends an entry to m_Bands. RemoveBand and ReplaceBandChild start from the
 * child, read that id back and turn it into a list position with IdToIndex.
 */
#include "library/shell/CQWinRebarWnd.h"

#include "library/foundation/CQSID.h"

CQWinRebarWnd::CQWinRebarWnd()
{
    m_uAnchor = ANCHOR_TOP;
}

const CQSID& CQWinRebarWnd::BandIdName()
{
    static const CQSID s_sidBandId("band_id");
    return s_sidBandId;
}

bool CQWinRebarWnd::Create(CQWinWnd* pParent)
{
    return CreateControl(pParent, "ReBarWindow32", {0, 0, 0, 0}, 0);
}

bool CQWinRebarWnd::AddBand(CQWinWnd* pChild, uint32_t uStyle, int iWidth, int iHeight)
{
    // The test for a full mask also protects the search below, which would run past bit 31 if no
    // bit were clear.
    if (!pChild || m_uUsed == 0xFFFFFFFFu)
        return false;
    int iId = 0;
    // Takes the lowest clear bit: with ids 0, 1 and 3 in use (mask 1011 in binary) the new band
    // gets id 2.
    while (m_uUsed & (1u << iId))
        ++iId;
    TRect rect = pChild->GetWindowRect();
    if (iWidth == 0)
        iWidth = rect.Width();
    if (iHeight == 0)
        iHeight = rect.Height();
    pChild->SetInt(BandIdName(), iId);
    m_Bands.push_back({iId, pChild, uStyle | BAND_STYLE_ADDED, iWidth, iHeight});
    m_uUsed |= 1u << iId;
    return true;
}

// An id stays with its band while positions shift: after id 1 is removed from bands 0, 1 and 2, id
// 2 is found at index 1.
int CQWinRebarWnd::IdToIndex(int iId) const
{
    for (size_t i = 0; i < m_Bands.size(); ++i)
    {
        if (m_Bands[i].iId == iId)
            return static_cast<int>(i);
    }
    return -1;
}

void CQWinRebarWnd::RemoveBand(CQWinWnd* pChild)
{
    int iId = -1;
    if (!pChild || !pChild->GetInt(BandIdName(), iId))
        return;
    int iIndex = IdToIndex(iId);
    if (iIndex < 0)
        return;
    DeleteBand(iIndex);
    // DeleteBand works by position and leaves the mask alone, so the id is given back here for a
    // later AddBand.
    m_uUsed &= ~(1u << iId);
    pChild->RemoveVar(BandIdName());
}

bool CQWinRebarWnd::DeleteBand(int iIndex)
{
    if (iIndex < 0 || iIndex >= static_cast<int>(m_Bands.size()))
        return false;
    m_Bands.erase(m_Bands.begin() + iIndex);
    return true;
}

void CQWinRebarWnd::ReplaceBandChild(CQWinWnd* pOld, CQWinWnd* pNew)
{
    int iId = -1;
    if (!pOld || !pNew || !pOld->GetInt(BandIdName(), iId))
        return;
    int iIndex = IdToIndex(iId);
    if (iIndex < 0)
        return;
    // Only the child changes; the band keeps its place, id, style and minimum size, so m_uUsed
    // stays as it is.
    m_Bands[static_cast<size_t>(iIndex)].pChild = pNew;
    pNew->SetInt(BandIdName(), iId);
    pOld->RemoveVar(BandIdName());
}

QCLASS_REGISTER(CQWinRebarWnd, CQWinWnd)
