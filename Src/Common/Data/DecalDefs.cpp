// Decal definitions' scene nodes, automatic decals made from decal nodes of
// models, and the release of a definition's scene resources.
#include <cstring>
#include <string>
#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Data/TextureFiles.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/scenegraph/SceneExtraData.h"

namespace
{
// Numbers the automatic decals of the process.
int s_iAutoDecalCounter = 0;

// The properties of an image decal, in the order they are attached.
NiNode* BuildImageDecalNode(const TDecalDef& def)
{
    NiNode* pkNode = new NiNode;
    NiTexturingProperty* pkTexturing = new NiTexturingProperty;
    // Both address modes keep the image from repeating beyond its edges; mirror-once adds one
    // mirrored copy.
    pkTexturing->SetBaseMap(new NiTexturingProperty::Map(
        GetTexture(def.m_sFile.GetText(), 0), 0,
        def.m_bMirror ? NiTexturingProperty::MIRRORONCE_S_MIRRORONCE_T : NiTexturingProperty::CLAMP_S_CLAMP_T,
        NiTexturingProperty::FILTER_BILERP));
    pkNode->AttachProperty(pkTexturing);

    NiVertexColorProperty* pkVertexColor = new NiVertexColorProperty;
    // A definition without variables counts as size 0 and so takes its ambient and diffuse colours
    // from the vertices. From size 2 on, the property keeps its default source mode.
    const int nVars = def.m_spVars ? def.m_spVars->GetTableSize() : 0;
    if (nVars < 2)
        pkVertexColor->SetSourceMode(NiVertexColorProperty::SOURCE_AMB_DIFF);
    pkVertexColor->SetLightingMode(NiVertexColorProperty::LIGHTING_E_A_D);
    pkNode->AttachProperty(pkVertexColor);

    // Depth is tested but not written.
    NiZBufferProperty* pkZBuffer = new NiZBufferProperty;
    // Only the write bit is cleared; the property's other default flags stay as they are.
    pkZBuffer->SetFlags(static_cast<uint16_t>(pkZBuffer->GetFlags() & ~NiZBufferProperty::ZWRITE_MASK));
    pkNode->AttachProperty(pkZBuffer);

    NiMaterialProperty* pkMaterial = new NiMaterialProperty;
    pkMaterial->SetAmbientColor(Color(0.9f, 0.9f, 0.9f));
    pkMaterial->SetDiffuseColor(Color(1.0f, 1.0f, 1.0f));
    pkNode->AttachProperty(pkMaterial);

    NiAlphaProperty* pkAlpha = new NiAlphaProperty;
    // Bits are set and cleared in one step and the rest are kept: flags of 0x0C02 would become
    // 0x1003.
    pkAlpha->SetFlags(static_cast<uint16_t>((pkAlpha->GetFlags() | 0x1001) & ~0x0C00));
    pkAlpha->SetTestRef(0);
    pkNode->AttachProperty(pkAlpha);
    return pkNode;
}

// The default applies only when the variable is absent; a stored value counts as true when it is
// not zero.
bool DecalFlag(CQVarList& vars, const char* pszName, bool bDefault)
{
    return vars.GetIntDefault(CQSID(pszName, true), bDefault ? 1 : 0) != 0;
}
}  // namespace

TDecalDef::TDecalDef() = default;

// DestroyDecalDef frees what the definition holds, not the definition itself. It nulls each
// pointer it releases, so an earlier explicit call leaves nothing to release twice.
TDecalDef::~TDecalDef()
{
    DestroyDecalDef(this);
}

// Only the first 16 characters are compared, so any name that begins with the selection material's
// name is unlit too. A null name also counts as unlit.
bool IsLitDecalMaterial(const char* pszMaterial)
{
    return pszMaterial && strncasecmp(pszMaterial, "_Decal_Selection", 16) != 0;
}

CQString DecalShaderName(const char* pszMaterial, bool bShadows, bool bTint)
{
    // The order of the suffixes is part of the name: "Stone" with both flags gives
    // "Stone_Shadow_Tint". The selection material never gets "_Shadow" but can get "_Tint".
    std::string strName = pszMaterial ? pszMaterial : "";
    if (bShadows && IsLitDecalMaterial(pszMaterial))
        strName += "_Shadow";
    if (bTint)
        strName += "_Tint";
    return CQString(strName.c_str());
}

bool IsModelDecal(const TDecalDef& def)
{
    const int iLength = def.m_sFile.GetLength();
    // The length test comes first, since with fewer than four characters the pointer would land
    // before the start of the text.
    return iLength >= 4 && strcasecmp(def.m_sFile.GetText() + iLength - 4, ".nif") == 0;
}

