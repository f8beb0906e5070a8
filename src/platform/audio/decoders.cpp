/*
 * Turns encoded sound bytes into 44100 Hz stereo frames, either piece by piece through a Decoder
 * or whole as a Pcm. Each library sits behind a Native that delivers 16-bit frames at the source's
 * own rate; openNative opens one over the bytes and convert wraps it in Converted, which reduces
 * it to stereo and resamples. openDecoder hands the result out for streaming, while the decode
 * functions drain it with decodeAll. A Native's open must succeed before it is read or sought, and
 * bytes that cannot be opened give a null pointer. A decoder keeps its position and library state
 * without a lock, so calls into the same one must not overlap.
 */
#include "platform/audio/decoders.h"

#include <fluidsynth.h>
#include <mpg123.h>
#include <sndfile.h>
#include <soxr.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::audio {
namespace {

// ---------------------------------------------------------------- native sources

// A source at its own rate and channel count.
class Native {
public:
    virtual ~Native() = default;
    // Interleaved frames of `channels` samples; 0 at the end.
    virtual size_t readNative(int16_t* out, size_t frames) = 0;
    // The frame is counted at the source's own rate, not at kRate; Converted::seek does the
    // translation. False means the source could not go there.
    virtual bool seekNative(int64_t frame) = 0;
    // Converted picks its path from rate and channels, so they must be final once open or the
    // constructor is done. MidiNative keeps these defaults because it renders at kRate in stereo.
    int rate = kRate;
    int channels = 2;
};

// Bytes in memory read like a file.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // Never passes bytes.size(): read stops at the end and seek refuses to go beyond it. The
    // subtraction in read relies on this, as it is unsigned and would wrap.
    size_t pos = 0;
    size_t read(void* out, size_t n) {
        n = std::min(n, bytes.size() - pos);
        if (n == 0) return 0;
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
        return n;
    }
    bool seek(int64_t offset, int whence) {
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(pos)
                                                                   : static_cast<int64_t>(bytes.size());
        int64_t to = base + offset;
        // The end itself is a valid target, where the next read gives 0. With 100 bytes, SEEK_END
        // and -10 lands on 90, while SEEK_END and +1 is refused and leaves pos as it was.
        if (to < 0 || to > static_cast<int64_t>(bytes.size())) return false;
        pos = static_cast<size_t>(to);
        return true;
    }
};

// Samples that are already decoded, put behind the same interface so that decodeWave gets its
// stereo and rate conversion from Converted like the other formats.
class PcmNative final : public Native {
public:
    PcmNative(std::vector<int16_t> samples, int rate_, int channels_) : samples_(std::move(samples)) {
        rate = rate_;
        channels = channels_;
    }
    size_t readNative(int16_t* out, size_t frames) override {
        size_t total = samples_.size() / channels;
        size_t n = std::min(frames, total - pos_);
        if (n == 0) return 0;
        std::memcpy(out, samples_.data() + pos_ * channels, n * channels * sizeof(int16_t));
        pos_ += n;
        return n;
    }
    bool seekNative(int64_t frame) override {
        // A frame outside the sound is pulled to its nearest end instead of failing, which keeps
        // total - pos_ in readNative from wrapping.
        pos_ = static_cast<size_t>(std::clamp<int64_t>(frame, 0, samples_.size() / channels));
        return true;
    }

private:
    std::vector<int16_t> samples_;
    size_t pos_ = 0;
};

