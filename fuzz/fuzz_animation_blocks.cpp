// Reads the input as two data-tree blocks cut at the first zero byte: an
// object's "animation" block and its "attachments" block. A map object on
// the builder model (written in memory: a root over three "Hand" nodes, a
// "Tool" and a "Hammer", clips idle, walk and work) takes both: the
// attachments controller hangs the blocks' models on the named nodes, the
// animation controller reads its records, overrides and tool rules; then
// requests, a few update steps, a model change and the end of the object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/EffectBudgets.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiTextKeyExtraData.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQVarTree.h"

namespace
{
// The model path carries a "data/" prefix that the stored file names leave out:
// "data/models/test/builder.kfm" here is stored as "models/test/builder.kfm" in Setup(). The
// lookup in the entry point uses the prefixed form too.
const char kDefinitions[] = "CAttachment Attachment {\n}\n"
                            "CMapObject fuzzbuilder {\n model = \"data/models/test/builder.kfm\"\n}\n";
const char kKfm[] = ";Veldrane KFM File Version 1.1\nMODEL#builder.nif#Root\n"
                    "ANIMATION#EVENTCODE 1#idle#idle.kf#INDEX 0\n"
                    "ANIMATION#EVENTCODE 2#walk#walk.kf#INDEX 0\n"
                    "ANIMATION#EVENTCODE 3#work#work.kf#INDEX 0\nEND_KFM_FILE\n";

// Takes over a freshly made object, writes it to a memory buffer and copies that into the mounted
// input files under pszPath. If saving fails, nothing is stored.
void StoreScene(const char* pszPath, NiObject* pkTop)
{
    // Takes the reference that keeps the object alive through the save. Once it goes, the object
    // may be freed, so callers must not use pkTop after the call.
    RefPtr<NiObject> spHold(pkTop);
    NiSceneStream stream;
    stream.InsertTopObject(pkTop);
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    if (stream.SaveToMemory(pcBuffer, uSize) && pcBuffer) {
        CInputFiles::Mounted().File(pszPath).assign(pcBuffer, pcBuffer + uSize);
        // The bytes were copied by assign(), so the buffer that SaveToMemory() handed over is
        // given back here.
        QFreeObject(pcBuffer);
    }
}

// With a null parent nothing holds the new node until StoreScene() does; otherwise the parent
// does.
NiNode* Node(const char* pszName, NiNode* pParent)
{
    NiNode* pNode = new NiNode;
    pNode->SetName(pszName);
    if (pParent)
        pParent->AttachChild(pNode);
    return pNode;
}

// Each clip has a single text key, "action", at its midpoint: 0.5 for idle and walk, 1.0 for work,
// which lasts 2.0.
void StoreClip(const char* pszPath, const char* pszName, float fLength)
{
    NiControllerSequence* pSequence = new NiControllerSequence(pszName, 0, 1);
    pSequence->SetKeyTimes(0.0f, fLength);
    NiTextKeyExtraData* pKeys = new NiTextKeyExtraData;
    pKeys->SetKeyCount(1);
    pKeys->SetKey(0, fLength * 0.5f, "action");
    pSequence->SetTextKeys(pKeys);
    StoreScene(pszPath, pSequence);
}

class CFuzzMapHost : public IMapHost
{
};

// Builds the world on the first call and returns the same map afterwards, so state left on it
// carries over between inputs. The files are stored before Load() and before a model is asked for.
CMap& Setup()
{
    static CFuzzMapHost s_Host;
    static CMap* s_pMap = nullptr;
    if (s_pMap)
        return *s_pMap;
    NiMainStartup();
    NiAnimationRegister();
    CInputFiles& input = CInputFiles::Mounted();
    // The "- 1" drops the literal's terminating zero, so the file holds only text.
    input.File("db/etc/misc_objects.dt").assign(kDefinitions, kDefinitions + sizeof(kDefinitions) - 1);
    input.File("models/test/builder.kfm").assign(kKfm, kKfm + sizeof(kKfm) - 1);
    NiNode* pTop = Node("Scene Root", nullptr);
    NiNode* pRoot = Node("Root", pTop);
    for (const char* pszName : {"Hand01", "Hand02", "Hand03", "Tool", "Hammer"})
        Node(pszName, pRoot);
    StoreScene("models/test/builder.nif", pTop);
    NiNode* pTorch = Node("Scene Root", nullptr);
    Node("Flame", pTorch);
    StoreScene("models/test/torch.nif", pTorch);
    StoreClip("models/test/idle.kf", "idle", 1.0f);
    StoreClip("models/test/walk.kf", "walk", 1.0f);
    StoreClip("models/test/work.kf", "work", 2.0f);
    CData* pData = new CData;
    pData->SetCacheFilesAllowed(false);
    pData->Load();
    IMapHost::SetCurrent(&s_Host);
    s_pMap = new CMap;
    s_pMap->AddRef();
    s_pMap->AllocTerrainArrays(8, 16, 16);
    s_Host.SetCurrentMap(s_pMap);
    return *s_pMap;
}

// Returns a tree holding one reference, which the caller must release. An empty range is passed on
// as a text of length 0.
CQVarTree* ParseBlock(const uint8_t* pBegin, const uint8_t* pEnd)
{
    CQVarTree* pTree = new CQVarTree;
    pTree->AddRef();
    ParseDataTreeText(*pTree, reinterpret_cast<const char*>(pBegin), static_cast<size_t>(pEnd - pBegin), "block");
    return pTree;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    Setup();
    SetEffectBudgets(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED);
    const uint8_t* pEnd = pData + uSize;
    // For "ab", a zero byte and "cd", the animation block is "ab" and the attachments block "cd".
    // Without a zero the whole input is the animation block and the other is empty; later zeros
    // stay in the second block.
    const uint8_t* pZero = static_cast<const uint8_t*>(std::memchr(pData, 0, uSize));
    CQVarTree* pAnimation = ParseBlock(pData, pZero ? pZero : pEnd);
    CQVarTree* pAttachments = ParseBlock(pZero ? pZero + 1 : pEnd, pEnd);
    TModelData* pEntry = g_Data ? g_Data->GetModel("data/models/test/builder.kfm") : nullptr;
    CMapObject* pObject = new CMapObject;
    pObject->AddRef();
    // The object gets a clone, which leaves the entry free to be cloned again for the model change
    // below.
    if (pEntry && pObject->SetDefinition(CQSID("fuzzbuilder", true)) && pObject->SetModelData(pEntry->Clone(0))) {
        CAttachmentsController* pHung = new CAttachmentsController;
        pHung->AddRef();
        pHung->Attach(pObject, pAttachments);
        CAnimationController* pAnimator = new CAnimationController;
        pAnimator->AddRef();
        pAnimator->Attach(pObject, pAnimation);
        static const int s_iRequester = 0;
        for (const char* pszId : {"idle", "walk", "work"}) {
            pObject->PlayAnim(CQSID(pszId, true), 1, FixpFromInt(1), &s_iRequester);
            for (int iStep = 0; iStep < 3; ++iStep) {
                // The times passed are 0, 0.5 and 1.0, and they start over for each clip, so both
                // controllers also see time step back from 1.0 to 0.
                const float fTime = static_cast<float>(iStep) * 0.5f;
                pAnimator->UpdatePhase2(fTime);
                pAnimator->PostUpdate(fTime);
                pHung->UpdatePhase3(fTime);
                pHung->PostUpdate(fTime);
            }
        }
        pObject->PlayIdle(&s_iRequester);
        // Swaps the model while both controllers are still attached, so the calls after it run
        // against nodes of a new clone.
        pObject->SetModelData(pEntry->Clone(0));
        pHung->RemoveByNode("Hand", true);
        pHung->Release();
        pAnimator->Release();
    }
    pObject->Done();
    pObject->Release();
    // The trees go last because both controllers were given raw pointers to them.
    pAnimation->Release();
    pAttachments->Release();
    return 0;
}
