/*
 * Finds files by name, loose or in one of three archive formats, reads them, and builds such
 * archives. Each table reader turns a header into entries with absolute file positions; the
 * indexes made from them are keyed by normalised name, so a lookup must normalise its name the
 * same way. findMedia decides where a name comes from, and readMedia or openMedia then fetches the
 * bytes or an open file, while extractToTemp serves code that needs a real file on disk. The
 * shared state is graphicsProcess().archives: openArchives must fill it before OV2 lookups can
 * succeed, whereas OVA lookups scan the archives themselves until an index exists.
 */
#include "graphics/archive.h"

#include <cstring>
#include <filesystem>

#include "core/dll_cache.h"
#include "core/engine_state.h"
#include "graphics/graphics_state.h"
#include "graphics/lzss.h"
#include "graphics/spb.h"
#include "platform/platform.h"
#include "script/error.h"



namespace {

constexpr int kOvaSeriesLength = 10;     // arc.ova, arc1.ova .. arc9.ova
constexpr int kOv2Archives = 100;        // 00.ov2 .. 99.ov2
constexpr size_t kMaxEntryName = 65536;  // guards against a table without 0 bytes

// First byte of a two-byte character. The second byte can have the value of a backslash or a
// capital letter, so code that walks a name has to step over it.
bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// ---------------------------------------------------------------- byte reading

bool readBytes(std::FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f) == n; }

// Highest byte first: 01 02 reads as 258. On a short read v is left as it was.
bool readBe16(std::FILE* f, uint32_t& v) {
    uint8_t b[2];
    if (!readBytes(f, b, 2)) return false;
    v = (b[0] << 8) | b[1];
    return true;
}
bool readBe32(std::FILE* f, uint32_t& v) {
    uint8_t b[4];
    if (!readBytes(f, b, 4)) return false;
    // The top byte is widened to unsigned before the shift; as a plain int, a value of 128 or more
    // would run into the sign bit.
    v = (uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    return true;
}
bool readLe32(std::FILE* f, uint32_t& v) {
    uint8_t b[4];
    if (!readBytes(f, b, 4)) return false;
    v = (uint32_t(b[3]) << 24) | (b[2] << 16) | (b[1] << 8) | b[0];
    return true;
}
// Bytes up to a terminator (not stored). False at the end of the file.
bool readUntil(std::FILE* f, int terminator, std::string& out) {
    out.clear();
    // c is an int so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == terminator) return true;
        // A name of exactly 65536 bytes passes if the terminator comes next; one byte more fails.
        if (out.size() == kMaxEntryName) return false;
        out.push_back(static_cast<char>(c));
    }
    return false;
}

void putBe16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void putBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void putLe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

FilePtr openRead(const std::string& path) { return FilePtr(plat::openFile(path, "rb")); }

// The read position is put back afterwards. If the length cannot be found the result is 0, which
// makes readArchiveBytes refuse any read that is not empty.
uint64_t fileLength(std::FILE* f) {
    const auto here = ftello(f);
    fseeko(f, 0, SEEK_END);
    const auto end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// ---------------------------------------------------------------- OVA series

std::string joinFolder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}
std::string ovaFileName(int a) { return a == 0 ? std::string("arc.ova") : "arc" + std::to_string(a) + ".ova"; }

// Calls visit(path, table) for each archive of a series until one cannot be
// opened or its header cannot be read; visit returns false to stop.
template <class Visit>
void forEachOva(const std::string& folder, int limit, Visit visit) {
    // A negative limit means no upper number. The series ends at its first gap: without arc2.ova,
    // arc3.ova is never looked at.
    for (int a = 0; limit < 0 || a < limit; ++a) {
        const std::string path = joinFolder(folder, ovaFileName(a));
        FilePtr f = openRead(path);
        if (!f) return;
        std::vector<ArchiveTableEntry> table;
        // An archive whose table breaks off is still visited with the entries read so far, but the
        // series stops after it.
        bool complete = true;
        if (!readOvaTable(f.get(), graphicsProcess().archives.ovaPrefix, table, &complete)) return;
        if (!visit(path, table) || !complete) return;
    }
}

