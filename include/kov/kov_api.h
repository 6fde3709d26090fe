/* KovAPI: the host's object API as a plug-in sees it: symbols, atoms, classes and
   objects, dispatch, attributes, the extension store, outlets, timing and memory. */
#ifndef KOV_API_H
#define KOV_API_H

#include "kov_types.h"

KOV_EXTERN_C_BEGIN

/* ---- symbols ---- */

/* runs on: any. One symbol per text; never null. The symbol answered lives until the process
   ends. */
symbol *gensym(const char *text) KOV_NOEXCEPT;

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

/* ---- atoms ---- */

/* runs on: any. Borrows its pointers for the call only. */
kov_err atom_setlong(atom *a, atom_long v) KOV_NOEXCEPT;
/* runs on: any. Borrows its pointers for the call only. */
kov_err atom_setfloat(atom *a, atom_float v) KOV_NOEXCEPT;
/* runs on: any. Borrows its pointers for the call only. */
kov_err atom_setsym(atom *a, symbol *s) KOV_NOEXCEPT;
/* runs on: any. The atom holds o without owning it. */
kov_err atom_setobj(atom *a, void *o) KOV_NOEXCEPT;
/* runs on: any. A symbol or nothing reads as 0; a float is truncated toward zero. Borrows its
   pointers for the call only. */
atom_long atom_getlong(const atom *a) KOV_NOEXCEPT;
/* runs on: any. A symbol or nothing reads as 0.0. Borrows its pointers for the call only. */
atom_float atom_getfloat(const atom *a) KOV_NOEXCEPT;
/* runs on: any. A number or nothing reads as _zel_sym_nothing. The symbol answered lives until
   the process ends. */
symbol *atom_getsym(const atom *a) KOV_NOEXCEPT;
/* runs on: any. Anything but an object reads as null. What it answers stays its owner's; the
   caller never frees it. */
void *atom_getobj(const atom *a) KOV_NOEXCEPT;
/* runs on: any. Reads atom idx of the list as a float into *c; leaves *c alone when idx is
   outside the list. Borrows its pointers for the call only. */
kov_err atom_arg_getfloat(float *c, long idx, long ac, const atom *av) KOV_NOEXCEPT;

/* ---- classes and objects ---- */

/* runs on: main. type codes follow newm, ending with 0; KOV_ARG_ANY makes newm receive (symbol
 *s, long ac, atom *av). The class answered is the host's for the life of the process. */
kov_class *class_new(const char *name, kov_method newm, kov_method freem, long size, kov_method menu,
                     long type, ...) KOV_NOEXCEPT;
/* runs on: main. Argument type codes follow, ending with 0. KOV_ARG_LONG: m(x, atom_long); no
   codes: m(x); KOV_ARG_PRIVATE: m(x, p1..p8), called only by object_method_imp. Borrows its
   pointers for the call only. */
kov_err class_addmethod(kov_class *c, kov_method m, const char *name, ...) KOV_NOEXCEPT;
/* runs on: main. m(x, symbol *s, long ac, atom *av) is always run from the low-priority queue.
   Borrows its pointers for the call only. */
kov_err kov_zel_class_addmethod_defer_low(kov_class *c, kov_method m, const char *name) KOV_NOEXCEPT;
/* runs on: main. Registers c under its name in the namespace ns (the symbol box). The host keeps
   c registered for the life of the process. */
kov_err class_register(symbol *ns, kov_class *c) KOV_NOEXCEPT;
/* runs on: main. The host keeps each instance's extension store at that byte offset. Borrows its
   pointers for the call only. */
void kov_zel_class_obex_setup(kov_class *c, long obex_offset) KOV_NOEXCEPT;
/* runs on: main. zel_class may be null. zel_class is remembered, not owned. */
void kov_zel_class_wrap_standard(kov_class *c, void *zel_class, long flags) KOV_NOEXCEPT;
/* runs on: main. Lets the host probe the class for its methods. Borrows its pointers for the
   call only. */
void kov_zel_mop_setup_probing(kov_class *c) KOV_NOEXCEPT;
/* runs on: main. Adds an attribute object made with zel_object_new_imp. The class takes
   ownership of attr. */
kov_err kov_zel_class_addattr(kov_class *c, void *attr) KOV_NOEXCEPT;
/* runs on: main. Attaches an attribute attribute parsed from text (a quoted text parses to one
   symbol, numbers to longs or floats). Borrows its pointers for the call only. */
kov_err object_addattr_parse(void *attr, const char *name, symbol *type, long flags,
                             const char *text) KOV_NOEXCEPT;

