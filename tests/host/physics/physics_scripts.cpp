// Reading what bodies report out of a kovhost transcript.
#include "tests/host/physics/physics_scripts.hpp"

#include <sstream>

namespace kov::test::physics {

namespace {
template <size_t N>
std::vector<std::array<double, N>> reports_of(const std::string &out, const std::string &head) {
    std::vector<std::array<double, N>> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(head)) continue;
        std::istringstream values(line.substr(head.size()));
        std::array<double, N> v{};
        for (double &x : v) values >> x;
        found.push_back(v);
    }
    return found;
}
}  // namespace

std::vector<std::array<double, 3>> positions_of(const std::string &out, const std::string &name) {
    return reports_of<3>(out, name + ".0: position ");
}
std::vector<std::array<double, 4>> quats_of(const std::string &out, const std::string &name) {
    return reports_of<4>(out, name + ".0: quat ");
}

}  // namespace kov::test::physics
