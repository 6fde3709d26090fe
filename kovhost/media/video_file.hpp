// One video file open for reading: its first video stream, decoded by frame number into
// RGBA8, seeking only when the wanted frame is not reached by decoding on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kov::media {

struct VideoInfo {
    int width = 0;
    int height = 0;
    double fps = 0;
    int64_t frames = 0;  // frames the file holds, counted from its packets
    double duration_s = 0;
    std::string codec;
};

class VideoFile {
  public:
    // Null with *why (one line, without the file's name) when the file is missing, is no
    // video file, has no video stream, uses a codec there is no decoder for, or holds no
    // frame that decodes. max_frame_bytes (0: no limit) refuses pictures larger than that.
    static std::unique_ptr<VideoFile> open(const std::string &path, size_t max_frame_bytes, std::string *why);
    ~VideoFile();
    VideoFile(const VideoFile &) = delete;
    VideoFile &operator=(const VideoFile &) = delete;

    const VideoInfo &info() const { return info_; }
    // Frame n (0 .. frames-1) as RGBA8 rows of width*4 bytes, stride bytes apart, into dst.
    // False with *why when it cannot be decoded.
    bool decode(int64_t n, uint8_t *dst, size_t stride, std::string *why);

    struct Av;  // the libav state, kept out of this header

  private:
    VideoFile();
    bool receive(int64_t target, uint8_t *dst, size_t stride, std::string *why);
    bool seek_to(int64_t n, std::string *why);

    std::unique_ptr<Av> av_;
    VideoInfo info_;
    std::vector<int64_t> pts_;     // presentation time of each frame, in the stream's time base, sorted
    std::vector<int64_t> key_at_;  // for each frame, the last key frame at or before it
    int64_t next_ = -1;            // the frame decoding on would give next; -1 after a seek is due
};

}  // namespace kov::media
