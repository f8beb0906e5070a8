// Archives and file lookup: OVA archives (arc.ova .. arc9.ova, an archive
// folder, an additional folder), .ov2 archives (00.ov2 .. 99.ov2), archive
// plug-ins registered with `arc` (with a built-in reader for the plain
// archive format standing in for orvunarc.dll), the two indexes, extraction
// to the temporary folder, and the writers used by the archive tool.
//
// Names are normalised before comparison: '/' becomes '\' and ASCII letters
// are lowered (the second byte of a two-byte character is left alone).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/command_row.h"

constexpr int kMaxArchivePlugins = 50;
constexpr int kMaxArchiveFolderLength = 255;

// Compression kinds of OVA entries.
enum OvaKind : uint8_t { OvaStored = 0, OvaSpb = 1, OvaLzss = 2 };

struct OvaIndexEntry {
    int archive = 0;          // index into Archives::ovaArchives
    uint8_t kind = OvaStored;
    uint64_t position = 0;    // absolute position of the data in the file
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
};

struct Ov2IndexEntry {
    int archive = 0;          // 0..99
    uint64_t position = 0;
    uint32_t size = 0;
};

struct Archives {
    bool ovaInUse = false;          // ova, ov2, ov3
    int ovaPrefix = 0;              // bytes skipped at the start of every OVA file
    std::string ovaFolder;          // ovadir, trailing '\' removed
    std::string additionalFolder;   // addovadir
    bool ov2InUse = false;          // 00.ov2 existed when the game started
    std::vector<std::string> plugins;   // "dllfile|archivefile", lower-cased

    bool ovaIndexBuilt = false;
    std::vector<std::string> ovaArchives;   // archive paths, in build order
    std::unordered_map<std::string, OvaIndexEntry> ovaIndex;   // normalised name
    std::map<std::string, Ov2IndexEntry> ov2Index;             // normalised name
};

// '/' -> '\', ASCII letters lowered (two-byte characters kept whole).
std::string normaliseArchiveName(const std::string& name);
// The part after the last '\' or '/' (two-byte characters kept whole).
std::string archiveBaseName(const std::string& name);

// At every start of a run: builds the OVA index the first time OVA archives
// are in use, and reads the .ov2 archives again (.ov2 is in use when 00.ov2
// exists). A damaged .ov2 archive is a script error.
void openArchives();
void buildOvaIndex();
void loadOv2Index();

struct OvaFound {
    std::string archivePath;   // e.g. "arc.ova", "F\arc3.ova", "ADD\arc.ova"
    uint8_t kind = OvaStored;
    uint64_t position = 0;
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
};
bool findInOva(const std::string& name, OvaFound& out);

struct Ov2Found {
    std::string archivePath;   // "00.ov2" .. "99.ov2"
    uint64_t position = 0;
    uint32_t size = 0;
};
bool findInOv2(const std::string& name, Ov2Found& out);

// Extracts `name` into the temporary folder under its base name and replaces
// `name` by that path. False (no message) when no archive holds it. With .ov2
// archives in use, for an SPB-coded OVA entry, or when the copy cannot be
// written, reports an error.
bool extractToTemp(std::string& name);
void removeTempFile(const std::string& path);

// Owns a temporary file and removes it when it goes out of scope.
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { remove(); }
    const std::string& path() const { return path_; }
    void remove();
    std::string release();   // keeps the file; returns its path
private:
    std::string path_;
};
// extractToTemp with the result owned: an empty TempFile when nothing was extracted.
TempFile extractToTempFile(const std::string& name);

// The commands ova, ov2, ov3, ovadir, arc (define phase) and addovadir (both).
std::span<const CommandRow> archiveCommandRows();

// ---------------------------------------------------------------- reading entries

