// Decoding a 1280×720 H.264 clip into RGBA, frame after frame, through zel.video's reader
// against the same decode written directly with libavformat, libavcodec and libswscale: what
// finding frames by number and the reader's checks cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench/floor.hpp"
#include "kovhost/media/video_file.hpp"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// Made once with Debian's ffmpeg; empty when it could not be.
const std::string &clip(int frames) {
    static const std::string path = [frames] {
        std::string p = (std::filesystem::temp_directory_path() / "kov_bench_720p.mp4").string();
        std::string cmd =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=60 -frames:v " +
            std::to_string(frames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 '" + p + "'";
        return std::system(cmd.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

// The floor: the file decoded front to back with the libraries' own calls, each picture
// converted to RGBA, no index and no checks.
struct DirectDecoder {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *sws = nullptr;
    int stream = -1;

    explicit DirectDecoder(const std::string &path) {
        avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const AVCodec *dec = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
        codec = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        avcodec_open2(codec, dec, nullptr);
    }
    ~DirectDecoder() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    void rewind() {
        av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
    }
    // The next picture into dst; false at the end.
    bool next(uint8_t *dst) {
        for (;;) {
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                sws = sws_getCachedContext(
                    sws, kWidth, kHeight, AVPixelFormat(frame->format), kWidth, kHeight, AV_PIX_FMT_RGBA,
                    SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
                uint8_t *planes[4] = {dst, nullptr, nullptr, nullptr};
                int strides[4] = {kWidth * 4, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, kHeight, planes, strides);
                av_frame_unref(frame);
                return true;
            }
            if (r != AVERROR(EAGAIN)) return false;
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }
};

void VideoDecode720p(benchmark::State &state) {
    const int frames = int(kov::bench::smoke_cap(60, 4));
    if (clip(frames).empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::string why;
    std::unique_ptr<kov::media::VideoFile> file = kov::media::VideoFile::open(clip(frames), 0, &why);
    if (!file) {
        state.SkipWithError(why.c_str());
        return;
    }
    DirectDecoder direct(clip(frames));
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    const int64_t count = file->info().frames;
    // One call is the whole clip from its first frame: both rewind once and decode each frame.
    kov::bench::against_floor(
        state, 1,
        [&] {
            for (int64_t n = 0; n < count; ++n) file->decode(n, pixels.data(), size_t(kWidth) * 4, &why);
            benchmark::DoNotOptimize(pixels.data());
        },
        [&] {
            direct.rewind();
            for (int64_t n = 0; n < count && direct.next(pixels.data()); ++n) {
            }
            benchmark::DoNotOptimize(pixels.data());
        });
}
BENCHMARK(VideoDecode720p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
