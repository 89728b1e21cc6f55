/*
 * Holds the user's settings as a property list and moves them between an ini file and the
 * subsystems that use them. Load merges the file over the defaults set in the constructor and
 * remembers its name, which Save then writes to. Apply pushes selected values into global state:
 * the shader detail sink, the bone level of detail, the bolt switch and the effect limits. Load
 * does not call Apply, so loaded values reach those subsystems only once Apply runs.
 */
#include "Src/Common/Settings/Settings.h"

#include "Src/Common/Settings/SettingsList.h"
#include "Src/Common/Settings/ShaderDetailHook.h"
#include "Src/Common/World/EffectBudgets.h"
#include "engine/scene/animation/NiBoneLODController.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
TShaderDetailSink s_pfnShaderDetailSink = nullptr;
}  // namespace

void SetShaderDetailSink(TShaderDetailSink pfnSink)
{
    s_pfnShaderDetailSink = pfnSink;
}

CSettings::CSettings()
{
    SetVar(CQSID("rect_windowed", true), lrect(0, 0, 1024, 768));
    SetInt(CQSID("shader_detail", true), 0);
}

CSettings::~CSettings()
{
    // The result is dropped here, so a caller that must know whether the write worked has to call
    // Save itself beforehand.
    Save();
}

void CSettings::Load(const char* pszFileName)
{
    // The name is stored before the file is opened, so Save has a target even when there is
    // nothing to read yet.
    m_strFileName = pszFileName ? pszFileName : "";
    if (m_strFileName.IsEmpty())
        return;
    CQVarObjectPtr spIni(CQIni::CreateFromFile(m_strFileName.GetText(), false));
    if (!spIni)
        return;
    CQVarIterator* pChain = nullptr;
    spIni->CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidName = pChain->GetName();
        const CQVariant* pValue = pChain->GetVarPtr();
        if (CQVarObjectPtr spSection = pChain->GetVarObject())
        {
            // The section's existing list is reused when there is one, so values the file does not
            // mention survive the merge.
            if (CQVarObjectPtr spList = GetChild(sidName, true))
                spList->LoadVars(*spSection);
        }
        else if (pValue && !sidName.IsNull())
            SetVar(sidName, *pValue);
        CQVarIterator::NextVisible(pChain);
    }
}

bool CSettings::Save()
{
    if (m_strFileName.IsEmpty() || GetTableSize() == 0)
        return false;
    CQIni* pIni = CQIni::Create(m_strFileName.GetText());
    if (!pIni)
        return false;
    CQVarObjectPtr spIni(pIni);
    // Saved once here, so that a failed write is reported and the release
    // does not write a second time.
    pIni->SetAutoSave(false);
    CQVarIterator* pChain = nullptr;
    CreateIterator(pChain);
    while (pChain)
    {
        const CQSID sidName = pChain->GetName();
        const CQVariant* pValue = pChain->GetVarPtr();
        CQVarObjectPtr spChild = pChain->GetVarObject();
        // Only children that are variable lists become sections of the file. Any other entry with
        // a value is written at the top level.
        if (spChild && CQVarList::DynamicCast(spChild.Get()))
        {
            if (CQVarObjectPtr spSection = pIni->GetChild(sidName, true))
                spChild->SaveVars(*spSection);
        }
        else if (pValue)
            pIni->SetVar(sidName, *pValue);
        CQVarIterator::NextVisible(pChain);
    }
    return pIni->Save();
}

CQVarObjectPtr CSettings::GetChild(CQSID sidName, bool bCreate)
{
    ptr holder;
    // An existing entry is returned whatever bCreate says. The result is null if the object it
    // holds is not a CQVarObject.
    if (GetVar(sidName, holder))
        return CQVarObjectPtr(CQVarObject::DynamicCast(holder.m_pObject));
    if (!bCreate)
        return CQVarObjectPtr();
    CQVarObjectPtr spList(new CSettingsList);
    if (!spList || !SetVar(sidName, sptr(spList.Get())))
        return CQVarObjectPtr();
    return spList;
}

CQSID CSettings::GetStoreKey()
{
    return CQSID();
}

void CSettings::Apply()
{
    int iDetail = 0;
    // The text is a temporary that dies at the end of this statement, so a sink that wants to keep
    // it must copy it.
    if (GetInt(CQSID("shader_detail", true), iDetail) && s_pfnShaderDetailSink)
        s_pfnShaderDetailSink(CQString::FromInt(iDetail).GetText());

    // A missing setting counts as 0. A value outside 0 to 2, such as 3, leaves the global level
    // from an earlier call in force.
    switch (GetIntDefault(CQSID("models_lod", true), 0))
    {
    case 0: NiBoneLODController::SetGlobalLOD(0); break;
    case 1: NiBoneLODController::SetGlobalLOD(-1); break;   // chosen by distance
    case 2: NiBoneLODController::SetGlobalLOD(2); break;
    default: break;                                         // left as it is
    }

    SetDebugProjectileBolts(GetIntDefault(CQSID("debug_projectile_bolts", true), 0) != 0);

    // A missing setting counts as 0 and lifts both limits. Unlike the model setting above, an
    // unlisted value such as 3 is not ignored: it sets both limits to 0.
    switch (GetIntDefault(CQSID("effects_lod", true), 0))
    {
    case 0: ApplyEffectLimits(EFFECT_BUDGET_UNLIMITED, EFFECT_BUDGET_UNLIMITED); break;
    case 1: ApplyEffectLimits(50, 10); break;
    case 2: ApplyEffectLimits(20, 5); break;
    default: ApplyEffectLimits(0, 0); break;
    }
}

namespace
{
bool s_bDebugProjectileBolts = false;
}  // namespace

void SetDebugProjectileBolts(bool bOn)
{
    s_bDebugProjectileBolts = bOn;
}

bool DebugProjectileBolts()
{
    return s_bDebugProjectileBolts;
}

QCLASS_REGISTER_ABSTRACT(CSettings, CQVarList)
