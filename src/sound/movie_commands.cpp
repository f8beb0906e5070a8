/*
 * Implements the script commands that play movies and record the screen to an AVI file. A playing
 * command reads its arguments, resolveMovie() turns the name into a path, and a MoviePlayback is
 * opened and started on it. A blocking movie is driven by playToEnd() and torn down before the
 * command returns; an asynchronous one is left in movieState() for the timer and stopMovie(). Both
 * kinds share movieTemp and the noPaint flag, which have to be put back when the movie ends. The
 * table at the end ties names and argument patterns to the handlers.
 */
#include "sound/movie_commands.h"

#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "sound/movie.h"
#include "sound/sound_state.h"

namespace {

MovieState& movieState() { return soundProcess().movie; }

// The file of a movie: on disk, else extracted from the archives into
// movieTemp. False (nothing to play) when it is missing and noloaderror is on.
bool resolveMovie(const std::string& name, std::string& path) {
    path = plat::findFile(name);
    if (!path.empty()) return true;
    TempFile extracted = extractToTempFile(name);
    if (extracted.path().empty()) {
        if (graphicsSession().imageLoading.quiet) return false;
        // The lines below count on this call not coming back, since the path would be empty.
        scriptErrorf("读取错误", "无法开启档案%s。", name.c_str());
    }
    path = extracted.path();
    movieState().movieTemp = std::move(extracted);
    return true;
}

MovieRect wholeScreen() { return MovieRect{0, 0, coreProcess().screenWidth, coreProcess().screenHeight}; }

enum class MovieEnd { Ended, Click, Closed };

const char* endName(MovieEnd end) {
    switch (end) {
    case MovieEnd::Click: return "click";
    case MovieEnd::Closed: return "closed";
    default: return "ended";
    }
}

// Plays a started movie to its end (or a click when skippable, or the window
// closing); restarts it at its end when `loop` is set.
MovieEnd playToEnd(MoviePlayback& movie, bool skippable, bool loop) {
    // Messages are pumped between frames so that clicks and the closing of the window get in; the
    // sleep keeps an idle loop from taking up a whole processor.
    for (;;) {
        if (!pumpMessage()) plat::sleepMs(2);
        if (skippable && coreProcess().inputSignals.advanceRequest) return MovieEnd::Click;
        if (scriptProcess().executor.quitRequested) return MovieEnd::Closed;
        if (!movie.advance()) {
            // rewind() also fails when no frame can be decoded again, which ends even a looping
            // movie.
            if (!loop || !movie.rewind()) return MovieEnd::Ended;
        }
    }
}

void traceStart(const std::string& name, const MovieRect& r) {
    plat::trace("movie", {"start", name, std::to_string(r.x), std::to_string(r.y), std::to_string(r.width),
                          std::to_string(r.height)});
}

void traceEnd(MovieEnd end, const MoviePlayback& movie) {
    plat::trace("movie", {"end", endName(end), std::to_string(movie.framesShown())});
}

// mpegplay, mpegplay2 and movie: false when the movie cannot be played.
bool playMovie(const std::string& name, bool skippable, const MovieRect& rect, bool loop, bool async) {
    MovieState& m = movieState();
    // Has to come before resolveMovie(): stopMovie() removes movieTemp, which would otherwise be
    // the file just extracted.
    if (m.playback) stopMovie();   // one movie at a time
    std::string path;
    if (!resolveMovie(name, path)) return false;
    auto movie = std::make_unique<MoviePlayback>();
    std::string error;
    if (!movie->open(path, rect, error)) {
        plat::trace("movie", {"error", name, error});
        m.movieTemp.remove();
        return false;
    }
    // Forgets a click made before the movie, which would end a skippable one at once.
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().appWindow.noPaint = true;
    m.moviePlaying = 1;
    m.movieLoop = loop;
    m.movieAsync = async;
    m.movieRect = rect;
    traceStart(name, rect);
    movie->start();
    // The flags stay set until stopMovie() clears them. Only playToEnd() looks at skippable, so a
    // click does not end an asynchronous movie.
    if (async) {
        m.playback = std::move(movie);
        return true;
    }
    MovieEnd end = playToEnd(*movie, skippable, loop);
    traceEnd(end, *movie);
    movie->stop();
    movie.reset();
    // The click that ended the movie must not be taken for another request by the script that goes
    // on.
    coreProcess().inputSignals.advanceRequest = false;
    m.moviePlaying = 0;
    m.movieAsync = 0;
    coreProcess().appWindow.noPaint = false;
    m.movieTemp.remove();
    return true;
}

// avi name, skippable
void cmdAvi() {
    std::string name;
    readString(name);
    expectComma();
    bool skippable = readNumber() != 0;
    std::string path;
    if (!resolveMovie(name, path)) return;
    // The destination is 640 x 480 on a 640-wide screen, else 800 x 600.
    bool vga = coreProcess().screenWidth == 640;
    MovieRect rect{0, 0, vga ? 640 : 800, vga ? 480 : 600};
    // The playback is a local here, and movieState().playback and moviePlaying are left alone.
    // Unlike in playMovie(), a movie that cannot be opened or decoded is a script error.
    MoviePlayback movie;
    std::string error;
    if (!movie.open(path, rect, error)) {
        // Clean-up comes before scriptError(), as nothing after that call is meant to run.
        movieState().movieTemp.remove();
        scriptError("AVI Error 1", error.c_str());
    }
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().appWindow.noPaint = true;
    traceStart(name, rect);
    movie.start();
    // start() counts a frame only when one was decoded, so 0 means that the file opened but gave
    // no picture.
    if (movie.framesShown() == 0) {
        std::string why = movie.error().empty() ? "no picture could be decoded" : movie.error();
        movie.stop();
        coreProcess().appWindow.noPaint = false;
        movieState().movieTemp.remove();
        scriptError("AVI Error 2", why.c_str());
    }
    MovieEnd end = playToEnd(movie, skippable, false);
    traceEnd(end, movie);
    movie.stop();
    coreProcess().inputSignals.advanceRequest = false;
    coreProcess().appWindow.noPaint = false;
    movieState().movieTemp.remove();
}

// mpegplay name, skippable
void cmdMpegplay() {
    std::string name;
    readString(name);
    expectComma();
    bool skippable = readNumber() != 0;
    playMovie(name, skippable, wholeScreen(), false, false);
}

// mpegplay2 %v, name, skippable
void cmdMpegplay2() {
    int32_t v = readNumVarTargetOr("mpegplay2的第一自变量为数字变量。");
    expectComma();
    std::string name;
    readString(name);
    expectComma();
    bool skippable = readNumber() != 0;
    // A missing file gives 0 only while loading errors are quiet; otherwise resolveMovie() raises
    // the error and %v is not set. A file that does not open as a movie gives 0 either way.
    bool played = playMovie(name, skippable, wholeScreen(), false, false);
    setNumVariable(v, played ? 1 : 0);
}

// movie name [, keyword ...] | movie stop
void cmdMovie() {
    char c = skipBlanks();
    // The first letter decides: anything starting with s or S is read as the stop form, not as a
    // movie name.
    if (c == 's' || c == 'S') {
        std::string word;
        readWord(word);
        // With no movie playing the word is dropped unchecked, so a wrong one is reported only
        // while a movie plays.
        if (!movieState().moviePlaying) return;
        if (word != "stop") scriptError("错误", "movie命令的指定有错误。");
        stopMovie();
        return;
    }
    std::string name;
    readString(name);
    MovieRect rect = wholeScreen();
    bool click = false, loop = false, async = false;
    // Keywords may come in any order and repeat; the last pos wins. Without pos the movie fills
    // the screen.
    while (skipBlanks() == ',') {
        expectComma();
        std::string word;
        readWord(word);
        if (word == "pos" || word == "position") {
            expectComma();
            rect.x = readNumber();
            expectComma();
            rect.y = readNumber();
            expectComma();
            rect.width = readNumber();
            expectComma();
            rect.height = readNumber();
        } else if (word == "click") {
            click = true;
        } else if (word == "loop") {
            loop = true;
        } else if (word == "async") {
            async = true;
        } else {
            scriptError("错误", "movie命令的参数有错误。");
        }
    }
    // The result is dropped: a rectangle of width 0, for instance, is refused by
    // MoviePlayback::open() and leaves only a trace entry.
    playMovie(name, click, rect, loop, async);
}

void cmdSwf() {}

// aviwriteopen name, frames per second, frame count
void cmdAviwriteopen() {
    std::string name;
    readString(name);
    expectComma();
    int32_t rate = readNumber();
    expectComma();
    int32_t count = readNumber();
    const Surface& display = graphicsSession().screen.display;
    std::FILE* file = plat::openFile(name, "wb");
    plat::invalidateFileCache();
    if (!movieState().recorder.open(file, display.width(), display.height(), rate, count))
        scriptError("错误", "要写入的AVI档无法打开。");
}

// aviwrite frame number
void cmdAviwrite() {
    int32_t frame = readNumber();
    const Surface& display = graphicsSession().screen.display;
    AviWriter& recorder = movieState().recorder;
    // writeFrame() reads frameBytes() bytes straight from the display, so the sizes must agree. At
    // 640 x 480 that is 921600; a surface with 4 bytes a pixel has 1228800 and is refused.
    bool sameSize = recorder.isOpen() && display.view().bits &&
                    static_cast<uint64_t>(display.view().stride) * display.height() == recorder.frameBytes();
    if (!sameSize || !recorder.writeFrame(frame, display.view().bits)) scriptError("错误", "往AVI档的写入失败。");
}

// aviwriteclose
void cmdAviwriteclose() { movieState().recorder.close(); }

}  // namespace

