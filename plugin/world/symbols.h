// The symbols the handlers compare against or send, interned once by ext_main after the
// class is registered and only read afterwards.
#pragma once

#include "kov/kov.h"

struct world_symbol_cache {
    symbol *texture;
    symbol *zel_gl_texture;
    symbol *clear;
    symbol *draw;
    symbol *drawswap;
    symbol *erase;
    symbol *out_name;
    symbol *drawto;
    symbol *init;
    symbol *enable;
    symbol *getmatrix;
    symbol *width;
    symbol *height;
    symbol *depth;
    symbol *prerender;
    symbol *postrender;
    symbol *forcecheck;
    symbol *getfinalpassoutname;
    symbol *reshape;
    symbol *keydown;
    symbol *get_key_info;
    symbol *fullscreen;
    symbol *rect;
    symbol *size;
    symbol *pos;
    symbol *swap;
    symbol *windowposition;
    symbol *typedmess;
};

// Written by ext_main only (world_intern_symbols), read everywhere after.
extern world_symbol_cache world_syms;

// Interns every cached symbol in table order.
void world_intern_symbols();
