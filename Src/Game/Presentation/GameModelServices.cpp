/*
 * Answers model preparation for one application: whether shadows are on, and a clustered smoke
 * system to replace an ordinary particle system. InstallGameModelServices makes the single
 * services object and sets it as current; RemoveGameModelServices takes it away again. The object
 * keeps a reference to the application, so it has to be removed before that application ends.
 */
#include "Src/Game/Presentation/GameModelServices.h"

#include <algorithm>
#include <memory>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Game/Presentation/SmokeParticles.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/SceneCopy.h"

namespace
{
// The smoke's particle: a unit square about its centre without texture
// sets, so that its copy number is the first set the shader reads.
NiGeometry* MakeSmokeSquare(NiShader* pkShader)
{
    // Both arrays are handed to the shape and are not freed here.
    auto* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * 4));
    auto* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 6));
    const float afX[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    const float afY[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i)
        pkVertex[i] = Point3(afX[i], afY[i], 0.0f);
    // Two triangles share the diagonal from corner 0 to corner 2, with all corners listed in the
    // same turning direction.
    const uint16_t ausList[6] = {0, 1, 2, 0, 2, 3};
    std::copy(ausList, ausList + 6, pusList);
    auto* pkSquare = new NiTriShape(4, pkVertex, nullptr, nullptr, nullptr, 0, 0, 2, pusList);
    pkSquare->SetName("SmokeSquare");
    pkSquare->SetShader(pkShader);
    return pkSquare;
}

class CGameModelServices : public IModelServices
{
public:
    explicit CGameModelServices(CBaseApp& app) : m_App(app) {}
    bool AreShadowsOn() override { return m_App.AreShadowsEnabled(); }
    // A clustered smoke system in the old system's stead, batched 50 to a
    // geometry.
    NiParticleSystem* CreateSmokeSystem(NiParticleSystem* pkOld, const TSmokeSettings& settings) override
    {
        if (!pkOld)
            return nullptr;
        // Unheld until the caller takes it; a failure deletes it through
        // a holder.
        auto* pkNew = new CSmokeParticleSystem;
        pkNew->SetName(pkOld->GetName());
        pkNew->SetTranslate(pkOld->GetTranslate());
        pkNew->SetRotate(pkOld->GetRotate());
        pkNew->SetScale(pkOld->GetScale());
        pkNew->SetFlags(pkOld->GetFlags());
        pkNew->SetShader(pkOld->GetShader());
        pkNew->SetRenderClass(pkOld->GetRenderClass());
        CopyProperties(pkNew, pkOld, false);
        CopyExtraData(pkNew, pkOld, false);
        RefPtr<NiGeometry> spSquare = MakeSmokeSquare(pkOld->GetShader());
        // The new system already carries the old one's name, transform, shader and properties
        // here; the emitter is set only after this succeeds.
        if (!CNiInstancingParticleSystem::CreateInstancedSystem(pkOld, 50, spSquare, false, pkNew)) {
            RefPtr<CSmokeParticleSystem> spDrop = pkNew;
            return nullptr;
        }
        pkNew->SetEmitter(settings.m_iClusters, settings.m_fClusterSize, settings.m_fUpdateTime,
                          settings.m_fCenterSpeed);
        return pkNew;
    }
    CBaseApp& m_App;
};

std::unique_ptr<CGameModelServices> s_pGameModelServices;
}  // namespace

void InstallGameModelServices(CBaseApp& app)
{
    // The assignment below destroys the previous object, so the default is put back first if that
    // object is still current.
    if (s_pGameModelServices && &GetModelServices() == s_pGameModelServices.get())
        SetModelServices(nullptr);
    s_pGameModelServices = std::make_unique<CGameModelServices>(app);
    SetModelServices(s_pGameModelServices.get());
}

void RemoveGameModelServices(CBaseApp& app)
{
    // A call for an application other than the installed one changes nothing.
    if (!s_pGameModelServices || &s_pGameModelServices->m_App != &app)
        return;
    // Services set by someone else in the meantime stay; ours must be withdrawn before reset
    // destroys them.
    if (&GetModelServices() == s_pGameModelServices.get())
        SetModelServices(nullptr);
    s_pGameModelServices.reset();
}