class VorbisNative final : public Native {
public:
    bool open(std::vector<uint8_t> bytes) {
        file_.bytes = std::move(bytes);
        ov_callbacks cb{};
        // The callback follows fread: it returns whole items, not bytes. A zero item size is
        // answered first because the result is divided by it.
        cb.read_func = [](void* ptr, size_t size, size_t n, void* source) -> size_t {
            if (size == 0) return 0;
            return static_cast<MemoryFile*>(source)->read(ptr, size * n) / size;
        };
        cb.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
            return static_cast<MemoryFile*>(source)->seek(offset, whence) ? 0 : -1;
        };
        // Nothing to close: the bytes belong to file_, which goes away with this object.
        cb.close_func = nullptr;
        cb.tell_func = [](void* source) -> long { return static_cast<long>(static_cast<MemoryFile*>(source)->pos); };
        if (ov_open_callbacks(&file_, &vf_, nullptr, 0, cb) < 0) return false;
        // Set only after a successful open, so the destructor clears vf_ exactly when there is
        // something to clear, also when the checks below turn the stream down.
        open_ = true;
        vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->channels < 1 || info->rate < 1000 || info->rate > 384000) return false;
        rate = static_cast<int>(info->rate);
        channels = info->channels;
        return true;
    }
    ~VorbisNative() override {
        if (open_) ov_clear(&vf_);
    }
    // ov_read usually gives less than asked, so it is called until the request is filled or the
    // stream ends. A negative result marks a gap or damaged data; decoding goes on behind it, but
    // at most 8 times in one call so that a broken file cannot hold the caller.
    size_t readNative(int16_t* out, size_t frames) override {
        size_t done = 0;
        int failures = 0;
        while (done < frames && failures < 8) {
            int section = 0;
            // The request is in bytes; the arguments after it choose little-endian, 2-byte, signed
            // samples, and section receives the chained stream the piece came from.
            long got = ov_read(&vf_, reinterpret_cast<char*>(out + done * channels),
                               static_cast<int>((frames - done) * channels * 2), 0, 2, 1, &section);
            if (got == 0) break;
            if (got < 0) {
                ++failures;
                continue;
            }
            vorbis_info* info = ov_info(&vf_, section);
            // A chained stream whose channel count changes ends here.
            if (!info || info->channels != channels) break;
            // Bytes to frames: 4096 bytes of stereo are 4096 / (2 * 2) = 1024 frames.
            done += static_cast<size_t>(got) / (2 * channels);
        }
        return done;
    }
    bool seekNative(int64_t frame) override { return ov_pcm_seek(&vf_, frame) == 0; }

private:
    MemoryFile file_;
    OggVorbis_File vf_{};
    bool open_ = false;
};

