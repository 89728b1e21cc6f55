// Reads the input as the globe's states file and opens the globe's window on
// them, then visits every state, runs the state chain and flies the camera.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Src/Game/App/CampaignGlobe.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQIni.h"

namespace
{
// Stands in for the game around the globe's window: it supplies the model, camera controller,
// clock and lighting from its own members and ignores requests for fog, sky, world scene and
// interface events. The fuzz entry turns the text into a list of states, sets this host, opens the
// window on the list and steps the clock and camera together. The window is deleted while the host
// is still set, and the host is cleared before it goes out of scope.
class FuzzEarthHost : public IEarthHost
{
public:
    FuzzEarthHost()
    {
        spGlobe->SetName("EarthGlobe");
        spModel->AttachChild(spGlobe);
        main.AddMainOperators();
        main.SetActive(true);
    }
    NiNode* GetEarthModel(bool) override { return spModel; }
    CCameraController* GetMainController() override { return &main; }
    float GetTime() override { return fTime; }
    float DrawSpin() override { return 1.25f; }
    void GetLighting(TEarthLighting& k) override { k = lighting; }
    void SetLighting(const TEarthLighting& k) override { lighting = k; }
    void GetPostFlags(bool& bBloom, bool& bPost) override { bBloom = bPost = false; }
    void SetPostFlags(bool, bool) override {}
    void SwitchFogOff() override {}
    void ShowWorldScene(bool) override {}
    void SetSkySet(const char*) override {}
    void PostUIEvent(const char*) override {}
    CQVarObjectPtr GetDataEntry(const char*) override { return CQVarObjectPtr(); }
    CQVarObjectPtr FindMissionEntry(const char*, const char*) override { return CQVarObjectPtr(); }
    // Any name gives a fresh empty node, so a model load never fails here.
    RefPtr<NiNode> LoadModel(const char*) override { return new NiNode; }

    // Must stay declared before main, which is constructed from it; members are initialised in
    // order of declaration.
    RefPtr<NiCamera> spCamera = new NiCamera;
    CCameraController main {spCamera};
    RefPtr<NiNode> spModel = new NiNode;
    RefPtr<NiNode> spGlobe = new NiNode;
    TEarthLighting lighting;
    float fTime = 0.0f;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    CQIni* pIni = CQIni::Create("fuzz_earth_states.ini");
    CQVarObjectPtr spIni(pIni);
    pIni->SetAutoSave(false);
    // No length is passed, so the text ends at the first zero byte of the input.
    pIni->ParseText(strText.c_str());
    std::vector<TEarthState> vecStates;
    ReadEarthStates(*pIni, vecStates);

    FuzzEarthHost host;
    CEarthUI::SetHost(&host);
    CEarthUI* pEarth = new CEarthUI;
    pEarth->Create(nullptr, 0, 0, 100, 100, 1);
    pEarth->Open(vecStates);
    // Below 12 states the loop also asks for one index past the end: 3 states give the indices 0
    // to 3. From 12 states on, only 0 to 11 are visited.
    const size_t uCount = vecStates.size() < 12 ? vecStates.size() + 1 : 12;
    for (size_t i = 0; i < uCount; ++i) {
        pEarth->GoToState(i, 1.0f);
        host.fTime += 0.25f;
        host.main.Update(host.fTime);
        pEarth->AdvanceChain();
        pEarth->Spin();
    }
    pEarth->SelectScene("humans");
    pEarth->ReturnToGlobe();
    host.fTime += 1.0f;
    host.main.Update(host.fTime);
    delete pEarth;
    CEarthUI::SetHost(nullptr);
    return 0;
}
