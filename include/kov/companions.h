/* The names of the companion classes the host supplies. */
#ifndef KOV_COMPANIONS_H
#define KOV_COMPANIONS_H

/* Box classes, in the box namespace. */
#define KOV_BOX_WINDOW "zel.window"
#define KOV_BOX_RENDER "zel.gl.render"
#define KOV_BOX_CORNERPIN "zel.gl.cornerpin"
#define KOV_BOX_PHYS_WORLD "zel.phys.world"
#define KOV_BOX_HANDLE "zel.gl.handle"
#define KOV_BOX_ASYNCREAD "zel.gl.asyncread"

/* Library-side classes, made with zel_object_new_imp. */
#define ZEL_CLASS_RENDER "zel_gl_render"
#define ZEL_CLASS_NODE "zel_gl_node"
#define ZEL_CLASS_PHYS_WORLD "zel_phys_world"
#define ZEL_CLASS_CORNERPIN "zel_gl_cornerpin"
#define ZEL_CLASS_HANDLE "zel_gl_handle"
#define ZEL_CLASS_ASYNCREAD "zel_gl_asyncread"
#define ZEL_CLASS_MATRIX_WRAPPER "zel_matrix_wrapper"
#define ZEL_CLASS_MATRIX "zel_matrix"

#endif
