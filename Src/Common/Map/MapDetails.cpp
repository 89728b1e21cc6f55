/*
 * Files a map's detail placements into a grid of patch buckets, grouped by definition within each
 * bucket, and converts a placement to and from its comma-separated text. Parser and formatter
 * share one field order: position, roll, pitch, yaw, scale, z offset. A change to one needs the
 * same change in the other.
 */
#include "Src/Common/Map/MapDetails.h"

#include <algorithm>
#include <cstring>
#include <cstring>
#include <string>

#include "Src/Common/Map/MapUtilities.h"

// Discards every entry already filed. Both sides are at least 1, which the clamps in Add rely on
// for a valid range.
void TDetailSet::Resize(int iColumns, int iRows)
{
    m_iColumns = std::max(1, iColumns);
    m_iRows = std::max(1, iRows);
    m_vecBuckets.assign(static_cast<size_t>(m_iColumns) * static_cast<size_t>(m_iRows), TBucket());
}

// With a patch size of 16, x = 40 falls in column 2 and x = -3 in column 0; points past the far
// edge go to the last column. Equal entries are not merged.
void TDetailSet::Add(CQSID sidDefinition, const TDetailEntry& kEntry, float fPatchSize)
{
    if (m_vecBuckets.empty())
        Resize(m_iColumns, m_iRows);
    const float fSize = fPatchSize > 0.0f ? fPatchSize : 1.0f;
    // Truncated toward zero, then kept inside the grid (NaN reads as 0).
    const int i = std::clamp(FloatToIntTrunc(FloatOfFixp(kEntry.m_xX) / fSize), 0, m_iColumns - 1);
    const int j = std::clamp(FloatToIntTrunc(FloatOfFixp(kEntry.m_xY) / fSize), 0, m_iRows - 1);
    TBucket& kBucket = Bucket(i, j);
    auto it = std::find_if(kBucket.begin(), kBucket.end(),
                           [&](const TDetailGroup& kGroup) { return kGroup.m_sidDefinition == sidDefinition; });
    if (it == kBucket.end())
    {
        kBucket.push_back(TDetailGroup{sidDefinition, {}});
        // push_back may move the groups, so the iterator is taken anew.
        it = kBucket.end() - 1;
    }
    it->m_vecEntries.push_back(kEntry);
}

size_t TDetailSet::CountEntries() const
{
    size_t n = 0;
    for (const TBucket& kBucket : m_vecBuckets)
        for (const TDetailGroup& kGroup : kBucket)
            n += kGroup.m_vecEntries.size();
    return n;
}

// Reads up to eight fields and ignores the rest. Null or empty text reads no field at all.
TDetailEntry ParseDetailText(const char* pszText)
{
    const std::string strText = pszText ? pszText : "";
    TDetailEntry kEntry;
    TFixp* const apFields[8] = {&kEntry.m_xX,    &kEntry.m_xY,   &kEntry.m_xZ,     &kEntry.m_xRoll,
                                &kEntry.m_xPitch, &kEntry.m_xYaw, &kEntry.m_xScale, &kEntry.m_xZOffset};
    int nFields = 0;
    if (!strText.empty())
    {
        size_t uStart = 0;
        while (nFields < 8)
        {
            const size_t uComma = strText.find(',', uStart);
            const std::string strField =
                strText.substr(uStart, uComma == std::string::npos ? std::string::npos : uComma - uStart);
            *apFields[nFields++] = FixpParse(strField.c_str());
            if (uComma == std::string::npos)
                break;
            uStart = uComma + 1;
        }
    }
    // Scale is the seventh field, so shorter text such as "1,2,3" gets a scale of one.
    if (nFields < 7)
        kEntry.m_xScale = g_fixpOne;
    return kEntry;
}

namespace
{
void AppendField(std::string& strOut, TFixp x, bool bEmptyWhenZero)
{
    const double d = FixpToDouble(x);
    if (!(bEmptyWhenZero && d == 0.0))
    {
        CQString strField;
        strField.Format("%G", d);
        strOut += strField.GetText();
    }
}
} // namespace

// The commas are written even around empty fields, since the parser knows a field only by its
// position. %G keeps six significant digits, so finer fractions are lost.
CQString FormatDetailText(const TDetailEntry& kEntry)
{
    std::string strOut;
    AppendField(strOut, kEntry.m_xX, false);
    strOut += ',';
    AppendField(strOut, kEntry.m_xY, false);
    strOut += ',';
    AppendField(strOut, kEntry.m_xZ, false);
    for (TFixp x : {kEntry.m_xRoll, kEntry.m_xPitch, kEntry.m_xYaw, kEntry.m_xScale, kEntry.m_xZOffset})
    {
        strOut += ',';
        AppendField(strOut, x, true);
    }
    return CQString(strOut.c_str());
}

// Two dots are refused anywhere, so "a..b" fails as "../a" does, while "a.b" passes.
bool IsCompositeNameSafe(const char* pszName)
{
    if (!pszName || !*pszName)
        return false;
    return !std::strchr(pszName, '/') && !std::strchr(pszName, '\\') && !std::strstr(pszName, "..");
}
