#pragma once
// The widget toolkit's look tables load with the database: the interface
// side registers its loader, which CData::Load calls at its place in the
// load. Without one nothing is read.

// The loader returns the number of templates it added.
using TWidgetTemplateLoader = int (*)();
// Null removes it.
void SetWidgetTemplateLoader(TWidgetTemplateLoader pfnLoader);
TWidgetTemplateLoader GetWidgetTemplateLoader();
