// Terrain texture models and the terrain set class.
#include "Src/Common/Data/CTerrainSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Data/TextureFiles.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/scenegraph/SceneArray.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Null until SetCurrent is called, and not owned here. While it is null, LoadTerrainTexture skips
// the shader steps and still succeeds.
ITerrainModelHost* s_pTerrainModelHost = nullptr;

const char* const TERRAIN_MATERIAL = "_Terrain";

bool HasNifExtension(const CQString& file)
{
    // The length test keeps the pointer below from starting before the text. Case does not matter:
    // "Rock.NIF" is a model, while "rock.dds" takes the image path.
    const int iLength = file.GetLength();
    if (iLength < 4)
        return false;
    CQString extension(file.GetText() + iLength - 4);
    extension.MakeLower();
    return extension.Equals(".nif");
}

// The first geometry of a model: down the first children of nodes from the
// root; it counts only when the object reached is a geometry.
NiGeometry* GetFirstGeometry(NiNode* pkRoot)
{
    NiAVObject* pkObject = pkRoot;
    while (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
        pkObject = pkNode->GetArrayCount() > 0 ? pkNode->GetAt(0) : nullptr;
    return DynamicCast<NiGeometry>(pkObject);
}

// Step 1 of LoadTerrainTexture: an instance of the cached ".nif" model.
void LoadNifModel(TTerrainTexture& texture)
{
    // Leaving early keeps m_pModel null, which LoadTerrainTexture then reports as a texture that
    // was not found.
    if (!g_Data)
        return;
    TModelData* pEntry = g_Data->GetModel(texture.m_sFile.GetText());
    texture.m_pModel = pEntry ? pEntry->Clone(TModelData::CLONE_FROM_FREE_LIST) : nullptr;
    if (!texture.m_pModel)
        return;
    texture.m_bPending = false;
    NiGeometry* pkGeometry = GetFirstGeometry(texture.m_pModel->GetRoot());
    // A model without a reachable geometry still counts as loaded; only the material, animation
    // and colour steps are skipped.
    if (!pkGeometry)
        return;
    if (NiShader* pkShader = pkGeometry->GetShader())
    {
        texture.m_sMaterial = pkShader->GetName() ? pkShader->GetName() : "";
        texture.m_pMaterialData = pkShader;
    }
    else
    {
        texture.m_sMaterial = TERRAIN_MATERIAL;
        texture.m_pMaterialData = nullptr;
    }
    // The controllers of the geometry's properties loop (cycle bits 2 and 4
    // cleared); any controller marks the texture as animated.
    for (auto* pNode = pkGeometry->GetPropertyList().GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        NiProperty* pkProperty = pNode->m_pElement;
        for (NiTimeController* pkController = pkProperty ? pkProperty->GetControllers() : nullptr; pkController;
             pkController = pkController->GetNext())
        {
            pkController->SetFlags(static_cast<uint16_t>(pkController->GetFlags() & ~(2u | 4u)));
            texture.m_bHasLayerNodes = true;
        }
    }
    if (NiGeometryData* pkData = pkGeometry->GetModelData())
    {
        // Colours are created first where the geometry has none, since the loop can only overwrite
        // an existing array. Every vertex ends up with the same colour and alpha 1, whereas the
        // square of BuildImageModel has alpha 0.
        if (!pkData->GetColors())
            pkData->FillVertexColors();
        ColorA* pkColors = pkData->GetColors();
        for (uint32_t i = 0; pkColors && i < pkData->GetVertexCount(); ++i)
            pkColors[i] = ColorA(1.0f, 0.0f, 1.0f, 1.0f);
        // The low four bits are kept, the high four cleared and the bit of value 4 set: 0x31
        // becomes 0x05.
        pkData->SetKeepFlags(static_cast<uint8_t>((pkData->GetKeepFlags() & 0x0F) | 4));
    }
}

// Step 2 of LoadTerrainTexture: a flat 100 x 100 square with the image.
void BuildImageModel(TTerrainTexture& texture)
{
    // These arrays are handed to the shape below and not freed here. The constant tables further
    // down are local and end with the function, so their values are copied over instead of being
    // passed on.
    Point3* pkVertex = NewSceneArray<Point3>(4);
    ColorA* pkColor = NewSceneArray<ColorA>(4);
    Point2* pkTexture = NewSceneArray<Point2>(4);
    uint16_t* pusList = NewSceneArray<uint16_t>(6);
    const Point3 akVertex[4] = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
    // Each corner gets the matching corner of the image, (-50, -50) to (0, 0) and (50, 50) to (1,
    // 1), so the image covers the square exactly once.
    const Point2 akUV[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
    {
        pkVertex[i] = akVertex[i];
        pkColor[i] = ColorA(1.0f, 0.0f, 1.0f, 0.0f);
        pkTexture[i] = akUV[i];
    }
    // Two triangles share the edge from vertex 1 to vertex 3. Both run counter-clockwise seen from
    // above (+z), so they face the same way; reordering one of them would turn it over.
    const uint16_t ausList[6] = {0, 1, 3, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        pusList[i] = ausList[i];
    NiTriShape* pkShape = new NiTriShape(4, pkVertex, nullptr, pkColor, pkTexture, 1, 0, 2, pusList);

    NiTexturingProperty* pkTexturing = new NiTexturingProperty;
    // This has to come before m_pModel is set below: GetTerrainTextureImage fetches the image only
    // while the texture has neither image nor model, and would otherwise return null here.
    pkTexturing->SetBaseTexture(GetTerrainTextureImage(&texture));
    pkTexturing->SetBaseFilterMode(NiTexturingProperty::FILTER_TRILERP);
    pkTexturing->SetApplyMode(2);
    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    pkMaterial->SetAmbientColor(Color(1.0f, 1.0f, 1.0f));
    pkMaterial->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
    pkMaterial->SetAlpha(1.0f);
    pkShape->AttachProperty(pkTexturing);
    pkShape->AttachProperty(pkMaterial);

    NiNode* pkNode = new NiNode;
    pkNode->AttachChild(pkShape);
    texture.m_pModel = new TModelData;
    texture.m_pModel->SetRoot(pkNode);
    texture.m_sMaterial = TERRAIN_MATERIAL;
    texture.m_pMaterialData = nullptr;
}

bool HasAlphaChannel(const NiPixelLayout& layout)
{
    // The listed kinds count as having alpha whatever their masks say. The rest are judged by the
    // fourth channel mask, except LAYOUT_BUMP_LUMA, which is refused even when that mask is set.
    switch (layout.m_eKind)
    {
    case NiPixelLayout::LAYOUT_RGBA:
    case NiPixelLayout::LAYOUT_PALA:
    case NiPixelLayout::LAYOUT_DXT3:
    case NiPixelLayout::LAYOUT_DXT5:
        return true;
    default:
        return layout.m_auiMask[3] != 0 && layout.m_eKind != NiPixelLayout::LAYOUT_BUMP_LUMA;
    }
}

// Adds width x height x 3 (x 4 with alpha) for every texture with pixel
// data of every texturing property.
int TextureMemoryCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    // The callback only adds to the caller's total, so the caller must set it to zero before the
    // traversal.
    int& riMemory = *static_cast<int*>(pvUserData);
    auto* pkTexturing =
        static_cast<NiTexturingProperty*>(pkObject->GetPropertyByType(NiProperty::TEXTURING));
    if (!pkTexturing)
        return 1;
    const auto& maps = pkTexturing->GetMaps();
    for (uint32_t i = 0; i < maps.GetSize(); ++i)
    {
        NiTexturingProperty::Map* pkMap = maps.GetAt(i);
        auto* pkSource = pkMap ? DynamicCast<NiSourceTexture>(pkMap->GetTexture()) : nullptr;
        NiPixelData* pkPixels = pkSource ? pkSource->GetPixelData() : nullptr;
        if (!pkPixels)
            continue;
        // Computed in 64 bits and capped at the largest int. A 256 x 256 image has 65536 pixels
        // and adds 196608, or 262144 with alpha. Compressed kinds are counted by the same formula,
        // and an image used by two maps is counted twice.
        const int64_t lArea = int64_t(pkPixels->GetWidth()) * pkPixels->GetHeight();
        const int64_t lBytes = lArea * 3 + (HasAlphaChannel(pkPixels->GetLayout()) ? lArea : 0);
        riMemory = static_cast<int>(std::min<int64_t>(int64_t(riMemory) + lBytes, 0x7FFFFFFF));
    }
    return 1;
}

int HostShaderConstantCallback(NiAVObject* pkObject, const char*, void* pvUserData)
{
    // Adapts the host's method to the plain function the traversal takes: the host travels as user
    // data, and its result goes back to the traversal unchanged.
    return static_cast<ITerrainModelHost*>(pvUserData)->ShaderConstantCallback(pkObject);
}

// The file part after the last '/' or '\\', lower-cased.
CQString FileNamePart(const char* pszPath)
{
    const char* pszName = pszPath ? pszPath : "";
    // The start moves behind each separator met, so the last one decides: "Terrain\Grass/Sand.DDS"
    // gives "sand.dds". A null path, or one ending in a separator, gives an empty string.
    for (const char* p = pszName; *p; ++p)
    {
        if (*p == '/' || *p == '\\')
            pszName = p + 1;
    }
    CQString name(pszName);
    name.MakeLower();
    return name;
}

TTerrainTexture* FirstTexture()
{
    return g_Data ? g_Data->GetFirstTerrainTexture() : nullptr;
}
}  // namespace

//------------------------------------------------------------ terrain textures

TTerrainTexture::TTerrainTexture() = default;

TTerrainTexture::~TTerrainTexture()
{
    ReleaseTerrainTextureModel(this);
}

ITerrainModelHost* ITerrainModelHost::GetCurrent()
{
    return s_pTerrainModelHost;
}

void ITerrainModelHost::SetCurrent(ITerrainModelHost* pHost)
{
    // Affects later loads only: textures that already have a model are not passed to the new host.
    // Null detaches the current one.
    s_pTerrainModelHost = pHost;
}

bool LoadTerrainTexture(TTerrainTexture* pTexture)
{
    if (!pTexture)
        return false;
    // The model pointer marks a loaded texture, so repeated calls cost nothing. After a failure it
    // stays null, and the next call tries, and reports, again.
    if (pTexture->m_pModel)
        return true;
    if (HasNifExtension(pTexture->m_sFile))
        LoadNifModel(*pTexture);
    else
        BuildImageModel(*pTexture);
    // TextureMemoryCallback adds to this value, so a reload without the reset would count the old
    // model as well.
    pTexture->m_iMemory = 0;
    pTexture->m_hBitmap = nullptr;
    // Only the ".nif" path can arrive here without a model, because BuildImageModel creates one in
    // every case.
    if (!pTexture->m_pModel)
    {
        ReportDataProblem("Terrain texture not found: %s", pTexture->m_sFile.GetText());
        return false;
    }
    if (NiNode* pkRoot = pTexture->m_pModel->GetRoot())
    {
        if (ITerrainModelHost* pHost = ITerrainModelHost::GetCurrent())
        {
            // The host prepares its globals once for the root before the traversal hands it the
            // single objects.
            pHost->InitShadowShaderGlobals(pkRoot);
            TraverseScene(pkRoot, &HostShaderConstantCallback, nullptr, pHost);
        }
        TraverseScene(pkRoot, &TextureMemoryCallback, nullptr, &pTexture->m_iMemory);
    }
    return true;
}

NiTexture* GetTerrainTextureImage(TTerrainTexture* pTexture)
{
    if (!pTexture)
        return nullptr;
    // Once a model exists nothing more is fetched. For a texture loaded from a ".nif" file the
    // result is therefore whatever m_spTexture already holds, which may be null.
    if (pTexture->m_spTexture || pTexture->m_pModel)
        return pTexture->m_spTexture;
    pTexture->m_spTexture = GetTexture(pTexture->m_sFile.GetText(), 0);
    return pTexture->m_spTexture;
}

void ReleaseTerrainTextureModel(TTerrainTexture* pTexture)
{
    if (!pTexture)
        return;
    pTexture->m_spTexture = nullptr;
    if (TModelData* pModel = pTexture->m_pModel)
    {
        // The texture lets go of the model before handing it on, and the flag is set beforehand
        // because pModel must not be touched after the release. The file name stays, so
        // LoadTerrainTexture can build the model anew; a second call here finds nothing left to
        // release.
        pTexture->m_pModel = nullptr;
        pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
        if (g_Data)
            g_Data->ReleaseModel(pModel);
        else
            CData::DestroyModelInstance(pModel);
    }
    pTexture->m_hBitmap = nullptr;
}

void DestroyTerrainTexture(TTerrainTexture* pTexture)
{
    if (!pTexture)
        return;
    // The object itself is not deleted: its model and image are released and its strings emptied,
    // while the memory stays with the owner.
    ReleaseTerrainTextureModel(pTexture);
    pTexture->m_sFile = CQString();
    pTexture->m_sDetail = CQString();
    pTexture->m_sMaterial = CQString();
}

//------------------------------------------------------------ terrain sets

bool CTerrainSet::Load(const char* pszName, int iKind, const char* pszIniPath)
{
    // The name given here is provisional, since an "id" under "general" in the file is read into
    // the same member afterwards.
    m_sName = pszName ? pszName : "";
    m_iKind = iKind;
    if (pszIniPath)
    {
        CQVarObjectPtr spIni(CQIni::CreateFromFile(pszIniPath, false));
        // A file that yields no variables is not an error by itself; the layers are then filled up
        // below.
        if (spIni)
            LoadVars(*spIni);
    }
    // With no terrain texture at all there is nothing to fill with.
    if (TTerrainTexture* pFirst = FirstTexture())
    {
        // Fills the list up to MAX_LAYERS with the first texture, continuing the numbers: after
        // three layers from the file the next ones are 4, 5 and so on.
        while (m_lstLayers.size() < MAX_LAYERS)
            m_lstLayers.push_back({static_cast<int>(m_lstLayers.size()) + 1, pFirst});
    }
    return !m_lstLayers.empty();
}

bool CTerrainSet::LoadVars(CQVarObject& source)
{
    static const CQSID s_sidGeneral("general", true);
    static const CQSID s_sidId("id", true);
    static const CQSID s_sidTerrain("terrain", true);
    static const CQSID s_sidCliffs("cliffs", true);
    // The key is spelled the same way in SaveToVars; changing only one of the two would lose the
    // flag between saving and loading.
    static const CQSID s_sidStreched("streched", true);
    static const CQSID s_sidRocks("rocks", true);
    static const CQSID s_sidSettings("settings", true);

    if (CQVarObjectPtr spGeneral = source.GetChild(s_sidGeneral, false))
        spGeneral->GetStr(m_sName, s_sidId);
    if (CQVarObjectPtr spTerrain = source.GetChild(s_sidTerrain, false))
    {
        CQVarIterator* pChain = nullptr;
        spTerrain->CreateIterator(pChain);
        // Layers are appended to those already held, and entries beyond MAX_LAYERS are ignored.
        while (pChain && m_lstLayers.size() < MAX_LAYERS)
        {
            if (const CQVariant* pValue = pChain->GetConstVarPtr())
            {
                TTerrainTexture* pTexture = g_Data ? g_Data->FindTerrainTexture(pValue->GetString().GetText()) : nullptr;
                // An unknown name still takes up a layer, with the first texture, so the layers
                // after it keep their numbers.
                if (!pTexture)
                    pTexture = FirstTexture();
                // Without any terrain texture a layer has nothing to name.
                if (pTexture)
                    m_lstLayers.push_back({static_cast<int>(m_lstLayers.size()) + 1, pTexture});
            }
            CQVarIterator::NextVisible(pChain);
        }
        // The loop can stop at MAX_LAYERS with entries left, so the rest of the chain is freed
        // here. The settings loop below runs until the chain is null and needs no such call.
        CQVarIterator::FreeChain(pChain);
    }
    if (CQVarObjectPtr spCliffs = source.GetChild(s_sidCliffs, false))
    {
        spCliffs->GetInt(s_sidCliffs, m_iCliffsLayer);
        // GetInt needs an int, so the flag goes through a local one. It changes only when the
        // entry exists, and a nonzero value means stretched.
        int iStretched = m_bStretched ? 1 : 0;
        if (spCliffs->GetInt(s_sidStreched, iStretched))
            m_bStretched = iStretched != 0;
    }
    if (CQVarObjectPtr spRocks = source.GetChild(s_sidRocks, false))
        spRocks->GetInt(s_sidRocks, m_iRocksLayer);
    if (CQVarObjectPtr spSettings = source.GetChild(s_sidSettings, false))
    {
        CQVarIterator* pChain = nullptr;
        spSettings->CreateIterator(pChain);
        while (pChain)
        {
            // Settings are not interpreted here. They become variables of the set itself, from
            // where SaveToVars and CopyTo pick them up again.
            if (const CQVariant* pValue = pChain->GetConstVarPtr())
                SetVar(pChain->GetName(), *pValue);
            CQVarIterator::NextVisible(pChain);
        }
    }
    return true;
}

bool CTerrainSet::SaveToVars(CQVarObject& target)
{
    if (CQVarObjectPtr spGeneral = target.GetChild(CQSID("general", true), true))
        spGeneral->SetVar(CQSID("id", true), str(m_sName));
    if (CQVarObjectPtr spTerrain = target.GetChild(CQSID("terrain", true), true))
    {
        for (const TLayer& layer : m_lstLayers)
        {
            // Only the lower-cased file name is stored, without folders, and LoadVars finds the
            // texture again by that name. A layer without a texture is written with an empty name.
            const CQString file = FileNamePart(layer.m_pTexture ? layer.m_pTexture->m_sFile.GetText() : "");
            spTerrain->SetVar(CQSID::FromNumber(layer.m_iNumber), str(file));
        }
    }
    if (CQVarObjectPtr spCliffs = target.GetChild(CQSID("cliffs", true), true))
    {
        spCliffs->SetVar(CQSID("cliffs", true), int_(m_iCliffsLayer));
        spCliffs->SetVar(CQSID("streched", true), char_(m_bStretched ? 1 : 0));
    }
    if (CQVarObjectPtr spRocks = target.GetChild(CQSID("rocks", true), true))
        spRocks->SetVar(CQSID("rocks", true), int_(m_iRocksLayer));
    if (CQVarObjectPtr spSettings = target.GetChild(CQSID("settings", true), true))
    {
        CQVarIterator* pChain = nullptr;
        // The qualified call walks the set's own variables, the ones LoadVars took from
        // "settings"; name, layers, cliffs and rocks are members and are written separately above.
        CQVarList::CreateIterator(pChain);
        while (pChain)
        {
            if (const CQVariant* pValue = pChain->GetConstVarPtr())
                spSettings->SetVar(pChain->GetName(), *pValue);
            CQVarIterator::NextVisible(pChain);
        }
    }
    return true;
}

bool CTerrainSet::SaveToFile(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return false;
    // The folders first ("LOCAL/Cfg/terrain/sets/" may not exist yet); one
    // that exists already refuses quietly.
    if (g_Files)
    {
        const CQString path(pszPath);
        // Works from the outermost folder inwards, since each needs its parent: "LOCAL/Cfg/a.ini"
        // tries "LOCAL", then "LOCAL/Cfg". The part after the last slash is the file and is not
        // created. Only '/' separates folders here.
        for (const char* p = std::strchr(path.GetText(), '/'); p; p = std::strchr(p + 1, '/'))
        {
            const CQString folder = CQString::FromBuffer(path.GetText(), static_cast<int>(p - path.GetText()));
            if (!g_Files->Exists(CQString::ConcatText(folder, "/").GetText()))
                g_Files->MakeDir(folder.GetText());
        }
    }
    // CQIni::Save writes "<path>.tmp" and renames it over the old file.
    CQIni* pIni = CQIni::Create(pszPath);
    // Leaves the writing to the single Save at the end, whose result is what the caller gets.
    pIni->SetAutoSave(false);
    // Holds the ini until the function returns; pIni stays usable for the final Save because the
    // result is computed before the holder goes away.
    CQVarObjectPtr spIni(pIni);
    SaveToVars(*pIni);
    return pIni->Save();
}

bool CTerrainSet::LoadLayerTextures()
{
    // Results are ignored: a texture that fails keeps its layer and is tried again by
    // GetLayerTexture.
    for (const TLayer& layer : m_lstLayers)
        LoadTerrainTexture(layer.m_pTexture);
    // Afterwards the front layer is the one with the lowest number, which the two first-layer
    // getters rely on. Equal numbers keep their order. Sorting moves the entries, so a pointer
    // from FindLayer may then show a different layer.
    std::stable_sort(m_lstLayers.begin(), m_lstLayers.end(),
                     [](const TLayer& a, const TLayer& b) { return a.m_iNumber < b.m_iNumber; });
    return true;
}

CTerrainSet::TLayer* CTerrainSet::FindLayer(int iLayer)
{
    // With duplicate numbers the first entry wins. The result points into m_lstLayers, so use it
    // before the list is filled, sorted or assigned again.
    for (TLayer& layer : m_lstLayers)
    {
        if (layer.m_iNumber == iLayer)
            return &layer;
    }
    return nullptr;
}

TTerrainTexture* CTerrainSet::GetLayerTexture(int iLayer)
{
    TLayer* pLayer = FindLayer(iLayer);
    if (!pLayer)
        return nullptr;
    // Loads on first use. The texture is returned even when loading fails, so a caller that needs
    // the model has to test m_pModel.
    LoadTerrainTexture(pLayer->m_pTexture);
    return pLayer->m_pTexture;
}

TTerrainTexture* CTerrainSet::GetFirstLayerTexture()
{
    if (m_lstLayers.empty())
        return nullptr;
    LoadTerrainTexture(m_lstLayers.front().m_pTexture);
    return m_lstLayers.front().m_pTexture;
}

int CTerrainSet::GetFirstLayerNumber() const
{
    // 0 means there is no layer, as the numbers given out while loading start at 1.
    return m_lstLayers.empty() ? 0 : m_lstLayers.front().m_iNumber;
}

void CTerrainSet::ApplyCliffStretch()
{
    TLayer* pLayer = FindLayer(m_iCliffsLayer);
    if (!pLayer || !pLayer->m_pTexture)
        return;
    TTerrainTexture& texture = *pLayer->m_pTexture;
    LoadTerrainTexture(&texture);
    // The sign of m_iSize carries the stretch flag and its magnitude the size. Taking the
    // magnitude first makes repeated calls harmless: unstretched, 64 becomes -64 and stays -64.
    // The value belongs to the texture, so other layers and sets naming it see the change too.
    const int iSize = std::abs(texture.m_iSize);
    texture.m_iSize = m_bStretched ? iSize : -iSize;
}

void CTerrainSet::ResetLayerSizes()
{
    for (const TLayer& layer : m_lstLayers)
    {
        if (!layer.m_pTexture)
            continue;
        TTerrainTexture& texture = *layer.m_pTexture;
        // Restores the base magnitude but keeps the sign set by ApplyCliffStretch: with a base
        // size of 64, -32 becomes -64 and 32 becomes 64. A size of 0 stays 0.
        texture.m_iSize = texture.m_iSize > 0 ? texture.m_iBaseSize
                          : texture.m_iSize < 0 ? -texture.m_iBaseSize
                                                : 0;
    }
}

CTerrainSet* CTerrainSet::Clone()
{
    CTerrainSet* pSet = new CTerrainSet;
    // Passing false also copies the name and kind. The caller owns the new set.
    CopyTo(*pSet, false);
    return pSet;
}

void CTerrainSet::CopyTo(CTerrainSet& target, bool bKeepIdentity)
{
    // Copying onto itself would set variables in the very list being iterated.
    if (&target == this)
        return;
    if (!bKeepIdentity)
    {
        target.m_sName = m_sName;
        target.m_iKind = m_iKind;
    }
    // The layer entries are copied but the textures they point to are shared, so a size changed
    // through one set shows in the other.
    target.m_lstLayers = m_lstLayers;
    target.m_iCliffsLayer = m_iCliffsLayer;
    target.m_bStretched = m_bStretched;
    target.m_iRocksLayer = m_iRocksLayer;
    CQVarIterator* pChain = nullptr;
    CQVarList::CreateIterator(pChain);
    while (pChain)
    {
        // Variables are merged: equal names are overwritten, while those only the target has
        // remain, since nothing clears them first.
        if (const CQVariant* pValue = pChain->GetConstVarPtr())
            target.SetVar(pChain->GetName(), *pValue);
        CQVarIterator::NextVisible(pChain);
    }
}