void initMpg123() {
    // Decoders may be opened from more than one thread; the flag makes the library's setup happen
    // once and lets the others wait for it.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class Mp3Native final : public Native {
public:
    bool open(std::vector<uint8_t> bytes) {
        initMpg123();
        file_.bytes = std::move(bytes);
        mh_ = mpg123_new(nullptr, nullptr);
        if (!mh_) return false;
        mpg123_param(mh_, MPG123_FLAGS, MPG123_QUIET, 0);
        // Bounds how many bytes mpg123 searches for the next frame header. openDecoder sends
        // unrecognised content here, so bytes that are not MP3 have to be given up at some point.
        mpg123_param(mh_, MPG123_RESYNC_LIMIT, 4096, 0);
        // Clears the accepted output formats, then admits 16-bit signed at each rate the library
        // knows. The samples then fit int16_t whatever the library's default encoding is.
        mpg123_format_none(mh_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_replace_reader_handle(
            mh_,
            [](void* h, void* buf, size_t n) -> mpg123_ssize_t {
                return static_cast<mpg123_ssize_t>(static_cast<MemoryFile*>(h)->read(buf, n));
            },
            [](void* h, off_t offset, int whence) -> off_t {
                auto* f = static_cast<MemoryFile*>(h);
                // Like lseek: the new position on success, -1 on failure.
                return f->seek(offset, whence) ? static_cast<off_t>(f->pos) : -1;
            },
            nullptr);
        // The library keeps the address of file_ for its reads and seeks, so this object must stay
        // in place while the handle lives; openNative holds it through a unique_ptr.
        if (mpg123_open_handle(mh_, &file_) != MPG123_OK) return false;
        long r = 0;
        int ch = 0, enc = 0;
        // Asking for the format makes mpg123 read up to the first frame, so data without one fails
        // here instead of at the first read.
        if (mpg123_getformat(mh_, &r, &ch, &enc) != MPG123_OK || ch < 1 || r < 1000) return false;
        // Narrows the output to the format just found. Converted sets up its resampler once from
        // rate and channels, so later frames must not arrive in another format.
        mpg123_format_none(mh_);
        mpg123_format(mh_, r, ch, MPG123_ENC_SIGNED_16);
        rate = static_cast<int>(r);
        channels = ch;
        return true;
    }
    ~Mp3Native() override {
        if (mh_) {
            mpg123_close(mh_);
            mpg123_delete(mh_);
        }
    }
    size_t readNative(int16_t* out, size_t frames) override {
        // Both counts are in bytes, channels * 2 to a frame; they become frames again only at the
        // return.
        size_t want = frames * channels * 2, got = 0;
        int failures = 0;
        while (got < want && failures < 8) {
            size_t n = 0;
            int err = mpg123_read(mh_, reinterpret_cast<unsigned char*>(out) + got, want - got, &n);
            // Counted before the result is looked at, because mpg123 can hand over bytes together
            // with MPG123_DONE or an error.
            got += n;
            if (err == MPG123_DONE) break;
            // Only a notice that a format was announced. Reading goes on if it is the one in use
            // and stops if rate or channels differ.
            if (err == MPG123_NEW_FORMAT) {
                long r = 0;
                int ch = 0, enc = 0;
                mpg123_getformat(mh_, &r, &ch, &enc);
                if (ch != channels || r != rate) break;
                continue;
            }
            if (err != MPG123_OK) {
                // After an error reading continues only while bytes still come, and for at most 8
                // errors in a call.
                ++failures;
                if (n == 0) break;
            }
        }
        return got / (channels * 2);
    }
    bool seekNative(int64_t frame) override { return mpg123_seek(mh_, static_cast<off_t>(frame), SEEK_SET) >= 0; }

private:
    MemoryFile file_;
    mpg123_handle* mh_ = nullptr;
};

class SndfileNative final : public Native {
public:
    bool open(std::vector<uint8_t> bytes) {
        file_.bytes = std::move(bytes);
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* h) -> sf_count_t { return static_cast<sf_count_t>(static_cast<MemoryFile*>(h)->bytes.size()); };
        io.seek = [](sf_count_t offset, int whence, void* h) -> sf_count_t {
            auto* f = static_cast<MemoryFile*>(h);
            return f->seek(offset, whence) ? static_cast<sf_count_t>(f->pos) : -1;
        };
        io.read = [](void* ptr, sf_count_t n, void* h) -> sf_count_t {
            return static_cast<sf_count_t>(static_cast<MemoryFile*>(h)->read(ptr, static_cast<size_t>(n)));
        };
        // libsndfile takes a full set of callbacks; the file is opened with SFM_READ, so this one
        // has nothing to write.
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* h) -> sf_count_t { return static_cast<sf_count_t>(static_cast<MemoryFile*>(h)->pos); };
        SF_INFO info{};
        sf_ = sf_open_virtual(&io, SFM_READ, &info, &file_);
        // A file refused here may already be open; sf_ is set, so the destructor closes it.
        if (!sf_ || info.channels < 1 || info.channels > 64 || info.samplerate < 1000 || info.samplerate > 384000)
            return false;
        rate = info.samplerate;
        channels = info.channels;
        return true;
    }
    ~SndfileNative() override {
        if (sf_) sf_close(sf_);
    }
    size_t readNative(int16_t* out, size_t frames) override {
        // Counts frames, not single samples, so out must hold frames * channels values.
        sf_count_t n = sf_readf_short(sf_, out, static_cast<sf_count_t>(frames));
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    bool seekNative(int64_t frame) override { return sf_seek(sf_, frame, SEEK_SET) >= 0; }

private:
    MemoryFile file_;
    SNDFILE* sf_ = nullptr;
};

