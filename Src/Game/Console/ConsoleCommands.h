#pragma once
// The console's own commands (help, alias, bind) and the pattern match that
// help uses.

// Case-sensitive match of the whole text: "*" matches any run of characters
// (the shortest first), "?" exactly one, every other character itself.
bool WildcardMatch(const char* pszPattern, const char* pszText);
