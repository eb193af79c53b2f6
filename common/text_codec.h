// Text encodings at the system's boundaries. Inside, every text is UTF-8. Files and
// network texts written on the original platform are GB18030 (a superset of GBK);
// a byte sequence that is not valid UTF-8 is taken to be GB18030.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ls {

enum class TextEncoding { Utf8, Gb18030 };

bool isValidUtf8(std::string_view bytes);

// UTF-8 bytes are returned as they are (a leading byte-order mark removed);
// anything else is converted from GB18030. Bytes that are not valid GB18030
// either become U+FFFD. `detected` (optional) receives the encoding found.
std::string decodeText(std::string_view bytes, TextEncoding *detected = nullptr);

// Converts UTF-8 text to the given encoding (characters GB18030 cannot hold do not
// exist: it covers all of Unicode).
std::string encodeText(std::string_view utf8, TextEncoding encoding);

// A text read from a fixed-size field: stops at the first zero byte or at the end
// of the field, whichever comes first; never reads past `size`.
std::string_view fieldText(const void *field, size_t size);

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string_view truncateUtf8(std::string_view text, size_t maxBytes);

} // namespace ls
