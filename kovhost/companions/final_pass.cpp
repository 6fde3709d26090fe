// The final passes alive now, looked up by the node they are for.
#include "kovhost/companions/final_pass.hpp"

#include <algorithm>
#include <vector>

namespace kov::companions {

namespace {
// Few are alive at once (one per world at most in any patch that makes sense): a scan is enough.
std::vector<FinalPass *> &passes() {
    static std::vector<FinalPass *> all;
    return all;
}
}  // namespace

FinalPass::FinalPass() {
    passes().push_back(this);
}

FinalPass::~FinalPass() {
    std::erase(passes(), this);
}

FinalPass *final_pass_for(symbol *name) {
    if (name == nullptr || name == _zel_sym_nothing) return nullptr;
    for (FinalPass *p : passes())
        if (p->final_for() == name && p->final_output() != nullptr) return p;
    return nullptr;
}

}  // namespace kov::companions
