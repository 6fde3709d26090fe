// Writing a file the command produces (`save`, `record`) so that a reader sees the old file
// or the new one, never part of one, and nothing but the target is ever changed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace kov::cli {

// Fills a new temporary file in the target's folder (a unique name, made with O_CREAT |
// O_EXCL | O_NOFOLLOW, so no existing file or link is written through), syncs it and renames
// it over path. A file it replaces keeps its permission bits. A target that exists and is neither a regular
// file nor a symbolic link (a folder, FIFO, device, socket) is refused with nothing changed; a symbolic link
// is replaced by the file, as `mv` would, never written through. fill writes the contents and answers false
// with a reason to give up. On failure answers false with a reason in *error, and the temporary is gone.
bool write_file_safely(const std::string &path, const std::function<bool(std::FILE *, std::string *)> &fill,
                       std::string *error);

// Removes the temporaries being filled now, on any thread: for a signal that ends the process
// before they are renamed or removed. Async-signal-safe.
void remove_temporaries_now() noexcept;

}  // namespace kov::cli
