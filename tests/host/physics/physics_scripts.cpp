// Reading what bodies report out of a kovhost transcript.
#include "tests/host/physics/physics_scripts.hpp"

#include <sstream>

namespace kov::test::physics {

std::vector<std::array<double, 3>> positions_of(const std::string &out, const std::string &name) {
    std::vector<std::array<double, 3>> found;
    std::istringstream in(out);
    const std::string head = name + ".0: position ";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(head)) continue;
        std::istringstream values(line.substr(head.size()));
        std::array<double, 3> p{};
        values >> p[0] >> p[1] >> p[2];
        found.push_back(p);
    }
    return found;
}

}  // namespace kov::test::physics
