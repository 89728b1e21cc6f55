// Texture requests through the texture palette on a tree of 2,000 texture
// files against plain opens of the paths they resolve to, and cached text
// runs of the FreeType font object against FreeType loading and rendering
// the same glyphs afresh; each figure beside its reference of the same run.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTimesReporter.h"
#include "engine/scene/NiSystem.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "platform/font/GpuFont.h"
#include "platform/font/GpuSprite.h"
#include "platform/gpu/GpuRecordingDevice.h"

namespace fs = std::filesystem;

namespace
{
// main writes a tree of small files, puts it behind g_Files as a container and registers two pairs
// of benchmarks, each a subject and its reference. The file pair walks the same path list, once
// through the shared texture palette and once through direct opens. The text pair handles the same
// string at the same pixel size, once through a font object that lives across iterations and once
// glyph by glyph in FreeType. BuildTree has to run before the benchmarks, which read s_pFixture
// and g_Files, and main undoes this global state at the end.
constexpr int TEXTURES = 2000;
const char16_t* const TEXT_RUN = u"Harvest xenolite and build your base, Commander!";
const char* const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Fixture
{
    fs::path root;
    std::vector<std::string> paths;   // "data/textures/fNN/tNNNN.dds"
    // The same object as g_Files while the benchmarks run; main deletes it through this pointer.
    CQNiFiles* pFiles = nullptr;
};
Fixture* s_pFixture = nullptr;

void BuildTree()
{
    s_pFixture = new Fixture;
    // The process id keeps the trees of runs going on at the same time apart.
    s_pFixture->root = fs::temp_directory_path() / ("quandor_bench_textures_" + std::to_string(getpid()));
    for (int i = 0; i < TEXTURES; ++i) {
        char acPath[64];
        // Spreads the files over 20 folders of 100 each: i = 45 gives
        // "data/textures/f05/t0045.dds".
        snprintf(acPath, sizeof(acPath), "data/textures/f%02d/t%04d.dds", i % 20, i);
        s_pFixture->paths.push_back(acPath);
        const fs::path file = s_pFixture->root / acPath;
        fs::create_directories(file.parent_path());
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before the next one is made. The 128 bytes are filler and not a real image.
        std::ofstream(file, std::ios::binary) << std::string(128, 'x');
    }
    s_pFixture->pFiles = new CQNiFiles;
    g_Files = s_pFixture->pFiles;
    s_pFixture->pFiles->InitHooks();
    // The container answers for the "data/" prefix, which is why the recorded paths start with it
    // while the files lie under the temporary root.
    s_pFixture->pFiles->AddContainer(new CQWinContainer("data/", (s_pFixture->root / "data").c_str()));
}

void TextureRequests(benchmark::State& state)
{
    CQTexturePalette* pkPalette = GetSharedTexturePalette();
    for (auto _ : state) {
        // Clearing at the start of each pass keeps requests from being answered by the pass
        // before. Its cost is part of the measured time.
        CQTexturePalette::Clear(pkPalette);
        for (const std::string& strPath : s_pFixture->paths)
            benchmark::DoNotOptimize(pkPalette->GetTexture(strPath.c_str(), nullptr));
    }
    state.SetItemsProcessed(state.iterations() * TEXTURES);
}

void PlainOpens(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& strPath : s_pFixture->paths) {
            CQFile* pFile = g_Files->Open(strPath.c_str(), QFILE_READ, QFILE_SHARE_ALL);
            benchmark::DoNotOptimize(pFile);
            // Closes the file inside the timing; deleting a null pointer after a failed open does
            // nothing.
            delete pFile;
        }
    }
    state.SetItemsProcessed(state.iterations() * TEXTURES);
}

