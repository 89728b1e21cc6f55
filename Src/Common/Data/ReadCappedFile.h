#pragma once
// The whole of a file of the game's file system, when it opens, holds at
// most uMax bytes and reads in full; otherwise false and out empty.
#include <cstdint>
#include <string>

bool ReadCappedFile(const char* pszPath, uint32_t uMax, std::string& out);