std::span<const CommandRow> movieCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both, R = CommandGroup::RunOnly;
    // Static, because the returned span still points into the table after the function has ended.
    static constexpr CommandRow rows[] = {
        {"avi", R, "movies", "s,n", "Plays an AVI movie over the screen and waits for its end; nonzero: a click ends it",
         cmdAvi},
        {"mpegplay", R, "movies", "s,n", "Plays a movie over the screen and waits for its end; nonzero: a click ends it",
         cmdMpegplay},
        {"mpegplay2", R, "movies", "%,s,n", "As mpegplay; %v = 1 when the movie played, 0 when it could not",
         cmdMpegplay2},
        {"movie", R, "movies", "('stop'|s[,(w:pos/position,n,n,n,n|w:click/loop/async)]...)",
         "Plays a movie: pos x,y,w,h places it, click lets a click end it, loop repeats it, async returns at once; "
         "movie stop ends it",
         cmdMovie},
        {"swf", R, "movies", "", "Accepted and does nothing", cmdSwf},
        {"aviwriteopen", B, "movies", "s,n,n", "Opens the AVI recorder: file, frames per second, frame count",
         cmdAviwriteopen},
        {"aviwrite", B, "movies", "n", "Writes the screen as that frame of the recording", cmdAviwrite},
        {"aviwriteclose", B, "movies", "", "Finishes and closes the recording", cmdAviwriteclose},
    };
    return rows;
}