/* runs on: main. Makes an instance of a class found by name in the box namespace; null when the
   class is unknown. The caller owns the instance answered and frees it with freeobject. */
void *newinstance(symbol *classname, short ac, atom *av) KOV_NOEXCEPT;
/* runs on: main. Makes a box of a class registered in the namespace ns; null when the class is
   unknown or its constructor fails. The caller owns the box answered and frees it with
   object_free. */
void *object_new_typed(symbol *ns, symbol *classname, long ac, atom *av) KOV_NOEXCEPT;
/* runs on: main, low. Frees any host object: a box, a clock, a result object. Also on low for a
   result object or an atom array, which the low-priority handlers that receive them (typed
   calls, atomarray_new) release there. Takes back what it is given, which is invalid afterwards. */
void freeobject(void *x) KOV_NOEXCEPT;
/* runs on: main. Frees a box or a clock. Takes back what it is given, which is invalid
   afterwards. */
kov_err object_free(void *x) KOV_NOEXCEPT;
/* runs on: main. Allocates a zeroed record of the class's size with its header and extension
   store filled in; null when memory runs out. The host owns the record answered and frees it
   after the class's free function returns. */
void *kov_zel_object_alloc(kov_class *c, symbol *zel_classname) KOV_NOEXCEPT;
/* runs on: main. Releases what the standard wrapping added to x. The record itself stays the
   host's. */
void kov_zel_object_free(void *x) KOV_NOEXCEPT;

/* ---- dispatch ---- */

/* runs on: any. Sends a message as a patch would; the result of the method, or null. What the
   method answers is owned as that method says. */
void *typedmess(void *x, symbol *s, short ac, atom *av) KOV_NOEXCEPT;
/* runs on: main, low. Calls a method with typed arguments; fills *rv (tag 0 when the method
   answers nothing) and returns 0 on success. rv may be null. What the method answers is owned as
   that method says. */
kov_err object_method_typed(void *x, symbol *s, long ac, atom *av, atom *rv) KOV_NOEXCEPT;
/* runs on: main, low. Calls a method with eight pointer slots; its result, or null. What the
   method answers is owned as that method says. */
void *object_method_imp(void *x, symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                        void *p7, void *p8) KOV_NOEXCEPT;
/* runs on: main, low. Reads an object's value (an atom array object, a result object). The array
   is allocated when *ac is 0 or *av null. An array allocated for the caller is the caller's,
   freed with sysmem_freeptr. */
kov_err object_getvalueof(void *x, int32_t *ac, atom **av) KOV_NOEXCEPT;

/* ---- attributes ---- */

/* runs on: main, low. Reads an attribute; with *ac 0 or *av null the array is allocated. An
   array allocated for the caller is the caller's, freed with zel_freebytes(av, ac *
   sizeof(atom)). */
kov_err object_attr_getvalueof(void *x, symbol *name, int32_t *ac, atom **av) KOV_NOEXCEPT;
/* runs on: main, low. Sets an attribute through its setter. From any other context the set is
   queued to low when the attribute asks for its sets there (KOV_ATTR_SET_USURP_LOW), replacing a
   pending set of the same attribute. Borrows its pointers for the call only. */
kov_err object_attr_setvalueof(void *x, symbol *name, int32_t ac, atom *av) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
atom_long object_attr_getlong(void *x, symbol *name) KOV_NOEXCEPT;
/* runs on: main, low. The symbol answered lives until the process ends. */
symbol *object_attr_getsym(void *x, symbol *name) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
kov_err object_attr_setlong(void *x, symbol *name, atom_long v) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
kov_err object_attr_setsym(void *x, symbol *name, symbol *s) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
kov_err object_attr_setchar(void *x, symbol *name, unsigned char c) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
kov_err object_attr_setfloat_array(void *x, symbol *name, long count, float *vals) KOV_NOEXCEPT;
/* runs on: main, low. Announces that an attribute's value has changed; its setter is not run.
   Borrows its pointers for the call only. */
kov_err object_attr_touch(void *x, symbol *name) KOV_NOEXCEPT;
/* runs on: main, low. Applies "@name values..." creation arguments through the attributes'
   setters. Borrows its pointers for the call only. */
kov_err kov_zel_attr_args(void *x, long ac, atom *av) KOV_NOEXCEPT;
/* runs on: any. The number of atoms before the first "@name" keyword. Borrows its pointers for
   the call only. */
long kov_zel_attr_args_offset(short ac, atom *av) KOV_NOEXCEPT;

/* ---- extension store and outlets ---- */

