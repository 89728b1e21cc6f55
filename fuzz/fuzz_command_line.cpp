// Any argument vector through the start-up options: the input's bytes, cut at
// each zero byte, are argv[1..]. They are joined into the command line as the
// process entry joins them; the line is read as the application reads it, and
// the raw bytes are read as a line too. A line split again must give the
// arguments back whenever none of them holds a double quote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Src/Common/Settings/CommandLine.h"

namespace
{
void ReadLine(const CCommandLine& line)
{
    line.IsWholeLine("precompileshaders");
    line.IsWholeLine("fullprecompileshaders");
    line.IsNetGame();
    line.GetLocalDirOption();
    line.GetStartMapName();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<std::string> args(1);
    bool bQuote = false;
    for (size_t i = 0; i < uSize; ++i) {
        if (pData[i] == 0) {
            args.emplace_back();
            continue;
        }
        bQuote = bQuote || pData[i] == '"';
        args.back().push_back(static_cast<char>(pData[i]));
    }
    std::vector<const char*> argv = {"quandor"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    const CQString joined = CCommandLine::Join(static_cast<int>(argv.size()), argv.data());
    const CCommandLine line(joined.GetText());
    ReadLine(line);
    if (!bQuote) {
        if (line.GetArgs().size() != args.size())
            abort();
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] != line.GetArgs()[i].GetText())
                abort();
        }
    }
    const std::string raw(reinterpret_cast<const char*>(pData), uSize);
    ReadLine(CCommandLine(raw.c_str()));
    return 0;
}
