/* KovAPI: the host's object API as a plug-in sees it: symbols, atoms, classes and
   objects, dispatch, attributes, the extension store, outlets, timing and memory. */
#ifndef KOV_API_H
#define KOV_API_H

#include "kov_types.h"

KOV_EXTERN_C_BEGIN

/* ---- symbols ---- */

/* runs on: any. One symbol per text; never null. */
symbol *gensym(const char *text);

/* Predefined symbols, interned before any plug-in loads. */
extern symbol *_zel_sym_nothing; /* "" : no name at all */
extern symbol *_zel_sym_name;
extern symbol *_zel_sym_getname;
extern symbol *_zel_sym_zel_attr_offset;
extern symbol *_zel_sym_zel_attr_offset_array;
extern symbol *_zel_sym_long;
extern symbol *_zel_sym_float32;
extern symbol *_zel_sym_float64;
extern symbol *_zel_sym_symbol;
extern symbol *_zel_sym_atom;
extern symbol *_zel_sym_char;
extern symbol *_zel_sym_dim;
extern symbol *_zel_sym_zel_matrix;
extern symbol *_zel_sym_getinfo;
extern symbol *_zel_sym_setinfo;
extern symbol *_zel_sym_box;

/* ---- atoms ---- runs on: any, all of them. */

kov_err atom_setlong(atom *a, atom_long v);
kov_err atom_setfloat(atom *a, atom_float v);
kov_err atom_setsym(atom *a, symbol *s);
kov_err atom_setobj(atom *a, void *o);
/* A symbol or nothing reads as 0; a float is truncated toward zero. */
atom_long atom_getlong(const atom *a);
/* A symbol or nothing reads as 0.0. */
atom_float atom_getfloat(const atom *a);
/* A number or nothing reads as _zel_sym_nothing. */
symbol *atom_getsym(const atom *a);
/* Anything but an object reads as null. */
void *atom_getobj(const atom *a);
/* Reads atom idx of the list as a float into *c; leaves *c alone when idx is outside the list. */
kov_err atom_arg_getfloat(float *c, long idx, long ac, const atom *av);

/* ---- classes and objects ---- */

/* runs on: main. type codes follow newm, ending with 0; KOV_ARG_ANY makes newm receive
   (symbol *s, long ac, atom *av). The class is owned by the host. */
kov_class *class_new(const char *name, kov_method newm, kov_method freem, long size, kov_method menu,
                     long type, ...);
/* runs on: main. Argument type codes follow, ending with 0. KOV_ARG_LONG: m(x, atom_long);
   no codes: m(x); KOV_ARG_PRIVATE: m(x, p1..p8), called only by object_method_imp. */
kov_err class_addmethod(kov_class *c, kov_method m, const char *name, ...);
/* runs on: main. m(x, symbol *s, long ac, atom *av) is always run from the low-priority queue. */
kov_err kov_zel_class_addmethod_defer_low(kov_class *c, kov_method m, const char *name);
/* runs on: main. Registers c under its name in the namespace ns (the symbol box). */
kov_err class_register(symbol *ns, kov_class *c);
/* runs on: main. The host keeps each instance's extension store at that byte offset. */
void kov_zel_class_obex_setup(kov_class *c, long obex_offset);
/* runs on: main. zel_class may be null. */
void kov_zel_class_wrap_standard(kov_class *c, void *zel_class, long flags);
/* runs on: main. */
void kov_zel_mop_setup_probing(kov_class *c);
/* runs on: main. Adds an attribute object made with zel_object_new_imp; the class owns it. */
kov_err kov_zel_class_addattr(kov_class *c, void *attr);
/* runs on: main. Attaches an attribute attribute parsed from text (a quoted text parses to one
   symbol, numbers to longs or floats). */
kov_err object_addattr_parse(void *attr, const char *name, symbol *type, long flags, const char *text);

/* runs on: main. Makes an instance of a class found by name in the box namespace.
   The caller owns it and frees it with freeobject. Null when the class is unknown. */
void *newinstance(symbol *classname, short ac, atom *av);
/* runs on: main. Makes a box of a class registered in the namespace ns; owned by the caller,
   freed with object_free. Null when the class is unknown or its constructor fails. */
void *object_new_typed(symbol *ns, symbol *classname, long ac, atom *av);
/* runs on: main; also low for a result object or an atom array, which the low-priority
   handlers that receive them (typed calls, atomarray_new) release there. Frees any host
   object: a box, a clock, a result object. */
void freeobject(void *x);
/* runs on: main. */
kov_err object_free(void *x);
/* runs on: main. Allocates a zeroed record of the class's size with its header and extension
   store filled in; null when memory runs out. The host frees the record after the class's
   free function returns. */
