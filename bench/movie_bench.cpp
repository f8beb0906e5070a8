// Movie playback and the recorder: the share of one core that playing a
// 640 x 480, 30 frames per second H.264 movie takes, with the frames shown
// against the frames in the file (on the sdl backend in real time when a
// display is there, e.g. under xvfb-run; always on the headless backend);
// and what aviwrite of a 640 x 480 screen costs next to a screen memcpy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/engine.h"
#include "bench_timing.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "sound/movie.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds() {
    std::timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double wallSeconds() {
    std::timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

constexpr int kSeconds = 10;

// The played movie: frames shown, frames decoded, CPU seconds, playing seconds.
struct Played {
    int64_t shown = 0, decoded = 0;
    double cpu = 0, seconds = 0;
};

Played play(const std::string& path, bool realWindow) {
    // Something presented for the movie to lie over.
    std::vector<uint8_t> black(640 * 3 * 480, 0);
    plat::present(plat::PictureView{black.data(), 640, 480, 640 * 3});
    MoviePlayback movie;
    std::string error;
    if (!movie.open(path, MovieRect{0, 0, 640, 480}, error)) {
        std::fprintf(stderr, "cannot open the movie: %s\n", error.c_str());
        std::exit(1);
    }
    double cpu0 = cpuSeconds(), wall0 = wallSeconds();
    uint32_t t0 = plat::ticks();
    movie.start();
    plat::Event e;
    while (movie.advance()) {
        if (realWindow)
            while (plat::pollEvent(e)) {
            }
        plat::sleepMs(2);
    }
    Played p;
    p.shown = movie.framesShown();
    p.decoded = movie.framesDecoded();
    p.cpu = cpuSeconds() - cpu0;
    p.seconds = realWindow ? wallSeconds() - wall0 : (plat::ticks() - t0) / 1000.0;
    movie.stop();
    return p;
}

void report(const char* where, const Played& p) {
    std::printf("%-28s %5.1f %% of one core, %lld of %lld frames shown (%.2f s)\n", where, 100 * p.cpu / p.seconds,
                static_cast<long long>(p.shown), static_cast<long long>(p.decoded), p.seconds);
}

void recorder(const fs::path& dir) {
    const int w = 640, h = 480, stride = 640 * 3;
    std::vector<uint8_t> screen(static_cast<size_t>(stride) * h, 0x5A), copy(screen.size());
    double memcpyMs = bench::timeIt([&] { std::memcpy(copy.data(), screen.data(), screen.size()); });
    std::string path = (dir / "rec.avi").string();
    AviWriter writer;
    writer.open(std::fopen(path.c_str(), "wb"), w, h, 30, 0);
    int32_t frame = 0;
    double writeMs = bench::timeIt([&] {
        if (frame == 100) {   // a new file now and then, as for the plain writes below
            writer.open(std::fopen(path.c_str(), "wb"), w, h, 30, 0);
            frame = 0;
        }
        writer.writeFrame(frame++, screen.data());
    });
    writer.close();
    // The write alone: the same bytes with write(2).
    int fd = ::open((dir / "raw.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int count = 0;
    double rawMs = bench::timeIt([&] {
        if (++count == 100) {
            ::close(fd);
            fd = ::open((dir / "raw.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            count = 0;
        }
        const char head[8] = {'0', '0', 'd', 'b', 0, 0, 0, 0};
        if (::write(fd, head, 8) < 0 || ::write(fd, screen.data(), screen.size()) < 0) std::abort();
    });
    ::close(fd);
    std::printf("\naviwrite of a 640 x 480 screen (%s):\n", dir.c_str());
    std::printf("  screen memcpy               %8.3f ms\n", memcpyMs);
    std::printf("  write(2) of chunk head, frame %6.3f ms\n", rawMs);
    std::printf("  AviWriter::writeFrame       %8.3f ms  (%+.3f ms against the plain writes: %+.1f memcpys)\n",
                writeMs, writeMs - rawMs, (writeMs - rawMs) / memcpyMs);
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("orvane-movie-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string movie = (dir / "h264.mp4").string();
    std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30 -t " +
                       std::to_string(kSeconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + movie + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg is needed to make the movie\n");
        return 1;
    }
    auto engine = std::make_unique<Engine>();
    std::printf("movie playback, 640 x 480 H.264 at 30 frames/s, %d s:\n", kSeconds);
    report("headless (virtual clock)", play(movie, false));
    if (std::getenv("DISPLAY")) {
        plat::Options o;
        o.gameDir = dir.string();
        std::string error;
        if (plat::init(o, error)) {
            plat::createWindow(640, 480);
            plat::showWindow();
            report("sdl window (real time)", play(movie, true));
            plat::quit();
        } else {
            std::fprintf(stderr, "no window: %s\n", error.c_str());
        }
    }
    recorder(dir);
    engine.reset();
    fs::remove_all(dir);
    return 0;
}
