// Commands on whole files that may also lie in the archives: readfile,
// fileexist and the CSV files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "script/command_row.h"

// Every byte of a scrambled CSV file passes through this key (XOR), read and written.
constexpr uint8_t kCsvKey = 0x71;
// Longest CSV file name kept (bytes); a longer one cannot be opened.
constexpr size_t kMaxCsvName = 527;
// Largest file readfile takes (bytes).
constexpr long kMaxReadFile = 8191;

// The one CSV file of the engine.
struct CsvFile {
    std::FILE* stream = nullptr;
    std::string name;            // empty: no CSV file open
    bool reading = false;        // opened for reading (else writing)
    bool scrambled = false;      // every byte through kCsvKey
    bool atLineStart = false;    // nothing written since the file was opened for writing
    bool temporary = false;      // extracted from an archive: deleted at csvclose

    CsvFile() = default;
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;
    ~CsvFile() { close(); }
    // Closes the stream, deletes an extracted copy and forgets the name.
    void close();
};

// readfile, fileexist, csvopen, csvread, csveof, csvwrite, csvclose.
std::span<const CommandRow> fileCommandRows();