void *kov_zel_object_alloc(kov_class *c, symbol *zel_classname);
/* runs on: main. Releases what the standard wrapping added to x; the record itself stays. */
void kov_zel_object_free(void *x);

/* ---- dispatch ---- */

/* runs on: any. Sends a message as a patch would; the result of the method, or null. */
void *typedmess(void *x, symbol *s, short ac, atom *av);
/* runs on: main, low. Calls a method with typed arguments; fills *rv (tag 0 when the method
   answers nothing) and returns 0 on success. rv may be null. */
kov_err object_method_typed(void *x, symbol *s, long ac, atom *av, atom *rv);
/* runs on: main, low. Calls a method with eight pointer slots; its result, or null. */
void *object_method_imp(void *x, symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                        void *p7, void *p8);
/* runs on: main, low. Reads an object's value (an atom array object, a result object). The array
   is allocated when *ac is 0 or *av null, and the caller frees it with sysmem_freeptr. */
kov_err object_getvalueof(void *x, int32_t *ac, atom **av);

/* ---- attributes ---- runs on: main, low. */

/* Reads an attribute; with *ac 0 or *av null the array is allocated and the caller frees it
   with zel_freebytes(av, ac * sizeof(atom)). */
kov_err object_attr_getvalueof(void *x, symbol *name, int32_t *ac, atom **av);
kov_err object_attr_setvalueof(void *x, symbol *name, int32_t ac, atom *av);
atom_long object_attr_getlong(void *x, symbol *name);
symbol *object_attr_getsym(void *x, symbol *name);
kov_err object_attr_setlong(void *x, symbol *name, atom_long v);
kov_err object_attr_setsym(void *x, symbol *name, symbol *s);
kov_err object_attr_setchar(void *x, symbol *name, unsigned char c);
kov_err object_attr_setfloat_array(void *x, symbol *name, long count, float *vals);
/* Announces that an attribute's value has changed; its setter is not run. */
kov_err object_attr_touch(void *x, symbol *name);
/* Applies "@name values..." creation arguments through the attributes' setters. */
kov_err kov_zel_attr_args(void *x, long ac, atom *av);
/* runs on: any. The number of atoms before the first "@name" keyword. */
long kov_zel_attr_args_offset(short ac, atom *av);

/* ---- extension store and outlets ---- */

/* runs on: main, low. Looks up an entry of x's extension store; *val is null when absent.
   The key #P answers the patcher that contains x. */
kov_err object_obex_lookup(void *x, symbol *key, void **val);
/* runs on: main. The outlet is owned by the object x; new outlets stand leftmost. type may be null. */
void *outlet_new(void *x, const char *type);
/* runs on: main. */
void *bangout(void *x);
/* runs on: main, low. */
void *outlet_bang(void *o);
/* runs on: main, low. */
void *outlet_anything(void *o, symbol *s, short ac, atom *av);
/* runs on: main. */
void kov_zel_obex_dumpout_set(void *x, void *outlet);
/* runs on: main, low. Sends from the outlet given to kov_zel_obex_dumpout_set. */
void kov_zel_obex_dumpout(void *x, symbol *s, short ac, atom *av);

/* ---- timing ---- */

/* runs on: main. fn(x) is called in the clock context. Freed with object_free. */
void *clock_new(void *x, kov_method fn);
/* runs on: any. Arms the clock ms milliseconds from now; re-arming from the clock's own
   callback counts from the time it was due. */
void clock_delay(void *c, long ms);
/* runs on: any. */
void clock_fdelay(void *c, double ms);
/* runs on: any. */
void clock_unset(void *c);
/* runs on: main. fn(x) runs on the low-priority queue after qelem_set. Owned by the caller. */
void *qelem_new(void *x, kov_method fn);
/* runs on: any. Setting a pending element does not queue it twice. */
void qelem_set(void *q);
/* runs on: main. Cancels what is pending. */
void qelem_free(void *q);
/* runs on: any. fn(x, s, ac, av) on the main thread: at once from main, else queued. */
void defer(void *x, kov_method fn, symbol *s, short ac, atom *av);
/* runs on: any. fn(x, s, ac, av), always queued to the low-priority queue. */
void defer_low(void *x, kov_method fn, symbol *s, short ac, atom *av);

/* ---- memory ---- runs on: any, except in the clock context. */

/* Null when memory runs out. */
void *zel_getbytes(long size);
void zel_freebytes(void *p, long size);
void sysmem_freeptr(void *p);
/* runs on: main, low. A new atom array object holding a copy of the atoms; whoever receives
   it owns it and frees it with freeobject. */
void *atomarray_new(long ac, atom *av);

/* ---- file usage ---- runs on: main. */
void fileusage_addfilename(void *w, long flags, const char *name);

KOV_EXTERN_C_END

#endif
