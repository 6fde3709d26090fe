// Opening an image file safely and handing its bytes to the decoder its first bytes name.
#include "kovhost/scene/image_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kov::scene {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kJpegSignature[3] = {0xff, 0xd8, 0xff};

template <size_t N>
bool starts_with(std::span<const uint8_t> bytes, const uint8_t (&signature)[N]) {
    return bytes.size() >= N && std::memcmp(bytes.data(), signature, N) == 0;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool RgbaImage::allocate(int w, int h, std::string *why) {
    if (!pixels.allocate(size_t(w) * size_t(h) * 4, why)) return false;
    width = w;
    height = h;
    return true;
}

bool decode_image(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error) {
    if (starts_with(bytes, kPngSignature)) return decode_png(bytes, out, error);
    if (starts_with(bytes, kJpegSignature)) return decode_jpeg(bytes, out, error);
    *error = std::string("not a ") + kImageFormats + " file";
    return false;
}

bool read_file(const std::string &path, BigBuffer *out, size_t *length, std::string *error) {
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode)    ? "it is a folder"
                 : S_ISFIFO(st.st_mode) ? "it is a FIFO, not a regular file"
                                        : "not a regular file";
        return false;
    }
    ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    // The file's bytes count against the cap while they are decoded: a huge file is refused.
    BigBuffer bytes;
    if (st.st_size > 0 && !bytes.allocate(size_t(st.st_size), error)) return false;
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;  // it shrank while being read: what is there is decoded
        got += size_t(n);
    }
    *out = std::move(bytes);
    *length = got;
    return true;
}

bool read_image(const std::string &path, RgbaImage *out, std::string *error) {
    BigBuffer bytes;
    size_t n = 0;
    if (!read_file(path, &bytes, &n, error)) return false;
    return decode_image({bytes.data(), n}, out, error);
}

bool read_png(const std::string &path, RgbaImage *out, std::string *error) {
    BigBuffer bytes;
    size_t n = 0;
    if (!read_file(path, &bytes, &n, error)) return false;
    if (!starts_with({bytes.data(), n}, kPngSignature)) {
        *error = "not a PNG file";
        return false;
    }
    return decode_png({bytes.data(), n}, out, error);
}

}  // namespace kov::scene
