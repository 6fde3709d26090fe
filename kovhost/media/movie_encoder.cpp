// Encoding recorded frames into a movie file.
#include "kovhost/media/movie_encoder.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "kovhost/media/av_error.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kov::media {

namespace {

struct Kind {
    const char *ending;
    AVCodecID codec;
    AVPixelFormat pixels;
    bool even_sizes;  // 4:2:0 chroma needs them
};
constexpr Kind kKinds[] = {
    {".mkv", AV_CODEC_ID_FFV1, AV_PIX_FMT_BGRA, false},
    {".mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, true},
    {".webm", AV_CODEC_ID_VP9, AV_PIX_FMT_YUV420P, true},
};

const Kind *kind_of(std::string_view path) {
    for (const Kind &k : kKinds) {
        std::string_view e = k.ending;
        if (path.size() > e.size() &&
            std::equal(e.begin(), e.end(), path.end() - std::ptrdiff_t(e.size()),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return &k;
    }
    return nullptr;
}

}  // namespace

bool is_movie_file(std::string_view path) {
    return kind_of(path) != nullptr;
}

struct MovieEncoder::Av {
    const Kind *kind = nullptr;
    const AVCodec *encoder = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    bool header_written = false;

    ~Av() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

MovieEncoder::MovieEncoder() : av_(std::make_unique<Av>()) {}
MovieEncoder::~MovieEncoder() = default;

std::unique_ptr<MovieEncoder> MovieEncoder::create(const std::string &path, std::string *why) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    std::unique_ptr<MovieEncoder> m(new MovieEncoder);
    Av &av = *m->av_;
    av.kind = kind_of(path);
    if (!av.kind) {
        *why = "a movie's name ends in .mkv, .mp4 or .webm";
        return nullptr;
    }
    av.encoder = avcodec_find_encoder(av.kind->codec);
    if (!av.encoder) {
        *why = std::string("this host has no ") + avcodec_get_name(av.kind->codec) + " encoder for " +
               av.kind->ending + " files; .mkv is always there";
        return nullptr;
    }
    if (int r = avformat_alloc_output_context2(&av.format, nullptr, nullptr, path.c_str()); r < 0) {
        *why = av_text(r);
        return nullptr;
    }
    if (int r = avio_open(&av.format->pb, path.c_str(), AVIO_FLAG_WRITE); r < 0) {
        *why = av_text(r);
        return nullptr;
    }
    m->path_ = path;
    return m;
}

bool MovieEncoder::start(int width, int height, std::string *why) {
    Av &av = *av_;
    if (av.kind->even_sizes && (width % 2 != 0 || height % 2 != 0)) {
        *why = std::string(av.kind->ending) + " files need even sizes, and the frames are " +
               std::to_string(width) + "x" + std::to_string(height) + "; .mkv takes any";
        return false;
    }
    av.codec = avcodec_alloc_context3(av.encoder);
    av.frame = av_frame_alloc();
    av.packet = av_packet_alloc();
    if (!av.codec || !av.frame || !av.packet) {
        *why = "out of memory";
        return false;
    }
    av.codec->width = width;
    av.codec->height = height;
    av.codec->pix_fmt = av.kind->pixels;
    // Times are the host clock's milliseconds, whatever the frames' pace.
    av.codec->time_base = AVRational{1, 1000};
    av.codec->thread_count = 0;
    if (av.kind->codec == AV_CODEC_ID_FFV1) {
        av.codec->level = 3;  // slices, so the encoder uses every core
        av.codec->gop_size = 1;
    } else {
        av.codec->gop_size = 60;
        av_opt_set(av.codec->priv_data, "preset", "veryfast", 0);
        av_opt_set(av.codec->priv_data, "deadline", "realtime", 0);
        av_opt_set(av.codec->priv_data, "cpu-used", "8", 0);
    }
    if (av.format->oformat->flags & AVFMT_GLOBALHEADER) av.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(av.codec, av.encoder, nullptr); r < 0) {
        *why = std::string("the ") + av.encoder->name + " encoder would not start (" + av_text(r) + ")";
        return false;
    }
    av.stream = avformat_new_stream(av.format, nullptr);
    if (!av.stream || avcodec_parameters_from_context(av.stream->codecpar, av.codec) < 0) {
        *why = "out of memory";
        return false;
    }
    av.stream->time_base = av.codec->time_base;
    // Short clusters, so that a file cut off loses at most the last second.
    AVDictionary *options = nullptr;
    if (av.kind->codec != AV_CODEC_ID_H264) av_dict_set(&options, "cluster_time_limit", "1000", 0);
    int r = avformat_write_header(av.format, &options);
    av_dict_free(&options);
    if (r < 0) {
        *why = av_text(r);
        return false;
    }
    av.header_written = true;
    av.frame->format = av.codec->pix_fmt;
    av.frame->width = width;
    av.frame->height = height;
    if (av_frame_get_buffer(av.frame, 0) < 0) {
        *why = "out of memory";
        return false;
    }
    av.sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, av.codec->pix_fmt,
                            SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!av.sws) {
        *why = "cannot convert RGBA for the encoder";
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

bool MovieEncoder::write(const uint8_t *rgba, int width, int height, double time_ms, std::string *why) {
    if (write_frame(rgba, width, height, time_ms, why)) return true;
    *why = path_ + ": " + *why;
    return false;
}

bool MovieEncoder::write_frame(const uint8_t *rgba, int width, int height, double time_ms, std::string *why) {
    Av &av = *av_;
    if (width_ == 0) {
        if (!start(width, height, why)) return false;
        first_ms_ = time_ms;
    } else if (width != width_ || height != height_) {
        *why = "the frames changed size from " + std::to_string(width_) + "x" + std::to_string(height_) +
               " to " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (av_frame_make_writable(av.frame) < 0) {
        *why = "out of memory";
        return false;
    }
    const uint8_t *src[4] = {rgba, nullptr, nullptr, nullptr};
    const int src_stride[4] = {width * 4, 0, 0, 0};
    sws_scale(av.sws, src, src_stride, 0, height, av.frame->data, av.frame->linesize);
    // Two frames in one millisecond still need their own times.
    int64_t pts = std::llround(time_ms - first_ms_);
    av.frame->pts = last_pts_ = std::max(pts, last_pts_ + 1);
    return encode(false, why);
}

bool MovieEncoder::encode(bool end, std::string *why) {
    Av &av = *av_;
    int r = avcodec_send_frame(av.codec, end ? nullptr : av.frame);
    if (r < 0) {
        *why = "the encoder refused a frame (" + av_text(r) + ")";
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(av.codec, av.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            *why = "the encoder failed (" + av_text(r) + ")";
            return false;
        }
        av_packet_rescale_ts(av.packet, av.codec->time_base, av.stream->time_base);
        av.packet->stream_index = av.stream->index;
        r = av_write_frame(av.format, av.packet);
        av_packet_unref(av.packet);
        // Out to the system at once: a failing disk is found at this frame, not later.
        if (r >= 0) {
            avio_flush(av.format->pb);
            r = av.format->pb->error;
        }
        if (r < 0) {
            *why = av_text(r);
            return false;
        }
    }
}

bool MovieEncoder::finish(std::string *why) {
    if (finish_file(why)) return true;
    *why = path_ + ": " + *why;
    return false;
}

bool MovieEncoder::finish_file(std::string *why) {
    Av &av = *av_;
    if (!av.header_written) return true;  // no frame came: the file stays as made
    if (!encode(true, why)) return false;
    if (int r = av_write_trailer(av.format); r < 0) {
        *why = av_text(r);
        return false;
    }
    avio_flush(av.format->pb);
    if (av.format->pb->error < 0) {
        *why = av_text(av.format->pb->error);
        return false;
    }
    return true;
}

}  // namespace kov::media