struct FileCloser {
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens an archive (or any game file) and seeks to `position`; null on failure.
FilePtr openArchiveAt(const std::string& path, uint64_t position);
// Reads `size` bytes at `position`; false when the file is shorter.
bool readArchiveBytes(const std::string& path, uint64_t position, uint64_t size,
                      std::vector<uint8_t>& out);
// An OVA entry's bytes: LZSS entries decoded, stored and SPB entries as stored.
bool readOvaEntry(const OvaFound& entry, std::vector<uint8_t>& out);

// The general media lookup: the game folder first, then the .ov2 archives,
// then the OVA archives, each only when in use.
enum class MediaFrom { None, Folder, Ov2, Ova };
struct MediaEntry {
    MediaFrom from = MediaFrom::None;
    std::string path;          // the folder file's path, or the archive's path
    uint8_t kind = OvaStored;  // OVA compression kind (stored for the others)
    uint64_t position = 0;     // first byte in `path`
    uint64_t storedSize = 0;   // bytes in `path`
    uint64_t size = 0;         // bytes once unpacked
};
bool findMedia(const std::string& name, MediaEntry& out);
// The entry's bytes (LZSS decoded; SPB-coded entries as stored).
bool readMedia(const MediaEntry& entry, std::vector<uint8_t>& out);
// findMedia + readMedia.
bool loadMedia(const std::string& name, std::vector<uint8_t>& out);
// An open file positioned at the entry's first stored byte.
FilePtr openMedia(const MediaEntry& entry);

// ---------------------------------------------------------------- archive plug-ins

// The file-information record of archive plug-ins, laid out as on 32-bit
// Windows (packed, 428 bytes).
#pragma pack(push, 1)
struct SusieFileInfo {
    unsigned char method[8];
    uint32_t position;
    uint32_t compsize;
    uint32_t filesize;
    int32_t timestamp;
    char path[200];
    char filename[200];
    uint32_t crc;
};
#pragma pack(pop)
static_assert(sizeof(SusieFileInfo) == 428);
using SusieGetFileInfo = int (*)(char* buf, long len, const char* filename, unsigned int flag,
                                 SusieFileInfo* info);
using SusieGetFile = int (*)(char* src, long len, char* dest, unsigned int flag,
                             void* progressCallback, long data);

// ---------------------------------------------------------------- archive tables and writers

struct ArchiveTableEntry {
    std::string name;          // as stored
    uint8_t kind = OvaStored;  // OVA only
    uint64_t position = 0;     // absolute
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
};
// OVA table after a prefix of `prefix` bytes. False when the count or data
// base cannot be read. Entries stop at the first incomplete one, and then
// `complete` is set false.
bool readOvaTable(std::FILE* f, int prefix, std::vector<ArchiveTableEntry>& out,
                  bool* complete = nullptr);
// .ov2 table. False when the archive is damaged (a byte other than '"' where
// an entry starts, or the end of the file inside an entry).
bool readOv2Table(std::FILE* f, std::vector<ArchiveTableEntry>& out);
// Plain archive table. False when the header cannot be read; entries stop at
// the first incomplete one.
bool readPlainTable(std::FILE* f, std::vector<ArchiveTableEntry>& out);

// One member ready to be written: `data` is coded as `kind` says.
struct ArchiveMember {
    std::string name;
    uint8_t kind = OvaStored;
    uint32_t unpackedSize = 0;
    std::vector<uint8_t> data;
};
enum class PackMethod { Stored, Lzss, Spb, Smallest };
// Codes `bytes` for an OVA archive. Spb needs a BMP file (".bmp"); Smallest
// picks the shortest of stored, LZSS and (for 24-bit BMP files named .bmp) SPB.
bool packOvaMember(const std::string& name, const std::vector<uint8_t>& bytes, PackMethod method,
                   ArchiveMember& out, std::string& error);
// Whole archive files. Names are written with '/' turned into '\'.
std::vector<uint8_t> buildOva(const std::vector<ArchiveMember>& members, int prefix);
std::vector<uint8_t> buildOv2(const std::vector<ArchiveMember>& members);
std::vector<uint8_t> buildPlainArchive(const std::vector<ArchiveMember>& members);