void quietFluid() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Gives each level from FLUID_PANIC to FLUID_DBG an empty handler, so the synthesizer's
        // messages do not reach the program's output.
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, [](int, const char*, void*) {}, nullptr);
    });
}

// A MIDI file rendered by the synthesizer; the player's clock is the count of
// rendered samples, so the rendering does not depend on the wall clock.
class MidiNative final : public Native {
public:
    bool open(std::vector<uint8_t> bytes) {
        quietFluid();
        // Kept for the decoder's whole life: startPlayer hands the same bytes to a new player
        // after each rewind.
        bytes_ = std::move(bytes);
        // 14 bytes is a complete MIDI header chunk: the tag, a 4-byte length and 6 bytes of data.
        if (bytes_.size() < 14 || std::memcmp(bytes_.data(), "MThd", 4) != 0) return false;
        settings_ = new_fluid_settings();
        if (!settings_) return false;
        // Rendering at kRate matches the inherited rate, so Converted needs no resampler.
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        fluid_settings_setnum(settings_, "synth.gain", 0.5);
        fluid_settings_setstr(settings_, "player.timing-source", "sample");
        fluid_settings_setint(settings_, "synth.cpu-cores", 1);
        // Turns off the synthesizer's own locking, which leaves it to the caller to keep calls on
        // one decoder apart.
        fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
        synth_ = new_fluid_synth(settings_);
        if (!synth_) return false;
        std::string font = soundFontPath();
        // Without a SoundFont that loads there are no instruments to render with, so a MIDI file
        // counts as one that cannot be opened.
        if (font.empty() || fluid_synth_sfload(synth_, font.c_str(), 1) == FLUID_FAILED) return false;
        return startPlayer();
    }
    ~MidiNative() override {
        // Taken down in the reverse order of creation: the player uses the synth, and the synth
        // uses the settings. The checks cover an open that stopped halfway.
        if (player_) delete_fluid_player(player_);
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }
    size_t readNative(int16_t* out, size_t frames) override {
        // The status is looked at only before a block, so the block in which the music ends still
        // comes at full length and the next call returns 0.
        if (!player_ || fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) return 0;
        // Float rendering: the 16-bit one adds dither noise to silence.
        buffer_.resize(frames * 2);
        // Both channels go into one buffer, left from offset 0 and right from offset 1 with a
        // stride of 2, which interleaves them.
        fluid_synth_write_float(synth_, static_cast<int>(frames), buffer_.data(), 0, 2, buffer_.data(), 1, 2);
        // Clamping comes first because loud passages can leave -1 to 1. A value of 0.5 becomes
        // 16384, 1.7 becomes 32767 and -1 becomes -32767.
        for (size_t i = 0; i < frames * 2; ++i)
            out[i] = static_cast<int16_t>(std::lround(std::clamp(buffer_[i], -1.0f, 1.0f) * 32767.0f));
        return frames;
    }
    bool seekNative(int64_t frame) override {
        // Only a return to the start is possible, by playing the file anew; a loop point elsewhere
        // makes the seek fail.
        if (frame != 0) return false;
        // Resets voices and controllers, so notes still held from the last pass do not sound into
        // the new one.
        fluid_synth_system_reset(synth_);
        return startPlayer();
    }

private:
    bool startPlayer() {
        if (player_) {
            fluid_player_stop(player_);
            delete_fluid_player(player_);
        }
        player_ = new_fluid_player(synth_);
        if (!player_ || fluid_player_add_mem(player_, bytes_.data(), bytes_.size()) != FLUID_OK) return false;
        return fluid_player_play(player_) == FLUID_OK;
    }
    std::vector<uint8_t> bytes_;
    std::vector<float> buffer_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
};

// ---------------------------------------------------------------- conversion

