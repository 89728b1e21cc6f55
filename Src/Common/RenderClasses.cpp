/*
 * Defines the model's shadow variant step as empty, so calling it changes nothing.
 */
#include "Src/Common/TModelData.h"

void TModelData::ApplyShadowVariants() {}
