// Reading a video file with libavformat and libavcodec, frames converted by libswscale.
#include "kovhost/media/video_file.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "kovhost/media/av_error.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kov::media {

namespace {

// Larger than any picture a decoder makes; what is past it is a damaged header.
constexpr int kMaxSide = 16384;

}  // namespace

struct VideoFile::Av {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    int stream = -1;
    bool draining = false;  // the end of the file has been sent to the decoder

    ~Av() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoFile::VideoFile() : av_(std::make_unique<Av>()) {}
VideoFile::~VideoFile() = default;

std::unique_ptr<VideoFile> VideoFile::open(const std::string &path, size_t max_frame_bytes,
                                           std::string *why) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *why = std::filesystem::exists(path, ec) ? "is not a file" : "no such file";
        return nullptr;
    }
    // Whatever libav would print about a damaged file, the one line said here says instead.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    std::unique_ptr<VideoFile> v(new VideoFile);
    Av &av = *v->av_;
    if (int r = avformat_open_input(&av.format, path.c_str(), nullptr, nullptr); r < 0) {
        *why = r == AVERROR_EOF || r == AVERROR(EIO)
                   ? "ends before its header does: truncated"
                   : "is no video file this host can read (" + av_text(r) + ")";
        return nullptr;
    }
    // A damaged header may claim a picture of gigabytes, which the probing decoders would
    // clear before failing: none makes one larger than an 8K picture.
    const int64_t max_pixels = int64_t(8192) * 8192;
    std::vector<AVDictionary *> probe_options(av.format->nb_streams, nullptr);
    for (AVDictionary *&d : probe_options) av_dict_set_int(&d, "max_pixels", max_pixels, 0);
    int probed = avformat_find_stream_info(av.format, probe_options.empty() ? nullptr : probe_options.data());
    for (AVDictionary *&d : probe_options) av_dict_free(&d);
    if (int r = probed; r < 0) {
        *why = "cannot be read as a video file (" + av_text(r) + ")";
        return nullptr;
    }
    const AVCodec *decoder = nullptr;
    av.stream = av_find_best_stream(av.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (av.stream == AVERROR_STREAM_NOT_FOUND) {
        *why = "has no video stream";
        return nullptr;
    }
    if (av.stream < 0 || decoder == nullptr) {
        const AVStream *any = nullptr;
        for (unsigned i = 0; i < av.format->nb_streams && !any; ++i)
            if (av.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                any = av.format->streams[i];
        *why = std::string("uses the codec ") +
               (any ? avcodec_get_name(any->codecpar->codec_id) : "(unknown)") +
               ", which this host cannot decode";
        return nullptr;
    }
    AVStream *st = av.format->streams[av.stream];
    const AVCodecParameters *par = st->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide) {
        *why = "has a picture size of " + std::to_string(par->width) + "x" + std::to_string(par->height) +
               ", which cannot be right";
        return nullptr;
    }
    const size_t frame_bytes = size_t(par->width) * size_t(par->height) * 4;
    if (max_frame_bytes != 0 && frame_bytes > max_frame_bytes) {
        *why = "is " + std::to_string(par->width) + "x" + std::to_string(par->height) + ", " +
               std::to_string(frame_bytes >> 20) + " MB a frame, more than --max-memory leaves";
        return nullptr;
    }
    AVRational rate =
        st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        *why = "has no frame rate";
        return nullptr;
    }
    av.codec = avcodec_alloc_context3(decoder);
    av.frame = av_frame_alloc();
    av.packet = av_packet_alloc();
    if (!av.codec || !av.frame || !av.packet) {
        *why = "cannot be read: out of memory";
        return nullptr;
    }
    AVDictionary *open_options = nullptr;
    av_dict_set_int(&open_options, "max_pixels", max_pixels, 0);
    int opened = avcodec_parameters_to_context(av.codec, par) < 0
                     ? -1
                     : avcodec_open2(av.codec, decoder, &open_options);
    av_dict_free(&open_options);
    if (opened < 0) {
        *why = std::string("uses the codec ") + decoder->name + ", which would not open";
        return nullptr;
    }

    // One pass over the packets, decoding nothing, gives every frame's time: frame n is then
    // the n-th time in order, whatever the container says about its length.
    std::vector<std::pair<int64_t, bool>> times;
    while (av_read_frame(av.format, av.packet) >= 0) {
        if (av.packet->stream_index == av.stream) {
            int64_t t = av.packet->pts != AV_NOPTS_VALUE ? av.packet->pts : av.packet->dts;
            if (t != AV_NOPTS_VALUE) times.emplace_back(t, (av.packet->flags & AV_PKT_FLAG_KEY) != 0);
        }
        av_packet_unref(av.packet);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end(),
                            [](const auto &a, const auto &b) { return a.first == b.first; }),
                times.end());
    if (times.empty()) {
        *why = "holds no frame (truncated or damaged)";
        return nullptr;
    }
    // A file cut short still says how long it was meant to be.
    if (av.format->duration != AV_NOPTS_VALUE && av.format->duration > 0) {
        const int64_t promised = std::llround(double(av.format->duration) / AV_TIME_BASE * av_q2d(rate));
        if (int64_t(times.size()) + 1 < promised) {
            *why = "is truncated: it holds " + std::to_string(times.size()) + " of the " +
                   std::to_string(promised) + " frames its header promises";
            return nullptr;
        }
    }
    int64_t last_key = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i].second) last_key = int64_t(i);
        v->pts_.push_back(times[i].first);
        v->key_at_.push_back(last_key);
    }
    v->info_ = {
        par->width,   par->height, av_q2d(rate), int64_t(times.size()), double(times.size()) / av_q2d(rate),
        decoder->name};

    // A file whose first frame does not decode is refused now rather than at the first show.
    std::vector<uint8_t> first(frame_bytes);
    std::string fail;
    if (!v->decode(0, first.data(), size_t(par->width) * 4, &fail)) {
        *why = "holds no frame that decodes (" + fail + "): truncated or damaged";
        return nullptr;
    }
    return v;
}

