#pragma once
// The look tables of the widget toolkit, read once at the database load:
// each row of "DATA/DB/Etc/ui_btns.tsv" and "DATA/DB/Etc/ui_scroll.tsv"
// becomes a template of the class its "class" column names.

// Appends the templates of both tables (missing files are skipped); returns
// the number added.
int LoadWidgetTemplates();
// The rows of one table; rows whose class is no look class are skipped.
int LoadWidgetTemplateTable(const char* pszPath);
// The rows of a table given as text (for tests and fuzzing).
int LoadWidgetTemplateText(const char* pszText);
