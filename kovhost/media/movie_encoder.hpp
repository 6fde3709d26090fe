// A movie file written frame by frame with libavcodec and libavformat: FFV1 in Matroska
// (lossless, alpha kept) for .mkv, H.264 in MP4 for .mp4, VP9 in WebM for .webm. Each
// packet reaches the file as it is made, so a file cut short by a full disk still plays up
// to its last whole frame.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kovhost/media/frame_writer.hpp"

namespace kov::media {

// Whether the name ends in one of the movie endings above (any case).
bool is_movie_file(std::string_view path);

class MovieEncoder : public FrameSink {
  public:
    // Creates the file now, so that one that cannot be written is said at once; null with
    // *why then, or when there is no encoder for its ending.
    static std::unique_ptr<MovieEncoder> create(const std::string &path, std::string *why);
    ~MovieEncoder() override;

    // The first frame fixes the movie's size; its time is the movie's 0.
    bool write(const uint8_t *rgba, int width, int height, double time_ms, std::string *why) override;
    bool finish(std::string *why) override;

    struct Av;

  private:
    MovieEncoder();
    bool start(int width, int height, std::string *why);
    bool write_frame(const uint8_t *rgba, int width, int height, double time_ms, std::string *why);
    bool finish_file(std::string *why);
    // Sends frame (null: the end) to the encoder and writes every packet it gives back.
    bool encode(bool end, std::string *why);

    std::unique_ptr<Av> av_;
    std::string path_;
    int width_ = 0, height_ = 0;
    double first_ms_ = 0;
    int64_t last_pts_ = -1;
};

}  // namespace kov::media
