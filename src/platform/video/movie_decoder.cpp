// The movie decoder over libavformat, libavcodec, libswscale and libswresample.
// The libraries (and the many they link) are loaded when a movie is opened;
// the real window lets them go in a quiet wait once no decoder is left: a game
// that shows no movie, or has shown its opening, does not keep their pages.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <mutex>

#include "platform/video.h"
#include "platform/video/media_libraries.h"

namespace plat {

namespace {

constexpr int kMinSoundRate = 1000;
constexpr int kMaxSoundRate = 768000;

// The functions the decoder calls, by library (in the order they load: each
// links the ones before it).
#define ORVANE_AVUTIL(F)                                                                                        \
    F(av_strerror) F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_channel_layout_default)           \
    F(av_channel_layout_copy) F(av_channel_layout_uninit) F(av_log_set_level) F(av_rescale_q)
#define ORVANE_SWRESAMPLE(F) F(swr_alloc_set_opts2) F(swr_init) F(swr_free) F(swr_get_out_samples) F(swr_convert)
#define ORVANE_SWSCALE(F) F(sws_getContext) F(sws_freeContext) F(sws_scale)
#define ORVANE_AVCODEC(F)                                                                                       \
    F(av_packet_alloc) F(av_packet_free) F(av_packet_unref) F(avcodec_find_decoder) F(avcodec_alloc_context3)   \
    F(avcodec_free_context) F(avcodec_parameters_to_context) F(avcodec_open2) F(avcodec_send_packet)            \
    F(avcodec_receive_frame) F(avcodec_flush_buffers)
#define ORVANE_AVFORMAT(F)                                                                                      \
    F(avformat_open_input) F(avformat_close_input) F(avformat_find_stream_info) F(av_find_best_stream)         \
    F(av_read_frame) F(av_seek_frame) F(avformat_seek_file)

// One pointer for each name in the lists, typed from the header's own declaration. The same lists
// drive the binding in acquireLibraries, so a library function called through av() has to stand in
// the list of its library.
struct MediaLibraries {
#define ORVANE_POINTER(name) decltype(&::name) name = nullptr;
    ORVANE_AVUTIL(ORVANE_POINTER)
    ORVANE_SWRESAMPLE(ORVANE_POINTER)
    ORVANE_SWSCALE(ORVANE_POINTER)
    ORVANE_AVCODEC(ORVANE_POINTER)
    ORVANE_AVFORMAT(ORVANE_POINTER)
#undef ORVANE_POINTER
};

// The sonames of the libraries the headers describe.
const char* const kLibraryNames[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};
// The order of the names matters: acquireLibraries binds each list from a fixed index, 0 for
// libavutil up to 4 for libavformat.
constexpr int kLibraryCount = sizeof kLibraryNames / sizeof kLibraryNames[0];
// Libraries they bring along that keep allocations from their start for the
// life of the process: unloading them would leak those at every reload.
const char* const kKeptLibraries[] = {"libpixman-1.so.0", "libgcrypt.so.20", "libgomp.so.1"};

// The one set of handles shared by all decoders. m guards it; av() reads functions without the
// lock, which works because they change only while users is 0.
struct Loaded {
    std::mutex m;
    int users = 0;
    void* handles[kLibraryCount] = {};
    MediaLibraries functions;
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

// The caller holds l.m. Libraries close in reverse, so each goes before the ones it links; null
// handles of a load that broke off are skipped.
void unloadLocked(Loaded& l) {
    for (int i = kLibraryCount - 1; i >= 0; --i) {
        if (l.handles[i]) dlclose(l.handles[i]);
        l.handles[i] = nullptr;
    }
    l.functions = MediaLibraries{};
}

template <typename Function>
void bind(Function& pointer, void* handle, const char* name, const char*& missing) {
    void* at = dlsym(handle, name);
    pointer = reinterpret_cast<Function>(at);
    if (!at && !missing) missing = name;
}

// One more user of the libraries, loading them for the first; false with the
// reason when they cannot be loaded.
bool acquireLibraries(std::string& error) {
    Loaded& l = loaded();
    std::lock_guard lock(l.m);
    // A failed load unloads everything, so handle 0 stands for the whole set. users may be 0 here,
    // when the last decoder has gone but the libraries have not been unloaded yet.
    if (l.handles[0]) {
        ++l.users;
        return true;
    }
    for (int i = 0; i < kLibraryCount; ++i) {
        l.handles[i] = dlopen(kLibraryNames[i], RTLD_LAZY | RTLD_LOCAL);
        if (!l.handles[i]) {
            const char* why = dlerror();
            error = std::string("cannot load the media libraries: ") + (why ? why : kLibraryNames[i]);
            unloadLocked(l);
            return false;
        }
    }
    // NOLOAD finds only a library that is already in the process, NODELETE marks it to stay, and
    // dlclose returns the extra reference. One that is not there gives null and is passed over.
    for (const char* name : kKeptLibraries)
        if (void* kept = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(kept);
    const char* missing = nullptr;
    MediaLibraries& f = l.functions;
    void* handle = nullptr;
#define ORVANE_BIND(name) bind(f.name, handle, #name, missing);
    handle = l.handles[0];
    ORVANE_AVUTIL(ORVANE_BIND)
    handle = l.handles[1];
    ORVANE_SWRESAMPLE(ORVANE_BIND)
    handle = l.handles[2];
    ORVANE_SWSCALE(ORVANE_BIND)
    handle = l.handles[3];
    ORVANE_AVCODEC(ORVANE_BIND)
    handle = l.handles[4];
    ORVANE_AVFORMAT(ORVANE_BIND)
#undef ORVANE_BIND
    if (missing) {
        error = std::string("the media libraries lack ") + missing;
        unloadLocked(l);
        return false;
    }
    l.users = 1;
    return true;
}

void releaseLibraries() {
    Loaded& l = loaded();
    std::lock_guard lock(l.m);
    // The libraries stay loaded at 0; unloadUnusedMediaLibraries lets them go, so a movie opened
    // before that needs no reload.
    if (l.users > 0) --l.users;
}

// The loaded functions; only while this decoder holds the libraries.
const MediaLibraries& av() { return loaded().functions; }

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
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
    // Decoded sound waiting for takeAudio, two samples per frame; it grows until it is taken.
    std::vector<int16_t> pcm;
    // The timestamp that counts as time 0, taken from the first frame that has one.
    int64_t firstPts = AV_NOPTS_VALUE;
    int64_t framesOut = 0;
    bool inputEnded = false;
    bool holdsLibraries = false;
    std::string error;

    ~Impl() {
        // Without the libraries nothing was allocated and the function pointers may be null.
        // Otherwise everything is freed before releaseLibraries, since after that the code of
        // these functions may be unloaded. The free functions accept null, so a movie that opened
        // only in part takes the same path.
        if (!holdsLibraries) return;
        av().sws_freeContext(scaler);
        av().swr_free(&resampler);
        av().av_frame_free(&frame);
        av().av_frame_free(&audioFrame);
        av().av_packet_free(&packet);
        av().avcodec_free_context(&video);
        av().avcodec_free_context(&audio);
        av().avformat_close_input(&format);
        releaseLibraries();
    }

    bool openCodec(int index, AVCodecContext*& out) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* codec = av().avcodec_find_decoder(par->codec_id);
        if (!codec) return false;
        out = av().avcodec_alloc_context3(codec);
        // On failure out may keep a context that never opened: open() frees the sound one, and the
        // destructor frees the video one.
        if (!out || av().avcodec_parameters_to_context(out, par) < 0) return false;
        out->thread_count = 0;
        return av().avcodec_open2(out, codec, nullptr) >= 0;
    }

