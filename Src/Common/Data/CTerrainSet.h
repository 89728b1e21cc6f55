#pragma once
// Terrain textures and terrain sets.
//
// A terrain texture record (TTerrainTexture) is one row of
// "data/db/terrain/textures.tsv"; it gets a scene model only when a terrain
// set first needs it (LoadTerrainTexture). A terrain set (CTerrainSet) is a
// named palette of up to 24 numbered layers, each naming a terrain texture,
// with the layer numbers used for cliffs and rocks and free settings; it is
// read from and written to ini-style property objects (set files, and the
// map file that embeds its set). The database owns the records and the sets
// (CData::LoadTerrainTextures, CData::LoadTerrainSets, DataTerrain.cpp).
//
// What the map reads of a set: its name (m_sName), its kind
// (m_iKind, 1 for the game's data, 2 for a set of a map), Clone, LoadVars
// from and SaveToVars into a property object, the layers {layer number,
// texture} (m_lstLayers) and the cliffs layer (m_iCliffsLayer).
#include <cstdint>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class NiAVObject;
class NiShader;
class NiTexture;
class TModelData;

// One terrain texture of the database.
struct TTerrainTexture : CQHeapObject
{
    TTerrainTexture();
    TTerrainTexture(const TTerrainTexture&) = delete;
    TTerrainTexture& operator=(const TTerrainTexture&) = delete;
    // Gives the model instance back to the cache (DestroyTerrainTexture).
    ~TTerrainTexture();

    CQString m_sFile;              // "Data/Terrain/Textures/" + the file, lower-case file part
    CQString m_sDetail;            // the detail texture's name
    CQSID m_kType;                 // kind of texture
    int m_iSize = 0;               // size in use; a terrain set negates it for an unstretched cliff
    int m_iBaseSize = 0;           // the loaded size
    TModelData* m_pModel = nullptr;   // the model instance (owned through the model cache)
    RefPtr<NiTexture> m_spTexture;    // the file's texture, made on demand
    CQString m_sMaterial;          // the model's material name ("_Terrain" for a plain image)
    NiShader* m_pMaterialData = nullptr;   // the model geometry's shader (not owned), or null
    bool m_bPending = true;        // until a ".nif" model is made
    bool m_bHasLayerNodes = false; // the model's properties carry controllers (animated)
    int m_iMemory = 0;             // estimated texture memory of the model in bytes
    // A Win32 bitmap handle in the original: no use on Linux, always null.
    void* m_hBitmap = nullptr;
};

// Makes the record's model on first use; true when the record has a model.
// A file that yields none is reported as a data problem ("Terrain texture
// not found: %s") each time it is asked for.
bool LoadTerrainTexture(TTerrainTexture* pTexture);
// The record's texture, loaded on first request when it has no model yet;
// no reference is added for the caller (the record keeps one).
NiTexture* GetTerrainTextureImage(TTerrainTexture* pTexture);
// Drops the texture and gives the model back to the model cache.
void ReleaseTerrainTextureModel(TTerrainTexture* pTexture);
// ReleaseTerrainTextureModel and the texts.
void DestroyTerrainTexture(TTerrainTexture* pTexture);

// What the map does to a terrain texture's new model: its shader
// globals set-up and its shader-constant walk. Until the terrain renderer
// installs its own none is installed and nothing is done; tests install a
// recording one.
class ITerrainModelHost
{
public:
    virtual ~ITerrainModelHost() = default;
    // The map's shadow shader globals set-up.
    virtual void InitShadowShaderGlobals(NiAVObject* pkRoot) = 0;
    // The map's shader-constant walk callback, applied to the model's root.
    virtual int ShaderConstantCallback(NiAVObject* pkObject) = 0;

    // The installed host (not owned), or null.
    static ITerrainModelHost* GetCurrent();
    static void SetCurrent(ITerrainModelHost* pHost);
};

// A terrain set. It reports the class record of CQVarList; its
// own variables hold the free settings.
class CTerrainSet : public CQVarList
{
public:
    enum : int
    {
        KIND_LOCAL = 0,   // a set of the user's folder "LOCAL/Cfg/terrain/sets/"
        KIND_DATA = 1,    // a set of the game's data "data/db/terrain/sets/"
        KIND_MAP = 2,     // a set created from a map
        KIND_BLANK = 3,   // the blank set " "
        MAX_LAYERS = 24,
    };

    // One layer: its number (1 to 24 when loaded) and its texture (not owned).
    struct TLayer
    {
        int m_iNumber = 0;
        TTerrainTexture* m_pTexture = nullptr;
    };
    using TLayerList = std::vector<TLayer, CQSTLAllocator<TLayer>>;

    CTerrainSet() = default;
    CTerrainSet(const CTerrainSet&) = delete;
    CTerrainSet& operator=(const CTerrainSet&) = delete;
    ~CTerrainSet() override = default;

    // Sets the name and kind, applies the ini file when a path is given,
    // then fills the layers up to 24 with the database's first terrain
    // texture. True when the set has at least one layer (with no terrain
    // texture in the database a set can have none).
    bool Load(const char* pszName, int iKind, const char* pszIniPath);
    // The sections "general", "terrain", "cliffs", "rocks" and "settings";
    // sections that are missing leave the fields as they are. True.
    bool LoadVars(CQVarObject& source) override;
    // The mirror image of LoadVars into the object (sections created). True.
    bool SaveToVars(CQVarObject& target);
    // SaveToVars into an ini written at the path (a set of the user's folder
    // under "LOCAL/Cfg/terrain/sets/"), through "<path>.tmp" renamed over
    // the old file, so a save that fails part-way leaves the old file whole.
    // False when it did not write.
    bool SaveToFile(const char* pszPath);

    // LoadTerrainTexture for every layer, then the layers sorted by number.
    bool LoadLayerTextures();
    // The texture of that layer (or the first layer) with its model loaded,
    // or null.
    TTerrainTexture* GetLayerTexture(int iLayer);
    TTerrainTexture* GetFirstLayerTexture();
    // 0 when the set has no layer.
    int GetFirstLayerNumber() const;
    // The cliffs layer's texture size: positive when stretched, else negative.
    void ApplyCliffStretch();
    // Every layer's size becomes its base size with the sign it has now.
    void ResetLayerSizes();

    // A new set equal to this one (name and kind included); the caller owns it.
    virtual CTerrainSet* Clone();
    // Unless bKeepIdentity, the target takes the name and kind; it takes the
    // layers, the cliffs and rocks layers, the stretch flag and every own
    // variable.
    virtual void CopyTo(CTerrainSet& target, bool bKeepIdentity);

    const CQString& GetName() const { return m_sName; }
    int GetKind() const { return m_iKind; }

    int m_iKind = KIND_DATA;
    CQString m_sName;
    bool m_bFlag = false;   // not used by the operations here
    TLayerList m_lstLayers;
    int m_iCliffsLayer = 0;
    bool m_bStretched = false;
    int m_iRocksLayer = 0;

private:
    TLayer* FindLayer(int iLayer);
};

// CData::FindTerrainSet and CData::ApplyTerrainSet of g_Data (null and false
// without a database).
CTerrainSet* FindTerrainSet(const char* pszName, int iKind);
bool ApplyTerrainSet(int iKind, const char* pszName);
