/*
 * Picks at most one update package from an ini page. ReadUpdatePathText parses raw bytes and hands
 * the page to ReadUpdatePath, which asks three questions in order: is the check disabled for this
 * distribution, is a newer version listed, and which listed path suits the own version best. A
 * "no" on the way leaves the result at state 0, so callers need to test only the state.
 * PackageBaseName also serves as the last filter, since a location without a usable file name
 * gives no update. ParseNewsText is independent of the rest and reads the news tree.
 */
#include "Src/Game/Net/UpdateCheck.h"

#include <string>

#include "Src/Common/Data/DataParseReport.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

namespace
{
// The nested section of that name; it lives as long as the page.
CQIniSection* FindSection(CQIniSection& root, const CQSID& sidName)
{
    // A missing child and a child that is not a section both come out as null, so callers need one
    // test only.
    CQVarObjectPtr spChild = root.GetChild(sidName, false);
    return dynamic_cast<CQIniSection*>(spChild.Get());
}

// A value's text: a text value as it stands, anything else as its value text.
CQString ValueText(const CQVariant* pValue)
{
    if (!pValue)
        return CQString();
    if (const str* pText = str::DynamicCast(pValue))
        return pText->m_Text;
    return pValue->ToValueText();
}

// Two parts separated by blanks; false for any other count.
bool SplitTwo(const CQString& text, CQString& first, CQString& second)
{
    std::string parts[3];
    int n = 0;
    const char* p = text.GetText();
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // Trailing blanks end here; without this test they would count as an empty part.
        if (!*p)
            break;
        // A third part has begun, so "a b c" is refused at "c" before anything more is stored.
        if (n == 2)
            return false;
        const char* pBegin = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        parts[n++].assign(pBegin, p);
    }
    if (n != 2)
        return false;
    first = parts[0].c_str();
    second = parts[1].c_str();
    return true;
}
}  // namespace

TUpdatePath ReadUpdatePath(CQIni& page, const TVersion& own)
{
    TUpdatePath result;
    CQIniSection* pRoot = page.GetRoot();
    if (!pRoot)
        return result;
    const int32_t iDistro = static_cast<int32_t>(own.m_uDistro);
    const CQString distroKey = CQString::FromInt(iDistro);
    const CQSID sidKey(distroKey.GetText(), true);

    // This comes before the version test, so a disabled distribution reports 1028 even when a
    // newer version is listed. A missing key or a zero lets the check go on.
    if (CQIniSection* pDisabled = FindSection(*pRoot, CQSID("disabled", true))) {
        int iValue = 0;
        if (pDisabled->GetInt(sidKey, iValue) && iValue != 0) {
            result.m_nState = 1028;
            return result;
        }
    }
    CQIniSection* pCurrent = FindSection(*pRoot, CQSID("current", true));
    const CQString newestText = pCurrent ? ValueText(pCurrent->FindVar(sidKey)) : CQString();
    if (newestText.IsEmpty())
        return result;
    TVersion newest = ParseVersion(newestText.GetText());
    // The page's text is compared as a version of the own distribution, so both sides carry the
    // same number.
    newest.m_uDistro = own.m_uDistro;
    if (VersionLessOrEqual(newest, own))
        return result;

    CQIniSection* pPaths = FindSection(*pRoot, CQSID::FromNumber(iDistro));
    if (!pPaths)
        return result;
    bool bBest = false;
    TVersion bestSource;
    TVersion bestTarget;
    CQString location;
    for (const CQIniSection::TIniEntry& entry : pPaths->GetEntries()) {
        if (entry.m_sidName.IsNull() || !entry.m_pValue)
            continue;
        CQString targetText, entryLocation;
        if (!SplitTwo(ValueText(entry.m_pValue), targetText, entryLocation))
            continue;
        TVersion source = ParseVersion(entry.m_sidName.GetText().GetText());
        TVersion target = ParseVersion(targetText.GetText());
        source.m_uDistro = target.m_uDistro = own.m_uDistro;
        // The own version must lie within source and target, and the target may not pass the
        // newest. With own 3 and newest 7, an entry 1 to 6 stays, while 4 to 7 and 2 to 8 are
        // skipped.
        if (VersionLess(own, source) || VersionLess(target, own) || VersionGreater(target, newest))
            continue;
        // The higher target wins, then the higher source; on a full tie the earlier entry stays.
        // With own 3, the entries 1 to 6, 3 to 6 and 2 to 7 each replace the one before.
        if (bBest) {
            const bool bHigher = VersionLess(bestTarget, target);
            const bool bSameFurther = VersionEquals(bestTarget, target) && VersionGreater(source, bestSource);
            if (!bHigher && !bSameFurther)
                continue;
        }
        bBest = true;
        bestSource = source;
        bestTarget = target;
        location = entryLocation;
        // Targets are capped at newest and sources at own, so no later entry can beat this one.
        if (VersionEquals(bestTarget, newest) && VersionEquals(bestSource, own))
            break;
    }
    // There is no second choice: when the best entry's location has no usable file name, the state
    // stays 0.
    if (!bBest || location.IsEmpty() || PackageBaseName(location).IsEmpty())
        return result;
    result.m_nState = 1023;
    result.m_Source = bestSource;
    result.m_Target = bestTarget;
    result.m_strLocation = location;
    return result;
}

TUpdatePath ReadUpdatePathText(const char* pText, size_t uLength, const TVersion& own)
{
    // The ini reader wants a terminated text; bytes after a zero are no text.
    std::string text(pText ? pText : "", pText ? uLength : 0);
    CQVarObjectPtr spPage(new CQIni);
    CQIni* pPage = static_cast<CQIni*>(spPage.Get());
    pPage->ParseText(text.c_str(), text.c_str() + std::char_traits<char>::length(text.c_str()));
    return ReadUpdatePath(*pPage, own);
}

CQString PackageBaseName(const CQString& location)
{
    const char* pText = location.GetText();
    const char* pBegin = pText;
    // Keeps the start after the last separator seen: "host/dir/game.zip?v=2" gives "game.zip", and
    // "host/dir/" gives an empty name.
    for (const char* p = pText; *p; ++p)
        if (*p == '/' || *p == '\\')
            pBegin = p + 1;
    const char* pEnd = pBegin;
    while (*pEnd && *pEnd != '?' && *pEnd != '#')
        ++pEnd;
    const CQString name = CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin));
    if (name.IsEmpty() || name.Equals(".") || name.Equals(".."))
        return CQString();
    // Control characters make the name unusable, and so does a colon, which marks a drive or
    // stream in Windows paths.
    for (const char* p = name.GetText(); *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == ':')
            return CQString();
    return name;
}

CQVarTree* ParseNewsText(const char* pText, size_t uLength, int& iLast)
{
    iLast = 0;
    CQVarTree* pNews = new CQVarTree;
    pNews->AddRef();
    CDataParseReport kReports;
    ParseDataTreeText(*pNews, pText ? pText : "", pText ? uLength : 0, "news.dt", CQSID(), &kReports);
    int iValue = 0;
    if (pNews->GetInt(CQSID("last", true), iValue))
        iLast = iValue;
    return pNews;
}
