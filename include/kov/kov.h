/* Everything a plug-in may use of its host. */
#ifndef KOV_H
#define KOV_H

#include "companions.h"
#include "kov_api.h"
#include "kov_types.h"
#include "zel_api.h"

#endif
