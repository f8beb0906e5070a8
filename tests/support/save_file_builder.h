// Save files built field by field from the layout tables, independently of
// the engine's writer, and a walker that takes one apart the same way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct SaveBuilder {
    std::string bytes;
    void i(int32_t v) {
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF);
    }
    void s(const std::string& t) {
        bytes += t;
        bytes += '\0';
    }
};

// What a test sets in a hand-made save; everything else is 0 or empty.
struct HandSave {
    std::string background = "white";
    int32_t number1 = 0;        // %1
    std::string string2;        // $2
    std::string sprite5;        // sprite 5's source
    int32_t sprite5x = 0, sprite5y = 0;
    int32_t line = 0, colons = 0;
    int32_t border = 200;
    std::vector<std::string> pages;
};

inline std::string buildSave(const HandSave& h) {
    SaveBuilder b;
    // A: marker, bold, shadow, page length, rmode, red, blue, green
    b.i(1); b.i(1); b.i(1); b.i(0); b.i(1); b.i(255); b.i(255); b.i(255);
    b.s(""); b.s("");                       // cursors
    b.i(0); b.i(0); b.s("");                // window effect
    b.i(8); b.i(16); b.i(23); b.i(16); b.i(26); b.i(26); b.i(26); b.i(28);   // text area
    b.i(0x999999); b.i(20);                 // window colour, speed
    b.i(0); b.i(0); b.i(639); b.i(479);     // window corners
    b.s("");                                // window image
    b.i(1); b.i(1); b.i(0); b.i(0); b.i(0); b.i(0);   // cursor modes and positions
    // B
    b.s(h.background); b.s(""); b.s(""); b.s("");
    for (int k = 0; k < 12; ++k) b.i(k >= 9 ? -1 : 0);
    // C
    for (int n = 0; n < 1000; ++n) {
        b.s(n == 5 ? h.sprite5 : "");
        b.i(n == 5 ? h.sprite5x : 0); b.i(n == 5 ? h.sprite5y : 0); b.i(n == 5 ? 1 : 0); b.i(0); b.i(-1);
    }
    // D
    for (int v = 0; v < h.border; ++v) {
        b.i(v == 1 ? h.number1 : 0);
        b.s(v == 2 ? h.string2 : "");
    }
    b.i(0);                                 // stack depth
    // E
    b.i(0); b.i(0); b.i(0); b.i(0); b.i(0);
    b.s(""); b.s(""); b.i(-1); b.i(0); b.i(0); b.i(0); b.i(0); b.i(0); b.s("");
    b.i(1); b.i(1);
    // F
    for (int k = 0; k < 100; ++k) { b.i(0); b.i(-1); b.i(0); b.i(0); b.i(0); b.i(0); b.i(0); }
    for (int k = 0; k < 100; ++k) { b.i(0); b.i(-1); b.i(0); b.i(0); b.i(0); b.i(0); }
    // G
    b.i(0); b.i(0); b.i(1); b.s("");
    b.i(0); b.i(0); b.s(""); b.s("");
    b.i(0); b.i(-1); b.i(-1); b.s(""); b.i(0);
    for (int n = 0; n < 256; ++n) { b.s(""); b.i(0); b.i(0); b.i(100); b.i(100); b.i(0); b.i(0); b.i(-1); b.i(0); }
    b.i(0); b.i(0); b.i(0); b.i(0); b.i(0); b.i(0); b.i(0); b.s(""); b.i(0);
    b.i(0); b.i(0); b.i(0); b.i(0);
    // Tail
    b.i(static_cast<int32_t>(h.pages.size()));
    for (const std::string& p : h.pages) b.s(p);
    b.i(static_cast<int32_t>(h.pages.size()));
    for (size_t k = 0; k < h.pages.size(); ++k) b.s("");
    b.i(h.line); b.i(h.colons);
    return b.bytes;
}

// Walks a save written by the engine along the tables.
struct SaveWalker {
    const std::string& d;
    size_t p = 0;
    bool bad = false;
    explicit SaveWalker(const std::string& data) : d(data) {}
    int32_t i() {
        if (p + 4 > d.size()) { bad = true; p = d.size(); return 0; }
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(static_cast<uint8_t>(d[p + k])) << (8 * k);
        p += 4;
        return static_cast<int32_t>(u);
    }
    std::string s() {
        size_t e = d.find('\0', p);
        if (e == std::string::npos) { bad = true; p = d.size(); return {}; }
        std::string t = d.substr(p, e - p);
        p = e + 1;
        return t;
    }
    void ints(int n) { for (int k = 0; k < n; ++k) i(); }
};
