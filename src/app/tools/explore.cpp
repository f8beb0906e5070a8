/*
 * Plays a script along many different sequences of answers, each in a child process, and reports
 * those that end in an error box, at the time limit or in a crash. A route becomes an input file
 * for its child; the child's trace comes back as a list of branch points, and the options not
 * taken there become new routes in a queue. Fingerprints of states already met keep the search
 * from growing again below them. Processes do the parallel work, so the shared members are touched
 * by one thread only. When no child is left, the report writes the fault inputs and shows the
 * merged coverage against the loaded script.
 */
#include "app/tools/explore.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/tools/coverage.h"
#include "app/tools/script_check.h"
#include "core/engine_exit.h"
#include "platform/platform.h"
#include "script/source.h"

namespace fs = std::filesystem;

namespace {

struct Answer {
    bool box = false;   // a yes/no box (answer line), else a choice or button wait (choose line)
    // For a box, 0 is yes and anything else no; for a choice it is the index of the option, with 0
    // the first.
    int option = 0;
};

// Holds only the answers given on purpose. Past the end of the list the child takes the first
// option at each further point.
struct Route {
    int id = 0;
    std::vector<Answer> answers;
};

struct BranchPoint {
    // Only the value "box" is told apart; it decides between an answer line and a choose line in
    // the child's input.
    std::string kind;
    std::string fingerprint;   // "-" when the point has none
    // Counts all options, including the first one that the route itself took.
    int options = 0;
};

struct RouteResult {
    Route route;
    std::string exit;   // ended, closed, errorbox, timelimit, or "crashed"
    std::string boxTitle, boxText;
    std::vector<BranchPoint> points;
};

struct ExploreOptions {
    int jobs = 4;
    int maxRoutes = 200;
    int maxDepth = 20;
    // Milliseconds handed to the child as its own limit: 600000 is ten minutes. Unlike
    // routeSeconds, it is not enforced by this process.
    int64_t maxTime = 600000;
    int routeSeconds = 120;   // real time of one route
    std::string out = "explore-out";
    std::string game;
};

// A missing file reads as an empty string. For a trace that means a crash is reported, and for
// coverage that nothing is merged.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits on real tab characters and undoes the escapes inside fields, so a backslash followed by t
// is a tab within the field and not a separator. A doubled backslash gives one, and a single one
// at the very end is kept.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            out.push_back(field);
            field.clear();
        } else if (c == '\\' && i + 1 < line.size()) {
            char d = line[++i];
            field += d == 't' ? '\t' : d == 'n' ? '\n' : d == 'r' ? '\r' : d;
        } else {
            field += c;
        }
    }
    // The last field is pushed even when empty, so the result has at least one field.
    out.push_back(field);
    return out;
}

// A box answered with no and then the third option give the lines "answer no" and "choose 2". The
// same text serves the child and the fault file, so a replay gets exactly the answers the route
// had.
std::string inputScript(const Route& route) {
    std::string text = "# route " + std::to_string(route.id) + ": its answers, in order\n";
    for (const Answer& a : route.answers)
        text += a.box ? std::string("answer ") + (a.option ? "no" : "yes") + "\n" : "choose " + std::to_string(a.option) + "\n";
    return text;
}

std::string answerList(const Route& route) {
    if (route.answers.empty()) return "(no answers: every choice takes its first option)";
    std::string s;
    for (const Answer& a : route.answers) {
        if (!s.empty()) s += ", ";
        s += a.box ? (a.option ? "no" : "yes") : std::to_string(a.option);
    }
    return s;
}

// Meant for a single call of run: the queue, the counters and the coverage total are filled along
// the way and are not reset.
class Explorer {
public:
    explicit Explorer(ExploreOptions options) : o_(std::move(options)) {}

