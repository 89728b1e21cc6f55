// make_music DATA: writes the victory and defeat music under the data folder.
// make_music --stdout PATH: writes the bytes of that file (relative to data/).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/make_music/MakeMusic.h"

namespace
{
// A null pOut counts as a failed write, so callers may pass fopen's result unchecked.
bool WriteMusicBytes(FILE* pOut, const std::string& strBytes)
{
    return pOut && std::fwrite(strBytes.data(), 1, strBytes.size(), pOut) == strBytes.size();
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--stdout") == 0) {
        const std::string strBytes = MakeMusic::MakeFile(argv[2]);
        // The condition is the whole &&: an unknown path gives no bytes, so nothing is written and
        // the exit code is 1.
        return !strBytes.empty() && WriteMusicBytes(stdout, strBytes) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA | --stdout PATH\n", argv[0]);
        return 2;
    }
    // Stops at the first file that fails; those written before it stay.
    for (const std::string& strPath : MakeMusic::FilePaths()) {
        const std::filesystem::path kPath = std::filesystem::path(argv[1]) / strPath;
        std::error_code kError;
        // An error here shows below, as fopen then gives null.
        std::filesystem::create_directories(kPath.parent_path(), kError);
        const std::string strBytes = MakeMusic::MakeFile(strPath);
        FILE* pOut = std::fopen(kPath.string().c_str(), "wb");
        const bool bWritten = !strBytes.empty() && WriteMusicBytes(pOut, strBytes);
        // Closing flushes the last buffered bytes, so it can fail even after a full fwrite.
        if (pOut && std::fclose(pOut) != 0)
            return 1;
        if (!bWritten)
            return 1;
    }
    return 0;
}
