/*
 * Checks the text helpers: BOM stripping, UTF-8 detection with GB18030 fallback and re-encoding,
 * and rejection of malformed UTF-8. It also checks NUL-terminated fixed fields and truncation to a
 * byte limit that never splits a character.
 */
#include "text_codec.h"

#include <gtest/gtest.h>

using namespace ls;

TEST(TextCodec, Utf8DetectionAndGb18030Fallback)
{
    TextEncoding enc{};
    EXPECT_EQ(decodeText("\xEF\xBB\xBFplain", &enc), "plain");
    EXPECT_EQ(enc, TextEncoding::Utf8);
    // Valid UTF-8 is returned unchanged and reported as UTF-8. The next bytes are not valid UTF-8
    // and go through the GB18030 decoder to give the same text.
    EXPECT_EQ(decodeText("\xE9\x80\x9A\xE9\x81\x93"
                         "5",
                         &enc),
              "通道5");
    EXPECT_EQ(enc, TextEncoding::Utf8);
    EXPECT_EQ(decodeText("\xCD\xA8\xB5\xC0"
                         "5",
                         &enc),
              "通道5");
    EXPECT_EQ(enc, TextEncoding::Gb18030);
    EXPECT_EQ(encodeText("通道5", TextEncoding::Gb18030), "\xCD\xA8\xB5\xC0"
                                                          "5");
    // Not GB18030 either: replaced, never dropped silently or overrun.
    EXPECT_EQ(decodeText("a\x80", &enc), "a\xEF\xBF\xBD");
}

TEST(TextCodec, Utf8Validity)
{
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x93\x9E"));
    // 0xC0 0x80 decodes to 0, which fits in one byte, so the two-byte form is overlong.
    EXPECT_FALSE(isValidUtf8("\xC0\x80")) << "overlong";
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80")) << "surrogate";
    EXPECT_FALSE(isValidUtf8("\xE9\x80")) << "cut short";
}

TEST(TextCodec, FieldsAndTruncation)
{
    const char terminated[8] = {'a', 'b', 0, 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(fieldText(terminated, sizeof terminated), "ab");
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(fieldText(full, sizeof full), "abcd") << "no terminator: the whole field, no more";
    // Each of these characters takes three bytes, so a 4-byte limit keeps only the first.
    EXPECT_EQ(truncateUtf8("通道", 4), "通");
    EXPECT_EQ(truncateUtf8("abc", 5), "abc");
}