    // Fills the free job slots, waits for a child to end or a deadline to pass, reads the result,
    // and expands what is next in line. The loop ends when nothing is running and nothing more may
    // start.
    int run() {
        auto begun = std::chrono::steady_clock::now();
        fs::path out = fs::absolute(o_.out);
        std::error_code ec;
        // Old route folders go first, so a trace left from an earlier run cannot be read as a new
        // one. Only the error of creating the folder is tested below.
        fs::remove_all(out / "routes", ec);
        fs::create_directories(out / "routes", ec);
        if (ec) {
            std::fprintf(stderr, "orvane explore: cannot create %s\n", out.string().c_str());
            return 2;
        }
        exe_ = plat::executablePath();
        game_ = fs::absolute(o_.game).string();
        out_ = out;

        // The first route has no answers and takes the first option everywhere; the other routes
        // descend from its branch points.
        queue_.push_back(Route{0, {}});
        int nextId = 1;
        // Running children are keyed by process id, finished results by route id, so the lowest
        // finished route is at the front of done.
        std::map<int, Route> running;
        std::map<int, RouteResult> done;
        std::map<int, std::chrono::steady_clock::time_point> startedAt;   // by process id
        std::set<int> killed;
        std::vector<int> order;   // route ids in the order they were started
        // The index in order of the next route to expand.
        size_t expanded = 0;
        while (!queue_.empty() || !running.empty()) {
            // When the route limit is reached, the queue may keep entries; the loop then only
            // waits for the children still running.
            while (!queue_.empty() && static_cast<int>(running.size()) < o_.jobs && started_ < o_.maxRoutes) {
                Route r = std::move(queue_.front());
                queue_.pop_front();
                int pid = start(r);
                ++started_;
                order.push_back(r.id);
                if (pid < 0) {
                    std::fprintf(stderr, "orvane explore: cannot start %s\n", exe_.c_str());
                    return 2;
                }
                running.emplace(pid, std::move(r));
                startedAt.emplace(pid, std::chrono::steady_clock::now());
            }
            if (running.empty()) break;
            // A route whose virtual clock stands still (a loop that never
            // waits) is stopped after its real time.
            auto now = std::chrono::steady_clock::now();
            // The 24 hours are only a starting value for the minimum; routeSeconds is capped at
            // the same length.
            auto first = now + std::chrono::hours(24);
            for (const auto& [id, since] : startedAt) first = std::min(first, since + std::chrono::seconds(o_.routeSeconds));
            // The cast drops fractions, so 1 ms is added: with 1.7 ms left the wait is 2 ms and
            // does not end before the deadline. A deadline already past gives 0.
            int wait = static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count() + 1));
            int status = 0;
            int pid = plat::waitProcess(status, wait);
            if (pid < 0) break;
            // Zero means that the wait ran out with no child ended, so it is time to look for
            // routes over their limit.
            if (pid == 0) {
                for (auto& [id, since] : startedAt)
                    if (std::chrono::steady_clock::now() >= since + std::chrono::seconds(o_.routeSeconds) &&
                        !killed.contains(id)) {
                        // The child stays in running until waitProcess returns its id, so what it
                        // wrote before the kill is still read. The killed set keeps it from being
                        // killed twice.
                        plat::killProcess(id);
                        killed.insert(id);
                    }
                continue;
            }
            auto it = running.find(pid);
            if (it == running.end()) continue;
            Route r = std::move(it->second);
            running.erase(it);
            // The system may give the same process id to a later child, so each trace of the old
            // one is removed here and in the killed test below.
            startedAt.erase(pid);
            RouteResult result = read(r, status);
            // Replaces whatever the trace gave as the end. The text must begin with "stopped",
            // because report recognises this case by that word.
            if (killed.erase(pid))
                result.exit = "stopped after " + std::to_string(o_.routeSeconds) +
                              " s of real time (its virtual clock stood still: a loop that never waits?)";
            done.emplace(r.id, std::move(result));
            // Routes are expanded in the order they were started, so that the
            // routes found and their numbers do not depend on -j.
            for (auto d = done.begin(); d != done.end() && d->first == order[expanded]; d = done.begin()) {
                // If routes 2 and 3 finish before route 1, they wait in done; once route 1
                // arrives, all three are expanded in turn. Ids rise in start order, so the front
                // of the map is the one to compare.
                expand(std::move(d->second), nextId);
                done.erase(d);
                ++expanded;
            }
        }
        skipped_ = static_cast<int>(queue_.size());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        return report(seconds);
    }