    // The resampler is made for the format, rate and channels of the frame at
    // hand; a stream that changes them mid-way gets a new one.
    bool openResampler(const AVFrame* f) {
        // The old resampler goes first, so a failure below leaves none and the next sound frame
        // tries again.
        av().swr_free(&resampler);
        resamplerFormat = -1;
        // A rate far outside what sound is recorded at would make the
        // resampler build filters for minutes.
        if (f->sample_rate < kMinSoundRate || f->sample_rate > kMaxSoundRate || f->format < 0) return false;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in;
        int channels = f->ch_layout.nb_channels;
        if (channels <= 0 || channels > 64) return false;
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av().av_channel_layout_default(&in, channels);
        } else if (av().av_channel_layout_copy(&in, &f->ch_layout) < 0) {
            return false;
        }
        int rc = av().swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kMovieAudioRate, &in,
                                     static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av().av_channel_layout_uninit(&in);
        if (rc < 0 || av().swr_init(resampler) < 0) {
            av().swr_free(&resampler);
            return false;
        }
        resamplerFormat = f->format;
        resamplerRate = f->sample_rate;
        resamplerChannels = channels;
        return true;
    }

    void decodeAudio() {
        // One packet can hold several frames, so this drains the decoder until it asks for more
        // input, ends or fails.
        while (av().avcodec_receive_frame(audio, audioFrame) >= 0) {
            const AVFrame* f = audioFrame;
            bool same = resampler && f->format == resamplerFormat && f->sample_rate == resamplerRate &&
                        f->ch_layout.nb_channels == resamplerChannels;
            if (f->nb_samples <= 0 || (!same && !openResampler(f))) {
                av().av_frame_unref(audioFrame);
                continue;
            }
            // An upper bound that includes samples the resampler still holds back. pcm grows by it
            // and is then cut to what came out: room 1200 and got 1100 add 2400 values, then leave
            // 2200. A failed conversion leaves pcm as it was.
            int room = av().swr_get_out_samples(resampler, f->nb_samples);
            if (room > 0) {
                size_t at = pcm.size();
                pcm.resize(at + static_cast<size_t>(room) * 2);
                uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pcm.data() + at)};
                int got = av().swr_convert(resampler, outPlanes, room, const_cast<const uint8_t**>(f->extended_data),
                                      f->nb_samples);
                pcm.resize(at + static_cast<size_t>(got > 0 ? got : 0) * 2);
            }
            av().av_frame_unref(audioFrame);
        }
    }

    // Feeds packets until the video decoder has a frame for us.
    bool receiveVideo() {
        for (;;) {
            // Asked first, before any packet is read, because the decoder may still hold frames
            // from earlier ones.
            int rc = av().avcodec_receive_frame(video, frame);
            if (rc >= 0) return true;
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                error = avError(rc);
                return false;
            }
            if (inputEnded) {
                av().avcodec_send_packet(video, nullptr);
                continue;
            }
            rc = av().av_read_frame(format, packet);
            if (rc < 0) {
                // A read error ends the input just like the end of the file, but its text is kept.
                // Frames still inside the decoder come out first, so error can be set while
                // nextFrame still succeeds.
                if (rc != AVERROR_EOF) error = avError(rc);
                inputEnded = true;
                if (audio) {
                    // The null packet makes the sound decoder give up what it holds back, so the
                    // last sound reaches pcm before the last pictures are out.
                    av().avcodec_send_packet(audio, nullptr);
                    decodeAudio();
                }
                av().avcodec_send_packet(video, nullptr);
                continue;
            }
            // Packets of other streams, such as subtitles or a second sound track, are read and
            // dropped.
            if (packet->stream_index == videoIndex) {
                // A damaged packet is dropped; the decoder goes on with the next.
                av().avcodec_send_packet(video, packet);
            } else if (packet->stream_index == audioIndex && audio) {
                // Sound is decoded only in passing, while a picture is being looked for, so pcm
                // fills as nextFrame is called.
                if (av().avcodec_send_packet(audio, packet) >= 0) decodeAudio();
            }
            av().av_packet_unref(packet);
        }
    }
};

