/*
 * Reads the icon table and hands each value that converts to a rectangle to the text table, as a
 * named entry on the one shared icon texture.
 */
#include "Src/Common/Data/TextIcons.h"

#include "library/foundation/CQIni.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVectorVariants.h"

const char* const TEXT_ICONS_TABLE = "Data/Textures/UI/text_icons.txt";
const char* const TEXT_ICONS_TEXTURE = "Data/Textures/UI/text_icons.tga";

bool LoadTextIcons(CQTexts* pTexts, const char* pszTable)
{
    if (!pTexts || !pszTable)
        return true;
    CQVarObjectPtr spTable(CQIni::CreateFromFile(pszTable, false));
    if (!spTable)
        return true;
    CQVarIterator* pChain = nullptr;
    spTable->CreateIterator(pChain);
    while (pChain) {
        // Only a value that converts completely is a rectangle.
        lrect rect;
        if (pChain->GetVar(rect)) {
            TTextIconEntry entry;
            // The variable's name becomes the icon's name; its four integers are left, top, right
            // and bottom, in that order.
            entry.m_sidName = pChain->GetName();
            entry.m_iLeft = rect.m_aiValues[0];
            entry.m_iTop = rect.m_aiValues[1];
            entry.m_iRight = rect.m_aiValues[2];
            entry.m_iBottom = rect.m_aiValues[3];
            entry.m_strTexture = TEXT_ICONS_TEXTURE;
            pTexts->AddEntry(entry);
        }
        // Must also run for skipped values, or the loop would not end.
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}