private:
    ExploreOptions o_;
    // Both are absolute paths, so they mean the same place to each child.
    std::string exe_, game_;
    fs::path out_;
    // Taken from the front and filled at the back, so routes that branch earlier in the search are
    // played before their descendants.
    std::deque<Route> queue_;
    // Shared by all routes, so a state met in one route also ends the expansion of another.
    std::set<std::string> seen_;
    std::vector<RouteResult> results_;
    CoverageData coverage_;   // of every route played
    int started_ = 0, merged_ = 0, skipped_ = 0, depthCut_ = 0;

    fs::path routeDir(int id) const {
        // Route 42 becomes routes/00042; a number above 99999 just gets longer.
        char name[16];
        std::snprintf(name, sizeof name, "%05d", id);
        return out_ / "routes" / name;
    }

    int start(const Route& r) {
        fs::path dir = routeDir(r.id);
        std::error_code ec;
        fs::create_directories(dir, ec);
        // The stream is a temporary that closes at the end of this statement, so the input is
        // complete before the child starts.
        std::ofstream(dir / "input.txt", std::ios::binary) << inputScript(r);
        // The --branches option goes with the branch lines that read takes from the trace; without
        // those lines a route would have no children.
        std::vector<std::string> argv = {exe_,
                                         "--headless",
                                         "--branches",
                                         "--input",
                                         (dir / "input.txt").string(),
                                         "--trace",
                                         (dir / "trace.tsv").string(),
                                         "--coverage",
                                         (dir / "coverage.txt").string(),
                                         "--max-time",
                                         std::to_string(o_.maxTime),
                                         game_};
        // Each route has its own lock, settings and data folders, so routes
        // run side by side and none sees another's settings.
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                        "XDG_DATA_HOME=" + (dir / "data").string(), "SDL_AUDIODRIVER=dummy"};
        return plat::startProcess(argv, (dir / "output.txt").string(), env);
    }

    // Rebuilds a route's outcome from its trace, in which the second field names the event. If a
    // message box or exit line occurs more than once, the last one counts.
    RouteResult read(const Route& r, int status) {
        RouteResult res;
        res.route = r;
        std::istringstream trace(readText(routeDir(r.id) / "trace.tsv"));
        std::string line;
        while (std::getline(trace, line)) {
            std::vector<std::string> f = splitTabs(line);
            if (f.size() < 2) continue;
            if (f[1] == "branch" && f.size() >= 5) res.points.push_back({f[2], f[3], std::atoi(f[4].c_str())});
            else if (f[1] == "msgbox" && f.size() >= 4) res.boxTitle = f[2], res.boxText = f[3];
            else if (f[1] == "exit" && f.size() >= 3) res.exit = f[2];
        }
        // A child that ended without an exit line did not finish in order, so its process status
        // is kept instead.
        if (res.exit.empty()) res.exit = "crashed (status " + std::to_string(status) + ")";
        // The route's coverage joins the total at once; its files go (a long
        // script's coverage is large).
        fs::path cov = routeDir(r.id) / "coverage.txt";
        CoverageData one;
        std::string error;
        // A file that is missing or malformed adds nothing, and the route's result is still used.
        // Children finish in varying order, which does not change the sums.
        if (parseCoverage(readText(cov), one, error)) mergeCoverage(coverage_, one);
        std::error_code ec;
        fs::remove(cov, ec);
        fs::remove(cov.string() + ".html", ec);
        return res;
    }

    // Takes the result by value and hands it on to results_ at the end, after the branch points
    // have been used.
    void expand(RouteResult res, int& nextId) {
        const Route& r = res.route;
        // New routes: at each branch point past this route's own answers,
        // every other option, with the first option taken at the points between.
        size_t own = r.answers.size();
        // Take a route with answer 1 and three points of 2, 2 and 3 options. Point 0 is its own;
        // point 1 gives the child 1,1, and point 2 gives 1,0,1 and 1,0,2. Points before own were
        // already branched by an earlier route.
        for (size_t i = own; i < res.points.size(); ++i) {
            const BranchPoint& p = res.points[i];
            // With a limit of 20, points 0 to 19 are branched. The break makes the counter rise
            // once per route, not once per point.
            if (static_cast<int>(i) >= o_.maxDepth) {
                ++depthCut_;
                break;
            }
            if (p.fingerprint != "-") {
                // insert reports false for a fingerprint already present. The later points of this
                // route are dropped too; a point without a fingerprint does not take part in this
                // test.
                if (!seen_.insert(p.fingerprint).second) {
                    ++merged_;   // this state was met before: its routes are known
                    break;
                }
            }
            // Starts at 1 because this route itself has played option 0.
            for (int k = 1; k < p.options; ++k) {
                Route child;
                child.id = nextId++;
                child.answers = r.answers;
                for (size_t j = own; j < i; ++j) child.answers.push_back({res.points[j].kind == "box", 0});
                child.answers.push_back({p.kind == "box", k});
                queue_.push_back(std::move(child));
            }
        }
        // Must come last, since r refers into res and is used until here.
        results_.push_back(std::move(res));
    }

    // Prints the faults, the unreached lines and a summary, and returns 1 if any route had a
    // fault, otherwise 0.
    int report(double seconds) {
        int faults = 0, errors = 0, timeouts = 0;
        std::error_code ec;
        fs::create_directories(out_ / "faults", ec);
        std::string lines;
        for (const RouteResult& res : results_) {
            bool error = res.exit == "errorbox", timeout = res.exit == "timelimit";
            // Compared by prefix, because the process status or a longer explanation follows the
            // first word.
            bool crashed = res.exit.rfind("crashed", 0) == 0 || res.exit.rfind("stopped", 0) == 0;
            if (!error && !timeout && !crashed) continue;
            ++faults;
            errors += error;
            timeouts += timeout;
            char name[32];
            std::snprintf(name, sizeof name, "route%05d.txt", res.route.id);
            // Kept outside the routes folder, which each run clears, so that the reproduce command
            // has a file of its own.
            fs::path input = out_ / "faults" / name;
            std::ofstream(input, std::ios::binary) << inputScript(res.route);
            // The box's message, then where it stopped (the line after the blank line).
            std::string message = res.boxText, where;
            // A text "A", a blank line, then "B" and "C" on two lines gives the message "A" and
            // the place "B".
            if (size_t gap = message.find("\n\n"); gap != std::string::npos) {
                where = message.substr(gap + 2);
                where = where.substr(0, where.find('\n'));
                message.resize(gap);
            }
            std::string what = error ? "error box: " + res.boxTitle + ": " + message + (where.empty() ? "" : " (" + where + ")")
                                     : timeout ? "time limit reached" : res.exit;
            // Line breaks inside the message would split the entry, so they become spaces.
            for (char& c : what)
                if (c == '\n') c = ' ';
            lines += "route " + std::to_string(res.route.id) + ": " + what + "\n  answers: " + answerList(res.route) +
                     "\n  reproduce: orvane --headless --input " + input.string() + " " + game_ + "\n";
        }
        std::string coverageLine;
        plat::Options options;
        options.headless = true;
        options.gameDir = game_;
        std::string error;
        // If the platform cannot start, the faults and the summary are still printed, only without
        // the coverage line.
        if (plat::init(options, error)) {
            auto engine = std::make_unique<Engine>();
            try {
                loadScript();
                CoverageData all;
                for (const StatementLine& s : scriptStatementLines()) all.add(s.file, s.line, 0);
                // Starting from the statement lines at 0 puts the files in script order and makes
                // lines that no route reached visible.
                mergeCoverage(all, coverage_);
                std::ofstream(out_ / "coverage.txt", std::ios::binary) << coverageText(all);
                std::ofstream(out_ / "coverage.html", std::ios::binary) << coverageHtml(all);
                char buf[256];
                std::snprintf(buf, sizeof buf, "coverage: %lld of %lld statement lines ran on some route (%s)\n",
                              static_cast<long long>(all.coveredCount()), static_cast<long long>(all.lineCount()),
                              (out_ / "coverage.html").string().c_str());
                coverageLine = buf;
                for (const std::string& file : all.files)
                    for (const auto& [ln, count] : all.counts.at(file))
                        if (!count) {
                            unreached_ += file + ":" + std::to_string(ln) + ": note: no route reached this line\n";
                            ++unreachedCount_;
                        }
            } catch (const EngineExit&) {
            }
            plat::quit();
        }
        std::fputs(lines.c_str(), stdout);
        // The first lines no route reached; all of them in unreached.txt.
        size_t at = 0;
        for (int shown = 0; shown < 10 && at < unreached_.size(); ++shown) {
            // Each entry ends in a newline, so the search finds one, and the + 1 below prints it
            // along with the entry.
            size_t end = unreached_.find('\n', at);
            std::fwrite(unreached_.data() + at, 1, end - at + 1, stdout);
            at = end + 1;
        }
        // With 13 unreached lines, ten are printed above and this says 3 more.
        if (unreachedCount_ > 10)
            std::printf("... and %d more lines no route reached (%s)\n", unreachedCount_ - 10,
                        (out_ / "unreached.txt").string().c_str());
        std::printf("orvane explore: %d route%s played in %.1f s (-j %d): %d ended cleanly, %d in an error box, %d at the time limit",
                    started_, started_ == 1 ? "" : "s", seconds, o_.jobs, static_cast<int>(results_.size()) - faults,
                    errors, timeouts);
        // Each fault is of exactly one kind, so the rest are crashes and stops: 5 faults with 3
        // error boxes and 1 time limit leave 1.
        if (faults - errors - timeouts) std::printf(", %d crashed or stopped", faults - errors - timeouts);
        std::printf("; %d state%s met again", merged_, merged_ == 1 ? "" : "s");
        if (skipped_) std::printf("; %d route%s left unplayed (--max-routes)", skipped_, skipped_ == 1 ? "" : "s");
        if (depthCut_) std::printf("; %d route%s cut at depth %d", depthCut_, depthCut_ == 1 ? "" : "s", o_.maxDepth);
        std::printf("\n%s", coverageLine.c_str());
        std::ofstream(out_ / "unreached.txt", std::ios::binary) << unreached_;
        return faults ? 1 : 0;
    }

    std::string unreached_;
    int unreachedCount_ = 0;
};

