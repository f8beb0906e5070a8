// orvarc: creates, lists, tests and extracts the engine's archives (OVA with
// stored, LZSS or SPB-coded entries and any prefix, .ov2, and the plain
// archive format). Messages are ASCII; names are shown in UTF-8.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "graphics/archive.h"
#include "graphics/lzss.h"
#include "graphics/spb.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Packs files into archives, and reads archives back to list, check or extract their entries. main
// turns the command line into one Args and hands it to a command function, whose result is the
// exit status: 0 for success, 1 for a failed operation, 2 for wrong usage. Creating goes from
// collectInputs through packing in memory to a single write at the end. The reading commands share
// openArchive, which fills an Opened with the file and its table, and then fetch contents entry by
// entry through unpack. Archive names are GBK inside and are converted to UTF-8 for messages and
// disk paths.
enum class Kind { Ova, Ov2, Plain };

// The archive field is the first argument that is not an option and paths are the rest, whatever
// the command. For spb that makes archive the source BMP and paths[0] the output file.
struct Args {
    std::string command;
    Kind kind = Kind::Plain;
    bool kindGiven = false;
    int prefix = -1;                      // -1: detect (OVA), 0 when creating
    PackMethod method = PackMethod::Smallest;
    bool spbAllowed = true;
    std::string base;                     // -C
    std::string outDir = ".";             // -o
    std::string archive;
    std::vector<std::string> paths;
};

const char* kUsage =
    "usage: orvarc create [-t ova|ov2|plain] [-p 0|1|2] [-m smallest|stored|lzss|spb] [--no-spb]\n"
    "                     [-C DIR] ARCHIVE FILE|FOLDER...\n"
    "       orvarc list    [-t TYPE] [-p PREFIX] ARCHIVE\n"
    "       orvarc test    [-t TYPE] [-p PREFIX] ARCHIVE\n"
    "       orvarc extract [-t TYPE] [-p PREFIX] [-o DIR] ARCHIVE [NAME...]\n"
    "       orvarc spb     PICTURE.bmp OUTPUT.spb\n"
    "The type follows the extension (.ova, .ov2, anything else: plain) unless -t is given.\n";

// The returned value is the exit status. With a problem the text goes to stderr and the status is
// 2; without one it is requested help, on stdout with 0.
int usage(const char* problem = nullptr) {
    if (problem) std::fprintf(stderr, "orvarc: %s\n", problem);
    std::fputs(kUsage, problem ? stderr : stdout);
    return problem ? 2 : 0;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.insert(out.end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // read from a broken one.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may only reach the disk, and fail, at this point.
    return std::fclose(f) == 0 && ok;
}

std::string lowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // tolower is undefined for negative values, and bytes of GBK names can be negative as plain
    // char, hence the cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Options and plain arguments may be mixed in any order after the command. Failures use the comma
// operator: problem is set and the expression then yields false. The command word itself is not
// checked here but in main.
bool parseArgs(int argc, char** argv, Args& a, std::string& problem) {
    if (argc < 2) {
        problem = "no command";
        return false;
    }
    a.command = argv[1];
    std::vector<std::string> rest;
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option or a path. It returns false when the option is the last
        // argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (s == "-t") {
            if (!value(v)) return problem = "-t needs a type", false;
            if (v == "ova") a.kind = Kind::Ova;
            else if (v == "ov2") a.kind = Kind::Ov2;
            else if (v == "plain") a.kind = Kind::Plain;
            else return problem = "unknown type " + v, false;
            a.kindGiven = true;
        } else if (s == "-p") {
            if (!value(v) || (v != "0" && v != "1" && v != "2")) return problem = "-p takes 0, 1 or 2", false;
            a.prefix = v[0] - '0';
        } else if (s == "-m") {
            if (!value(v)) return problem = "-m needs a method", false;
            if (v == "smallest") a.method = PackMethod::Smallest;
            else if (v == "stored") a.method = PackMethod::Stored;
            else if (v == "lzss") a.method = PackMethod::Lzss;
            else if (v == "spb") a.method = PackMethod::Spb;
            else return problem = "unknown method " + v, false;
        } else if (s == "--no-spb") {
            a.spbAllowed = false;
        } else if (s == "-C") {
            if (!value(a.base)) return problem = "-C needs a folder", false;
        } else if (s == "-o") {
            if (!value(a.outDir)) return problem = "-o needs a folder", false;
        } else if (s.size() > 1 && s[0] == '-') {
            return problem = "unknown option " + s, false;
        } else {
            rest.push_back(s);
        }
    }
    if (rest.empty()) return problem = "no archive named", false;
    a.archive = rest[0];
    a.paths.assign(rest.begin() + 1, rest.end());
    // This waits until all options are read, since -t may come after the archive name. Pack.OVA
    // without -t gives Kind::Ova, because the extension is compared in lower case.
    if (!a.kindGiven) {
        const std::string ext = lowerExtension(a.archive);
        a.kind = ext == "ova" ? Kind::Ova : ext == "ov2" ? Kind::Ov2 : Kind::Plain;
    }
    return true;
}

