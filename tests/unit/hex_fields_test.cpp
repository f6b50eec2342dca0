// Hexadecimal fields and address text: values, the exact error texts (they
// reach standard output), the order in which faults are found, and the fatal
// report of hexToDec and convertIp.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "sockledger/hex_fields.hpp"
#include "stdout_capture.hpp"

namespace {

using sockledger::parseHex;
using sockledger::parseIp;

// Accepts an optional single sign, any number of leading zeros and either letter case, within the
// signed 32-bit range. "-80000000" gives -2147483648, the lowest value, and
// "-000000000000080000000" shows that leading zeros after the sign do not count toward any length.
TEST(ParseHex, ReadsSignedHexadecimalWithinThirtyTwoBits) {
    struct Case {
        std::string_view h;
        std::int64_t value;
    };
    const Case cases[] = {
        {"1F90", 8080},
        {"FFFF", 65535},
        {"0", 0},
        {"000000000000001F", 31},
        {"aBcD", 43981},
        {"7FFFFFFF", 2147483647},
        {"+7fffffff", 2147483647},
        {"-80000000", -2147483648LL},
        {"-000000000000080000000", -2147483648LL},
        {"-0", 0},
        {"+0", 0},
        {"-1", -1},
        {"0000000000000000000000000000FFFF", 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "h \"" << c.h << "\"");
        auto value = parseHex(c.h);
        // ASSERT stops the whole test at the first failing case, and the error text is printed to
        // show why that case failed.
        ASSERT_TRUE(value.ok()) << value.error();
        EXPECT_EQ(value.value(), c.value);
    }
}

// A field is read left to right, and the first fault met decides the message. A bad character
// gives invalid syntax, and a magnitude above 4294967295 gives out of range at once. A magnitude
// that fits but lies outside the signed range, such as 0x80000000 = 2147483648, is only reported
// as out of range once the whole field has read as valid.
TEST(ParseHex, ReportsTheFirstFaultFromTheLeft) {
    struct Case {
        std::string_view h;
        std::string error;
    };
    // A second sign, a 0x prefix, spaces and underscores each count as invalid syntax.
    const Case cases[] = {
        {"", R"(hexToDec: parsing "": invalid syntax)"},
        {"+", R"(hexToDec: parsing "+": invalid syntax)"},
        {"-", R"(hexToDec: parsing "-": invalid syntax)"},
        {"--1", R"(hexToDec: parsing "--1": invalid syntax)"},
        {"+-1", R"(hexToDec: parsing "+-1": invalid syntax)"},
        {"0x1F", R"(hexToDec: parsing "0x1F": invalid syntax)"},
        {" 1F", R"(hexToDec: parsing " 1F": invalid syntax)"},
        {"1F ", R"(hexToDec: parsing "1F ": invalid syntax)"},
        {"1G", R"(hexToDec: parsing "1G": invalid syntax)"},
        {"1_0", R"(hexToDec: parsing "1_0": invalid syntax)"},
        {"80000000", R"(hexToDec: parsing "80000000": value out of range)"},
        {"+80000000", R"(hexToDec: parsing "+80000000": value out of range)"},
        {"-80000001", R"(hexToDec: parsing "-80000001": value out of range)"},
        {"FFFFFFFF", R"(hexToDec: parsing "FFFFFFFF": value out of range)"},
        {"00000000FFFFFFFF", R"(hexToDec: parsing "00000000FFFFFFFF": value out of range)"},
        {"100000000", R"(hexToDec: parsing "100000000": value out of range)"},
        {"-FFFFFFFFF", R"(hexToDec: parsing "-FFFFFFFFF": value out of range)"},
        // The ninth digit passes 4294967295 before the Z is reached...
        {"FFFFFFFFFZ", R"(hexToDec: parsing "FFFFFFFFFZ": value out of range)"},
        // ...while here the magnitude still fits when the Z comes.
        {"80000000Z", R"(hexToDec: parsing "80000000Z": invalid syntax)"},
        {"FFFFFFFFZ", R"(hexToDec: parsing "FFFFFFFFZ": invalid syntax)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "h \"" << c.h << "\"");
        auto value = parseHex(c.h);
        ASSERT_FALSE(value.ok()) << value.value();
        EXPECT_EQ(value.error(), c.error);
    }
}

TEST(ParseHex, ErrorTextQuotesTheFieldWithEscapes) {
    struct Case {
        const char* name;
        std::string_view h;
        std::string error;
    };
    // The zero-byte case gives its length explicitly, since a view built from the literal alone
    // would end before the zero.
    const Case cases[] = {
        {"tab", "\t1", R"(hexToDec: parsing "\t1": invalid syntax)"},
        {"newline and carriage return", "1\r\n", R"(hexToDec: parsing "1\r\n": invalid syntax)"},
        {"quote and backslash", "\"\\", R"(hexToDec: parsing "\"\\": invalid syntax)"},
        {"other control byte", "\x01", R"(hexToDec: parsing "\x01": invalid syntax)"},
        {"zero byte", std::string_view("1\0", 2), R"(hexToDec: parsing "1\x00": invalid syntax)"},
        {"delete", "\x7f", R"(hexToDec: parsing "\u007f": invalid syntax)"},
        {"invalid byte", "A\xff", R"(hexToDec: parsing "A\xff": invalid syntax)"},
        {"letter e acute", "\xc3\xa9", "hexToDec: parsing \"\xc3\xa9\": invalid syntax"},
        {"soft hyphen", "\xc2\xad", R"(hexToDec: parsing "\u00ad": invalid syntax)"},
        {"unassigned code point", "\xcd\xb8", R"(hexToDec: parsing "\u0378": invalid syntax)"},
        {"unassigned beyond U+FFFF", "\xf0\x9f\xbf\xbf", R"(hexToDec: parsing "\U0001ffff": invalid syntax)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = parseHex(c.h);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error(), c.error);
    }
}

TEST(ParseIp, ShortAndLongForms) {
    struct Case {
        std::string_view ip;
        std::string address;
    };
    const Case cases[] = {
        {"0100007F", "127.0.0.1"},
        {"0100007f", "127.0.0.1"},
        {"00000000", "0.0.0.0"},
        {"0101A8C0", "192.168.1.1"},
        {"7f000001", "1.0.0.127"},
        {"FFFFFFFF", "255.255.255.255"},
        {"-1-1-1-1", "-1.-1.-1.-1"},
        {"+F+F+F+F", "15.15.15.15"},
        {"00000000000000000000000001000000", "0000:0000:0000:0000:0000:0000:0001:0000"},
        {"0000000000000000FFFF00000100007F", "0000:0000:0000:0000:FFFF:0000:0001:7F00"},
        {"0123456789ABCDEF0123456789abcdef", "2301:6745:AB89:EFCD:2301:6745:ab89:efcd"},
        // Past the 32nd character nothing counts; nothing is validated either.
        {"0123456789ABCDEF0123456789abcdefX", "2301:6745:AB89:EFCD:2301:6745:ab89:efcd"},
        {"0123456789ABCDEF0123456789abcdef:0019 extra", "2301:6745:AB89:EFCD:2301:6745:ab89:efcd"},
        {"zz..  \"\"ghijklmnopqrstuvwxyz-+!?", "..zz:\"\"  :ijgh:mnkl:qrop:uvst:yzwx:!?-+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ip \"" << c.ip << "\"");
        auto address = parseIp(c.ip);
        ASSERT_TRUE(address.ok()) << address.error();
        EXPECT_EQ(address.value(), c.address);
    }
}

// Pieces of the short form are checked from the last to the first. In "0100 07F" the piece 7F
// passes and " 0" is reported, and in "ZZ0000GG" only GG is named. A length other than 8 or at
// least 32 is reported by convertIp, with the whole field quoted and escaped.
TEST(ParseIp, BadPieceNearestTheEndOrBadLengthIsReported) {
    struct Case {
        std::string_view ip;
        std::string error;
    };
    const Case cases[] = {
        {"0100007G", R"(hexToDec: parsing "7G": invalid syntax)"},
        {"ZZ00007F", R"(hexToDec: parsing "ZZ": invalid syntax)"},
        {"ZZ0000GG", R"(hexToDec: parsing "GG": invalid syntax)"},
        {"0100 07F", R"(hexToDec: parsing " 0": invalid syntax)"},
        {"", R"(convertIp: parsing "": invalid length)"},
        {"ABC", R"(convertIp: parsing "ABC": invalid length)"},
        {"0100007", R"(convertIp: parsing "0100007": invalid length)"},
        {"0100007F0", R"(convertIp: parsing "0100007F0": invalid length)"},
        {"0000000000000000FFFF00000100007", R"(convertIp: parsing "0000000000000000FFFF00000100007": invalid length)"},
        {"\t\x7f", R"(convertIp: parsing "\t\u007f": invalid length)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ip \"" << c.ip << "\"");
        auto address = parseIp(c.ip);
        ASSERT_FALSE(address.ok()) << address.value();
        EXPECT_EQ(address.error(), c.error);
    }
}

TEST(HexFields, NamedOperationsReturnGoodValues) {
    EXPECT_EQ(sockledger::hexToDec("0019"), 25);
    EXPECT_EQ(sockledger::convertIp("0100007F"), "127.0.0.1");
}

// On a bad field both operations write the error and a newline to standard output and exit with
// status 1. redirect is called inside the block that the death test runs, so only that run's
// output is captured, and it is read once the run has ended.
TEST(HexFields, BadFieldIsReportedOnStdoutWithStatusOne) {
    struct Case {
        const char* name;
        void (*operation)();
        std::string output;
    };
    // A bad piece in convertIp carries the hexToDec prefix, as in ParseIp.
    const Case cases[] = {
        {"hexToDec", [] { sockledger::hexToDec("7G"); }, "hexToDec: parsing \"7G\": invalid syntax\n"},
        {"convertIp piece", [] { sockledger::convertIp("0100007G"); }, "hexToDec: parsing \"7G\": invalid syntax\n"},
        {"convertIp length", [] { sockledger::convertIp("ABC"); }, "convertIp: parsing \"ABC\": invalid length\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StdoutCapture out;
        EXPECT_EXIT(
            {
                out.redirect();
                c.operation();
            },
            testing::ExitedWithCode(1), "");
        EXPECT_EQ(out.text(), c.output);
    }
}

}  // namespace