void CachedTextRuns(benchmark::State& state)
{
    GpuPresentParams kParams;
    kParams.BackBufferWidth = 64;
    kParams.BackBufferHeight = 32;
    GpuRecordingDevice* pDevice = new GpuRecordingDevice(nullptr, GpuCaps(), kParams, 0);
    {
        // The font and the sprite live in this inner block so that they are destroyed before the
        // device they were made with is released. The size of 16 matches the one set in
        // FreshFreeTypeRuns.
        std::unique_ptr<GpuFont> spFont = GpuFont::Create(pDevice, -16, GPU_FW_NORMAL, false, u"DejaVu Sans");
        GpuSprite kSprite(pDevice);
        GpuRect kRect{0, 0, 800, 40};
        for (auto _ : state) {
            kSprite.Begin(GPU_SPRITE_ALPHABLEND);
            benchmark::DoNotOptimize(spFont->DrawText(&kSprite, TEXT_RUN, -1, &kRect, 0, 0xFFFFFFFF));
            kSprite.End();
            // Empties the device's log on each turn, so that recorded calls do not pile up over a
            // long run.
            pDevice->GetLog().Clear();
        }
    }
    pDevice->Release();
    state.SetItemsProcessed(state.iterations());
}

void FreshFreeTypeRuns(benchmark::State& state)
{
    FT_Library pLibrary = nullptr;
    FT_Face pFace = nullptr;
    FT_Init_FreeType(&pLibrary);
    // On failure no face exists, so the library handle alone is freed before returning.
    if (FT_New_Face(pLibrary, DEJAVU_SANS, 0, &pFace) != 0) {
        state.SkipWithError("no DejaVu Sans");
        FT_Done_FreeType(pLibrary);
        return;
    }
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(pFace, 0, 16);
    for (auto _ : state) {
        // Loads and renders each character again, repeated letters included, without layout or
        // drawing.
        for (const char16_t* pc = TEXT_RUN; *pc; ++pc) {
            FT_Load_Char(pFace, *pc, FT_LOAD_DEFAULT);
            FT_Render_Glyph(pFace->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(pFace->glyph->bitmap.buffer);
        }
    }
    // The face goes first: FT_Done_FreeType also destroys the faces still open, so the reverse
    // order would free this one twice.
    FT_Done_Face(pFace);
    FT_Done_FreeType(pLibrary);
    state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public BenchTimesReporter
{
public:
    void Finalize() override
    {
        BenchTimesReporter::Finalize();
        printf("\nTime against the reference of this run (below 1 is faster):\n");
        Ratio("texture_requests/palette", "texture_requests/plain_open", "goal: at most 1.5 x");
        Ratio("text_runs/cached", "text_runs/freetype_afresh", "goal: at most 0.2 x");
    }

private:
    // Divides times, so smaller is better: 3 ms against a reference of 2 ms prints 1.50 x. The
    // line is left out unless both times are above zero, as when a filter skipped one of the pair.
    void Ratio(const char* pszName, const char* pszReference, const char* pszGoal)
    {
        const double fTime = Time(pszName), fReference = Time(pszReference);
        if (fTime > 0 && fReference > 0)
            printf("  %-26s %6.2f x %-28s (%s)\n", pszName, fTime / fReference, pszReference, pszGoal);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BuildTree();
    benchmark::RegisterBenchmark("texture_requests/palette", &TextureRequests)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("texture_requests/plain_open", &PlainOpens)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("text_runs/cached", &CachedTextRuns)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("text_runs/freetype_afresh", &FreshFreeTypeRuns)->Unit(benchmark::kMicrosecond);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The shared palette is dropped while the file system still exists. The hooks and g_Files are
    // reset before the files object is deleted, so that they do not point to freed memory.
    SetSharedTexturePalette(nullptr);
    FileOpenHook = &DefaultFileOpen;
    FileExistsHook = &DefaultFileExists;
    g_Files = nullptr;
    delete s_pFixture->pFiles;
    // Copied out because the fixture is deleted before its folder is removed.
    const fs::path root = s_pFixture->root;
    delete s_pFixture;
    // With an error code, a failed clean-up does not throw.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
