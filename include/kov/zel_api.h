/* zellib: the host's matrix and OpenGL object library as a plug-in sees it: library-side
   objects, their attributes, names and listeners, the dump-out, outlets and matrices. */
#ifndef ZEL_API_H
#define ZEL_API_H

#include "kov_types.h"

KOV_EXTERN_C_BEGIN

#define ZEL_MATRIX_MAX_DIMCOUNT 32

/* A matrix's description, exchanged with "getinfo" and "setinfo". */
typedef struct matrix_info {
    int32_t size;  /* byte size of the data, filled by getinfo */
    symbol *type;  /* element type: _zel_sym_char, _zel_sym_long, _zel_sym_float32, _zel_sym_float64 */
    int32_t flags;
    int32_t dimcount;
    int32_t dim[ZEL_MATRIX_MAX_DIMCOUNT];
    int32_t dimstride[ZEL_MATRIX_MAX_DIMCOUNT]; /* bytes; filled by getinfo */
    int32_t planecount;
} matrix_info;

/* ---- library-side objects ---- runs on: main, low. */

/* Makes a library object of the named class. Attribute objects: class _zel_sym_zel_attr_offset
   (name text, type symbol, flags, getter, setter, field offset) or _zel_sym_zel_attr_offset_array
   (name text, type symbol, count, flags, getter, setter, count offset, field offset). Companions
   take their creation arguments in the slots. Owned by the caller, freed with zel_object_free. */
void *zel_object_new_imp(void *classname, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                         void *p7, void *p8);
void zel_object_free(void *x);
void *zel_object_method_imp(void *x, void *s, void *p1, void *p2, void *p3, void *p4, void *p5,
                            void *p6, void *p7, void *p8);
/* The library-side object joined to a box; null for a box without one. */
void *kov_zel_obex_zelob_get(void *box);

/* ---- attributes ---- runs on: main, low. */

atom_long zel_attr_getlong(void *x, symbol *name);
/* May answer null. */
symbol *zel_attr_getsym(void *x, symbol *name);
/* Fill at most max values; answer how many were filled. */
long zel_attr_getlong_array(void *x, symbol *name, long max, atom_long *vals);
long zel_attr_getfloat_array(void *x, symbol *name, long max, float *vals);
kov_err zel_attr_setlong(void *x, symbol *name, atom_long v);
kov_err zel_attr_setsym(void *x, symbol *name, symbol *s);
kov_err zel_attr_setlong_array(void *x, symbol *name, long count, atom_long *vals);

/* ---- atoms ---- runs on: any. */

kov_err zel_atom_setlong(atom *a, atom_long v);
kov_err zel_atom_setsym(atom *a, symbol *s);
atom_long zel_atom_getlong(const atom *a);
symbol *zel_atom_getsym(const atom *a);
/* Reads atom idx as a symbol into *s; leaves *s alone when idx is outside the list. */
kov_err zel_atom_arg_getsym(symbol **s, long idx, long ac, const atom *av);

/* ---- names and listeners ---- runs on: main, low. */

/* Registers x under name; the object answered is the one registered. */
void *zel_object_register(void *x, symbol *name);
void zel_object_unregister(void *x);
/* Null when nothing is registered under name. */
void *zel_object_findregistered(symbol *name);
/* A name that no object holds yet. */
symbol *zel_symbol_unique(void);
/* The listener's private "notify" receives what the object registered under name notifies,
   from now on (also when it registers later) until zel_object_detach. */
void *zel_object_attach(symbol *name, void *listener);
kov_err zel_object_detach(symbol *name, void *listener);
/* Sends msg with data to every listener of x's name. */
kov_err zel_object_notify(void *x, symbol *msg, void *data);

/* "get_key_info", answered by a window that notified "keydown": zel_object_method_imp(sender,
   get_key_info, atom **array, int32_t *count, ...) sets *array to the key information (the key
   code is atom 1) and, if it can, *count to its length; a sender that knows only the first
   argument leaves *count alone. The array stays the sender's. */

/* ---- frames ---- runs on: main, low. */

/* Errors companions report are attributed to x until it is cleared with null. */
void kov_zel_ob3d_seterrorob(void *x);
/* Replaces *outlet with a new outlet of x in the same position, keeping its connections:
   texture 1 makes a "zel_gl_texture" outlet, 0 a "zel_matrix" outlet. */
kov_err zel_video_recreate_outlet(void *x, long texture, void **outlet);

KOV_EXTERN_C_END

#endif
