// GBK <-> UTF-8 through iconv ("CP936": 0x80 is the euro sign).
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace plat {
namespace {

// Length of the (possibly broken) UTF-8 sequence at `p`: its lead byte and the
// continuation bytes that follow, at least 1.
size_t utf8SequenceLength(const char* p, size_t left) {
    size_t n = 1;
    while (n < left && n < 4 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
    return n;
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; an invalid or unmappable sequence gives `replacement`
    // and conversion goes on after it (after its first byte for GBK input, so
    // an ASCII byte after a stray lead byte survives).
    std::string run(const std::string& in, const char* replacement, bool utf8Input) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return in;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[1024];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                // EILSEQ (invalid or unmappable) or EINVAL (cut short at the end).
                out += replacement;
                size_t skip = utf8Input ? utf8SequenceLength(src, srcLeft) : 1;
                src += skip;
                srcLeft -= skip;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        return out;
    }

private:
    iconv_t cd_;
};

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string gbkToUtf8(const std::string& gbk) {
    if (isAscii(gbk)) return gbk;
    thread_local Converter converter("UTF-8", "CP936");
    return converter.run(gbk, "\xEF\xBF\xBD", false);
}

std::string utf8ToGbk(const std::string& utf8) {
    if (isAscii(utf8)) return utf8;
    thread_local Converter converter("CP936", "UTF-8");
    return converter.run(utf8, "?", true);
}

}  // namespace plat
