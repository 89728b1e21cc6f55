/*
 * Registers the abstract image interface with the class system.
 */
#include "library/ui/CQImage.h"

QCLASS_REGISTER_ABSTRACT(CQImage, CQObject)
