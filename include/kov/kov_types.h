/* Basic types shared by the host and its plug-ins: symbols, atoms, object headers,
   method and attribute type codes, error codes and the thread tags used on every entry. */
#ifndef KOV_TYPES_H
#define KOV_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KOV_EXTERN_C_BEGIN extern "C" {
#define KOV_EXTERN_C_END }
/* Host entries never throw: a failure inside the host is a failed call and a console line. */
#define KOV_NOEXCEPT noexcept
#else
#define KOV_EXTERN_C_BEGIN
#define KOV_EXTERN_C_END
#define KOV_NOEXCEPT
#endif

/* Thread tags. Every entry of the host's headers carries one comment that starts
   `runs on: WORD, WORD...`, saying where it may be called (or, for a callback, where it is
   called). The words:
     main   the host's main thread: patch messages, object creation and freeing;
     low    the low-priority queue, serviced by the main thread when it is otherwise idle;
     clock  clock callbacks;
     other  any thread the host did not start, such as a plug-in's own worker;
     any    all four of the above.
   An entry that takes or returns a pointer says in one sentence who owns it.
   The host checks these promises; a call made elsewhere is reported. */

KOV_EXTERN_C_BEGIN

/* An interned string: two symbols are equal exactly when they are the same pointer.
   Symbols live until the process ends. */
typedef struct symbol {
    const char *s_name;
    void *s_thing;
} symbol;

typedef int64_t atom_long;
typedef double atom_float;

/* Atom type tags. */
enum { KOV_A_NOTHING = 0, KOV_A_LONG = 1, KOV_A_FLOAT = 2, KOV_A_SYM = 3, KOV_A_OBJ = 4 };

/* Method argument type codes for class_new and class_addmethod. */
enum { KOV_ARG_END = 0, KOV_ARG_LONG = 1, KOV_ARG_ANY = 8, KOV_ARG_PRIVATE = 9 };

typedef union atom_word {
    atom_long w_long;
    atom_float w_float;
    symbol *w_sym;
    void *w_obj;
} atom_word;

/* A tagged value: one long, float, symbol or object. */
typedef struct atom {
    short a_type;
    atom_word a_w;
} atom;

/* Error codes answered by getters, typed calls and attribute calls. */
typedef int32_t kov_err;
#define KOV_ERR_NONE ((kov_err)0)
#define KOV_ERR_GENERIC ((kov_err)-1)
#define KOV_ERR_OUT_OF_MEMORY ((kov_err)0x4F4D454D)
/* A typed call the object understood but could not carry out; KOV_ERR_GENERIC also stands
   for a message the object doesn't know. */
#define KOV_ERR_FAILED ((kov_err)1)

/* Attribute flag bits. 0x08040000 together: gets of the attribute from outside main/low
   are answered from the low-priority queue, and a set from there is queued to low,
   a newer pending set replacing an older one. */
#define KOV_ATTR_GET_DEFER_LOW 0x00040000L
#define KOV_ATTR_SET_USURP_LOW 0x08000000L

/* The header every host object starts with, plug-in records included. Written by the
   host at allocation and owned by it; a plug-in never touches its members. */
typedef struct kov_object {
    void *o_impl;
    uintptr_t o_magic;
} kov_object;

/* An opaque registered class. Owned by the host for the life of the process. */
typedef struct kov_class kov_class;

/* runs on: any. A function registered with the host, called through the signature its
   registration implies and in the context it names (see class_new, class_addmethod, clock_new,
   defer...). Pointers it is given are lent for the call. */
typedef void *(*kov_method)(void *x, ...);

/* runs on: main, low. An attribute getter. Given a count of 0 or a null array it allocates
   the array with zel_getbytes and sets the count, and the caller owns that array; given both,
   it fills them in place. */
typedef kov_err (*kov_attr_getter)(void *x, void *attr, int32_t *ac, atom **av);
/* runs on: main, low. An attribute setter; the atoms are lent for the call. */
typedef kov_err (*kov_attr_setter)(void *x, void *attr, int32_t ac, atom *av);

/* runs on: main, low. A deferred function: defer, defer_low, and deferred methods. The atoms
   are the callee's own copy, valid for the call. */
typedef void (*kov_deferred_fn)(void *x, symbol *s, long ac, atom *av);

KOV_EXTERN_C_END

#endif
