// A temporary beside the target, synced, then renamed over it.
#include "kovhost/cli/safe_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace kov::cli {
namespace {

// Why an existing target is not a file that may be replaced, or null when it may be (or is
// not there at all).
const char *refusal(const std::string &path, std::string *error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return nullptr;
        *error = std::strerror(errno);
        return error->c_str();
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return nullptr;
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name no one else is likely to use; O_EXCL settles the rare clash by trying again.
std::string temp_name(const std::string &path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    std::minstd_rand pick(seed ^ (unsigned(::getpid()) << 16) ^ counter.fetch_add(1));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(8, 'x');
    for (char &c : suffix) c = kLetters[pick() % (sizeof kLetters - 1)];
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return folder + "." + base_of(path) + "." + suffix + ".tmp";
}

// The temporaries being filled, where a signal handler can find them: fixed slots of plain
// characters, claimed and published with lock-free atomics.
struct TempSlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> named{false};  // path holds a whole name
    char path[PATH_MAX] = {};
};
constexpr size_t kTempSlots = 8;
// Initialised at build time: set up at start, the slots' 32 KiB were written page by page
// before main, for every run.
constinit TempSlot temp_slots[kTempSlots];

// Holds a temporary's name in a slot for as long as it lives; with every slot taken (more
// writes at once than kTempSlots) the temporary is simply not listed.
class ListedTemporary {
  public:
    explicit ListedTemporary(const std::string &path) {
        if (path.size() >= PATH_MAX) return;
        for (TempSlot &s : temp_slots) {
            if (s.claimed.exchange(true, std::memory_order_acquire)) continue;
            std::memcpy(s.path, path.c_str(), path.size() + 1);
            s.named.store(true, std::memory_order_release);
            slot_ = &s;
            return;
        }
    }
    ~ListedTemporary() {
        if (!slot_) return;
        slot_->named.store(false, std::memory_order_release);
        slot_->claimed.store(false, std::memory_order_release);
    }
    ListedTemporary(const ListedTemporary &) = delete;
    ListedTemporary &operator=(const ListedTemporary &) = delete;

  private:
    TempSlot *slot_ = nullptr;
};

}  // namespace

void remove_temporaries_now() noexcept {
    for (TempSlot &s : temp_slots)
        if (s.named.load(std::memory_order_acquire)) ::unlink(s.path);
}

bool write_file_safely(const std::string &path, const std::function<bool(std::FILE *, std::string *)> &fill,
                       std::string *error) {
    if (path.empty() || path.back() == '/') {
        *error = "it is a folder";
        return false;
    }
    std::string why;
    if (const char *no = refusal(path, &why)) {
        *error = no;
        return false;
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = temp_name(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    ListedTemporary listed(temp);
    // A file only its owner could read stays so once replaced, as with a careful editor.
    struct stat old_file;
    if (::lstat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode))
        ::fchmod(fd, old_file.st_mode & 07777);
    std::FILE *f = ::fdopen(fd, "wb");
    if (!f) {
        *error = std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    bool ok = fill(f, error);
    if (ok && (std::fflush(f) != 0 || std::ferror(f))) {
        ok = false;
        *error = std::strerror(errno);
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        *error = std::strerror(errno);
    }
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        *error = std::strerror(errno);
    }
    // The target may have changed while the file was written.
    if (ok) {
        if (const char *no = refusal(path, &why)) {
            ok = false;
            *error = no;
        }
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        *error = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself survives a crash once the folder is synced too.
    int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace kov::cli
