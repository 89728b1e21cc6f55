#pragma once
// The small pictures that texts can show inline: named rectangles of one
// texture, listed by an ini file whose values of rectangle type (four
// integers, in pixels) each name one icon.
class CQTexts;

extern const char* const TEXT_ICONS_TABLE;    // "Data/Textures/UI/text_icons.txt"
extern const char* const TEXT_ICONS_TEXTURE;  // "Data/Textures/UI/text_icons.tga"

// Registers every rectangle value of the table with the text table, in file
// order; other values are skipped. A missing table (or no text table)
// registers nothing. Always true: the game starts without icons.
bool LoadTextIcons(CQTexts* pTexts, const char* pszTable = TEXT_ICONS_TABLE);