// Any native source as kRate stereo: mono doubled, channels past the second
// dropped, other rates resampled.
class Converted final : public Decoder {
public:
    explicit Converted(std::unique_ptr<Native> source) : src_(std::move(source)) {
        if (src_->rate != kRate) {
            soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
            soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t err = nullptr;
            // Always two channels, because readStereo has brought the source to stereo before the
            // resampler sees it.
            soxr_ = soxr_create(src_->rate, kRate, 2, &err, &io, &q, nullptr);
            if (err) soxr_ = nullptr;
        }
    }
    ~Converted() override {
        if (soxr_) soxr_delete(soxr_);
    }
    // Must be asked before the first read: with no resampler, read passes frames through
    // unchanged, which is right only for a source already at kRate.
    bool usable() const { return src_->rate == kRate || soxr_; }

    size_t read(int16_t* out, size_t frames) override {
        if (!soxr_) return readStereo(out, frames);
        size_t produced = 0;
        while (produced < frames) {
            // New input is fetched only once all of pend_ is used up, since the refill overwrites
            // it.
            if (pendPos_ == pend_.size() / 2 && !srcEnded_) {
                pend_.resize(kChunk * 2);
                size_t n = readStereo(pend_.data(), kChunk);
                pend_.resize(n * 2);
                pendPos_ = 0;
                if (n == 0) srcEnded_ = true;
            }
            size_t idone = 0, odone = 0;
            size_t avail = pend_.size() / 2 - pendPos_;
            // Null input tells soxr that the source has ended, and it then gives out the frames it
            // still holds back.
            const int16_t* in = srcEnded_ ? nullptr : pend_.data() + pendPos_ * 2;
            soxr_process(soxr_, in, srcEnded_ ? 0 : avail, &idone, out + produced * 2, frames - produced, &odone);
            // soxr may take only part of the input, for instance when out is full; the rest stays
            // in pend_ for the next round or the next read.
            pendPos_ += idone;
            produced += odone;
            // No output while input still flows is normal, as the filter has to fill first. Only
            // after the source's end does it mean that nothing is left.
            if (srcEnded_ && odone == 0) break;
        }
        return produced;
    }
    bool seek(int64_t frame) override {
        // From kRate frames to source frames, rounded down: for a 22050 Hz source, frame 44100
        // becomes 44100 * 22050 / 44100 = 22050.
        int64_t at = src_->rate == kRate ? frame : frame * src_->rate / kRate;
        if (!src_->seekNative(at)) return false;
        // The resampler's history and the pending input belong to the old position and would be
        // heard after the jump. srcEnded_ is reset as well, or a sound that loops after its end
        // would stay silent.
        if (soxr_) soxr_clear(soxr_);
        pend_.clear();
        pendPos_ = 0;
        srcEnded_ = false;
        return true;
    }

private:
    static constexpr size_t kChunk = 2048;
    size_t readStereo(int16_t* out, size_t frames) {
        int ch = src_->channels;
        // Stereo goes straight into the caller's buffer; other layouts take the way through raw_,
        // at most kChunk frames at a time.
        if (ch == 2) return src_->readNative(out, frames);
        size_t done = 0;
        while (done < frames) {
            size_t want = std::min(frames - done, kChunk);
            raw_.resize(want * ch);
            size_t n = src_->readNative(raw_.data(), want);
            if (n == 0) break;
            for (size_t i = 0; i < n; ++i) {
                out[(done + i) * 2] = raw_[i * ch];
                // Mono has no second sample, so the first is used again. With 6 channels, frame 2
                // takes raw_[12] and raw_[13].
                out[(done + i) * 2 + 1] = raw_[i * ch + (ch > 1 ? 1 : 0)];
            }
            done += n;
        }
        return done;
    }
    std::unique_ptr<Native> src_;
    soxr_t soxr_ = nullptr;
    std::vector<int16_t> pend_, raw_;
    size_t pendPos_ = 0;
    bool srcEnded_ = false;
};

std::unique_ptr<Decoder> convert(std::unique_ptr<Native> native) {
    auto d = std::make_unique<Converted>(std::move(native));
    // A source whose resampler could not be created is refused here, so callers never receive a
    // decoder at the wrong rate.
    if (!d->usable()) return nullptr;
    return d;
}

