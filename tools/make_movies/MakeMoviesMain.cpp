// make_movies DATA: writes the default logo movie under the data folder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/make_movies/MakeMovies.h"

// Makes the folders, encodes the logo movie in memory and writes it in one go; exit code 2 means
// wrong usage, 1 a failure.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA\n", argv[0]);
        return 2;
    }
    const std::filesystem::path kPath = std::filesystem::path(argv[1]) / MakeMovies::LOGO_PATH;
    std::error_code kError;
    // Not tested here: without the folder fopen gives null and the run ends with 1.
    std::filesystem::create_directories(kPath.parent_path(), kError);
    const std::string strBytes = MakeMovies::MakeLogoMovie();
    FILE* pOut = std::fopen(kPath.string().c_str(), "wb");
    const bool bWritten = pOut && !strBytes.empty() && std::fwrite(strBytes.data(), 1, strBytes.size(), pOut) == strBytes.size();
    // fclose writes out what stdio still buffers, so a full disk may show only here.
    if (pOut && std::fclose(pOut) != 0)
        return 1;
    return bWritten ? 0 : 1;
}
