#pragma once
// The version record: the program's own version, read from the database's
// section "version", and the versions named by the update server and peers.
// Fields compare as unsigned numbers.
#include <cstdint>

#include "library/foundation/CQString.h"

class CQVarObject;

struct TVersion
{
    uint32_t m_uMajor = 0;
    uint32_t m_uMinor = 0;
    uint32_t m_uPatch = 0;
    uint32_t m_uBuild = 0;
    uint32_t m_uDistro = 0;  // the edition or distributor
};

void ClearVersion(TVersion& version);
// "major.minor.patch.build": each part read like C's atol, missing parts 0;
// further parts are ignored and the distribution number stays 0.
TVersion ParseVersion(const char* pszText);
// "major.minor.patch".
CQString FormatVersion(const TVersion& version);
// All five fields, the distribution number included.
bool VersionEquals(const TVersion& a, const TVersion& b);
// Major, minor, patch, build; the distribution number is ignored.
bool VersionLess(const TVersion& a, const TVersion& b);
bool VersionGreater(const TVersion& a, const TVersion& b);
// VersionLess or VersionEquals: versions that differ only in the
// distribution number are neither.
bool VersionLessOrEqual(const TVersion& a, const TVersion& b);
// Any of major, minor, patch or build non-zero.
bool IsVersionSet(const TVersion& version);

// The program's own version: all zero until LoadVersion.
TVersion& GetGameVersion();
// Reads "build", "patch", "major", "minor" and "distro" of the database's
// "version" section (null: none); a missing value gives 0.
void LoadVersion(CQVarObject* pSection);