// ---------------------------------------------------------------- create

struct Input {
    std::string file;   // path on disk
    std::string name;   // name in the archive (GBK, '\' separators)
};

// Compares whole components, so "a..b" passes while "a/../b" is refused even though it would stay
// inside. Both packing and extraction rely on it.
bool relativeInside(const fs::path& p) {
    if (p.empty() || p.is_absolute()) return false;
    for (const fs::path& part : p)
        if (part == "..") return false;
    return true;
}

// Expands the named files and folders into disk path and archive name pairs. Disk paths are joined
// to base, while archive names are relative to it: with -C data and the argument art,
// data/art/a.bmp is stored under art and a.bmp.
bool collectInputs(const Args& a, std::vector<Input>& out, std::string& problem) {
    const fs::path base = a.base.empty() ? fs::path(".") : fs::path(a.base);
    auto add = [&](const fs::path& rel) {
        std::string name = rel.lexically_normal().generic_string();
        out.push_back({(base / rel).string(), normaliseArchiveName(plat::utf8ToGbk(name))});
    };
    for (const std::string& p : a.paths) {
        if (!relativeInside(fs::path(p))) {
            problem = p + ": give paths relative to the current folder or to -C DIR, without '..'";
            return false;
        }
        const fs::path full = base / p;
        std::error_code ec;
        if (fs::is_directory(full, ec)) {
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator(full, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file()) files.push_back(it->path().lexically_relative(base));
            // Directory iteration has no fixed order; sorting makes the same folder give the same
            // entry order each time.
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) add(f);
        } else if (fs::is_regular_file(full, ec)) {
            add(fs::path(p));
        } else {
            problem = "cannot read " + full.string();
            return false;
        }
    }
    // Duplicates are looked for among the final archive names, after normalising. Naming both a
    // folder and a file inside it, such as art and art/a.bmp, therefore stops here.
    std::set<std::string> seen;
    for (const Input& in : out)
        if (!seen.insert(in.name).second) return problem = "two files are named " + plat::gbkToUtf8(in.name), false;
    if (out.empty()) return problem = "no files to pack", false;
    if (out.size() > 65535 && a.kind != Kind::Ov2) return problem = "more than 65535 files", false;
    return true;
}

