/*
 * Converts settings text between UTF-8 and GB18030. decodeText drops a UTF-8 BOM and keeps input
 * that isValidUtf8 accepts; other input it converts from GB18030 through iconv. encodeText does
 * the reverse when GB18030 output is asked for. Each byte that cannot be decoded is replaced and
 * skipped, so conversion always reaches the end of the input. fieldText and truncateUtf8 return
 * views into the caller's buffer, which stay valid only while that buffer lives.
 */
#include "text_codec.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace ls {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Converts with iconv; a sequence the source encoding cannot decode becomes
// `replacement` and conversion goes on one byte later.
std::string convert(std::string_view in, const char *to, const char *from,
                    std::string_view replacement)
{
    iconv_t cd = iconv_open(to, from);
    // If iconv has no such conversion, the input comes back unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char buffer[4096];
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        // iconv advances src and dst. Whatever it produced is appended before errors are checked,
        // so output from a failing call is kept.
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc == static_cast<size_t>(-1)) {
            // E2BIG only means the 4096-byte buffer filled; the loop drains it and goes on from
            // where iconv stopped.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated sequence at the end): skip one byte.
            out.append(replacement);
            ++src;
            --srcLeft;
            // Resets the conversion state so the byte after the skipped one starts a fresh
            // sequence.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *dst = buffer;
    size_t dstLeft = sizeof buffer;
    // The final call with null input lets a stateful encoding emit any closing bytes.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    iconv_close(cd);
    return out;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // The lead byte gives the length and the top payload bits: 0xC3 matches 110xxxxx, so len
        // is 2 and cp starts at 0x03.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            // Lead bytes 0xF5 to 0xF7 pass this mask; their values exceed 0x10FFFF and fail the
            // range check below.
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of input is rejected before any byte past the buffer is
        // read.
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            // Each continuation byte must match 10xxxxxx and adds six bits to cp.
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string decodeText(std::string_view bytes, TextEncoding *detected)
{
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        bytes.remove_prefix(kUtf8Bom.size());
    if (isValidUtf8(bytes)) {
        if (detected)
            *detected = TextEncoding::Utf8;
        return std::string(bytes);
    }
    if (detected)
        *detected = TextEncoding::Gb18030;
    return convert(bytes, "UTF-8", "GB18030", kReplacement);
}

std::string encodeText(std::string_view utf8, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return std::string(utf8);
    // Characters that GB18030 cannot hold become "?", while reads use U+FFFD instead.
    return convert(utf8, "GB18030", "UTF-8", "?");
}

std::string_view fieldText(const void *field, size_t size)
{
    const char *p = static_cast<const char *>(field);
    // Without a NUL the whole field is taken, never more than size bytes.
    const void *zero = std::memchr(p, 0, size);
    return std::string_view(p,
                            zero ? static_cast<size_t>(static_cast<const char *>(zero) - p) : size);
}

std::string_view truncateUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    // A limit of 4 on two three-byte characters stops at index 3, a lead byte, and keeps 3 bytes;
    // text[cut] is in range because the size exceeds maxBytes.
    return text.substr(0, cut);
}

} // namespace ls
