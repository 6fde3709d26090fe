/* Everything a plug-in may use of its host. */
#ifndef KOV_H
#define KOV_H

#include "companions.h"
#include "kov_api.h"
#include "kov_types.h"
#include "registration.h"
#include "zel_api.h"

KOV_EXTERN_C_BEGIN

/* runs on: main. The one function a plug-in exports: the host calls it once, when it loads the
   plug-in, to register the plug-in's classes. Declared here with default visibility so that a
   plug-in built with hidden visibility still exports it. */
__attribute__((visibility("default"))) void ext_main(void *r);

KOV_EXTERN_C_END

#endif
