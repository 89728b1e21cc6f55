// Process start to the first presented frame: the game (windowed settings,
// its local folder in a temporary folder) against the scene-engine demo
// started to its first frame, both on the offscreen video driver, in turns.
// Each run starts the program, reads its output until the line that follows
// its first frame and stops it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchTimesReporter.h"

extern char** environ;

namespace
{
std::string s_strLocal;

// Seconds from the start of the program to the first output line holding
// the marker; a negative value when the program ended without one.
double SecondsToMarker(const std::vector<std::string>& args, const char* pszMarker)
{
    int aiPipe[2];
    if (pipe(aiPipe) != 0)
        return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aiPipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, aiPipe[0]);
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int iSpawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aiPipe[1]);
    double dSeconds = -1.0;
    if (iSpawned == 0) {
        std::string strOut;
        char acBuffer[1024];
        ssize_t iRead;
        while ((iRead = read(aiPipe[0], acBuffer, sizeof(acBuffer))) > 0) {
            strOut.append(acBuffer, size_t(iRead));
            if (strOut.find(pszMarker) != std::string::npos) {
                dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                break;
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(aiPipe[0]);
    return dSeconds;
}

void RunStartup(benchmark::State& state, const std::vector<std::string>& args, const char* pszMarker)
{
    for (auto _ : state) {
        const double dSeconds = SecondsToMarker(args, pszMarker);
        if (dSeconds < 0.0) {
            state.SkipWithError("the program ended before its first frame");
            return;
        }
        state.SetIterationTime(dSeconds);
    }
}

void BM_GameStartup(benchmark::State& state)
{
    RunStartup(state, {QUANDOR_GAME_PATH, "-local_dir", s_strLocal}, "First frame presented");
}
BENCHMARK(BM_GameStartup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The demo prints its renderer line once Init is done, just before its
// first frame; it does not flush, so its output is made line-buffered.
void BM_SceneDemoStartup(benchmark::State& state)
{
    RunStartup(state, {"/usr/bin/stdbuf", "-oL", QUANDOR_SCENE_DEMO_PATH, "100000"}, "renderer:");
}
BENCHMARK(BM_SceneDemoStartup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

class StartupReporter : public BenchTimesReporter
{
public:
    using BenchTimesReporter::Time;
};
}

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path local =
        std::filesystem::temp_directory_path() / ("quandor_bench_startup_" + std::to_string(getpid()));
    std::filesystem::create_directories(local / "Cfg");
    std::filesystem::copy_file(std::string(QUANDOR_SOURCE_DIR) + "/tools/run/Settings.ini", local / "Cfg/Settings.ini",
                               std::filesystem::copy_options::overwrite_existing);
    s_strLocal = local.string() + "/";
    // Its own lock folder, so a running game does not stop the measurement.
    setenv("XDG_RUNTIME_DIR", local.c_str(), 1);

    std::vector<char*> kArgs(argv, argv + argc);
    char acRepetitions[] = "--benchmark_repetitions=3";
    char acInterleave[] = "--benchmark_enable_random_interleaving=true";
    kArgs.insert(kArgs.begin() + 1, acRepetitions);
    kArgs.insert(kArgs.begin() + 2, acInterleave);
    int iArgs = int(kArgs.size());
    benchmark::Initialize(&iArgs, kArgs.data());
    StartupReporter kReporter;
    benchmark::RunSpecifiedBenchmarks(&kReporter);
    benchmark::Shutdown();
    const double dGame = kReporter.Time("BM_GameStartup/iterations:5/manual_time");
    const double dDemo = kReporter.Time("BM_SceneDemoStartup/iterations:5/manual_time");
    if (dGame > 0 && dDemo > 0)
        std::printf("  start to first frame: game %.0f ms, scene demo %.0f ms, %.2f x  (goal: at most 1.50 x)\n",
                    dGame, dDemo, dGame / dDemo);
    std::error_code ec;
    std::filesystem::remove_all(local, ec);
    return 0;
}
