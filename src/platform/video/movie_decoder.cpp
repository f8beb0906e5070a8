// The movie decoder over libavformat, libavcodec, libswscale and libswresample.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/video.h"

namespace plat {

namespace {

constexpr int kMinSoundRate = 1000;
constexpr int kMaxSoundRate = 768000;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

struct MovieDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* audioFrame = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    int resamplerFormat = -1, resamplerRate = 0, resamplerChannels = 0;
    int scaledW = 0, scaledH = 0, sourceFormat = -1, sourceW = 0, sourceH = 0;
    std::vector<int16_t> pcm;
    int64_t firstPts = AV_NOPTS_VALUE;
    int64_t framesOut = 0;
    bool inputEnded = false;
    std::string error;

    ~Impl() {
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_frame_free(&audioFrame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }

    bool openCodec(int index, AVCodecContext*& out) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        out = avcodec_alloc_context3(codec);
        if (!out || avcodec_parameters_to_context(out, par) < 0) return false;
        out->thread_count = 0;
        return avcodec_open2(out, codec, nullptr) >= 0;
    }

    // The resampler is made for the format, rate and channels of the frame at
    // hand; a stream that changes them mid-way gets a new one.
    bool openResampler(const AVFrame* f) {
        swr_free(&resampler);
        resamplerFormat = -1;
        // A rate far outside what sound is recorded at would make the
        // resampler build filters for minutes.
        if (f->sample_rate < kMinSoundRate || f->sample_rate > kMaxSoundRate || f->format < 0) return false;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in;
        int channels = f->ch_layout.nb_channels;
        if (channels <= 0 || channels > 64) return false;
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&in, channels);
        } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
            return false;
        }
        int rc = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kMovieAudioRate, &in,
                                     static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (rc < 0 || swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        resamplerFormat = f->format;
        resamplerRate = f->sample_rate;
        resamplerChannels = channels;
        return true;
    }

    void decodeAudio() {
        while (avcodec_receive_frame(audio, audioFrame) >= 0) {
            const AVFrame* f = audioFrame;
            bool same = resampler && f->format == resamplerFormat && f->sample_rate == resamplerRate &&
                        f->ch_layout.nb_channels == resamplerChannels;
            if (f->nb_samples <= 0 || (!same && !openResampler(f))) {
                av_frame_unref(audioFrame);
                continue;
            }
            int room = swr_get_out_samples(resampler, f->nb_samples);
            if (room > 0) {
                size_t at = pcm.size();
                pcm.resize(at + static_cast<size_t>(room) * 2);
                uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pcm.data() + at)};
                int got = swr_convert(resampler, outPlanes, room, const_cast<const uint8_t**>(f->extended_data),
                                      f->nb_samples);
                pcm.resize(at + static_cast<size_t>(got > 0 ? got : 0) * 2);
            }
            av_frame_unref(audioFrame);
        }
    }

    // Feeds packets until the video decoder has a frame for us.
    bool receiveVideo() {
        for (;;) {
            int rc = avcodec_receive_frame(video, frame);
            if (rc >= 0) return true;
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                error = avError(rc);
                return false;
            }
            if (inputEnded) {
                avcodec_send_packet(video, nullptr);
                continue;
            }
            rc = av_read_frame(format, packet);
            if (rc < 0) {
                if (rc != AVERROR_EOF) error = avError(rc);
                inputEnded = true;
                if (audio) {
                    avcodec_send_packet(audio, nullptr);
                    decodeAudio();
                }
                avcodec_send_packet(video, nullptr);
                continue;
            }
            if (packet->stream_index == videoIndex) {
                // A damaged packet is dropped; the decoder goes on with the next.
                avcodec_send_packet(video, packet);
            } else if (packet->stream_index == audioIndex && audio) {
                if (avcodec_send_packet(audio, packet) >= 0) decodeAudio();
            }
            av_packet_unref(packet);
        }
    }
};

MovieDecoder::MovieDecoder() : impl_(std::make_unique<Impl>()) {}
MovieDecoder::~MovieDecoder() = default;

