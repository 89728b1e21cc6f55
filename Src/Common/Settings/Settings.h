#pragma once
// CSettings: the one store of the user's settings, read from and written to
// an ini file ("LOCAL/Cfg/Settings.ini" in the game). Top-level values sit
// at the top of the file; a section of the file is a CSettingsList child.
//
// Reading a setting is a plain property read:
//   int iVolume = settings.GetIntDefault(CQSID("audiovolume", true), 100);
//   CQVarObjectPtr spSection = settings.GetChild(CQSID("video", true), false);
#include "library/foundation/CQVarList.h"

class CSettings : public CQVarList
{
    QCLASS_DECLARE(CSettings)

public:
    // "rect_windowed" {0, 0, 1024, 768} and "shader_detail" 0; no file name.
    CSettings();
    // Saves (when it has a file name and values).
    ~CSettings() override;

    // Stores the name and, when it is not empty, merges the file into the
    // store: sections into the child list of the same name, other entries as
    // top-level values. A missing file adds nothing.
    void Load(const char* pszFileName);
    // Writes the store to its file through a temporary file that is renamed
    // over the old one. Nothing is written (false) without a file name or
    // without values; false also when the write fails (the old file stays).
    bool Save();
    // The section of that name; made as a CSettingsList when missing and
    // bCreate is set.
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;
    // The null id: values are stored at the top of the file.
    CQSID GetStoreKey() override;
    // Turns "shader_detail", "models_lod" and "effects_lod" into the global
    // shader detail text, model level of detail and effect budgets.
    virtual void Apply();

    const CQString& GetFileName() const { return m_strFileName; }

private:
    CQString m_strFileName;
};

// "debug_projectile_bolts": moving shots also show the extra bolt model.
// Off by default; set by Apply.
void SetDebugProjectileBolts(bool bOn);
bool DebugProjectileBolts();
