// CData::Load of a generated database (10,000 definitions in 200 data-tree
// files, tools/make_bench_database.py) against the same files read and split
// into std::map trees by a plain tokenizer: the reading alone, without
// references, sorting, checksum or definitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "bench/BenchTimesReporter.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSDebug.h"

namespace fs = std::filesystem;

namespace
{
// Empty until main fills it, before any benchmark runs. The generator is given this folder, and
// both benchmarks read from it.
fs::path s_Folder;

// Answers IDOK at once, so a message box raised during a load cannot stop the run to wait for a
// user.
int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

// The plain reader's tree: children by name.
struct TPlainNode
{
    std::string m_strType;
    std::string m_strValue;
    std::map<std::string, TPlainNode> m_Children;
};

// Works on the half-open range [uBegin, uEnd). When everything in it is blank, the first loop runs
// up to uEnd, the second does nothing, and the result is an empty string.
std::string Trim(const std::string& s, size_t uBegin, size_t uEnd)
{
    while (uBegin < uEnd && (s[uBegin] == ' ' || s[uBegin] == '\t' || s[uBegin] == '\r'))
        ++uBegin;
    while (uEnd > uBegin && (s[uEnd - 1] == ' ' || s[uEnd - 1] == '\t' || s[uEnd - 1] == '\r'))
        --uEnd;
    return s.substr(uBegin, uEnd - uBegin);
}

// Entries "[type] name [= value] [{]", "}" closing; one entry a line, or
// entries separated by the braces of one line.
void ReadPlain(const std::string& text, TPlainNode& root)
{
    // The stack points into the children maps. Inserting into a std::map does not move its
    // existing nodes, so these pointers stay valid while the tree grows.
    std::vector<TPlainNode*> stack{&root};
    size_t uPos = 0;
    while (uPos < text.size())
    {
        size_t uEnd = text.find_first_of("\n{}", uPos);
        if (uEnd == std::string::npos)
            uEnd = text.size();
        const std::string head = Trim(text, uPos, uEnd);
        TPlainNode* pNode = nullptr;
        if (!head.empty() && head.compare(0, 2, "//") != 0)
        {
            const size_t uEquals = head.find('=');
            // The first '=' splits the entry, so later ones stay in the value. For "[unit] tank =
            // 5", words is "[unit] tank", the last blank is at 6, the name is "tank", the type
            // keeps its brackets as "[unit]", and the value is "5".
            const std::string words = Trim(head, 0, uEquals == std::string::npos ? head.size() : uEquals);
            const size_t uSpace = words.find_last_of(" \t");
            const std::string name = uSpace == std::string::npos ? words : words.substr(uSpace + 1);
            // A name already present under this parent gives the existing node back, so repeated
            // entries merge and a later type or value replaces the earlier one.
            pNode = &stack.back()->m_Children[name];
            if (uSpace != std::string::npos)
                pNode->m_strType = Trim(words, 0, uSpace);
            if (uEquals != std::string::npos)
                pNode->m_strValue = Trim(head, uEquals + 1, head.size());
        }
        // A brace with no entry before it pushes the current node again, which keeps the depth in
        // step with the closing braces. The size test below keeps the root on the stack, so back()
        // is always valid.
        if (uEnd < text.size() && text[uEnd] == '{')
            stack.push_back(pNode ? pNode : stack.back());
        else if (uEnd < text.size() && text[uEnd] == '}' && stack.size() > 1)
            stack.pop_back();
        uPos = uEnd + 1;
    }
}

// Counts the descendants and not the node itself, so a childless root gives 0.
size_t CountNodes(const TPlainNode& node)
{
    size_t n = node.m_Children.size();
    for (const auto& [name, child] : node.m_Children)
        n += CountNodes(child);
    return n;
}

void PlainReader(benchmark::State& state)
{
    size_t uNodes = 0;
    for (auto _ : state)
    {
        // All files go into one tree, made anew for each iteration. Its destruction falls inside
        // the timed region too.
        TPlainNode root;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(s_Folder / "db" / "units"))
            files.push_back(entry.path());
        for (const fs::path& path : files)
        {
            // Binary mode may leave '\r' before each '\n'; Trim removes it.
            std::ifstream in(path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ReadPlain(text, root);
        }
        uNodes = CountNodes(root);
        benchmark::DoNotOptimize(uNodes);
    }
    state.counters["nodes"] = static_cast<double>(uNodes);
}

void DatabaseLoad(benchmark::State& state)
{
    CQFiles files;
    files.AddContainer(new CQWinContainer("DATA/", s_Folder.string().c_str()));
    CQFiles* pOld = g_Files;
    // The global points at a local object for the length of the benchmark and has to be put back
    // before the function returns, or it would dangle.
    g_Files = &files;
    size_t uDefs = 0;
    for (auto _ : state)
    {
        // Made on the heap so that the delete can sit between PauseTiming and ResumeTiming.
        CData* pData = new CData;
        pData->SetCacheFilesAllowed(false);
        pData->Load();
        uDefs = pData->GetDefSets().size();
        // The load is measured, not the shutdown.
        state.PauseTiming();
        delete pData;
        state.ResumeTiming();
    }
    g_Files = pOld;
    state.counters["definitions"] = static_cast<double>(uDefs);
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        // UseRealTime makes the library append "/real_time" to the registered name, so the lookup
        // needs that suffix. Load 300 ms against plain 200 ms would print 1.50x.
        const double dLoad = Time("database/CData_Load/real_time");
        const double dPlain = Time("database/plain_reader/real_time");
        if (dLoad > 0 && dPlain > 0)
            std::printf("CData::Load %.1f ms, plain reader %.1f ms: %.2fx (goal: under 1 s and within 2x)\n", dLoad,
                        dPlain, dLoad / dPlain);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    OSSetMessageBoxHook(&QuietBox);
    s_Folder = fs::temp_directory_path() / "quandor_bench_database";
    // Clears what an interrupted run may have left; remove_all does not treat a missing folder as
    // an error.
    fs::remove_all(s_Folder);
    const std::string strCommand =
        "python3 " + std::string(QUANDOR_SOURCE_DIR) + "/tools/make_bench_database.py " + s_Folder.string();
    if (std::system(strCommand.c_str()) != 0)
    {
        std::fprintf(stderr, "cannot generate the database: %s\n", strCommand.c_str());
        return 1;
    }
    // Wall-clock time is used so that waiting for file reads counts as well as CPU work.
    benchmark::RegisterBenchmark("database/CData_Load", &DatabaseLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("database/plain_reader", &PlainReader)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(s_Folder);
    return 0;
}