template <class N>
std::unique_ptr<Decoder> openNative(std::vector<uint8_t> bytes) {
    auto n = std::make_unique<N>();
    // A failed open destroys the half-opened object at once, so each Native's destructor has to
    // cope with any stage of its open.
    if (!n->open(std::move(bytes))) return nullptr;
    return convert(std::move(n));
}

PcmPtr decodeAll(std::unique_ptr<Decoder> d) {
    if (!d) return nullptr;
    auto pcm = std::make_shared<Pcm>();
    constexpr size_t kPiece = 8192;
    // At most an hour of sound: a lying header cannot make it grow for ever.
    constexpr size_t kMaxFrames = static_cast<size_t>(kRate) * 3600;
    // The limit is tested before a piece, so the last one may run past it: full pieces stop at
    // 19380 * 8192 = 158760960 frames, 960 above the limit.
    while (pcm->frames() < kMaxFrames) {
        size_t at = pcm->samples.size();
        // Makes room for a full piece, lets the decoder write into it and then cuts back to what
        // came. A sound of 20000 frames arrives as 8192, 8192 and 3616, and then 0 ends the loop.
        pcm->samples.resize(at + kPiece * 2);
        size_t n = d->read(pcm->samples.data() + at, kPiece);
        pcm->samples.resize(at + n * 2);
        if (n == 0) break;
    }
    if (pcm->samples.empty()) return nullptr;
    return pcm;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Only a file that cannot be opened is a failure; an empty one succeeds with no bytes and is
    // turned down by the decoders.
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// The top byte is widened to unsigned before the shift, since 128 or more would otherwise run into
// the sign bit of int. The bytes 44 AC 00 00 in hex give 44100.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The byte scan: bytes are read until the four have been seen in a row; a
// mismatch starts the match again with the next byte.
bool scanFor(const uint8_t* data, size_t size, size_t& pos, const char* tag) {
    int matched = 0;
    while (pos < size) {
        if (data[pos++] == static_cast<uint8_t>(tag[matched])) {
            // pos now stands right behind the tag, where the chunk's length begins. It never
            // passes size, so size - pos in decodeWave cannot wrap.
            if (++matched == 4) return true;
        } else {
            matched = 0;
        }
    }
    return false;
}

}  // namespace

std::string soundFontPath() {
    // A path from the environment is taken without trying to open it; if it is wrong,
    // MidiNative::open fails and the system fonts are not tried.
    if (const char* env = std::getenv("ORVANE_SOUNDFONT"); env && *env) return env;
    const char* candidates[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                                "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    for (const char* c : candidates)
        if (std::FILE* f = std::fopen(c, "rb")) {
            std::fclose(f);
            return c;
        }
    // No font could be opened; MidiNative::open treats the empty path as a failure.
    return "";
}

std::unique_ptr<Decoder> oggDecoder(std::vector<uint8_t> bytes) { return openNative<VorbisNative>(std::move(bytes)); }
std::unique_ptr<Decoder> mp3Decoder(std::vector<uint8_t> bytes) { return openNative<Mp3Native>(std::move(bytes)); }
std::unique_ptr<Decoder> generalDecoder(std::vector<uint8_t> bytes) { return openNative<SndfileNative>(std::move(bytes)); }

std::unique_ptr<Decoder> openDecoder(const std::string& path, Format format) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return nullptr;
    // The length is tested first, so files shorter than four bytes match nothing.
    auto starts = [&](const char* magic) { return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0; };
    switch (format) {
    case Format::Ogg: return oggDecoder(std::move(bytes));
    case Format::Mp3: return mp3Decoder(std::move(bytes));
    case Format::Midi: return openNative<MidiNative>(std::move(bytes));
    // Unlike decodeWave, a stream does not use the byte scan: libsndfile reads the file's
    // structure itself.
    case Format::Wave: return generalDecoder(std::move(bytes));
    case Format::Any:
        if (starts("OggS")) return oggDecoder(std::move(bytes));
        if (starts("MThd")) return openNative<MidiNative>(std::move(bytes));
        if (starts("RIFF") || starts("fLaC") || starts("FORM")) return generalDecoder(std::move(bytes));
        // MP3 comes last because it has no single four-byte signature: a file may begin with a tag
        // or directly with a frame.
        return mp3Decoder(std::move(bytes));
    }
    return nullptr;
}

