// Bit streams read and written most-significant bit first, as the LZSS and
// SPB codings use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads up to 16 bits at a time; bits past the end read as 0. The cache holds
// its bits at the top.
class MsbBitReader {
public:
    MsbBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned read(int n) {   // 1 <= n <= 16
        if (count_ < n) refill();
        const auto v = static_cast<unsigned>(cache_ >> (64 - n));
        cache_ <<= n;
        count_ -= n;
        return v;
    }
    // Reads n bits only when the stream still holds them.
    bool tryRead(int n, unsigned& value) {
        if (bitsLeft() < static_cast<uint64_t>(n)) return false;
        value = read(n);
        return true;
    }
    // True once a bit beyond the end has been taken.
    bool overrun() const { return consumed() > uint64_t(size_) * 8; }

private:
    uint64_t consumed() const { return uint64_t(next_) * 8 - count_; }
    uint64_t bitsLeft() const { return overrun() ? 0 : uint64_t(size_) * 8 - consumed(); }
    void refill() {
        for (; count_ <= 56; count_ += 8, ++next_)
            cache_ |= static_cast<uint64_t>(next_ < size_ ? data_[next_] : 0) << (56 - count_);
    }
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
    uint64_t cache_ = 0;
    int count_ = 0;
};

class MsbBitWriter {
public:
    void write(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (fill_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> fill_);
            fill_ = (fill_ + 1) & 7;
        }
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
    int fill_ = 0;
};