/* runs on: main, low. Looks up an entry of x's extension store; *val is null when absent. The
   key #P answers the patcher that contains x. What it answers stays its owner's; the caller
   never frees it. */
kov_err object_obex_lookup(void *x, symbol *key, void **val) KOV_NOEXCEPT;
/* runs on: main. New outlets stand leftmost. type may be null. The outlet answered is owned by x
   and freed with it. */
void *outlet_new(void *x, const char *type) KOV_NOEXCEPT;
/* runs on: main. A bang outlet; new outlets stand leftmost. The outlet answered is owned by x
   and freed with it. */
void *bangout(void *x) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
void *outlet_bang(void *o) KOV_NOEXCEPT;
/* runs on: main, low. Borrows its pointers for the call only. */
void *outlet_anything(void *o, symbol *s, short ac, atom *av) KOV_NOEXCEPT;
/* runs on: main, low. Sends the message "int n", the commonest output, without an atom of the
   caller's. Borrows its pointers for the call only. */
void *outlet_int(void *o, atom_long n) KOV_NOEXCEPT;
/* runs on: main, low. Sends the message "float f". Borrows its pointers for the call only. */
void *outlet_float(void *o, double f) KOV_NOEXCEPT;
/* runs on: main. Names the outlet kov_zel_obex_dumpout sends from. The outlet stays x's; it is
   only remembered. */
void kov_zel_obex_dumpout_set(void *x, void *outlet) KOV_NOEXCEPT;
/* runs on: main, low. Sends from the outlet given to kov_zel_obex_dumpout_set. Borrows its
   pointers for the call only. */
void kov_zel_obex_dumpout(void *x, symbol *s, short ac, atom *av) KOV_NOEXCEPT;

/* ---- timing ---- */

/* runs on: main. fn(x) is called in the clock context. The caller owns the clock answered and
   frees it with object_free. */
void *clock_new(void *x, kov_method fn) KOV_NOEXCEPT;
/* runs on: any. Arms the clock ms milliseconds from now; re-arming from the clock's own callback
   counts from the time it was due. Borrows its pointers for the call only. */
void clock_delay(void *c, long ms) KOV_NOEXCEPT;
/* runs on: any. clock_delay with a fractional delay. Borrows its pointers for the call only. */
void clock_fdelay(void *c, double ms) KOV_NOEXCEPT;
/* runs on: any. Cancels what the clock has pending. Borrows its pointers for the call only. */
void clock_unset(void *c) KOV_NOEXCEPT;
/* runs on: main. fn(x) runs on the low-priority queue after qelem_set. The caller owns the
   element answered and frees it with qelem_free. */
void *qelem_new(void *x, kov_method fn) KOV_NOEXCEPT;
/* runs on: any. Setting a pending element does not queue it twice. Borrows its pointers for the
   call only. */
void qelem_set(void *q) KOV_NOEXCEPT;
/* runs on: main. Cancels what is pending. Takes back what it is given, which is invalid
   afterwards. */
void qelem_free(void *q) KOV_NOEXCEPT;
/* runs on: any. fn(x, s, ac, av) on the main thread: at once from main, else queued. The atoms
   are copied; the call is dropped if x is freed before it runs. */
void defer(void *x, kov_method fn, symbol *s, short ac, atom *av) KOV_NOEXCEPT;
/* runs on: any. fn(x, s, ac, av), always queued to the low-priority queue. The atoms are copied;
   the call is dropped if x is freed before it runs. */
void defer_low(void *x, kov_method fn, symbol *s, short ac, atom *av) KOV_NOEXCEPT;

/* ---- memory ---- */

/* runs on: main, low, other. Null when memory runs out. The caller owns the block answered and
   frees it with zel_freebytes. */
void *zel_getbytes(long size) KOV_NOEXCEPT;
/* runs on: main, low, other. Takes back what it is given, which is invalid afterwards. */
void zel_freebytes(void *p, long size) KOV_NOEXCEPT;
/* runs on: main, low, other. Takes back what it is given, which is invalid afterwards. */
void sysmem_freeptr(void *p) KOV_NOEXCEPT;
/* runs on: main, low. A new atom array object holding a copy of the atoms. Whoever receives the
   array object answered owns it and frees it with freeobject. */
void *atomarray_new(long ac, atom *av) KOV_NOEXCEPT;

/* ---- file usage ---- */
/* runs on: main. Adds a file the object w depends on. The name is copied. */
void fileusage_addfilename(void *w, long flags, const char *name) KOV_NOEXCEPT;

KOV_EXTERN_C_END

#endif
