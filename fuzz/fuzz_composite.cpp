// A composite description (the input, as "data/db/Composite/fz.ini")
// through a composite site's creation on a fixture deposit, its turning and
// moving, and its completion into the building with its parts and decals;
// everything made is ended again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/CompositeConstruction.h"
#include "fuzz/ActorFuzzWorld.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"

namespace
{
// Parts may name any of these; "field" names the one decal definition.
const char* const kDefinitions =
    "CompositeBuilding fzmain {\n hull = 100\n construction {\n  phase_0 {\n  }\n  phase_1 {\n  }\n }\n}\n"
    "Building fzpart {\n hull = 50\n}\n"
    "Farm fzfarm {\n hull = 50\n}\n"
    "CXenolite Xenolite {\n}\n";

struct TCompositeFuzzWorld : TActorFuzzWorld
{
    // Kept as a handle, which ClearCompositeFuzzMap compares to spare the deposit; 0 until the
    // fixture is made.
    uint32_t m_hDeposit = 0;
};

// The first call builds the world and later calls return the same one, so whatever a run leaves on
// the map reaches the next run unless it is cleared.
TCompositeFuzzWorld& CompositeFuzzWorld()
{
    static TCompositeFuzzWorld* s_pWorld = nullptr;
    if (s_pWorld)
        return *s_pWorld;
    CInputFiles& input = CInputFiles::Mounted();
    const char* const pszDecals = "id\tfile\tsize\tvars\nfield-1\tfield.dds\t64\t\n";
    input.File("db/terrain/decals.tsv").assign(pszDecals, pszDecals + std::strlen(pszDecals));
    s_pWorld = new TCompositeFuzzWorld;
    BuildActorFuzzWorld(*s_pWorld, kDefinitions);
    CMapObject* pDeposit = CMapObject::Create(CQSID("Xenolite", true), Vec3{FixpFromInt(800), FixpFromInt(800), {}},
                                              0, nullptr, "", nullptr, 0);
    // Stops the process, because going on would have later inputs run without the deposit the site
    // is meant to stand on.
    if (!pDeposit) {
        std::fprintf(stderr, "fixture deposit not made\n");
        std::abort();
    }
    s_pWorld->m_hDeposit = pDeposit->GetHandle();
    return *s_pWorld;
}

// Ends every map object but the deposit, and every decal.
void ClearCompositeFuzzMap(TCompositeFuzzWorld& w)
{
    // Handles are gathered first and the objects ended afterwards, so the map doesn't change under
    // the iterator.
    std::vector<uint32_t> vecLeft;
    CMap::CObjIterator it(w.m_pMap, nullptr, 3.4028235e38f, &CMapObject::s_ClassRecord, false);
    while (CMapObject* p = it.Next())
        if (p->GetHandle() != w.m_hDeposit)
            vecLeft.push_back(p->GetHandle());
    // Looks the handle up again just before use, since ending one object may already have ended
    // another in the list; dead ones are skipped.
    for (uint32_t h : vecLeft)
        if (CMapObject* p = CMapObject::DynamicCast(FindObjectByID(h)); p && !(p->GetStateBits() & CMapObject::STATE_DEAD))
            DestroyMapObject(p);
    while (!w.m_pMap->GetDecals().empty())
        w.m_pMap->RemoveDecal(w.m_pMap->GetDecals().back());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TCompositeFuzzWorld& w = CompositeFuzzWorld();
    CInputFiles::Mounted().File("db/Composite/fz.ini").assign(pData, pData + uSize);
    // The world outlives the run and the last one may have left the clock at 5, so it is set back
    // to 1.
    w.m_pMap->SetLogicTime(FixpFromInt(1));
    // Paired with Leave at the end; a return added in between would leave the mode entered for the
    // next input.
    CQDeterministic::Enter();
    const Vec3 kAt{FixpFromInt(800), FixpFromInt(800), FixpFromInt(0)};
    CConstruction* pSite = CConstruction::DynamicCast(CompositeBuilding::CreateConstruction(0, kAt, "fz", CQSID("fzmain", true)));
    if (pSite) {
        const TFixp xRoll = FixpFromInt(30);
        const TFixp xPitch = FixpFromInt(-45);
        const TFixp xYaw = FixpFromInt(100);
        pSite->SetAngles(xRoll, xPitch, xYaw);
        pSite->SetPos(Vec3{FixpFromInt(805), FixpFromInt(795), FixpFromInt(0)});
        // Up to four ticks, at times 2, 3, 4 and 5.
        for (int i = 2; i < 6 && pSite; ++i) {
            const TFixp xNow = FixpFromInt(i);
            w.m_pMap->SetLogicTime(xNow);
            // A result of 4 or more ends the site. If phase 2 gives 3, phase 3 runs in the same
            // tick and its result decides; if phase 2 gives 4, phase 3 is skipped.
            int iResult = pSite->UpdatePhase2(xNow);
            if (iResult < 4)
                iResult = pSite->UpdatePhase3(xNow);
            if (iResult >= 4) {
                DestroyMapObject(pSite);
                // Ends the loop through its condition, so the destroyed site isn't updated again.
                pSite = nullptr;
            }
        }
    }
    // Also ends a site that did not finish within the four ticks.
    ClearCompositeFuzzMap(w);
    CQDeterministic::Leave();
    return 0;
}
