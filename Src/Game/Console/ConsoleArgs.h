#pragma once
// The readers of console command arguments. Numbers are decimal and read in
// the "C" form whatever the process's locale.

// A leading integer after optional blanks and a sign; 0 when there is none.
// Values beyond the int range stop at its ends.
int ParseLeadingInt(const char* pszText, const char** ppEnd = nullptr);
// A leading decimal number (optional sign, fraction and exponent) after
// optional blanks, rounded once to the nearest float; 0 when there is none.
float ParseLeadingReal(const char* pszText, const char** ppEnd = nullptr);
// Three numbers separated by commas (blanks allowed around them); false,
// and nothing stored, unless all three are there.
bool ParseRealTriple(const char* pszText, float afValues[3]);
