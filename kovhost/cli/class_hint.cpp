// A misspelt host class (zel.gl.shap) is otherwise told only that no such plug-in file exists.
#include "kovhost/cli/class_hint.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <vector>

#include "kovhost/api/modules.hpp"
#include "kovhost/api/object_state.hpp"

namespace kov::cli {
namespace {

size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t(0));
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearest_class(std::string_view name, const std::vector<std::string> &dirs) {
    // The classes of modules not loaded yet are not registered, only listed with their module.
    std::vector<std::string> known = native_box_class_names();
    for (const HostModule &m : host_modules())
        for (const char *c : m.box_classes) known.emplace_back(c);
    for (const std::string &dir : dirs) {
        // A folder that can't be read has nothing to suggest; never a reason to throw.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".so") known.push_back(it->path().stem().string());
    }
    std::string best;
    size_t best_distance = 3;
    for (const std::string &k : known)
        if (size_t d = edit_distance(name, k); d > 0 && d < best_distance) {
            best = k;
            best_distance = d;
        }
    return best;
}

}  // namespace kov::cli
