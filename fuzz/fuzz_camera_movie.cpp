// Reads the input as a camera-movie file into the movie editor's timeline,
// writes the timeline back, and plays the file's keys as a movie on a camera.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Game/Camera/MovieEditor.h"
#include "engine/scene/NiCamera.h"
#include "library/foundation/CQIni.h"

namespace
{
// Makes a named slider 8 units wide. At iLeft 500 it spans 500 to 508, a little past the
// timeline's right edge at 504.
CSliderUI* FuzzMovieSlider(CQWndUI* pParent, const char* pszName, int32_t iLeft)
{
    CSliderUI* p = new CSliderUI;
    p->Create(pParent, iLeft, 300, iLeft + 8, 316, 1);
    p->SetName(CQSID(pszName));
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // The input has no terminating zero, so it is copied into a string that adds one. ParseText()
    // gets no length, so text behind a zero byte in the input is not seen.
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    CQIni* pIni = CQIni::Create("fuzz_movie.ini");
    CQVarObjectPtr spIni(pIni);
    pIni->SetAutoSave(false);
    pIni->ParseText(strText.c_str());

    {
        CTimelineUI* pTimeline = new CTimelineUI;
        pTimeline->Create(nullptr, 100, 300, 504, 340, 1);
        FuzzMovieSlider(pTimeline, "movie_time_slider", 100);
        FuzzMovieSlider(pTimeline, "movie_start_slider", 100);
        FuzzMovieSlider(pTimeline, "movie_end_slider", 500);
        FuzzMovieSlider(pTimeline, "slider", 200);
        // Called once all four sliders exist as named children of the timeline.
        pTimeline->ChildrenReady();
        pTimeline->Clear();
        pTimeline->LoadMovie(*pIni);
        CQIni* pOut = CQIni::Create("fuzz_movie_out.ini");
        CQVarObjectPtr spOut(pOut);
        pOut->SetAutoSave(false);
        pTimeline->SaveMovie(*pOut);
        // A file may yield no points, and front() on an empty container is undefined.
        if (!pTimeline->GetPoints().empty())
            pTimeline->DeletePoint(pTimeline->GetPoints().front());
        // Sets the duration to its own value, which runs the setter after a point may have been
        // removed.
        pTimeline->SetDuration(pTimeline->GetDuration());
        delete pTimeline;
    }

    RefPtr<NiCamera> spCamera = new NiCamera;
    CMovieController kMovie(spCamera);
    CCameraMovie* pMovie = new CCameraMovie;
    pMovie->Load(*pIni);
    kMovie.SetMovie(pMovie);
    kMovie.PlayAt(0.0f);
    // The gaps grow from 0 to 990, so a single update can jump across many keys.
    for (float fTime : {0.0f, 0.25f, 1.0f, 10.0f, 1000.0f})
        kMovie.Update(fTime);
    return 0;
}