MovieDecoder::MovieDecoder() : impl_(std::make_unique<Impl>()) {}
MovieDecoder::~MovieDecoder() = default;

bool MovieDecoder::open(const std::string& path, std::string& error) {
    // Drops an earlier movie even when this open fails.
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    if (!acquireLibraries(error)) return false;
    // Set at once, so that the destructor gives the libraries back after any of the failures
    // below.
    m.holdsLibraries = true;
    // Set at every open, since the level goes back to its default when the libraries are unloaded
    // and loaded again.
    av().av_log_set_level(AV_LOG_QUIET);
    int rc = av().avformat_open_input(&m.format, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        error = avError(rc);
        return false;
    }
    rc = av().avformat_find_stream_info(m.format, nullptr);
    if (rc < 0) {
        error = avError(rc);
        return false;
    }
    m.videoIndex = av().av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m.videoIndex < 0) {
        error = "no video stream";
        return false;
    }
    const AVCodecParameters* par = m.format->streams[m.videoIndex]->codecpar;
    // Checked before a decoder is opened; 8192 itself still passes. nextFrame repeats the test,
    // because a stream can change its size later.
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxMovieSide || par->height > kMaxMovieSide) {
        error = "unsupported picture size " + std::to_string(par->width) + "x" + std::to_string(par->height);
        return false;
    }
    if (!m.openCodec(m.videoIndex, m.video)) {
        error = "no decoder for the video stream";
        return false;
    }
    m.audioIndex = av().av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, m.videoIndex, nullptr, 0);
    // Sound without a usable decoder is no failure: the movie opens silent and hasAudio is false.
    if (m.audioIndex >= 0 && !m.openCodec(m.audioIndex, m.audio)) {
        av().avcodec_free_context(&m.audio);
        m.audioIndex = -1;
    }
    m.packet = av().av_packet_alloc();
    m.frame = av().av_frame_alloc();
    m.audioFrame = av().av_frame_alloc();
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
    // Without an average rate the stream's estimated base rate is used; 30000/1001 gives about
    // 29.97.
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
            av().av_frame_unref(f);
            continue;
        }
        // The scaler is kept from frame to frame and rebuilt only when the target size, the source
        // size or the pixel format changes, or when there is none.
        if (!m.scaler || m.scaledW != w || m.scaledH != h || m.sourceFormat != f->format || m.sourceW != f->width ||
            m.sourceH != f->height) {
            av().sws_freeContext(m.scaler);
            m.scaler = av().sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                      AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            m.scaledW = w;
            m.scaledH = h;
            m.sourceFormat = f->format;
            m.sourceW = f->width;
            m.sourceH = f->height;
            if (!m.scaler) {
                m.error = "cannot convert the picture";
                av().av_frame_unref(f);
                return false;
            }
        }
        // Bottom-up rows: start at the last row and step backwards.
        uint8_t* dst[4] = {bits + static_cast<ptrdiff_t>(stride) * (h - 1), nullptr, nullptr, nullptr};
        // With h 3 and stride 12 the picture's top row goes to byte 24, the next to 12 and the
        // last to 0.
        int dstStride[4] = {-stride, 0, 0, 0};
        av().sws_scale(m.scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
        int64_t pts = f->best_effort_timestamp;
        AVRational tb = m.format->streams[m.videoIndex]->time_base;
        if (pts != AV_NOPTS_VALUE && m.firstPts == AV_NOPTS_VALUE) m.firstPts = pts;
        if (pts != AV_NOPTS_VALUE && tb.den > 0) {
            // With a time base of 1/90000, a first timestamp of 9000 and this one at 12600, the
            // 3600 ticks between give 40 ms.
            timeMs = av().av_rescale_q(pts - m.firstPts, tb, AVRational{1, 1000});
        } else {
            double fps = frameRate();
            // Without a timestamp the time comes from the frames already given out: at 25 a second
            // the fourth has framesOut 3 and gets 120 ms. With no rate either, each frame counts
            // 40 ms.
            timeMs = fps > 0 ? static_cast<int64_t>(m.framesOut * 1000 / fps) : m.framesOut * 40;
        }
        if (timeMs < 0) timeMs = 0;
        ++m.framesOut;
        av().av_frame_unref(f);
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
    // Backward picks the key frame at or before the start, from which decoding can begin. Streams
    // need not start at 0, hence start_time when it is known.
    int rc = av().av_seek_frame(m.format, m.videoIndex, m.format->streams[m.videoIndex]->start_time == AV_NOPTS_VALUE
                                                      ? 0
                                                      : m.format->streams[m.videoIndex]->start_time,
                           AVSEEK_FLAG_BACKWARD);
    // Second try for when the first seek is refused: any position up to 0, over the file as a
    // whole rather than one stream.
    if (rc < 0) rc = av().avformat_seek_file(m.format, -1, INT64_MIN, 0, 0, 0);
    if (rc < 0) {
        m.error = avError(rc);
        return false;
    }
    // Needed after the seek: it drops frames from the old position and lets a decoder that was
    // already drained take packets again.
    av().avcodec_flush_buffers(m.video);
    if (m.audio) av().avcodec_flush_buffers(m.audio);
    m.inputEnded = false;
    // Times count from 0 again, and sound from before the jump that was not taken is thrown away
    // with pcm.
    m.firstPts = AV_NOPTS_VALUE;
    m.framesOut = 0;
    m.pcm.clear();
    return true;
}

const std::string& MovieDecoder::error() const { return impl_->error; }

void unloadUnusedMediaLibraries() {
    Loaded& l = loaded();
    // Does nothing while a decoder holds the libraries or when they are not loaded. The lock keeps
    // an open on another thread from taking them halfway through.
    std::lock_guard lock(l.m);
    if (l.users == 0 && l.handles[0]) unloadLocked(l);
}

}  // namespace plat
