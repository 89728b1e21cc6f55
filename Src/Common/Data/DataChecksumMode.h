#pragma once
// The database's checksum mode: set only while the database sums its data.
// Expression values then hand their own text to GetData instead of the value
// they resolve to, so the sum does not depend on any object.

bool IsDataChecksumMode();
void SetDataChecksumMode(bool bOn);

// Sets the mode for a scope and restores the previous mode after it.
class CDataChecksumScope
{
public:
    CDataChecksumScope() : m_bPrevious(IsDataChecksumMode()) { SetDataChecksumMode(true); }
    ~CDataChecksumScope() { SetDataChecksumMode(m_bPrevious); }
    CDataChecksumScope(const CDataChecksumScope&) = delete;
    CDataChecksumScope& operator=(const CDataChecksumScope&) = delete;

private:
    bool m_bPrevious;
};
