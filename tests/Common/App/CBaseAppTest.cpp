/*
 * Checks that the font substitution file is chosen by the first language in the setting, if that
 * language has a file of its own, and is the common one otherwise.
 */
#include "Src/Common/App/CBaseApp.h"

#include <gtest/gtest.h>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

TEST(CBaseApp, FontSubstitutionFileFollowsTheLanguage)
{
    TestTempDir dir("font_subst");
    dir.Write("texts/de/subst.ini", "[subst]\n[/]\n");
    dir.Write("fonts/subst.ini", "[subst]\n[/]\n");
    CQFiles* pOld = g_Files;
    CQFiles files;
    files.AddContainer(new CQWinContainer("DATA/", dir.Root().c_str()));
    // The choice looks up files through this global, so the scratch folder is put in its place and
    // the old pointer returns before the local object goes.
    g_Files = &files;
    const struct
    {
        const char* pszLanguage;
        const char* pszFile;
    } aCases[] = {
        {"de", "data/texts/de/subst.ini"},
        {"de-en", "data/texts/de/subst.ini"},      // the first of several
        {"fr-de", "data/fonts/subst.ini"},         // only the first is tried
        {"en", "data/fonts/subst.ini"},
        {"", "data/fonts/subst.ini"},
        {nullptr, "data/fonts/subst.ini"},
    };
    for (const auto& c : aCases)
        EXPECT_STREQ(CBaseApp::ChooseFontSubstitutionFile(c.pszLanguage).GetText(), c.pszFile)
            << (c.pszLanguage ? c.pszLanguage : "(none)");
    g_Files = pOld;
}
