// LZSS coding of archive entries (compression kind 2).
//
// The stream is read most-significant bit first. A 1 bit is followed by an
// 8-bit literal; a 0 bit by an 8-bit window position and a 4-bit count n,
// which copies n + 2 bytes from the window. The window has 256 bytes;
// positions 0..238 start as spaces, positions 239..255 as zeros, and writing
// starts at position 239. Every output byte is also stored in the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Decodes at most `storedSize` input bytes. The output has `unpackedSize`
// bytes: decoding stops there, and a stream that ends early leaves the tail
// zero. A header whose unpacked size no stream of that length could reach is
// not trusted: the output then holds only what was decoded. `decoded`, when
// given, receives the number of bytes the stream itself produced.
std::vector<uint8_t> decodeLzss(const uint8_t* data, size_t storedSize, size_t unpackedSize,
                                size_t* decoded = nullptr);

// Decodes into a file; writes the decoded bytes (at most `unpackedSize`).
// False when writing fails.
bool decodeLzss(const uint8_t* data, size_t storedSize, size_t unpackedSize, std::FILE* out);

// The largest output a stream of `storedSize` bytes can produce.
size_t lzssMaxOutput(size_t storedSize);

// Encodes `size` bytes with an optimal parse (fewest bits for this format).
// The result decodes back with decodeLzss(result, result.size(), size).
std::vector<uint8_t> encodeLzss(const uint8_t* data, size_t size);
