// The hyperparameter text reader: what it accepts, how it fails (message,
// line, column), what the map holds, and that every reading, accepted or
// rejected, gives back all the storage it counted.
#include "metering/runtime/runtime.h"
#include "support/json/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace json = zelk::support::json;

namespace {

// The counter belongs to the whole process, so a test compares two readings, one before and one
// after, and never expects a fixed value. A relaxed load is enough because no other data is
// ordered by it.
int64_t held_bytes() {
  return __atomic_load_n(&__curr_memory_usage, __ATOMIC_RELAXED);
}

// ---- A compact text form of a read map, for comparing whole results ------

void append_text(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
      // character without the cast.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape is six characters and a terminator, seven bytes in all.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The kind is part of what is compared: the integers print exactly from their 64-bit values, and
// only the floating kind goes through a double. An integer that was wrongly stored as a double
// would show by its trailing ".0".
void append_number(std::string& out, const json::Number& number) {
  switch (number.kind()) {
  case json::Number::Kind::unsigned_integer:
    out += std::to_string(number.as_unsigned());
    return;
  case json::Number::Kind::negative_integer:
    out += std::to_string(number.as_negative());
    return;
  case json::Number::Kind::floating:
    break;
  }
  // Shortest round-trip form, marked so that a double never reads as an
  // integer: 2.0 prints as "2.0", 1e300 as "1e+300".
  char digits[32];
  // The longest shortest-form double has 24 characters, as in -2.2250738585072014e-308, so the
  // buffer cannot overflow and the error code needs no check.
  const auto result = std::to_chars(digits, digits + sizeof digits, number.as_double());
  // to_chars writes no terminator, so the length has to come from the end pointer it returns.
  const std::string_view printed(digits, static_cast<size_t>(result.ptr - digits));
  out += printed;
  // Either character already marks a double. Without one the digits look like an integer: 100
  // becomes "100.0", and negative zero, printed as "-0", becomes "-0.0" and keeps its sign.
  if (printed.find_first_of(".e") == std::string_view::npos) {
    out += ".0";
  }
}

// Declared ahead because objects and values print each other recursively.
void append_value(std::string& out, const json::Value& value);

// Entries are printed in the order the map stores them, with no sorting here. That is what lets
// the expected texts check the byte order of the keys as well as the contents.
void append_object(std::string& out, const json::Object& object) {
  out += '{';
  for (const json::Entry& entry : object) {
    // The loop variable is a reference to the stored entry, so its address tells whether it is the
    // first one, which takes no comma.
    if (&entry != object.begin()) {
      out += ',';
    }
    append_text(out, json::view(entry.key));
    out += ':';
    append_value(out, entry.value);
  }
  out += '}';
}

// The typed accessors return pointers, and each is dereferenced only under the kind it belongs to.
// The recursion goes as deep as the value is nested, which for a map from the reader is bounded by
// its recursion limit.
void append_value(std::string& out, const json::Value& value) {
  switch (value.kind()) {
  case json::Value::Kind::null:
    out += "null";
    return;
  case json::Value::Kind::boolean:
    out += *value.boolean() ? "true" : "false";
    return;
  case json::Value::Kind::number:
    append_number(out, *value.number());
    return;
  case json::Value::Kind::text:
    append_text(out, json::view(*value.text()));
    return;
  case json::Value::Kind::array: {
    out += '[';
    const json::List& list = *value.array();
    // The loop bound is what keeps the unchecked access in range. An empty list prints as [].
    for (uint64_t i = 0; i < list.size(); ++i) {
      out += i == 0 ? "" : ",";
      append_value(out, list.unchecked(i));
    }
    out += ']';
    return;
  }
  case json::Value::Kind::object:
    append_object(out, *value.object());
    return;
  }
}

// ---- Reading with a storage check ----------------------------------------

// What one reading produced: the map's text form, or the error.
struct Outcome {
  bool ok = false;
  std::string text; // the map's text form, or the error message
  // Line and column count from 1 in an error and stay 0 when the text was accepted.
  uint64_t line = 0;
  uint64_t column = 0;
};

// Reads `input`, records what came out, and checks that once the result is
// gone the held bytes are back where they started.
Outcome read(std::string_view input) {
  // Taken before the reader runs, so whatever it counts and fails to give back shows up as a
  // difference at the end.
  const int64_t before = held_bytes();
  Outcome outcome;
  {
    // The result lives in an inner block so that its destructor runs before the counter is read
    // again. Everything the caller needs must therefore be copied into the outcome inside the
    // block, as the map and the error are gone after it.
    json::ReadResult result =
        json::read_object(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    outcome.ok = result.ok();
    if (result.ok()) {
      append_object(outcome.text, result.object());
    } else {
      outcome.text = result.error().message;
      outcome.line = result.error().line;
      outcome.column = result.error().column;
    }
  }
  // An EXPECT and not an ASSERT, since an ASSERT cannot be used in a function that returns a
  // value. The input is cut to 80 bytes because some of the inputs are a million bytes or more.
  EXPECT_EQ(held_bytes(), before) << "storage left behind reading: " << input.substr(0, 80);
  return outcome;
}

std::string repeated(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// An object holding `levels` nested arrays: {"a":[[...]]}.
std::string nested_arrays(size_t levels) {
  // The prefix before the first bracket is 5 bytes, so the bracket of level k stands in column 5 +
  // k. The depth tests work out their columns from this.
  return "{\"a\":" + repeated("[", levels) + repeated("]", levels) + "}";
}

// ---- Accepted texts -------------------------------------------------------

struct Accepted {
  const char* name;
  std::string input;
  std::string map; // text form of the map that must come out
};

// GoogleTest finds this overload by argument lookup and prints the case's name where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const Accepted& accepted, std::ostream* out) {
  *out << accepted.name;
}

class AcceptedText : public testing::TestWithParam<Accepted> {};

// On a rejected text the outcome holds an error message in place of a map, so the test stops there
// and shows the message with its place.
TEST_P(AcceptedText, YieldsTheMap) {
  const Outcome outcome = read(GetParam().input);
  ASSERT_TRUE(outcome.ok) << outcome.text << " at " << outcome.line << ":" << outcome.column;
  EXPECT_EQ(outcome.text, GetParam().map);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, AcceptedText,
    testing::Values(
        Accepted{"EmptyObject", "{}", "{}"},
        Accepted{"AllFourBlanksAround", " \t\r\n{ \t\r\n}\n\r\t ", "{}"},
        Accepted{"SecondOfDuplicateKeyWins", R"({"a":1,"b":true,"a":[2,"x"]})",
                 R"({"a":[2,"x"],"b":true})"},
        Accepted{"KeysInByteOrder", R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        // 'A' < 'z' < 0xC3 (the lead byte of 'é'): unsigned byte order.
        Accepted{"NonAsciiKeysSortAfterAscii", "{\"\xc3\xa9\":1,\"z\":2,\"A\":3,\"\":4}",
                 "{\"\":4,\"A\":3,\"z\":2,\"\xc3\xa9\":1}"},
        Accepted{"PrefixSortsFirst", R"({"ab":1,"a":2,"abc":3})", R"({"a":2,"ab":1,"abc":3})"},
        Accepted{"Literals", R"({"t":true,"f":false,"n":null})",
                 R"({"f":false,"n":null,"t":true})"},
        Accepted{"NestedValues", R"({"o":{"z":[],"y":{}},"l":[1,[null,{"k":"v"}]]})",
                 R"({"l":[1,[null,{"k":"v"}]],"o":{"y":{},"z":[]}})"},
        Accepted{"BlanksEverywhereInside", "{ \"a\" :\t[ 1 ,\r\n2 ] , \"b\" : { } }",
                 R"({"a":[1,2],"b":{}})"},
        Accepted{"EveryEscape", R"({"e":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC"})",
                 "{\"e\":\"\\\"\\\\/\\u0008\\u000c\\u000a\\u000d\\u0009A\xc3\xa9\xe2\x82\xac\"}"},
        Accepted{"EscapedNulKept", R"({"a\u0000b":"\u0000"})", "{\"a\\u0000b\":\"\\u0000\"}"},
        Accepted{"SurrogatePair", R"({"s":"\ud83d\ude00","t":"\uD834\uDD1E"})",
                 "{\"s\":\"\xf0\x9f\x98\x80\",\"t\":\"\xf0\x9d\x84\x9e\"}"},
        // The ends of both ranges: U+10000 and U+10FFFF.
        Accepted{"SurrogatePairsAtTheRangeEnds", R"({"s":"\ud800\udc00\udbff\udfff"})",
                 "{\"s\":\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"}"},
        Accepted{"EscapesBetweenPlainRuns", R"({"k":"ab\ncd\tef","l":"gh"})",
                 "{\"k\":\"ab\\u000acd\\u0009ef\",\"l\":\"gh\"}"},
        Accepted{"RawUtf8OfEveryLength",
                 "{\"u\":\"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80"
                 "\x80\xf4\x8f\xbf\xbf\"}",
                 "{\"u\":\"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80"
                 "\x80\xf4\x8f\xbf\xbf\"}"},
        Accepted{"Integers", R"({"a":0,"b":18446744073709551615,"c":-1,"d":-9223372036854775808})",
                 R"({"a":0,"b":18446744073709551615,"c":-1,"d":-9223372036854775808})"},
        Accepted{"IntegersBeyond64BitsBecomeDoubles",
                 R"({"a":18446744073709551616,"b":-9223372036854775809})",
                 R"({"a":18446744073709551616.0,"b":-9223372036854775808.0})"},
        Accepted{"Doubles", R"({"a":1.5,"b":-0.25e1,"c":1E2,"d":1e-2,"e":2.0,"f":-0})",
                 R"({"a":1.5,"b":-2.5,"c":100.0,"d":0.01,"e":2.0,"f":-0.0})"},
        Accepted{
            "ExtremeDoubles",
            R"({"a":1.7976931348623157e308,"b":5e-324,"c":1e-400,"d":-1e-400,"e":0e99999999999999999999})",
            R"({"a":1.7976931348623157e+308,"b":5e-324,"c":0.0,"d":-0.0,"e":0.0})"},
        Accepted{"OuterObjectAnd126LevelsInside", nested_arrays(126),
                 "{\"a\":" + repeated("[", 126) + repeated("]", 126) + "}"}),
    [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// ---- Rejected texts ---------------------------------------------------------

struct Rejected {
  const char* name;
  // A std::string and not a C string, because some rows hold a NUL byte and must give their length
  // explicitly.
  std::string input;
  // Compared whole, so a change in the reader's wording must be made here too.
  std::string message;
  uint64_t line;
  // The column of the byte at fault; when the text ends too early it is the one after the last
  // byte, so "{" fails in column 2.
  uint64_t column;
};

void PrintTo(const Rejected& rejected, std::ostream* out) {
  *out << rejected.name;
}

class RejectedText : public testing::TestWithParam<Rejected> {};

// A text that was accepted by mistake is shown as the map it produced. The message and both parts
// of the place are then compared separately, so one run reports all that differ.
TEST_P(RejectedText, ReportsMessageAndPlace) {
  const Outcome outcome = read(GetParam().input);
  ASSERT_FALSE(outcome.ok) << "accepted as " << outcome.text;
  EXPECT_EQ(outcome.text, GetParam().message);
  EXPECT_EQ(outcome.line, GetParam().line);
  EXPECT_EQ(outcome.column, GetParam().column);
}

// The first byte after the blanks decides which of these messages is given: a minus sign already
// counts as a number, while a closing brace, a form feed or a byte order mark falls under the
// unexpected character.
const std::string kMapNull = "invalid type: null, expected a map";
const std::string kMapNumber = "invalid type: number, expected a map";
const std::string kMapString = "invalid type: string, expected a map";
const std::string kMapArray = "invalid type: array, expected a map";
const std::string kMapBoolean = "invalid type: boolean, expected a map";
const std::string kMapOther = "invalid type: unexpected character, expected a map";
const std::string kControl = "control character (\\u0000-\\u001F) found while parsing a string";
const std::string kUtf8 = "invalid UTF-8 in a string";
const std::string kSurrogate = "unpaired surrogate in hex escape";

INSTANTIATE_TEST_SUITE_P(
    TopLevel, RejectedText,
    testing::Values(Rejected{"Empty", "", "EOF while parsing a value", 1, 1},
                    Rejected{"BlanksOnly", " \t\r\n  ", "EOF while parsing a value", 2, 3},
                    Rejected{"Null", "null", kMapNull, 1, 1},
                    Rejected{"Number", " 12", kMapNumber, 1, 2},
                    Rejected{"NegativeNumber", "-1", kMapNumber, 1, 1},
                    Rejected{"String", "\"{}\"", kMapString, 1, 1},
                    Rejected{"Array", "\n[{}]", kMapArray, 2, 1},
                    Rejected{"Boolean", "true", kMapBoolean, 1, 1},
                    Rejected{"ByteOrderMark", "\xef\xbb\xbf{}", kMapOther, 1, 1},
                    Rejected{"ClosingBrace", "}", kMapOther, 1, 1},
                    Rejected{"SecondObject", "{}{}", "trailing characters", 1, 3},
                    Rejected{"ObjectThenBlanksThenByte", "{} \n x", "trailing characters", 2, 2},
                    Rejected{"VerticalTabIsNoBlank", "{}\v", "trailing characters", 1, 3},
                    Rejected{"FormFeedIsNoBlank", "\f{}", kMapOther, 1, 1},
                    Rejected{"NoBreakSpaceIsNoBlank", "{}\xc2\xa0", "trailing characters", 1, 3},
                    Rejected{"NulAfterObject", std::string("{}\0", 3), "trailing characters", 1, 3},
                    Rejected{"ArrayTopLevelMillionDeep", repeated("[", 1'000'000), kMapArray, 1,
                             1}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// A trailing comma is reported at the closing brace that follows it, not at the comma: in
// {"a":{"b":1,}} the comma is in column 12 and the error in column 13. With no member before it, a
// comma stands where a key was due and gets the key message. A missing separator is reported at
// the next byte that is not blank. The million open braces fail at the second one, which is no
// key, so they never reach the depth limit.
INSTANTIATE_TEST_SUITE_P(
    Objects, RejectedText,
    testing::Values(Rejected{"OpenBraceOnly", "{", "EOF while parsing an object", 1, 2},
                    Rejected{"KeyOnly", R"({"a")", "EOF while parsing an object", 1, 5},
                    Rejected{"ColonOnly", R"({"a":)", "EOF while parsing a value", 1, 6},
                    Rejected{"NoClosingBrace", R"({"a":1)", "EOF while parsing an object", 1, 7},
                    Rejected{"EndsAfterComma", R"({"a":1,)", "EOF while parsing an object", 1, 8},
                    Rejected{"TrailingComma", "{\n  \"a\": 1,\n}", "trailing comma", 3, 1},
                    Rejected{"LoneComma", "{,}", "key must be a string", 1, 2},
                    Rejected{"NumberKey", "{1:2}", "key must be a string", 1, 2},
                    Rejected{"BareKey", "{a:1}", "key must be a string", 1, 2},
                    Rejected{"SingleQuotedKey", "{'a':1}", "key must be a string", 1, 2},
                    Rejected{"MissingColon", R"({"a" 1})", "expected `:`", 1, 6},
                    Rejected{"EqualsForColon", R"({"a"=1})", "expected `:`", 1, 5},
                    Rejected{"MissingComma", R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
                    Rejected{"SemicolonSeparator", R"({"a":1;"b":2})", "expected `,` or `}`", 1, 7},
                    Rejected{"MissingValue", R"({"a":})", "expected value", 1, 6},
                    Rejected{"NestedTrailingComma", R"({"a":{"b":1,}})", "trailing comma", 1, 13},
                    Rejected{"MillionOpenBraces", repeated("{", 1'000'000), "key must be a string",
                             1, 2}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// The same rules hold inside brackets, except that a lone comma stands where a value was due. Case
// names may repeat those of the objects table because the instantiation's prefix keeps the full
// test names apart.
INSTANTIATE_TEST_SUITE_P(
    Arrays, RejectedText,
    testing::Values(Rejected{"TrailingComma", R"({"a":[1,]})", "trailing comma", 1, 9},
                    Rejected{"LoneComma", R"({"a":[,]})", "expected value", 1, 7},
                    Rejected{"MissingComma", R"({"a":[1 2]})", "expected `,` or `]`", 1, 9},
                    Rejected{"Unclosed", R"({"a":[1)", "EOF while parsing an array", 1, 8},
                    Rejected{"ClosedByBrace", R"({"a":[1})", "expected `,` or `]`", 1, 8}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// The outer object counts as a level, so 1 + 126 levels are accepted and the 128th opening is
// refused at its own byte. Each {"a": is 5 bytes, which puts the 128th brace in column 5 * 127 + 1
// = 636. The million-level inputs must fail in the same columns as the shortest ones that are too
// deep: the reader stops at the limit and does not recurse further.
INSTANTIATE_TEST_SUITE_P(
    Depth, RejectedText,
    testing::Values(
        // The 127th '[' inside the object sits at byte 5 + 126.
        Rejected{"OuterObjectAnd127LevelsInside", nested_arrays(127), "recursion limit exceeded", 1,
                 132},
        Rejected{"ObjectsNested127Deep", repeated("{\"a\":", 128) + "1" + repeated("}", 128),
                 "recursion limit exceeded", 1, 5 * 127 + 1},
        Rejected{"MillionArraysInside", nested_arrays(1'000'000), "recursion limit exceeded", 1,
                 132},
        Rejected{"MillionObjectsInside", repeated("{\"a\":", 1'000'000), "recursion limit exceeded",
                 1, 5 * 127 + 1}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Texts, RejectedText,
    testing::Values(
        Rejected{"UnclosedKey", R"({"a)", "EOF while parsing a string", 1, 4},
        Rejected{"UnclosedValue", R"({"a":"b)", "EOF while parsing a string", 1, 8},
        Rejected{"EndsInEscape", R"({"a":"\)", "EOF while parsing a string", 1, 8},
        Rejected{"EndsInHexEscape", R"({"a":"\u12)", "EOF while parsing a string", 1, 11},
        Rejected{"UnknownEscape", R"({"a":"\x"})", "invalid escape", 1, 8},
        Rejected{"SingleQuoteEscape", R"({"a":"\'"})", "invalid escape", 1, 8},
        Rejected{"BadHexDigit", R"({"a":"\u12G4"})", "invalid escape", 1, 11},
        Rejected{"LoneLeadingSurrogate", R"({"a":"\ud800"})", kSurrogate, 1, 8},
        Rejected{"LoneHighestLeadingSurrogate", R"({"a":"\udbff"})", kSurrogate, 1, 8},
        Rejected{"LeadingSurrogateThenText", R"({"a":"\ud800x"})", kSurrogate, 1, 8},
        Rejected{"LeadingSurrogateThenOtherEscape", R"({"a":"\ud800\n"})", kSurrogate, 1, 8},
        Rejected{"LeadingSurrogateThenNonSurrogate", R"({"a":"\ud800\u0041"})", kSurrogate, 1, 8},
        Rejected{"TwoLeadingSurrogates", R"({"a":"\ud800\ud800"})", kSurrogate, 1, 8},
        Rejected{"LoneTrailingSurrogate", R"({"a":"\udc00"})", kSurrogate, 1, 8},
        Rejected{"SurrogatesInverted", R"({"a":"\udd1e\ud834"})", kSurrogate, 1, 8},
        Rejected{"RawControlCharacter", "{\"a\":\"\x01\"}", kControl, 1, 7},
        Rejected{"RawLastControlCharacter", "{\"a\":\"\x1f\"}", kControl, 1, 7},
        Rejected{"RawLineFeed", "{\"a\":\"x\ny\"}", kControl, 1, 8},
        Rejected{"RawTabInKey", "{\"\t\":1}", kControl, 1, 3},
        Rejected{"RawNul", std::string("{\"a\":\"\0\"}", 9), kControl, 1, 7},
        Rejected{"InvalidByte", "{\"a\":\"\xff\"}", kUtf8, 1, 7},
        Rejected{"StrayContinuation", "{\"a\":\"x\x80\"}", kUtf8, 1, 8},
        Rejected{"OverlongTwoBytes", "{\"a\":\"\xc0\xaf\"}", kUtf8, 1, 7},
        Rejected{"OverlongThreeBytes", "{\"a\":\"\xe0\x80\xaf\"}", kUtf8, 1, 7},
        Rejected{"OverlongFourBytes", "{\"a\":\"\xf0\x80\x80\xaf\"}", kUtf8, 1, 7},
        Rejected{"EncodedSurrogate", "{\"a\":\"\xed\xa0\x80\"}", kUtf8, 1, 7},
        Rejected{"AboveUnicodeRange", "{\"a\":\"\xf4\x90\x80\x80\"}", kUtf8, 1, 7},
        Rejected{"SequenceCutByQuote", "{\"a\":\"\xe2\x82\"}", kUtf8, 1, 7},
        Rejected{"SequenceCutByEnd", "{\"a\":\"\xe2\x82", kUtf8, 1, 7},
        Rejected{"InvalidUtf8InKey", "{\"\xfe\":1}", kUtf8, 1, 3}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// A syntax fault is reported at the byte that breaks the number, a range fault at the number's
// first byte: 1.} fails in column 8, 1e400 in column 6. In 0x1 the 0 is already a complete number,
// so the x is reported as a missing separator. A literal or number cut off by the end of the text
// is an end-of-input error, while tru} is an invalid literal at the brace.
INSTANTIATE_TEST_SUITE_P(
    Values, RejectedText,
    testing::Values(
        Rejected{"LeadingZero", R"({"a":01})", "invalid number", 1, 7},
        Rejected{"NegativeLeadingZero", R"({"a":-01})", "invalid number", 1, 8},
        Rejected{"MinusOnly", R"({"a":-})", "invalid number", 1, 7},
        Rejected{"MinusThenLetter", R"({"a":-x})", "invalid number", 1, 7},
        Rejected{"PlusSign", R"({"a":+1})", "expected value", 1, 6},
        Rejected{"NoIntegerPart", R"({"a":.5})", "expected value", 1, 6},
        Rejected{"NoFractionDigits", R"({"a":1.})", "invalid number", 1, 8},
        Rejected{"NoFractionDigitsBeforeExponent", R"({"a":1.e5})", "invalid number", 1, 8},
        Rejected{"NoExponentDigits", R"({"a":1e})", "invalid number", 1, 8},
        Rejected{"NoExponentDigitsAfterSign", R"({"a":1e+})", "invalid number", 1, 9},
        Rejected{"NumberCutByEnd", R"({"a":1.)", "EOF while parsing a value", 1, 8},
        Rejected{"HexNumber", R"({"a":0x1})", "expected `,` or `}`", 1, 7},
        Rejected{"Infinity", R"({"a":Infinity})", "expected value", 1, 6},
        Rejected{"TooLarge", R"({"a":1e400})", "number out of range", 1, 6},
        Rejected{"TooLargeNegative", R"({"a":[-1.8e308]})", "number out of range", 1, 7},
        Rejected{"TooLargeByDigits", "{\"a\":1" + repeated("0", 400) + "}", "number out of range",
                 1, 6},
        Rejected{"HugeExponent", R"({"a":1e99999999999999999999})", "number out of range", 1, 6},
        Rejected{"TruncatedLiteral", R"({"a":tru})", "invalid literal", 1, 9},
        Rejected{"LiteralCutByEnd", R"({"a":nul)", "EOF while parsing a value", 1, 9},
        Rejected{"CapitalisedLiteral", R"({"a":True})", "expected value", 1, 6},
        Rejected{"Comment", "{\"a\":1 /* c */}", "expected `,` or `}`", 1, 8}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// ---- What the map holds -----------------------------------------------------

TEST(ReadMap, FindsEveryKeyAndNoOther) {
  const std::string input = R"({"m":1,"c":2,"x":3,"a":4,"q":5})";
  // The reader takes a pointer to unsigned bytes and a length, so the text needs no terminator.
  json::ReadResult result =
      json::read_object(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  ASSERT_TRUE(result.ok());
  // A reference into the result, which has to stay alive for as long as the map is used.
  const json::Object& map = result.object();
  EXPECT_EQ(map.size(), 5u);
  for (const auto& [key, value] : std::vector<std::pair<std::string, uint64_t>>{
           {"a", 4}, {"c", 2}, {"m", 1}, {"q", 5}, {"x", 3}}) {
    const json::Value* found = map.find(key);
    // Stops before a missing key or a value of another kind is dereferenced.
    ASSERT_NE(found, nullptr) << key;
    ASSERT_NE(found->number(), nullptr) << key;
    EXPECT_EQ(found->number()->as_unsigned(), value) << key;
  }
  // The misses fall in different places of the sorted keys a, c, m, q, x: "b" between two of them,
  // the empty key before the first, "z" after the last, and "mm" just behind its own prefix "m".
  EXPECT_EQ(map.find("b"), nullptr);
  EXPECT_EQ(map.find(""), nullptr);
  EXPECT_EQ(map.find("z"), nullptr);
  EXPECT_EQ(map.find("mm"), nullptr);
}

TEST(ReadMap, KeepsExactIntegerKinds) {
  // Both integers are the ends of their ranges. The unsigned one does not fit a signed 64-bit
  // integer, and a double would round it up by one to 2^64.
  const std::string input = R"({"u":18446744073709551615,"n":-9223372036854775808,"d":0.5})";
  json::ReadResult result =
      json::read_object(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  ASSERT_TRUE(result.ok());
  const json::Number* u = result.object().find("u")->number();
  const json::Number* n = result.object().find("n")->number();
  const json::Number* d = result.object().find("d")->number();
  EXPECT_EQ(u->kind(), json::Number::Kind::unsigned_integer);
  EXPECT_EQ(u->as_unsigned(), UINT64_MAX);
  // The kind matters here: -2^63 is a power of two that a double holds exactly, so the value alone
  // could not tell an exact integer from a rounded one.
  EXPECT_EQ(n->kind(), json::Number::Kind::negative_integer);
  EXPECT_EQ(n->as_negative(), INT64_MIN);
  EXPECT_EQ(d->kind(), json::Number::Kind::floating);
  EXPECT_EQ(d->as_double(), 0.5);
}

// Holding the storage of an accepted map is what the accounting must see;
// a reader that bypassed the counting allocator would show nothing here.
TEST(ReadMap, HeldStorageIsCounted) {
  const int64_t before = held_bytes();
  // Built after the first reading and still alive at the last one, so the final equality also
  // relies on the test's own strings not being counted.
  const std::string input = R"({"key":"value","list":[1,2,3]})";
  {
    json::ReadResult result =
        json::read_object(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ASSERT_TRUE(result.ok());
    // Read while the result is alive; the block's end then destroys it before the last comparison.
    EXPECT_GT(held_bytes(), before + 8);
  }
  EXPECT_EQ(held_bytes(), before);
}

// The earlier value of a repeated key is released when the later one
// arrives, so two big values under one key never coexist.
TEST(ReadMap, RepeatedKeyReleasesEarlierValueAtOnce) {
  const std::string big(10'000, 'x');
  // The third member is what makes the test tell: the first big value would go unnoticed in the
  // peak if no second one were built after it was replaced.
  const std::string input = "{\"a\":\"" + big + "\",\"a\":1,\"b\":\"" + big + "\"}";
  const int64_t before = held_bytes();
  // The peak is a running maximum and may still hold a higher mark from an earlier test, so it is
  // lowered to the present level first.
  __atomic_store_n(&__max_memory_usage, before, __ATOMIC_RELAXED);
  const Outcome outcome = read(input);
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.text, "{\"a\":1,\"b\":\"" + big + "\"}");
  const int64_t peak = __atomic_load_n(&__max_memory_usage, __ATOMIC_RELAXED);
  // Two values of 10,000 bytes held together would lift the peak by at least 20,000. The bound
  // leaves just under 10,000 bytes beyond one value for keys, entries and growing buffers.
  EXPECT_LT(peak - before, 2 * 10'000);
}

// Keys in any order, repeated anywhere: the map holds each key once, in byte
// order, with the value the text gave it last. The sizes straddle the merge
// passes' run lengths, so odd tails and unequal runs are met.
struct KeyOrder {
  const char* name;
  // The count sets the scale and need not be the exact number of keys returned:
  // descending_then_ascending gives count / 2 + 1 keys twice.
  std::vector<uint32_t> (*keys)(uint32_t count); // key numbers, in text order
};

std::vector<uint32_t> ascending(uint32_t count) {
  std::vector<uint32_t> keys(count);
  for (uint32_t i = 0; i < count; ++i) {
    keys[i] = i;
  }
  return keys;
}

std::vector<uint32_t> descending(uint32_t count) {
  std::vector<uint32_t> keys = ascending(count);
  std::reverse(keys.begin(), keys.end());
  return keys;
}

// Both ends alternately: 0, n-1, 1, n-2, ...
std::vector<uint32_t> from_both_ends(uint32_t count) {
  std::vector<uint32_t> keys;
  // high is one past the last number not yet used. The inner check stops the middle number of an
  // odd count from being added twice: a count of 3 gives 0, 2, 1.
  for (uint32_t low = 0, high = count; low < high;) {
    keys.push_back(low++);
    if (low < high) {
      keys.push_back(--high);
    }
  }
  return keys;
}

// A fixed shuffle in which about a third of the keys come back later.
std::vector<uint32_t> shuffled_with_repeats(uint32_t count) {
  std::vector<uint32_t> keys;
  uint64_t state = 12345;
  for (uint32_t i = 0; i < count; ++i) {
    // A linear congruential step; the unsigned multiplication wraps modulo 2^64 by definition, so
    // the sequence is the same on every run and platform.
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    // The remainder limits the choice of keys: a count of 1000 draws from 333 * 2 + 1 = 667
    // numbers, and counts of 1 and 2 draw nothing but 0.
    keys.push_back(static_cast<uint32_t>((state >> 33) % (count / 3 * 2 + 1)));
  }
  return keys;
}

// Every key twice, the second round ascending after the first descending.
std::vector<uint32_t> descending_then_ascending(uint32_t count) {
  // A count of 7 gives 3, 2, 1, 0, 0, 1, 2, 3, so each value of the first round must lose to one
  // of the second.
  std::vector<uint32_t> keys = descending(count / 2 + 1);
  const std::vector<uint32_t> again = ascending(count / 2 + 1);
  keys.insert(keys.end(), again.begin(), again.end());
  return keys;
}

class KeysInAnyOrder : public testing::TestWithParam<std::tuple<KeyOrder, uint32_t>> {};

TEST_P(KeysInAnyOrder, LastValueOfEachKeyInByteOrder) {
  const auto& [order, count] = GetParam();
  const std::vector<uint32_t> keys = order.keys(count);
  std::string input = "{";
  // std::string compares its characters as unsigned bytes, the order the reader's map must have,
  // so this map serves as the model for both order and contents.
  std::map<std::string, size_t> expected; // key -> position of its last value
  for (size_t i = 0; i < keys.size(); ++i) {
    // The numbers are not padded, so their order and the byte order differ from eleven keys on:
    // "k10" sorts before "k2".
    const std::string key = "k" + std::to_string(keys[i]);
    // Each value is its own position in the text, so repeats of a key carry different values and
    // the result shows which one was kept. Descending with a count of 3 gives
    // {"k2":0,"k1":1,"k0":2}, expected back as {"k0":2,"k1":1,"k2":0}.
    input += (i == 0 ? "\"" : ",\"") + key + "\":" + std::to_string(i);
    expected[key] = i;
  }
  input += "}";
  std::string map = "{";
  for (const auto& [key, position] : expected) {
    // A size of 1 means that only the opening brace has been written, so no comma is due yet.
    map += (map.size() == 1 ? "\"" : ",\"") + key + "\":" + std::to_string(position);
  }
  map += "}";
  const Outcome outcome = read(input);
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.text, map);
}

// Five orders times seven sizes make 35 tests. The smallest sizes cover a single key and a lone
// pair; 64 is a power of two and 1025 is one more than a power of two.
INSTANTIATE_TEST_SUITE_P(Reader, KeysInAnyOrder,
                         testing::Combine(testing::Values(KeyOrder{"Ascending", ascending},
                                                          KeyOrder{"Descending", descending},
                                                          KeyOrder{"FromBothEnds", from_both_ends},
                                                          KeyOrder{"ShuffledWithRepeats",
                                                                   shuffled_with_repeats},
                                                          KeyOrder{"DescendingThenAscending",
                                                                   descending_then_ascending}),
                                          testing::Values(1u, 2u, 3u, 7u, 64u, 1000u, 1025u)),
                         [](const testing::TestParamInfo<std::tuple<KeyOrder, uint32_t>>& info) {
                           // Order and size together keep the names unique, as in Descending_64.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---- Conformance over a public JSON test collection -------------------------

#ifndef ZELK_JSON_TEST_SUITE_DIR
#define ZELK_JSON_TEST_SUITE_DIR ""
#endif

// Binary mode matters because the exact bytes are under test. A file that cannot be opened reads
// as empty.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// True when the first byte after leading blanks opens an object.
bool is_object_text(std::string_view text) {
  // Only the four JSON blanks are skipped. A text that is empty, all blanks or led by a byte order
  // mark is therefore not taken for an object.
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

// Files whose name starts with y_ must be accepted by any JSON reader, n_
// must be rejected, and i_ are left to the reader. Ours takes objects only,
// so a valid text of another kind is refused with the invalid-type error.
TEST(Conformance, JsonTestSuite) {
  const std::filesystem::path folder(ZELK_JSON_TEST_SUITE_DIR);
  // A machine without the collection skips the test and does not fail it.
  if (folder.empty() || !std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "the JSON test collection is absent (expected at " << folder << ")";
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no set order; sorting makes the failures come out in the same sequence
  // each time.
  std::sort(files.begin(), files.end());
  // A folder that exists but holds no .json file is a failure, not a skip.
  ASSERT_FALSE(files.empty());
  int accepted_objects = 0;
  for (const std::filesystem::path& path : files) {
    const std::string name = path.filename().string();
    const std::string text = file_bytes(path);
    const Outcome outcome = read(text); // checks the storage in every case
    // Files named i_ match none of the branches, so for them the storage check inside read is the
    // only one made.
    if (name.starts_with("n_")) {
      EXPECT_FALSE(outcome.ok) << name << " accepted as " << outcome.text;
    } else if (name.starts_with("y_") && is_object_text(text)) {
      EXPECT_TRUE(outcome.ok) << name << ": " << outcome.text << " at " << outcome.line << ":"
                              << outcome.column;
      accepted_objects += outcome.ok ? 1 : 0;
    } else if (name.starts_with("y_")) {
      EXPECT_FALSE(outcome.ok) << name;
      // The ending is common to all the invalid-type messages, so it shows that the text was
      // refused for its kind and not for a supposed syntax fault.
      EXPECT_TRUE(outcome.text.ends_with("expected a map")) << name << ": " << outcome.text;
    }
  }
  // Guards against a collection in which no valid object was met, where the loop would pass
  // without having shown that anything is accepted.
  EXPECT_GT(accepted_objects, 0);
}

} // namespace