// Every member is packed in memory before the archive is opened for writing, so an unreadable or
// unpackable input leaves an existing archive untouched. Problems with the input list return 2
// through usage; later failures return 1.
int create(const Args& a) {
    std::vector<Input> inputs;
    std::string problem;
    if (!collectInputs(a, inputs, problem)) return usage(problem.c_str());
    std::vector<ArchiveMember> members;
    uint64_t total = 0;
    for (const Input& in : inputs) {
        std::vector<uint8_t> bytes;
        if (!readFile(in.file, bytes)) {
            std::fprintf(stderr, "orvarc: cannot read %s\n", in.file.c_str());
            return 1;
        }
        ArchiveMember m;
        if (a.kind == Kind::Ova) {
            PackMethod method = a.method;
            const bool bmp = lowerExtension(in.name) == "bmp";
            // SPB holds pictures, so with -m spb any file without a bmp extension falls back to
            // Smallest instead of failing.
            if (method == PackMethod::Spb && !bmp) method = PackMethod::Smallest;
            // Only Smallest is affected by --no-spb; a BMP with an explicit -m spb is still coded
            // as SPB.
            const bool lzssOrStored = method == PackMethod::Smallest && !a.spbAllowed;
            if (!packOvaMember(in.name, bytes, lzssOrStored ? PackMethod::Lzss : method, m, problem)) {
                std::fprintf(stderr, "orvarc: %s: %s\n", in.file.c_str(), problem.c_str());
                return 1;
            }
            // Stands in for the choice Smallest would make, without SPB: a 1000-byte file whose
            // LZSS form takes 1000 bytes or more is stored as it is.
            if (lzssOrStored && m.data.size() >= bytes.size()) {
                m.kind = OvaStored;
                m.data = bytes;
            }
        } else {
            // Guards the cast to uint32_t below, which would silently cut a larger size.
            if (bytes.size() > UINT32_MAX) {
                std::fprintf(stderr, "orvarc: %s is too large\n", in.file.c_str());
                return 1;
            }
            const std::string ext = lowerExtension(in.name);
            if (a.kind == Kind::Ov2 && ext != "bmp" && ext != "jpg" && ext != "jpeg" && ext != "png")
                std::fprintf(stderr, "orvarc: warning: %s: .ov2 pictures are read only as BMP, JPEG or PNG\n",
                             in.file.c_str());
            m.name = in.name;
            // The size has to be taken before the next statement moves bytes away.
            m.unpackedSize = static_cast<uint32_t>(bytes.size());
            m.data = std::move(bytes);
        }
        total += m.data.size();
        members.push_back(std::move(m));
    }
    // Adds up the data as packed, not the original sizes, so large inputs that compress below the
    // limit are accepted.
    if (total > UINT32_MAX) {
        std::fprintf(stderr, "orvarc: the archive's data exceeds 4 GiB\n");
        return 1;
    }
    // When no -p was given the prefix is still -1, which max turns into 0.
    const std::vector<uint8_t> file = a.kind == Kind::Ova   ? buildOva(members, std::max(a.prefix, 0))
                                      : a.kind == Kind::Ov2 ? buildOv2(members)
                                                            : buildPlainArchive(members);
    if (!writeFile(a.archive, file)) {
        std::fprintf(stderr, "orvarc: cannot write %s\n", a.archive.c_str());
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- reading

struct Opened {
    // Owned by this struct: the destructor closes it on every return path of the commands,
    // including a failed openArchive.
    std::FILE* f = nullptr;
    uint64_t length = 0;
    int prefix = 0;
    std::vector<ArchiveTableEntry> table;
    ~Opened() {
        if (f) std::fclose(f);
    }
};

// Whether the OVA table read with this prefix ends where its data begins and
// every entry lies inside the file.
bool consistentOva(std::FILE* f, int prefix, uint64_t length, std::vector<ArchiveTableEntry>& table) {
    bool complete = false;
    if (!readOvaTable(f, prefix, table, &complete) || !complete) return false;
    // Depends on readOvaTable leaving the file position just behind the last table entry, so it
    // must be taken before the seek below.
    const auto tableEnd = static_cast<uint64_t>(ftello(f));
    uint8_t b[6];
    if (fseeko(f, prefix, SEEK_SET) != 0 || std::fread(b, 1, 6, f) != 6) return false;
    // Bytes 2 to 5 hold the data offset, high byte first, counted from the end of the prefix. For
    // 00 00 01 2C it is 300, and with prefix 1 the table must end at position 301.
    const uint64_t base = (uint64_t(b[2]) << 24) | (b[3] << 16) | (b[4] << 8) | b[5];
    if (tableEnd != prefix + base) return false;
    return std::all_of(table.begin(), table.end(),
                       [&](const ArchiveTableEntry& e) { return e.position + e.storedSize <= length; });
}

// Prints its own message on failure, so callers only return 1. On success o holds the open file,
// its length, the table and, for OVA, the prefix in use.
bool openArchive(const Args& a, Opened& o) {
    o.f = std::fopen(a.archive.c_str(), "rb");
    if (!o.f) {
        std::fprintf(stderr, "orvarc: cannot open %s\n", a.archive.c_str());
        return false;
    }
    fseeko(o.f, 0, SEEK_END);
    o.length = static_cast<uint64_t>(ftello(o.f));
    bool ok = false;
    if (a.kind == Kind::Ova) {
        // A prefix given with -p skips the consistency check, which lets the user open an archive
        // that detection turns down.
        if (a.prefix >= 0) {
            o.prefix = a.prefix;
            ok = readOvaTable(o.f, o.prefix, o.table);
        } else {
            // Tries 0, 1 and 2 in turn and stops at the first that fits, leaving that value in
            // o.prefix and its table in o.table.
            for (int p = 0; p <= 2 && !ok; ++p) {
                o.prefix = p;
                ok = consistentOva(o.f, p, o.length, o.table);
            }
            if (!ok) std::fprintf(stderr, "orvarc: %s: no prefix fits; give it with -p\n", a.archive.c_str());
        }
    } else {
        // Measuring the length left the position at the end of the file; the table is read from
        // the start.
        std::fseek(o.f, 0, SEEK_SET);
        ok = a.kind == Kind::Ov2 ? readOv2Table(o.f, o.table) : readPlainTable(o.f, o.table);
    }
    if (!ok) std::fprintf(stderr, "orvarc: %s is damaged\n", a.archive.c_str());
    return ok;
}

bool readEntry(Opened& o, const ArchiveTableEntry& e, std::vector<uint8_t>& out) {
    // Checked before the buffer is sized, so a wrong size in the table cannot ask for more memory
    // than the file is long.
    if (e.position + e.storedSize > o.length) return false;
    out.resize(e.storedSize);
    return fseeko(o.f, static_cast<off_t>(e.position), SEEK_SET) == 0 &&
           std::fread(out.data(), 1, out.size(), o.f) == out.size();
}

// The entry's file contents (SPB entries as a 24-bit BMP); empty reason when fine.
std::string unpack(Opened& o, const ArchiveTableEntry& e, bool ova, std::vector<uint8_t>& out) {
    std::vector<uint8_t> stored;
    if (!readEntry(o, e, stored)) return "lies past the end of the archive";
    // The kind is looked at only for OVA; entries of the other two types are taken as stored
    // bytes.
    if (!ova || e.kind == OvaStored) {
        out = std::move(stored);
        return {};
    }
    if (e.kind == OvaLzss) {
        size_t decoded = 0;
        out = decodeLzss(stored.data(), stored.size(), e.unpackedSize, &decoded);
        // The decoder reports how many bytes it really produced, so data that ends early is caught
        // here, for example 90 bytes out of a promised 100.
        return decoded == e.unpackedSize ? std::string() : "LZSS data shorter than its size";
    }
    if (e.kind == OvaSpb) {
        SpbPicture pic;
        if (!decodeSpb(stored.data(), stored.size(), pic)) return "damaged SPB data";
        out = pictureToBmp(pic);
        return {};
    }
    return "unknown compression kind " + std::to_string(e.kind);
}

// Unknown kinds get "?" so that list can still show an entry which unpack would refuse.
const char* kindName(uint8_t kind) {
    switch (kind) {
    case OvaStored: return "stored";
    case OvaSpb: return "spb";
    case OvaLzss: return "lzss";
    default: return "?";
    }
}

int list(const Args& a) {
    Opened o;
    if (!openArchive(a, o)) return 1;
    const bool ova = a.kind == Kind::Ova;
    if (ova) std::printf("prefix %d\n", o.prefix);
    for (const ArchiveTableEntry& e : o.table)
        std::printf("%-6s %10u %10u  %s\n", ova ? kindName(e.kind) : "stored", e.storedSize, e.unpackedSize,
                    plat::gbkToUtf8(e.name).c_str());
    return 0;
}

// Unpacks each entry in memory and writes nothing to disk. A damaged entry is reported and the
// loop goes on, so one run names them all.
int test(const Args& a) {
    Opened o;
    if (!openArchive(a, o)) return 1;
    int damaged = 0;
    for (const ArchiveTableEntry& e : o.table) {
        std::vector<uint8_t> bytes;
        const std::string why = unpack(o, e, a.kind == Kind::Ova, bytes);
        if (!why.empty()) {
            ++damaged;
            std::printf("damaged %s: %s\n", plat::gbkToUtf8(e.name).c_str(), why.c_str());
        }
    }
    std::printf("%zu entries, %d damaged\n", o.table.size(), damaged);
    return damaged ? 1 : 0;
}

// A relative path without '..' components, from an archive name. Names made
// on another system may start with a drive ("C:\x", "c:x") or a root; those
// are refused rather than written below the output folder under a new meaning.
bool safeOutputPath(const std::string& name, fs::path& out) {
    std::string utf8 = plat::gbkToUtf8(name);
    // Done after the conversion to UTF-8, because the second byte of a GBK character can have the
    // value of a backslash and would be replaced by mistake.
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    if (utf8.size() >= 2 && utf8[1] == ':' && std::isalpha(static_cast<unsigned char>(utf8[0]))) return false;
    out = fs::path(utf8);
    // Names that end in a slash or in "." stand for a folder and cannot be written as a file. A
    // name like art\a.bmp comes out as art/a.bmp.
    return relativeInside(out) && out.filename() != "." && !utf8.ends_with('/');
}

int extract(const Args& a) {
    Opened o;
    if (!openArchive(a, o)) return 1;
    std::set<std::string> wanted;
    for (const std::string& n : a.paths) wanted.insert(normaliseArchiveName(plat::utf8ToGbk(n)));
    const bool selecting = !wanted.empty();
    int failed = 0;
    for (const ArchiveTableEntry& e : o.table) {
        // Erasing marks a requested name as found, and whatever is left in wanted afterwards is
        // reported as missing. If two entries share a requested name, only the first is extracted.
        if (selecting && !wanted.erase(normaliseArchiveName(e.name))) continue;
        fs::path rel;
        std::vector<uint8_t> bytes;
        // An entry is unpacked only once its name is accepted. From here why carries the first
        // failure, and each later step runs only while it is empty.
        std::string why = safeOutputPath(e.name, rel) ? unpack(o, e, a.kind == Kind::Ova, bytes) : "unsafe name";
        const fs::path target = fs::path(a.outDir) / rel;
        std::error_code ec;
        // The error code is not examined: if the folder could not be made, writeFile fails and
        // supplies the message.
        if (why.empty()) fs::create_directories(target.parent_path(), ec);
        if (why.empty() && !writeFile(target.string(), bytes)) why = "cannot write " + target.string();
        if (!why.empty()) {
            ++failed;
            std::fprintf(stderr, "orvarc: %s: %s\n", plat::gbkToUtf8(e.name).c_str(), why.c_str());
        }
    }
    for (const std::string& n : wanted) {
        ++failed;
        std::fprintf(stderr, "orvarc: %s is not in the archive\n", plat::gbkToUtf8(n).c_str());
    }
    return failed ? 1 : 0;
}

// ---------------------------------------------------------------- spb

// A loose SPB picture from a BMP file.
int spb(const Args& a) {
    if (a.paths.size() != 1) return usage("spb takes a BMP picture and the output file");
    std::vector<uint8_t> bmp;
    // The comma operator drops fprintf's result and returns 1 as the exit status.
    if (!readFile(a.archive, bmp)) return std::fprintf(stderr, "orvarc: cannot read %s\n", a.archive.c_str()), 1;
    SpbPicture picture;
    std::string error;
    if (!bmpToPicture(bmp.data(), bmp.size(), picture, error))
        return std::fprintf(stderr, "orvarc: %s: %s\n", a.archive.c_str(), error.c_str()), 1;
    if (picture.width > 65535 || picture.height > 65535)
        return std::fprintf(stderr, "orvarc: %s: too large for SPB\n", a.archive.c_str()), 1;
    if (!writeFile(a.paths[0], encodeSpb(picture)))
        return std::fprintf(stderr, "orvarc: cannot write %s\n", a.paths[0].c_str()), 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before parseArgs, which would take -h for a command and complain that no archive is
    // named.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage();
    Args a;
    std::string problem;
    if (!parseArgs(argc, argv, a, problem)) return usage(problem.c_str());
    if (a.command == "create") return create(a);
    if (a.command == "list") return list(a);
    if (a.command == "test") return test(a);
    if (a.command == "extract") return extract(a);
    if (a.command == "spb") return spb(a);
    return usage(("unknown command " + a.command).c_str());
}
