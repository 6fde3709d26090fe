// The symbol cache: interned once, in this order, by ext_main.
#include "symbols.h"

#include <iterator>

world_symbol_cache world_syms{};

namespace {

struct cached {
    const char *text;
    symbol *world_symbol_cache::*slot;
};

using C = world_symbol_cache;
constexpr cached cache_table[] = {
    {"texture", &C::texture},
    {"zel_gl_texture", &C::zel_gl_texture},
    {"clear", &C::clear},
    {"draw", &C::draw},
    {"drawswap", &C::drawswap},
    {"erase", &C::erase},
    {"out_name", &C::out_name},
    {"drawto", &C::drawto},
    {"init", &C::init},
    {"enable", &C::enable},
    {"getmatrix", &C::getmatrix},
    {"width", &C::width},
    {"height", &C::height},
    {"depth", &C::depth},
    {"prerender", &C::prerender},
    {"postrender", &C::postrender},
    {"forcecheck", &C::forcecheck},
    {"getfinalpassoutname", &C::getfinalpassoutname},
    {"reshape", &C::reshape},
    {"keydown", &C::keydown},
    {"get_key_info", &C::get_key_info},
    {"fullscreen", &C::fullscreen},
    {"rect", &C::rect},
    {"size", &C::size},
    {"pos", &C::pos},
    {"swap", &C::swap},
    {"windowposition", &C::windowposition},
    {"typedmess", &C::typedmess},
};
// One row per member: a symbol added to the cache without a row would stay null.
static_assert(std::size(cache_table) * sizeof(symbol *) == sizeof(world_symbol_cache));

}  // namespace

void world_intern_symbols() {
    for (const cached &c : cache_table) world_syms.*c.slot = gensym(c.text);
}
