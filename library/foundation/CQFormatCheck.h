#pragma once
// Checks a format text that came from data (a translation, say) against the
// arguments the caller will pass, before the text is used as a format: each
// conversion must read the kind of its argument in order, and no conversion
// may read more arguments than there are.
//
// The kinds, one letter per argument: 'i' an int (d i o u x X c C, no size
// prefix but h), 'f' a double (e E f g G), 's' a wide text (s S, no h).
// Widths and precisions are digits of at most FORMAT_CHECK_MAX_FIELD; '*',
// the conversions n, p, z and Z and unknown conversions do not fit. Fewer
// conversions than arguments fit: the rest are not read.
enum : int { FORMAT_CHECK_MAX_FIELD = 999 };

bool FormatFitsArguments(const char16_t* pszFormat, const char* pszKinds);