bool MovieDecoder::open(const std::string& path, std::string& error) {
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    av_log_set_level(AV_LOG_QUIET);
    int rc = avformat_open_input(&m.format, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        error = avError(rc);
        return false;
    }
    rc = avformat_find_stream_info(m.format, nullptr);
    if (rc < 0) {
        error = avError(rc);
        return false;
    }
    m.videoIndex = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m.videoIndex < 0) {
        error = "no video stream";
        return false;
    }
    const AVCodecParameters* par = m.format->streams[m.videoIndex]->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxMovieSide || par->height > kMaxMovieSide) {
        error = "unsupported picture size " + std::to_string(par->width) + "x" + std::to_string(par->height);
        return false;
    }
    if (!m.openCodec(m.videoIndex, m.video)) {
        error = "no decoder for the video stream";
        return false;
    }
    m.audioIndex = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, m.videoIndex, nullptr, 0);
    if (m.audioIndex >= 0 && !m.openCodec(m.audioIndex, m.audio)) {
        avcodec_free_context(&m.audio);
        m.audioIndex = -1;
    }
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
    m.audioFrame = av_frame_alloc();
    if (!m.packet || !m.frame || !m.audioFrame) {
        error = "out of memory";
        return false;
    }
    return true;
}

int MovieDecoder::width() const { return impl_->video ? impl_->video->width : 0; }
int MovieDecoder::height() const { return impl_->video ? impl_->video->height : 0; }
bool MovieDecoder::hasAudio() const { return impl_->audio != nullptr; }

double MovieDecoder::frameRate() const {
    if (!impl_->format || impl_->videoIndex < 0) return 0;
    AVRational r = impl_->format->streams[impl_->videoIndex]->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = impl_->format->streams[impl_->videoIndex]->r_frame_rate;
    return r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
}

bool MovieDecoder::nextFrame(uint8_t* bits, int w, int h, int stride, int64_t& timeMs) {
    Impl& m = *impl_;
    if (!m.video || w <= 0 || h <= 0) return false;
    for (;;) {
        if (!m.receiveVideo()) return false;
        AVFrame* f = m.frame;
        // A frame whose size changed beyond the limit mid-stream is not shown.
        if (f->width <= 0 || f->height <= 0 || f->width > kMaxMovieSide || f->height > kMaxMovieSide) {
            av_frame_unref(f);
            continue;
        }
        if (!m.scaler || m.scaledW != w || m.scaledH != h || m.sourceFormat != f->format || m.sourceW != f->width ||
            m.sourceH != f->height) {
            sws_freeContext(m.scaler);
            m.scaler = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            m.scaledW = w;
            m.scaledH = h;
            m.sourceFormat = f->format;
            m.sourceW = f->width;
            m.sourceH = f->height;
            if (!m.scaler) {
                m.error = "cannot convert the picture";
                av_frame_unref(f);
                return false;
            }
        }
        // Bottom-up rows: start at the last row and step backwards.
        uint8_t* dst[4] = {bits + static_cast<ptrdiff_t>(stride) * (h - 1), nullptr, nullptr, nullptr};
        int dstStride[4] = {-stride, 0, 0, 0};
        sws_scale(m.scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
        int64_t pts = f->best_effort_timestamp;
        AVRational tb = m.format->streams[m.videoIndex]->time_base;
        if (pts != AV_NOPTS_VALUE && m.firstPts == AV_NOPTS_VALUE) m.firstPts = pts;
        if (pts != AV_NOPTS_VALUE && tb.den > 0) {
            timeMs = av_rescale_q(pts - m.firstPts, tb, AVRational{1, 1000});
        } else {
            double fps = frameRate();
            timeMs = fps > 0 ? static_cast<int64_t>(m.framesOut * 1000 / fps) : m.framesOut * 40;
        }
        if (timeMs < 0) timeMs = 0;
        ++m.framesOut;
        av_frame_unref(f);
        return true;
    }
}

void MovieDecoder::takeAudio(std::vector<int16_t>& out) {
    out.insert(out.end(), impl_->pcm.begin(), impl_->pcm.end());
    impl_->pcm.clear();
}

bool MovieDecoder::rewind() {
    Impl& m = *impl_;
    if (!m.format) return false;
    int rc = av_seek_frame(m.format, m.videoIndex, m.format->streams[m.videoIndex]->start_time == AV_NOPTS_VALUE
                                                      ? 0
                                                      : m.format->streams[m.videoIndex]->start_time,
                           AVSEEK_FLAG_BACKWARD);
    if (rc < 0) rc = avformat_seek_file(m.format, -1, INT64_MIN, 0, 0, 0);
    if (rc < 0) {
        m.error = avError(rc);
        return false;
    }
    avcodec_flush_buffers(m.video);
    if (m.audio) avcodec_flush_buffers(m.audio);
    m.inputEnded = false;
    m.firstPts = AV_NOPTS_VALUE;
    m.framesOut = 0;
    m.pcm.clear();
    return true;
}

const std::string& MovieDecoder::error() const { return impl_->error; }

}  // namespace plat
