/* zellib: the host's matrix and OpenGL object library as a plug-in sees it: library-side
   objects, their attributes, names and listeners, the dump-out, outlets and matrices. */
#ifndef ZEL_API_H
#define ZEL_API_H

#include "kov_types.h"

KOV_EXTERN_C_BEGIN

#define ZEL_MATRIX_MAX_DIMCOUNT 32

/* A matrix's description, exchanged with "getinfo" and "setinfo". */
typedef struct matrix_info {
    int32_t size; /* byte size of the data, filled by getinfo */
    symbol *type; /* element type: _zel_sym_char, _zel_sym_long, _zel_sym_float32, _zel_sym_float64 */
    int32_t flags;
    int32_t dimcount;
    int32_t dim[ZEL_MATRIX_MAX_DIMCOUNT];
    int32_t dimstride[ZEL_MATRIX_MAX_DIMCOUNT]; /* bytes; filled by getinfo */
    int32_t planecount;
} matrix_info;

/* ---- library-side objects ---- */

/* runs on: main, low. Makes a library object of the named class. Attribute objects: class
   _zel_sym_zel_attr_offset (name text, type symbol, flags, getter, setter, field offset) or
   _zel_sym_zel_attr_offset_array (name text, type symbol, count, flags, getter, setter, count
   offset, field offset). Companions take their creation arguments in the slots. The caller owns
   the object answered and frees it with zel_object_free. */
void *zel_object_new_imp(void *classname, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                         void *p7, void *p8) KOV_NOEXCEPT;
/* runs on: main, low. Takes back what it is given, which is invalid afterwards. */
void zel_object_free(void *x) KOV_NOEXCEPT;
/* runs on: main, low. Calls a library object's method with eight pointer slots; its result, or
   null. What the method answers is owned as that method says. */
void *zel_object_method_imp(void *x, void *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                            void *p7, void *p8) KOV_NOEXCEPT;
/* runs on: main, low. The library-side object joined to a box; null for a box without one. What
   it answers stays its owner's; the caller never frees it. */
void *kov_zel_obex_zelob_get(void *box) KOV_NOEXCEPT;

/* ---- attributes ---- */

/* runs on: main, low. Borrows its pointers for the call only. */
atom_long zel_attr_getlong(void *x, symbol *name) KOV_NOEXCEPT;
/* runs on: main, low. May answer null. The symbol answered lives until the process ends. */
symbol *zel_attr_getsym(void *x, symbol *name) KOV_NOEXCEPT;
/* runs on: main, low. Fills at most max values; answers how many were filled. Borrows its
   pointers for the call only. */
long zel_attr_getlong_array(void *x, symbol *name, long max, atom_long *vals) KOV_NOEXCEPT;
/* runs on: main, low. Fills at most max values; answers how many were filled. Borrows its
   pointers for the call only. */
long zel_attr_getfloat_array(void *x, symbol *name, long max, float *vals) KOV_NOEXCEPT;
/* runs on: main, low. Queued to low from elsewhere as object_attr_setvalueof is. Borrows its
   pointers for the call only. */
kov_err zel_attr_setlong(void *x, symbol *name, atom_long v) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
kov_err zel_attr_setsym(void *x, symbol *name, symbol *s) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
kov_err zel_attr_setlong_array(void *x, symbol *name, long count, atom_long *vals) KOV_NOEXCEPT;

/* ---- atoms ---- */

/* runs on: any. Borrows its pointers for the call only. */
kov_err zel_atom_setlong(atom *a, atom_long v) KOV_NOEXCEPT;
/* runs on: any. Borrows its pointers for the call only. */
kov_err zel_atom_setsym(atom *a, symbol *s) KOV_NOEXCEPT;
/* runs on: any. Borrows its pointers for the call only. */
atom_long zel_atom_getlong(const atom *a) KOV_NOEXCEPT;
/* runs on: any. The symbol answered lives until the process ends. */
symbol *zel_atom_getsym(const atom *a) KOV_NOEXCEPT;
/* runs on: any. Reads atom idx as a symbol into *s; leaves *s alone when idx is outside the
   list. Borrows its pointers for the call only. */
kov_err zel_atom_arg_getsym(symbol **s, long idx, long ac, const atom *av) KOV_NOEXCEPT;

/* ---- names and listeners ---- */

/* runs on: main, low. Registers x under name; the object answered is the one registered. The
   registry keeps x without owning it; x's owner still frees it. */
void *zel_object_register(void *x, symbol *name) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
void zel_object_unregister(void *x) KOV_NOEXCEPT;
/* runs on: main, low. Null when nothing is registered under name. What it answers stays its
   owner's; the caller never frees it. */
void *zel_object_findregistered(symbol *name) KOV_NOEXCEPT;
/* runs on: main, low. A name that no object holds yet. The symbol answered lives until the
   process ends. */
symbol *zel_symbol_unique(void) KOV_NOEXCEPT;
/* runs on: main, low. The listener's private "notify" receives what the object registered under
   name notifies, from now on (also when it registers later) until zel_object_detach. The
   listener is kept without being owned: its owner detaches it before freeing it. */
void *zel_object_attach(symbol *name, void *listener) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
kov_err zel_object_detach(symbol *name, void *listener) KOV_NOEXCEPT;
/* runs on: main, low. Sends msg with data to every listener of x's name. data is lent to each
   listener for the notification only. */
kov_err zel_object_notify(void *x, symbol *msg, void *data) KOV_NOEXCEPT;

/* "get_key_info", answered by a window that notified "keydown": zel_object_method_imp(sender,
   get_key_info, atom **array, int32_t *count, ...) sets *array to the key information (the key
   code is atom 1) and, if it can, *count to its length; a sender that knows only the first
   argument leaves *count alone. The array stays the sender's. */

/* ---- frames ---- */

/* runs on: main, low. Errors companions report are attributed to x until it is cleared with
   null. x is kept without being owned until it is cleared with null. */
void kov_zel_ob3d_seterrorob(void *x) KOV_NOEXCEPT;
/* runs on: main, low. Replaces *outlet with a new outlet of x in the same position, keeping its
   connections: texture 1 makes a "zel_gl_texture" outlet, 0 a "zel_matrix" outlet. The old
   outlet is freed; the new one is owned by x. */
kov_err zel_video_recreate_outlet(void *x, long texture, void **outlet) KOV_NOEXCEPT;

KOV_EXTERN_C_END

#endif