NiNode* TDecalDef::GetScene(RefPtr<NiNode>& rspOut)
{
    // The scene is built on the first call and then kept. Automatic decals arrive with m_spScene
    // already set, so their empty file name is not looked at here.
    if (!m_spScene)
    {
        if (IsModelDecal(*this))
        {
            if (!m_pModel)
            {
                TModelData* pEntry = g_Data ? g_Data->GetModel(m_sFile.GetText()) : nullptr;
                // The definition takes its own clone of the table's model and gives it back in
                // DestroyDecalDef.
                m_pModel = pEntry ? pEntry->Clone(TModelData::CLONE_FROM_FREE_LIST) : nullptr;
                if (!m_pModel)
                {
                    // Neither member is set on failure, so a later call tries to get the model
                    // again.
                    rspOut = nullptr;
                    return nullptr;
                }
                m_pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
            }
            m_spScene = m_pModel->GetRoot();
        }
        else
        {
            m_spScene = BuildImageDecalNode(*this);
        }
    }
    rspOut = m_spScene;
    return m_spScene;
}

// Fills the definition the caller passes in and returns that same pointer. Without an object the
// decal gets size 0, an empty holder node and default settings.
TDecalDef* CreateAutoDecalDef(TDecalDef* pDef, NiAVObject* pObject)
{
    if (!pDef)
        return nullptr;
    CQString id;
    // The counter advances with each call, so the ids run AutoDecal0, AutoDecal1 and so on.
    id.Format("AutoDecal%d", s_iAutoDecalCounter++);
    pDef->m_kId = CQSID(id.GetText(), true);
    pDef->m_sFile = CQString();
    // The square that fits in the bound's circle, rounded.
    const float fRadius = pObject ? pObject->GetWorldBound().m_fRadius : 0.0f;
    // The side is the diameter divided by the square root of 2: a radius of 10 gives 14.14, plus
    // 0.5 and truncated, 14.
    pDef->m_iSize = static_cast<int>(fRadius * 2.0f / 1.41421356f + 0.5f);

    if (pDef->m_spVars)
        pDef->m_spVars->Release();
    pDef->m_spVars = new CQVarList;
    // References to this list are counted by hand. This one is given back by DestroyDecalDef, or
    // by the Release above when the definition is filled again.
    pDef->m_spVars->AddRef();
    CQVarList& vars = *pDef->m_spVars;
    for (const char* pszName : {"copy_properties", "mirror", "flip", "saveable"})
    {
        const CQSID sidName(pszName, true);
        // Only extra data that the object carries is copied. A missing name stays out of the list,
        // so the defaults given to DecalFlag below take effect.
        if (NiBooleanExtraData* pExtra = GetBooleanExtraData(pObject, sidName))
            vars.SetVar(sidName, char_(pExtra->GetValue() ? 1 : 0));
    }
    static const CQSID s_sidLayer("layer", true);
    if (NiIntegerExtraData* pExtra = GetIntegerExtraData(pObject, s_sidLayer))
        vars.SetVar(s_sidLayer, int_(pExtra->GetValue()));
    for (const char* pszName : {"stay_time", "fade_time"})
    {
        const CQSID sidName(pszName, true);
        // The two times and the name below go into the variable list only; no field of the
        // definition is set from them here.
        if (NiFloatExtraData* pExtra = GetNiFloatExtraData(pObject, sidName))
            SetVarFloat(vars, sidName, pExtra->GetValue());
    }
    static const CQSID s_sidName("name", true);
    if (NiStringExtraData* pExtra = GetStringExtraData(pObject, s_sidName))
        vars.SetVar(s_sidName, str(CQString(pExtra->GetValue() ? pExtra->GetValue() : "")));

    if (NiNode* pkNode = DynamicCast<NiNode>(pObject))
    {
        pDef->m_spScene = pkNode;
    }
    else
    {
        // m_spScene holds a node, so an object of another class, such as a single geometry, is
        // hung under a new one.
        NiNode* pkHolder = new NiNode;
        pDef->m_spScene = pkHolder;
        if (pObject)
            pkHolder->AttachChild(pObject);
    }

    pDef->m_bCopyProperties = DecalFlag(vars, "copy_properties", false);
    pDef->m_bKeepProperties = DecalFlag(vars, "keep_properties", false);
    pDef->m_iLayer = vars.GetIntDefault(s_sidLayer, 0);
    pDef->m_bMirror = DecalFlag(vars, "mirror", false);
    pDef->m_bFlip = DecalFlag(vars, "flip", false);
    // Unlike a table row, an automatic decal is saved only when it says so.
    pDef->m_bSaveable = DecalFlag(vars, "saveable", false);
    pDef->m_bSelectable = DecalFlag(vars, "selectable", true);
    pDef->m_iAlpha = 255;
    pDef->m_pModel = nullptr;
    return pDef;
}

void DestroyDecalDef(TDecalDef* pDef)
{
    if (!pDef)
        return;
    // The scene may be the root of the model below, so this reference is dropped before the model
    // is released.
    pDef->m_spScene = nullptr;
    if (TModelData* pModel = pDef->m_pModel)
    {
        // Cleared before the release, so the definition no longer points to a model that is going
        // away.
        pDef->m_pModel = nullptr;
        pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
        // Without the global data object there is nothing to hand the model back to, so the
        // instance is destroyed directly.
        if (g_Data)
            g_Data->ReleaseModel(pModel);
        else
            CData::DestroyModelInstance(pModel);
    }
    if (pDef->m_spVars)
        pDef->m_spVars->Release();
    pDef->m_spVars = nullptr;
    pDef->m_sFile = CQString();
}
