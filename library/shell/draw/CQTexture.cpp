/*
 * Registers the toolkit's abstract texture type, naming CQObject as its parent.
 */
#include "library/shell/draw/CQTexture.h"

QCLASS_REGISTER_ABSTRACT(CQTexture, CQObject)
