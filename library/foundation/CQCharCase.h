#pragma once
// The engine's own case table for 16-bit text: Basic Latin, Latin-1,
// Latin Extended-A, Greek and Cyrillic letters. It never depends on the C
// library's locale, so every machine upper-cases a text the same way.
char16_t UpperCaseChar16(char16_t c);
