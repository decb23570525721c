/*
 * Checks the conversions between ASCII, UTF-8 and UTF-16 and the number formatting and parsing of
 * the UTF-16 streams. The conversion tests cover well-formed text in both directions, then
 * malformed input, which must yield U+FFFD without losing the valid characters around it. The
 * stream tests fix rules stricter than those of the standard streams: a number must fill its whole
 * token, and a failed read leaves its target alone.
 */
#include <string>

#include <gtest/gtest.h>

#include "Basalt/UTF16String.h"
#include "Qel/ConstString.h"

namespace Basalt
{
namespace
{

TEST(UTF16StringTest, ConversionsRoundTripEveryPlane)
{
    EXPECT_EQ(AsciiToUTF16("Halm.Vorel"), UTF16String(u"Halm.Vorel"));
    EXPECT_TRUE(AsciiToUTF16("").empty());
    // One, two, three and four UTF-8 bytes; the last a surrogate pair.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    const UTF16String utf16 = u"a\u00E9\u20AC\U0001D11E";
    EXPECT_EQ(UTF8to16(utf8), utf16);
    // Three single units plus the pair D834 DD1E for U+1D11E.
    EXPECT_EQ(utf16.size(), 5u);
    EXPECT_EQ(UTF16to8(utf16), utf8);
    EXPECT_EQ(Qel::MakeStdString(utf16), utf8);
    EXPECT_EQ(Qel::ConstString(utf16).Get(), utf16);
}

// A malformed sequence gives one U+FFFD as a whole, not one per byte: the four bytes of F4 90 80
// 80 become a single replacement.
TEST(UTF16StringTest, MalformedInputBecomesReplacementCharacters)
{
    struct Case
    {
        const char* mName;
        std::string mUTF8;
        UTF16String mUTF16;
    };
    const Case cases[] = {
        {"truncated", "x\xC3", u"x\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80z", u"\uFFFDz"},
        {"stray continuation", "\x80z", u"\uFFFDz"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"broken sequence keeps next", "\xE2\x82z", u"\uFFFDz"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(UTF8to16(c.mUTF8), c.mUTF16);
    }
    const UTF16String loneHigh{u'a', char16_t(0xD800), u'b'};
    const UTF16String loneLow{char16_t(0xDC00)};
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xBD escape.
    EXPECT_EQ(UTF16to8(loneHigh), "a\xEF\xBF\xBD"
                                  "b");
    EXPECT_EQ(UTF16to8(loneLow), "\xEF\xBF\xBD");
}

TEST(UTF16StringTest, OutputStreamFormatsNumbersInTheClassicLocale)
{
    oUTF16StringStream stream;
    stream << "n=" << 35 << " " << -7 << " " << 4000000000u << " " << -1234567890123LL << " "
           << 18446744073709551615ull << " " << 0.25 << " " << AsciiToUTF16("end");
    EXPECT_EQ(stream.str(), UTF16String(u"n=35 -7 4000000000 -1234567890123 18446744073709551615 0.25 end"));
}

// A standard stream would read 35 from "35abc", wrap "-1" to a large unsigned value and store 0 or
// the maximum on failure. Here these inputs fail and the target stays as it was.
TEST(UTF16StringTest, InputStreamParsesOrFailsLeavingTheTarget)
{
    struct Case
    {
        const char16_t* mText;
        bool mParses;
        unsigned int mValue;
    };
    const Case cases[] = {
        {u"35", true, 35},
        {u"  35 ", true, 35},
        {u"0", true, 0},
        {u"4294967295", true, 4294967295u},
        {u"abc", false, 0},
        {u"-1", false, 0},
        {u"+1", false, 0},
        {u"4294967296", false, 0},
        {u"99999999999999999999", false, 0},
        {u"35abc", false, 0},
        {u"", false, 0},
        {u"3\u00E9", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        iUTF16StringStream stream{UTF16String(c.mText)};
        // No case expects 12345, so a stray write on failure shows.
        unsigned int value = 12345;
        stream >> value;
        EXPECT_EQ(!stream.fail(), c.mParses);
        EXPECT_EQ(static_cast<bool>(stream), c.mParses);
        EXPECT_EQ(value, c.mParses ? c.mValue : 12345u);
    }

    iUTF16StringStream several{UTF16String(u"12 -34\t0.5 x 7")};
    unsigned int first = 0;
    int second = 0;
    double third = 0.0;
    int fourth = 99;
    unsigned int fifth = 0;
    several >> first >> second >> third;
    EXPECT_FALSE(several.fail());
    EXPECT_EQ(first, 12u);
    EXPECT_EQ(second, -34);
    EXPECT_EQ(third, 0.5);
    // The x fails the first read and 99 stays. The second read must not reach the 7, although it
    // would parse by itself.
    several >> fourth >> fifth; // a failure sticks
    EXPECT_TRUE(several.fail());
    EXPECT_EQ(fourth, 99);
    EXPECT_EQ(fifth, 0u);

    int tooLarge = 1;
    // One more than the largest 32-bit int.
    iUTF16StringStream{UTF16String(u"2147483648")} >> tooLarge;
    EXPECT_EQ(tooLarge, 1);
}

} // namespace
} // namespace Basalt
