#pragma once
// The engine's printf dialect: flags - + 0 blank #, width and precision (digits
// or '*'), the size prefixes I64, ll and l (64-bit integers; long is 64 bits on
// Linux), h (short integers; narrow text and characters), F, L and N (skipped),
// the conversions c C s S d i o u x X e E f g G p n, and the engine's own z/Z
// that turns the whole result into a deterministic float's text.
// Engine format strings are never handed to the C library's printf family.
#include <cstdarg>
#include <cstddef>

// Writes at most uBufferSize units, terminated whenever uBufferSize > 0, and
// returns the length the whole output needs (without the terminator), or -1
// when that length does not fit an int.
int FormatTextV(char* pBuffer, size_t uBufferSize, const char* pszFormat, va_list args);
int FormatText(char* pBuffer, size_t uBufferSize, const char* pszFormat, ...);
int FormatTextVW(char16_t* pBuffer, size_t uBufferSize, const char16_t* pszFormat, va_list args);
int FormatTextW(char16_t* pBuffer, size_t uBufferSize, const char16_t* pszFormat, ...);

// The first pass of the string formatter: an upper bound of the output length
// (without the terminator) computed from the format and the arguments alone.
int FormatBoundV(const char* pszFormat, va_list args);
int FormatBoundVW(const char16_t* pszFormat, va_list args);

// UTF-8 <-> UTF-16, invalid input becomes U+FFFD. Both take a source length in
// units (no terminator needed), write at most uOutSize units (no terminator) and
// return the number of units the whole conversion needs.
size_t Utf8ToUtf16(const char* pSource, size_t uLength, char16_t* pOut, size_t uOutSize);
size_t Utf16ToUtf8(const char16_t* pSource, size_t uLength, char* pOut, size_t uOutSize);
