// A look at a PLY file's header before assimp reads it: assimp's PLY reader loops for ever on a
// header line it does not know (a 144-byte file is enough), so such a file never reaches it.
#pragma once

#include <string>

namespace kov::media {

// True for a file that is not PLY, or whose header holds only the lines a PLY header has and
// ends; false with a reason otherwise.
bool ply_header_ok(const std::string &path, std::string *why);

}  // namespace kov::media
