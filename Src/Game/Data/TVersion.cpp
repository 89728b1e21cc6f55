/*
 * Turns version text and stored variables into TVersion records, orders and prints them, and keeps
 * one record for the running program. The comparison functions share CompareVersions, which looks
 * at four fields and leaves out m_uDistro; VersionEquals adds that one. LoadVersion writes into
 * the record that GetGameVersion hands out by reference, so code that reads it earlier sees zeros.
 */
#include "Src/Game/Data/TVersion.h"

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
// C's atol: leading blanks, an optional sign, digits; anything after them is
// ignored and no digits give 0. Accumulated modulo 2^32, so -1 is 0xFFFFFFFF.
uint32_t ReadVersionPart(const char*& p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    uint32_t uValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        uValue = uValue * 10u + static_cast<uint32_t>(*p - '0');
    return bNegative ? 0u - uValue : uValue;
}

uint32_t ReadVersionValue(CQVarObject* pSection, const char* pszName)
{
    int_ value(0);
    // LoadVersion overwrites its fields even when the section is null or a name is absent, because
    // 0 comes back here instead of a "not found" result.
    if (!pSection || !pSection->GetVar(CQSID(pszName), value))
        return 0;
    return static_cast<uint32_t>(CQVariant::ToInt(value));
}

// The order of comparison: -1, 0 or 1 over major, minor, patch and build.
int CompareVersions(const TVersion& a, const TVersion& b)
{
    const uint32_t auA[] = {a.m_uMajor, a.m_uMinor, a.m_uPatch, a.m_uBuild};
    const uint32_t auB[] = {b.m_uMajor, b.m_uMinor, b.m_uPatch, b.m_uBuild};
    // The first field that differs decides: for 1.2.9 and 1.3.0 the loop stops at minor with -1
    // and the patch is not looked at.
    for (int i = 0; i < 4; ++i) {
        if (auA[i] != auB[i])
            return auA[i] < auB[i] ? -1 : 1;
    }
    return 0;
}
}

void ClearVersion(TVersion& version)
{
    version = TVersion();
}

TVersion ParseVersion(const char* pszText)
{
    TVersion version;
    if (!pszText || !*pszText)
        return version;
    uint32_t* const apuFields[] = {&version.m_uMajor, &version.m_uMinor, &version.m_uPatch, &version.m_uBuild};
    const char* p = pszText;
    for (uint32_t* puField : apuFields) {
        // The number is read through a copy, so p still stands at the start of the part and the
        // skip to the dot works wherever the digits ended. "1x.2" gives major 1 and minor 2;
        // "1..3" gives minor 0 and patch 3.
        const char* pPart = p;
        *puField = ReadVersionPart(pPart);
        while (*p && *p != '.')
            ++p;
        if (!*p)
            break;
        ++p;
    }
    return version;
}

CQString FormatVersion(const TVersion& version)
{
    CQString text;
    // The signed casts print a field of 0xFFFFFFFF as -1. Build and distribution are left out, so
    // parsing this text again does not restore them.
    text.Format("%d.%d.%d", static_cast<int>(version.m_uMajor), static_cast<int>(version.m_uMinor),
                static_cast<int>(version.m_uPatch));
    return text;
}

bool VersionEquals(const TVersion& a, const TVersion& b)
{
    return CompareVersions(a, b) == 0 && a.m_uDistro == b.m_uDistro;
}

bool VersionLess(const TVersion& a, const TVersion& b)
{
    return CompareVersions(a, b) < 0;
}

bool VersionGreater(const TVersion& a, const TVersion& b)
{
    return CompareVersions(a, b) > 0;
}

bool VersionLessOrEqual(const TVersion& a, const TVersion& b)
{
    // With equal numbers but different m_uDistro, both this and VersionGreater are false, so one
    // cannot stand in for the negation of the other.
    return VersionLess(a, b) || VersionEquals(a, b);
}

bool IsVersionSet(const TVersion& version)
{
    return version.m_uMajor || version.m_uMinor || version.m_uPatch || version.m_uBuild;
}

TVersion& GetGameVersion()
{
    static TVersion s_Version;
    return s_Version;
}

void LoadVersion(CQVarObject* pSection)
{
    TVersion& version = GetGameVersion();
    version.m_uBuild = ReadVersionValue(pSection, "build");
    version.m_uPatch = ReadVersionValue(pSection, "patch");
    version.m_uMajor = ReadVersionValue(pSection, "major");
    version.m_uMinor = ReadVersionValue(pSection, "minor");
    version.m_uDistro = ReadVersionValue(pSection, "distro");
}