PcmPtr decodeWave(const uint8_t* data, size_t size) {
    if (!data) return nullptr;
    size_t pos = 0;
    if (!scanFor(data, size, pos, "fmt ") || size - pos < 4) return nullptr;
    uint32_t formatSize = le32(data + pos);
    pos += 4;
    // 14 bytes reach through the block alignment, the last field before the bit depth. The final
    // test keeps the reads from fmt inside the data.
    if (formatSize > kMaxWaveFormat || formatSize < 14 || size - pos < formatSize) return nullptr;
    const uint8_t* fmt = data + pos;
    pos += formatSize;
    uint16_t tag = le16(fmt), channels = le16(fmt + 2);
    uint32_t rate = le32(fmt + 4);
    // A chunk too short to hold the bit depth leaves 0, which fails the PCM test below and sends
    // the file to the general decoder.
    uint16_t bits = formatSize >= 16 ? le16(fmt + 14) : 0;
    if (!scanFor(data, size, pos, "data") || size - pos < 4) return nullptr;
    uint32_t claimed = le32(data + pos);
    pos += 4;
    // A length past the end of the file reads what is there.
    size_t length = std::min<size_t>(claimed, size - pos);
    if (tag == 1 && (bits == 8 || bits == 16) && channels >= 1 && channels <= 8 && rate >= 1000 && rate <= 384000) {
        size_t bytesPerFrame = static_cast<size_t>(channels) * bits / 8;
        // An incomplete frame at the end is dropped: 10 bytes of 16-bit stereo are 10 / 4 = 2
        // frames.
        size_t frames = length / bytesPerFrame;
        if (frames == 0) return nullptr;
        std::vector<int16_t> samples(frames * channels);
        const uint8_t* p = data + pos;
        // 8-bit WAVE samples are unsigned with their middle at 128, so 128 becomes 0, 255 becomes
        // 32512 and 0 becomes -32768. 16-bit samples are taken as they are.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = bits == 8 ? static_cast<int16_t>((p[i] - 128) << 8) : static_cast<int16_t>(le16(p + i * 2));
        return decodeAll(convert(std::make_unique<PcmNative>(std::move(samples), static_cast<int>(rate), channels)));
    }
    // Compressed and other formats: the general decoder reads the whole file.
    return decodeAll(generalDecoder(std::vector<uint8_t>(data, data + size)));
}

PcmPtr decodeOgg(const uint8_t* data, size_t size) {
    if (!data) return nullptr;
    // The bytes are copied because the decoder keeps its own, so the caller's buffer need not
    // outlive the call.
    return decodeAll(oggDecoder(std::vector<uint8_t>(data, data + size)));
}

PcmPtr decodeMp3(const uint8_t* data, size_t size) {
    if (!data) return nullptr;
    return decodeAll(mp3Decoder(std::vector<uint8_t>(data, data + size)));
}

PcmPtr decodeFile(const std::string& path, Format format) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return nullptr;
    switch (format) {
    // Takes the byte scan of decodeWave, so a WAVE file decoded whole goes another way than the
    // same file opened with openDecoder.
    case Format::Wave: return decodeWave(bytes.data(), bytes.size());
    case Format::Ogg: return decodeOgg(bytes.data(), bytes.size());
    case Format::Mp3: return decodeMp3(bytes.data(), bytes.size());
    case Format::Midi:
    case Format::Any: return decodeAll(openDecoder(path, format));
    }
    return nullptr;
}

}  // namespace plat::audio
