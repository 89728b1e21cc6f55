/*
 * Registers the abstract drawing interface as a class derived from CQObject.
 */
#include "library/shell/draw/CQUIDraw.h"

QCLASS_REGISTER_ABSTRACT(CQUI::Draw, CQObject)