bool VideoFile::seek_to(int64_t n, std::string *why) {
    Av &av = *av_;
    int64_t key = key_at_[size_t(n)];
    int r = av_seek_frame(av.format, av.stream, pts_[size_t(key)], AVSEEK_FLAG_BACKWARD);
    if (r < 0) {
        *why = "cannot seek to frame " + std::to_string(n) + " (" + av_text(r) + ")";
        return false;
    }
    avcodec_flush_buffers(av.codec);
    av.draining = false;
    next_ = key;
    return true;
}

bool VideoFile::decode(int64_t n, uint8_t *dst, size_t stride, std::string *why) {
    if (n < 0 || n >= info_.frames) {
        *why = "no frame " + std::to_string(n);
        return false;
    }
    // Decoding on is cheaper than seeking unless a key frame lies between.
    bool on = next_ >= 0 && n >= next_ && key_at_[size_t(n)] <= next_;
    if (!on && !seek_to(n, why)) return false;
    return receive(n, dst, stride, why);
}

bool VideoFile::receive(int64_t target, uint8_t *dst, size_t stride, std::string *why) {
    Av &av = *av_;
    const int64_t target_pts = pts_[size_t(target)];
    for (;;) {
        int r = avcodec_receive_frame(av.codec, av.frame);
        if (r == 0) {
            int64_t t = av.frame->best_effort_timestamp;
            if (t == AV_NOPTS_VALUE) t = av.frame->pts;
            int64_t index = t == AV_NOPTS_VALUE
                                ? next_
                                : int64_t(std::lower_bound(pts_.begin(), pts_.end(), t) - pts_.begin());
            if (index < target && t < target_pts) {
                next_ = index + 1;
                av_frame_unref(av.frame);
                continue;
            }
            if (av.frame->width != info_.width || av.frame->height != info_.height) {
                av_frame_unref(av.frame);
                next_ = -1;
                *why = "frame " + std::to_string(target) + " changes the picture size";
                return false;
            }
            av.sws = sws_getCachedContext(av.sws, info_.width, info_.height, AVPixelFormat(av.frame->format),
                                          info_.width, info_.height, AV_PIX_FMT_RGBA,
                                          SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                          nullptr, nullptr);
            if (!av.sws) {
                av_frame_unref(av.frame);
                *why = "cannot convert its pictures to RGBA";
                return false;
            }
            uint8_t *planes[4] = {dst, nullptr, nullptr, nullptr};
            int strides[4] = {int(stride), 0, 0, 0};
            sws_scale(av.sws, av.frame->data, av.frame->linesize, 0, info_.height, planes, strides);
            av_frame_unref(av.frame);
            next_ = std::max(index, target) + 1;
            return true;
        }
        if (r == AVERROR(EAGAIN)) {
            if (av.draining) {
                *why = "the decoder stopped before frame " + std::to_string(target);
                next_ = -1;
                return false;
            }
            int rr = 0;
            while ((rr = av_read_frame(av.format, av.packet)) >= 0 && av.packet->stream_index != av.stream)
                av_packet_unref(av.packet);
            if (rr < 0) {
                av.draining = true;
                avcodec_send_packet(av.codec, nullptr);
                continue;
            }
            int s = avcodec_send_packet(av.codec, av.packet);
            av_packet_unref(av.packet);
            // A damaged packet is skipped; the frames after the next key frame still decode.
            if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) {
                *why = av_text(s);
                next_ = -1;
                return false;
            }
            continue;
        }
        next_ = -1;
        *why = r == AVERROR_EOF ? "the file ends before frame " + std::to_string(target) : av_text(r);
        return false;
    }
}

}  // namespace kov::media
