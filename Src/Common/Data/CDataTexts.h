#pragma once
// Loading the game's localised texts: the choice of the language and the
// text tables and briefings of "data/texts/", English first and the chosen
// language over it, so that a text missing in a translation stays English.
// A text table is tab-separated with the columns "sid", "text" and
// optionally "text:" + language; cells and briefings are UTF-8.
class CQVarObject;
struct TLanguage;

// The four loaders are members of CData (CData::LoadTexts,
// CData::LoadTextFolder, CData::LoadTextTable, CData::LoadBriefings):
// LoadTexts chooses the language from the application's settings and its
// configuration file and then fills the table; a folder loads in the
// ascending order of its lower-cased paths, a later file replacing the texts
// of an earlier one; a briefing "Mission01.TXT" becomes "briefings.mission01".

// The first half of LoadTexts: sets g_sLanguage and g_sBaseLanguage. The
// user settings (may be null) win over the user's default language and the
// "lang_id" of the configuration file (a path such as "EXE/config.ini"); a
// "lang_id" that names a language is turned into the setting "lang" and
// cleared.
void ChooseTextLanguage(CQVarObject* pUserSettings, const char* pszConfigPath, const TLanguage* pUserDefault);
// The second half: clears the game's table (creating it the first time) and
// loads the developer table, the folders and the briefings.
void FillTextTable();