// Accepts a whole decimal number not below low. Empty text and trailing characters are refused,
// and out is then left unchanged.
bool number(const char* text, int64_t low, int64_t& out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || v < low) return false;
    out = v;
    return true;
}

}  // namespace

// Returns 2 for wrong arguments or a folder that does not exist, otherwise the result of the
// exploration.
int runExploreCommand(int argc, char** argv) {
    const char* usage =
        "usage: orvane explore [-j N] [--max-routes N] [--max-depth N] [--max-time MS] [--route-seconds S]\n"
        "                      [--out DIR] GAME_DIR\n";
    ExploreOptions o;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the option loop does not see the value
        // again. It fails when the option is the last argument.
        auto value = [&](int64_t low, int64_t& v) {
            return i + 1 < argc && number(argv[++i], low, v);
        };
        int64_t v = 0;
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "-j" || a == "--jobs") {
            if (!value(1, v)) return std::fputs(usage, stderr), 2;
            // Clamped while still 64 bits wide, so the cast to int cannot overflow: a request for
            // 300 jobs becomes 256.
            o.jobs = static_cast<int>(std::min<int64_t>(v, 256));
        } else if (a == "--max-routes") {
            if (!value(1, v)) return std::fputs(usage, stderr), 2;
            o.maxRoutes = static_cast<int>(std::min<int64_t>(v, 1000000));
        } else if (a == "--max-depth") {
            // Zero is allowed here and stops all branching, so only the first route is played.
            if (!value(0, v)) return std::fputs(usage, stderr), 2;
            o.maxDepth = static_cast<int>(std::min<int64_t>(v, 1000000));
        } else if (a == "--max-time") {
            if (!value(1, v)) return std::fputs(usage, stderr), 2;
            o.maxTime = v;
        } else if (a == "--route-seconds") {
            if (!value(1, v)) return std::fputs(usage, stderr), 2;
            // 86400 seconds are 24 hours, the longest wait that run starts from.
            o.routeSeconds = static_cast<int>(std::min<int64_t>(v, 86400));
        } else if (a == "--out") {
            if (i + 1 >= argc) return std::fputs(usage, stderr), 2;
            o.out = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "orvane explore: unknown option '%s'\n%s", a.c_str(), usage);
            return 2;
        } else if (o.game.empty()) {
            // The first plain argument is the game folder; a second one is refused as wrong usage.
            o.game = a;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (o.game.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Checked before anything is created or started, so a mistyped folder does not clear the
    // results of an earlier run.
    if (!fs::is_directory(o.game)) {
        std::fprintf(stderr, "orvane explore: %s is not a folder\n", o.game.c_str());
        return 2;
    }
    return Explorer(o).run();
}
