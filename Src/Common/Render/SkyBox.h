#pragma once
// TSkyBox: the map's sky, a model hung under the application's scene root
// and kept centred on the camera. The application holds at most one; the
// map's SetSkySet replaces it. The skies of the map's entries are loaded
// with it, so that switching to one is only a detach and an attach. Sets
// named "bw_..." are grey images coloured from the map's sky colours.
#include <cstdint>
#include <list>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class BaseMap;
class NiAVObject;
class NiCamera;
class NiNode;
class NiPixelData;
class TModelData;

// The map's colouring of a grey sky: low, middle and high colours by the
// image's grey value around the midpoint, blended by the alpha gradient with
// the sky gradient (middle colour at the gradient row, zenith at the top,
// horizon at the bottom).
struct TSkyColorize
{
    float afLow[3] = {0.0f, 0.0f, 0.0f};
    float afMid[3] = {0.5f, 0.5f, 0.5f};
    float afHigh[3] = {1.0f, 1.0f, 1.0f};
    float fMidpoint = 0.5f;
    float afHorizon[3] = {1.0f, 1.0f, 1.0f};
    float afMiddle[3] = {0.5f, 0.5f, 0.5f};
    float afZenith[3] = {0.0f, 0.0f, 1.0f};
    float fGradient = 0.5f;
    float fAlphaGradient = 0.0f;

    // The map's values; the defaults above for those it lacks.
    static TSkyColorize FromMap(BaseMap& kMap);
};

// Writes the colours of the grey source (its first byte per pixel) into the
// first three bytes of each pixel of the target's top level. False, and
// nothing written, when the two top levels differ in size or either has
// fewer than three bytes per pixel.
bool ColorizeSkyPixels(const NiPixelData& kSource, NiPixelData& kTarget, const TSkyColorize& kColors);

struct TSkyBox
{
    // The name is the map's sky set name; the set is loaded at once.
    explicit TSkyBox(BaseMap* pMap);
    ~TSkyBox();
    TSkyBox(const TSkyBox&) = delete;
    TSkyBox& operator=(const TSkyBox&) = delete;

    // Undoes everything the record holds: the root leaves the scene root,
    // the models go back to the model cache, the list and name are emptied.
    void Release();
    // The root's translation becomes the camera's world position.
    void FollowCamera(NiCamera* pkCamera);

    // The default sky of the set and the skies of the map's entries.
    void Load();
    // The sky of the map entry of that name, or the default sky (a null id,
    // an entry without a sky set or one whose sky was not loaded).
    void LoadSet(CQSID sidEntry);
    // Colours again and refreshes the shown sky.
    void Update();
    // Rewrites the shown sky's textures from their grey images.
    void Colorize();

    // "data/models/sky/<set>/sky.nif" in lower case; the set named exactly
    // "Galaxy" has "data/models/galaxy/sky.nif".
    static CQString SkyPath(const char* pszSet);

    struct TSky
    {
        TModelData* pModel = nullptr;
        CQString strPath;
    };
    using TSkyList = std::list<TSky, CQSTLAllocator<TSky>>;
    TSkyList m_lstModels;
    TSky m_kDefault;
    // The shown sky: the default or one of the list.
    TSky m_kShown;
    RefPtr<NiNode> m_spRoot;
    CQString m_strName;
    BaseMap* m_pMap = nullptr;

private:
    TSky LoadSky(const char* pszSet, bool bMark);
    void Show();
};

// The per-object step of a sky load: a geometry takes the sky's render class
// (1). Always true, so the walk goes on.
bool MarkSkyGeometry(NiAVObject* pkObject);

// Fog off on the sky, then the sky rendered into the application's
// environment cube map.
void SetSceneFog(TSkyBox& kSky);