bool scanSeries(const std::string& folder, const std::string& key, OvaFound& out) {
    bool found = false;
    forEachOva(folder, kOvaSeriesLength, [&](const std::string& path, const std::vector<ArchiveTableEntry>& table) {
        for (const ArchiveTableEntry& e : table) {
            // The first match in series order wins, the same choice the index makes. out is
            // written only on a match.
            if (normaliseArchiveName(e.name) != key) continue;
            out = {path, e.kind, e.position, e.storedSize, e.unpackedSize};
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

void addToIndex(const std::string& path, const std::vector<ArchiveTableEntry>& table) {
    // The number is the archive's place in ovaArchives, so it has to be taken before the push.
    const int number = static_cast<int>(graphicsProcess().archives.ovaArchives.size());
    graphicsProcess().archives.ovaArchives.push_back(path);
    // emplace leaves an existing key alone: a name in both arc.ova and arc1.ova keeps the one from
    // arc.ova.
    for (const ArchiveTableEntry& e : table)
        graphicsProcess().archives.ovaIndex.emplace(normaliseArchiveName(e.name),
                                  OvaIndexEntry{number, e.kind, e.position, e.storedSize, e.unpackedSize});
}

std::string ov2FileName(int a) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.ov2", a);
    return name;
}

bool copyBytes(std::FILE* in, std::FILE* out, uint64_t size) {
    char buffer[65536];
    while (size > 0) {
        // The last piece is shorter: 70000 bytes go as 65536 and then 4464.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof buffer));
        if (!readBytes(in, buffer, n) || std::fwrite(buffer, 1, n, out) != n) return false;
        size -= n;
    }
    return true;
}

// The temporary copy of `name`: the temporary folder and the name's base name.
// Empty when the base name is empty, "." or "..": such a name would point at
// the folder itself or above it, so nothing is written for it.
std::string tempCopyPath(const std::string& name) {
    const std::string base = archiveBaseName(name);
    if (base.empty() || base == "." || base == "..") return {};
    // Folders in the name are dropped, so "a\x.bmp" and "b\x.bmp" share one temporary file and the
    // later copy replaces the earlier.
    return plat::tempFolder() + base;
}

// The plain archive read by the built-in stand-in for orvunarc.dll.
bool extractFromPlainArchive(const std::string& archive, const std::string& name, std::string& outPath) {
    const std::string key = normaliseArchiveName(name);
    FilePtr f = openRead(archive);
    std::vector<ArchiveTableEntry> table;
    if (!f || !readPlainTable(f.get(), table)) return false;
    for (const ArchiveTableEntry& e : table) {
        if (normaliseArchiveName(e.name) != key) continue;
        const std::string path = tempCopyPath(name);
        if (path.empty()) return false;
        FilePtr out(std::fopen(path.c_str(), "wb"));
        if (!out || fseeko(f.get(), static_cast<off_t>(e.position), SEEK_SET) != 0 ||
            !copyBytes(f.get(), out.get(), e.storedSize)) {
            // Closed before the removal, because Windows does not delete a file that is open this
            // way.
            out.reset();
            std::remove(path.c_str());
            return false;
        }
        outPath = path;
        return true;
    }
    return false;
}

bool extractWithPlugin(const std::string& dll, const std::string& archive, const std::string& name,
                       std::string& outPath) {
    auto getInfo = reinterpret_cast<SusieGetFileInfo>(coreProcess().dllCache.getProc(dll, "GetFileInfo"));
    auto getFile = reinterpret_cast<SusieGetFile>(coreProcess().dllCache.getProc(dll, "GetFile"));
    if (!getInfo || !getFile) return false;
    std::string archivePath = plat::findFile(archive);
    // If the platform lookup finds nothing, the plug-in gets the archive name as the script gave
    // it.
    if (archivePath.empty()) archivePath = archive;
    // The plug-in interface takes plain C strings, so the paths go into vectors with a terminator
    // added by hand.
    std::vector<char> src(archivePath.begin(), archivePath.end());
    src.push_back(0);
    std::string dest = plat::tempFolder();
    std::vector<char> destBuf(dest.begin(), dest.end());
    destBuf.push_back(0);
    SusieFileInfo info;
    std::memset(&info, 0, sizeof info);
    // Zero means success in both plug-in calls. An entry reported at position 0 counts as not
    // found.
    if (getInfo(src.data(), 0, name.c_str(), 0x86, &info) != 0 || info.position == 0) return false;
    if (getFile(src.data(), static_cast<long>(info.position), destBuf.data(), 0, nullptr, 0) != 0)
        return false;
    // The plug-in names the file itself: find it whatever letter case it chose.
    plat::invalidateFileCache();
    outPath = plat::findFile(dest + archiveBaseName(name));
    if (outPath.empty()) {
        // The plug-in filled this field, possibly to its last byte, so it is ended here before
        // being read as a string. It serves as the second guess when the requested base name is
        // not there.
        info.filename[sizeof info.filename - 1] = 0;
        outPath = plat::findFile(dest + info.filename);
    }
    return !outPath.empty();
}

}  // namespace

// ---------------------------------------------------------------- names

std::string normaliseArchiveName(const std::string& name) {
    // "BG/Title.BMP" becomes "bg\title.bmp". Only A to Z are lowered, with no locale involved, so
    // stored names and queries meet on the same key on any system.
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // Skips the second byte of a character unchanged. A lead byte at the very end has no
        // partner and is kept as it is.
        if (isLead(c) && i + 1 < out.size()) {
            ++i;
        } else if (c == '/') {
            out[i] = '\\';
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string archiveBaseName(const std::string& name) {
    // start moves behind each separator: in "img\bg\a.bmp" it goes to 4, then 7, leaving "a.bmp".
    // A name that ends in a separator gives an empty string, which tempCopyPath refuses.
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (isLead(c) && i + 1 < name.size()) ++i;
        else if (c == '\\' || c == '/') start = i + 1;
    }
    return name.substr(start);
}

// ---------------------------------------------------------------- tables

bool readOvaTable(std::FILE* f, int prefix, std::vector<ArchiveTableEntry>& out, bool* complete) {
    out.clear();
    if (complete) *complete = true;
    uint32_t count, base;
    // Only an unreadable header makes the result false. A table that breaks off later still
    // returns true, with complete set to false.
    if (fseeko(f, prefix, SEEK_SET) != 0 || !readBe16(f, count) || !readBe32(f, base)) return false;
    // base counts from the end of the prefix and entry offsets count from base: prefix 8, base 100
    // and offset 40 give position 148.
    const uint64_t dataStart = static_cast<uint64_t>(prefix) + base;
    for (uint32_t i = 0; i < count; ++i) {
        ArchiveTableEntry e;
        uint8_t kind;
        uint32_t offset;
        // The tests run from left to right and follow the order of the fields in the file, so they
        // must not be rearranged.
        if (!readUntil(f, 0, e.name) || !readBytes(f, &kind, 1) || !readBe32(f, offset) ||
            !readBe32(f, e.storedSize) || !readBe32(f, e.unpackedSize)) {
            if (complete) *complete = false;
            break;
        }
        e.kind = kind;
        e.position = dataStart + offset;
        out.push_back(std::move(e));
    }
    return true;
}

bool readOv2Table(std::FILE* f, std::vector<ArchiveTableEntry>& out) {
    out.clear();
    uint32_t dataStart;
    if (!readLe32(f, dataStart)) return false;
    // Entries carry no offset; each position is the sum of the sizes before it. With data at 60
    // and sizes 10 and 20, the entries lie at 60 and 70, so table order must equal data order.
    uint64_t position = dataStart;
    for (;;) {
        const int c = std::fgetc(f);
        // An 'e' where the next quote would stand ends the table. Anything else but a quote, the
        // end of the file included, makes the table invalid.
        if (c == 'e') return true;
        ArchiveTableEntry e;
        if (c != '"' || !readUntil(f, '"', e.name) || !readLe32(f, e.storedSize)) return false;
        e.unpackedSize = e.storedSize;
        e.position = position;
        position += e.storedSize;
        out.push_back(std::move(e));
    }
}

bool readPlainTable(std::FILE* f, std::vector<ArchiveTableEntry>& out) {
    out.clear();
    uint32_t count, base;
    if (!readBe16(f, count) || !readBe32(f, base)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        ArchiveTableEntry e;
        uint32_t offset;
        // A table that breaks off keeps its complete entries and still returns true; unlike
        // readOvaTable, the caller is not told.
        if (!readUntil(f, 0, e.name) || !readBe32(f, offset) || !readBe32(f, e.storedSize)) break;
        e.unpackedSize = e.storedSize;
        // base counts from the start of the file, as this format has no prefix.
        e.position = static_cast<uint64_t>(base) + offset;
        out.push_back(std::move(e));
    }
    return true;
}

// ---------------------------------------------------------------- indexes

void buildOvaIndex() {
    // Emptied first, so a rebuild leaves no archive numbers from an earlier run.
    graphicsProcess().archives.ovaArchives.clear();
    graphicsProcess().archives.ovaIndex.clear();
    if (graphicsProcess().archives.ovaFolder.empty()) {
        forEachOva({}, kOvaSeriesLength, [](const std::string& path, const auto& table) {
            addToIndex(path, table);
            return true;
        });
        // The additional folder's arc.ova comes after arc9.ova, and only
        // when the whole series before it could be read.
        if (!graphicsProcess().archives.additionalFolder.empty() &&
            static_cast<int>(graphicsProcess().archives.ovaArchives.size()) == kOvaSeriesLength) {
            forEachOva(graphicsProcess().archives.additionalFolder, 1, [](const std::string& path, const auto& table) {
                addToIndex(path, table);
                return true;
            });
        }
    } else {
        // A folder that was set explicitly has no limit of ten archives; the series runs until a
        // number is absent or cannot be read.
        forEachOva(graphicsProcess().archives.ovaFolder, -1, [](const std::string& path, const auto& table) {
            addToIndex(path, table);
            return true;
        });
    }
    // Set even when no archive was found, after which findInOva trusts the empty index for the
    // main series instead of scanning it.
    graphicsProcess().archives.ovaIndexBuilt = true;
}

void loadOv2Index() {
    graphicsProcess().archives.ov2Index.clear();
    // The first archive decides: without 00.ov2 the other numbers are not tried at all.
    graphicsProcess().archives.ov2InUse = plat::fileExists("00.ov2");
    if (!graphicsProcess().archives.ov2InUse) return;
    for (int a = 0; a < kOv2Archives; ++a) {
        const std::string name = ov2FileName(a);
        FilePtr f = openRead(name);
        // A gap in the numbers is skipped, unlike in the OVA series, where it ends the search.
        if (!f) continue;
        std::vector<ArchiveTableEntry> table;
        if (!readOv2Table(f.get(), table)) scriptErrorf("错误", "archive\"%s\"损坏！", name.c_str());
        // Assignment lets a later archive replace an earlier one: a name in both 00.ov2 and 01.ov2
        // is taken from 01.ov2. The OVA index does the reverse.
        for (const ArchiveTableEntry& e : table)
            graphicsProcess().archives.ov2Index[normaliseArchiveName(e.name)] = Ov2IndexEntry{a, e.position, e.storedSize};
    }
}

void openArchives() {
    // The OVA index is built once and kept, while the OV2 index is read afresh on each call.
    if (graphicsProcess().archives.ovaInUse && !graphicsProcess().archives.ovaIndexBuilt) buildOvaIndex();
    loadOv2Index();
}

bool findInOva(const std::string& name, OvaFound& out) {
    if (!graphicsProcess().archives.ovaInUse) return false;
    const std::string key = normaliseArchiveName(name);
    if (graphicsProcess().archives.ovaIndexBuilt) {
        auto it = graphicsProcess().archives.ovaIndex.find(key);
        if (it != graphicsProcess().archives.ovaIndex.end()) {
            const OvaIndexEntry& e = it->second;
            out = {graphicsProcess().archives.ovaArchives[e.archive], e.kind, e.position, e.storedSize, e.unpackedSize};
            return true;
        }
    } else if (scanSeries(graphicsProcess().archives.ovaFolder, key, out)) {
        return true;
    }
    // The additional folder is scanned even when an index exists, because the index takes in its
    // arc.ova only after a full series of ten. This reads the tables from disk again for each name
    // not found before.
    return !graphicsProcess().archives.additionalFolder.empty() && scanSeries(graphicsProcess().archives.additionalFolder, key, out);
}

bool findInOv2(const std::string& name, Ov2Found& out) {
    if (!graphicsProcess().archives.ov2InUse) return false;
    auto it = graphicsProcess().archives.ov2Index.find(normaliseArchiveName(name));
    if (it == graphicsProcess().archives.ov2Index.end()) return false;
    // The index keeps just the number, so the file name is formed from it again.
    out = {ov2FileName(it->second.archive), it->second.position, it->second.size};
    return true;
}

// ---------------------------------------------------------------- extraction

bool extractToTemp(std::string& name) {
    // name is both input and output: it becomes the path of the temporary file on success and
    // stays unchanged when false is returned.
    std::string query = name;
    for (char& c : query)
        if (c == '/') c = '\\';
    if (graphicsProcess().archives.ov2InUse) scriptError("错误", "OV2不对应往暂存档的展开。（总之）");
    OvaFound e;
    if (findInOva(query, e)) {
        // SPB entries are not decoded here, so asking for one as a file is an error.
        if (e.kind == OvaSpb) scriptErrorf("错误", "无法打开%s。", query.c_str());
        const std::string path = tempCopyPath(query);
        if (path.empty()) scriptErrorf("错误", "无法打开%s。", query.c_str());
        FilePtr in = openArchiveAt(e.archivePath, e.position);
        FilePtr out(std::fopen(path.c_str(), "wb"));
        if (!in || !out) scriptErrorf("错误", "无法打开%s。", query.c_str());
        bool written;
        if (e.kind == OvaLzss) {
            // The packed bytes are read through a handle of their own; for this kind, in only
            // shows that the archive can be opened.
            std::vector<uint8_t> packed;
            written = readArchiveBytes(e.archivePath, e.position, e.storedSize, packed) &&
                      decodeLzss(packed.data(), packed.size(), e.unpackedSize, out.get());
        } else {
            written = copyBytes(in.get(), out.get(), e.storedSize);
        }
        // Closing writes out what is still buffered, so the file is complete before its path is
        // handed on and can be removed if the copy failed.
        out.reset();
        if (!written) {
            // A damaged archive or a full disk: no half-written copy is handed on.
            std::remove(path.c_str());
            scriptErrorf("错误", "无法打开%s。", query.c_str());
        }
        name = path;
        return true;
    }
    // Plug-ins are tried in their listed order once the OVA lookup has missed, and the first to
    // deliver a file wins.
    for (const std::string& plugin : graphicsProcess().archives.plugins) {
        // An entry has the form "dll|archive"; one without the bar is passed over.
        const size_t bar = plugin.find('|');
        if (bar == std::string::npos) continue;
        const std::string dll = plugin.substr(0, bar), archive = plugin.substr(bar + 1);
        std::string path;
        // This one name is handled by the built-in reader and no DLL is loaded for it. The
        // comparison is exact, so the name must be in lower case.
        const bool ok = archiveBaseName(dll) == "orvunarc.dll"
                            ? extractFromPlainArchive(archive, query, path)
                            : extractWithPlugin(dll, archive, query, path);
        if (ok) {
            name = path;
            return true;
        }
    }
    return false;
}

void removeTempFile(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    // Without this test, assigning an object to itself would delete the very file it holds.
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        // A moved-from string may still have content, so it is emptied to leave the path with one
        // owner.
        other.path_.clear();
    }
    return *this;
}

void TempFile::remove() {
    removeTempFile(path_);
    path_.clear();
}

// The file stays on disk and the caller takes over its removal.
std::string TempFile::release() {
    std::string p = std::move(path_);
    path_.clear();
    return p;
}

TempFile extractToTempFile(const std::string& name) {
    std::string path = name;
    return extractToTemp(path) ? TempFile(path) : TempFile();
}

// ---------------------------------------------------------------- reading entries

FilePtr openArchiveAt(const std::string& path, uint64_t position) {
    FilePtr f = openRead(path);
    // A failed seek gives null, so a handle that is returned stands at the requested position.
    if (f && fseeko(f.get(), static_cast<off_t>(position), SEEK_SET) != 0) f.reset();
    return f;
}

bool readArchiveBytes(const std::string& path, uint64_t position, uint64_t size,
                      std::vector<uint8_t>& out) {
    out.clear();
    FilePtr f = openRead(path);
    if (!f) return false;
    const uint64_t length = fileLength(f.get());
    // Written as a subtraction because position + size could wrap. With length 1000 and position
    // 900, a size of 200 exceeds the remaining 100 and is refused. Testing before the resize also
    // keeps a damaged size from asking for a huge buffer.
    if (position > length || size > length - position) return false;
    out.resize(static_cast<size_t>(size));
    return fseeko(f.get(), static_cast<off_t>(position), SEEK_SET) == 0 &&
           readBytes(f.get(), out.data(), out.size());
}

bool readOvaEntry(const OvaFound& entry, std::vector<uint8_t>& out) {
    MediaEntry m{MediaFrom::Ova, entry.archivePath, entry.kind, entry.position, entry.storedSize,
                 entry.unpackedSize};
    return readMedia(m, out);
}

bool findMedia(const std::string& name, MediaEntry& out) {
    // A loose file comes before any archive, then OV2, then OVA, so a file in the folder replaces
    // the packed one of the same name.
    const std::string path = plat::findFile(name);
    if (!path.empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // If the size cannot be read, the search goes on in the archives instead of failing.
        if (!ec) {
            // A loose file is described like a stored entry that starts at 0 and fills its
            // archive, so the readers below need no special case for it.
            out = {MediaFrom::Folder, path, OvaStored, 0, size, size};
            return true;
        }
    }
    Ov2Found v;
    if (findInOv2(name, v)) {
        out = {MediaFrom::Ov2, v.archivePath, OvaStored, v.position, v.size, v.size};
        return true;
    }
    OvaFound a;
    if (findInOva(name, a)) {
        out = {MediaFrom::Ova, a.archivePath, a.kind, a.position, a.storedSize, a.unpackedSize};
        return true;
    }
    out = MediaEntry{};
    return false;
}

bool readMedia(const MediaEntry& entry, std::vector<uint8_t>& out) {
    if (entry.from == MediaFrom::None) return false;
    if (!readArchiveBytes(entry.path, entry.position, entry.storedSize, out)) return false;
    // Only LZSS is undone here. An SPB entry comes back still coded, and the caller has to decode
    // it by its kind.
    if (entry.kind == OvaLzss) out = decodeLzss(out.data(), out.size(), entry.size);
    return true;
}

bool loadMedia(const std::string& name, std::vector<uint8_t>& out) {
    MediaEntry e;
    return findMedia(name, e) && readMedia(e, out);
}

FilePtr openMedia(const MediaEntry& entry) {
    if (entry.from == MediaFrom::None) return nullptr;
    // Nothing marks the end of the entry: the caller must stop after storedSize bytes, and packed
    // data is still packed.
    return openArchiveAt(entry.path, entry.position);
}

// ---------------------------------------------------------------- writers

namespace {

bool hasBmpExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // Going through the normaliser makes ".BMP" count as well. A name without a dot has no
    // extension.
    return dot != std::string::npos && normaliseArchiveName(name.substr(dot + 1)) == "bmp";
}

}  // namespace

bool packOvaMember(const std::string& name, const std::vector<uint8_t>& bytes, PackMethod method,
                   ArchiveMember& out, std::string& error) {
    // The tables store sizes in 32 bits.
    if (bytes.size() > UINT32_MAX) {
        error = "file too large for an archive";
        return false;
    }
    out.name = name;
    // The size of the original bytes, whichever coding is chosen below.
    out.unpackedSize = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> spb;
    if (method == PackMethod::Spb || method == PackMethod::Smallest) {
        SpbPicture picture;
        int bpp = 0;
        std::string why;
        const bool picturable = hasBmpExtension(name) &&
                                bmpToPicture(bytes.data(), bytes.size(), picture, why, &bpp);
        if (method == PackMethod::Spb) {
            if (!hasBmpExtension(name)) why = "SPB coding needs a .bmp file";
            if (!picturable) {
                error = why;
                return false;
            }
        }
        // Smallest only takes SPB when it loses nothing (a 24-bit picture).
        if (picturable && (method == PackMethod::Spb || bpp == 24)) spb = encodeSpb(picture);
    }
    if (method == PackMethod::Spb) {
        out.kind = OvaSpb;
        out.data = std::move(spb);
        return true;
    }
    // Starts from the plain bytes; a coding replaces them only by the rules below.
    out.kind = OvaStored;
    out.data = bytes;
    if (method == PackMethod::Stored) return true;
    std::vector<uint8_t> lzss = encodeLzss(bytes.data(), bytes.size());
    // When LZSS is asked for by name it is taken even if it grew. Otherwise it must be strictly
    // smaller, so a tie stays stored.
    if (method == PackMethod::Lzss || lzss.size() < out.data.size()) {
        out.kind = OvaLzss;
        out.data = std::move(lzss);
    }
    // Compared with the best so far: of 1000 bytes stored, 700 as LZSS and 650 as SPB, SPB is
    // taken. spb can be filled here only under Smallest.
    if (!spb.empty() && spb.size() < out.data.size()) {
        out.kind = OvaSpb;
        out.data = std::move(spb);
    }
    return true;
}

namespace {

// Names are written in the form that lookups use as their key.
std::string storedName(const std::string& name) { return normaliseArchiveName(name); }

void putName(std::vector<uint8_t>& v, const std::string& name) {
    v.insert(v.end(), name.begin(), name.end());
    v.push_back(0);
}

}  // namespace

std::vector<uint8_t> buildOva(const std::vector<ArchiveMember>& members, int prefix) {
    std::vector<uint8_t> v(static_cast<size_t>(prefix), 0);
    // The header takes 6 bytes, 2 for the count and 4 for base. Each entry adds its name, a
    // terminator and 13 bytes: the kind and three 32-bit fields. One member "a.bmp" gives 6 + 5 +
    // 1 + 13 = 25. The prefix is left out, as readOvaTable adds it itself.
    uint32_t base = 6;
    for (const ArchiveMember& m : members) base += static_cast<uint32_t>(storedName(m.name).size()) + 1 + 13;
    // The field has 16 bits, so an archive can list at most 65535 members.
    putBe16(v, static_cast<uint32_t>(members.size()));
    putBe32(v, base);
    // Offsets follow the order of members, so the loop that appends the data must keep that order.
    uint32_t offset = 0;
    for (const ArchiveMember& m : members) {
        putName(v, storedName(m.name));
        v.push_back(m.kind);
        putBe32(v, offset);
        putBe32(v, static_cast<uint32_t>(m.data.size()));
        putBe32(v, m.unpackedSize);
        offset += static_cast<uint32_t>(m.data.size());
    }
    for (const ArchiveMember& m : members) v.insert(v.end(), m.data.begin(), m.data.end());
    return v;
}

std::vector<uint8_t> buildOv2(const std::vector<ArchiveMember>& members) {
    std::vector<uint8_t> table;
    for (const ArchiveMember& m : members) {
        table.push_back('"');
        const std::string name = storedName(m.name);
        // The name stands between quotes, so it must not contain one.
        table.insert(table.end(), name.begin(), name.end());
        table.push_back('"');
        // Neither the kind nor the unpacked size is written, so the members must hold plain bytes;
        // readOv2Table takes this size for both.
        putLe32(table, static_cast<uint32_t>(m.data.size()));
    }
    table.push_back('e');
    std::vector<uint8_t> v;
    // The data start includes its own 4 bytes. For one member "a" the table is 8 bytes, name and
    // quotes 3, size 4 and the closing 'e', so the data begins at 12.
    putLe32(v, static_cast<uint32_t>(4 + table.size()));
    v.insert(v.end(), table.begin(), table.end());
    for (const ArchiveMember& m : members) v.insert(v.end(), m.data.begin(), m.data.end());
    return v;
}

std::vector<uint8_t> buildPlainArchive(const std::vector<ArchiveMember>& members) {
    std::vector<uint8_t> v;
    uint32_t base = 6;
    // As in buildOva, but with only two 32-bit fields an entry: "a.bmp" gives 6 + 5 + 1 + 8 = 20.
    // No kind is stored, so this format too carries plain bytes only.
    for (const ArchiveMember& m : members) base += static_cast<uint32_t>(storedName(m.name).size()) + 1 + 8;
    putBe16(v, static_cast<uint32_t>(members.size()));
    putBe32(v, base);
    uint32_t offset = 0;
    for (const ArchiveMember& m : members) {
        putName(v, storedName(m.name));
        putBe32(v, offset);
        putBe32(v, static_cast<uint32_t>(m.data.size()));
        offset += static_cast<uint32_t>(m.data.size());
    }
    for (const ArchiveMember& m : members) v.insert(v.end(), m.data.begin(), m.data.end());
    return v;
}
