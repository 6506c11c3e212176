/*
 * Feeds configuration texts to the parser and looks up what ends in the store. Most cases are rows
 * of one grammar table, each parsed into its own store through parse() and read back through
 * lookup(). A randomized test compares arithmetic values with a 64-bit model, and further tests
 * cover what carries over between two texts, the built-in size settings, read errors and device
 * texts. The last fixture works on the module's own store and reads through file functions that
 * must be installed first.
 */
#include "core/config/config_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/config_fakes.h"

namespace {

// The device is fixed as a Windows phone, which is why {CLASS = Tablet} serves as the false
// condition throughout these tests.
int32_t parse(ConfigStore *store, const std::string &text, const ConfigDeviceFacts &facts) {
    ConfigTextSource source(text.data(), text.size());
    return configParseText(store, source, "Windows", "Phone", 1234, facts);
}

// A missing setting becomes an empty optional, so a test can tell "never stored" from a setting
// stored with some text.
std::optional<std::string> lookup(const ConfigStore *store, const char *section, const char *key) {
    const char *value = configStoreFind(store, configSettingHash(section, key));
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// The name is used as the test's name suffix, so it must be unique in the table and made of
// letters and digits.
struct GrammarCase {
    const char *name;
    std::string text;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// A physical line of 1500 characters: 1023 hold A and a comment, the 477 after them hold B. Read as one line
// B would be part of A's comment.
std::string longLine() {
    // "A = 1 #" takes 7 characters, so 1016 fillers bring the first part to exactly 1023. The
    // second part starts with the 11 characters of "B = split #" and is filled up to 477.
    std::string first = "A = 1 #" + repeat('z', 1023 - 7);
    std::string second = "B = split #";
    second += repeat('y', 477 - second.size());
    return "[QOR]\n" + first + second + "\n";
}

// Each text is a whole configuration, and the expected value is what one lookup finds after it. An
// empty optional means the line must store nothing. Numbers follow C prefixes: with B = 1, B *
// 0x10 + 010 is 16 + 8 = 24. Products are taken in 64 bits before the cut, so 65536 * 65536 + 5
// leaves 5. A backslash has no escape of its own: two of them followed by n give one backslash and
// a line feed.
const GrammarCase kGrammar[] = {
    {"PlainValueLosesCommentAndBlanks", "[QOR]\nA = 5   # note\n", "QOR", "A", "5"},
    {"PlainValueLosesSlashComment", "[QOR]\nA = x // y\n", "QOR", "A", "x"},
    {"QuotedValueKeepsCommentMarkers", "[QOR]\nA = \"5 # note // more\"\n", "QOR", "A", "5 # note // more"},
    {"QuotedValueEndsAtClosingQuote", "[QOR]\nA = \"abc\" tail\n", "QOR", "A", "abc"},
    {"UnclosedQuoteRunsToLineEnd", "[QOR]\nA = \"abc # x\n", "QOR", "A", "abc # x"},
    {"EmptyQuotesAreAPlainValue", "[QOR]\nA = \"\"\n", "QOR", "A", "\"\""},
    {"UnquotedUrlIsCutAtSlashes", "[QOR]\nU = http://host/p\n", "QOR", "U", "http:"},
    {"KeyBeforeAnySectionIgnored", "A = 1\n[QOR]\n", "QOR", "A", std::nullopt},
    {"EmptyValueIgnored", "[QOR]\nA =\n", "QOR", "A", std::nullopt},
    {"NoEqualsIgnored", "[QOR]\nA 5\n", "QOR", "A", std::nullopt},
    {"BlanksOptionalAroundEquals", "[QOR]\n  A=5\n", "QOR", "A", "5"},
    {"TabBeforeEqualsTrimmedFromKey", "[QOR]\nA\t= 5\n", "QOR", "A", "5"},
    {"TrailingBlanksTrimmed", "[QOR]\nA = v w \t \n", "QOR", "A", "v w"},
    {"CarriageReturnsDropped", "[QOR]\r\nA = 1\r\n", "QOR", "A", "1"},
    {"SectionAndKeyIgnoreCase", "[qOr]\nmYkEy = v\n", "QOR", "MYKEY", "v"},
    {"SectionNameKeepsInnerBlanks", "[ QOR ]\nK = v\n", " QOR ", "K", "v"},
    {"SectionWithBlanksIsAnotherSection", "[ QOR ]\nK = v\n", "QOR", "K", std::nullopt},
    {"SectionWithoutCloseBracket", "[Game\nK = v\n", "Game", "K", "v"},
    {"CommentLineKeepsSection", "[QOR]\n#[Other]\n//[Other]\nA = 1\n", "QOR", "A", "1"},
    {"LaterLineOverwrites", "[QOR]\nA = 1\na = 2\n", "QOR", "A", "2"},
    {"EscapesBecomeControls", "[QOR]\nE = a\\nb\\tc\\x\\\\n\n", "QOR", "E", "a\nb\tc\\x\\\n"},
    {"EscapesInQuotedValue", "[QOR]\nE = \"a\\tb\"\n", "QOR", "E", "a\tb"},

    {"AddShape", "[QOR]\nBase = 8\nX = [QOR] Base + 3\n", "QOR", "X", "11"},
    {"MultiplyAddShape", "[QOR]\nBase = 8\nX = [QOR] Base * 2 + 16\n", "QOR", "X", "32"},
    {"MultiplyShape", "[QOR]\nBase = 8\nX = [QOR] Base * 3\n", "QOR", "X", "24"},
    {"LeadingNumberShape", "[QOR]\nBase = 8\nX = 16 + [QOR] Base * 2\n", "QOR", "X", "32"},
    {"LeadingNumberNoFactor", "[QOR]\nBase = 8\nX = 16+[QOR]Base\n", "QOR", "X", "24"},
    {"ExpressionReadsOtherSectionAnyCase", "[Other]\nV = 0x10\n[QOR]\nX = [other] v * -1\n", "QOR", "X", "-16"},
    {"ExpressionReferenceReadsOn", "[QOR]\nFlag = on\nX = [QOR] Flag + 1\n", "QOR", "X", "2"},
    {"ExpressionHexAndOctalTerms", "[QOR]\nB = 1\nX = [QOR] B * 0x10 + 010\n", "QOR", "X", "24"},
    {"MissingReferenceIgnored", "[QOR]\nX = [QOR] Missing * 2 + 16\n", "QOR", "X", std::nullopt},
    {"MissingReferenceKeepsEarlierValue", "[QOR]\nX = 7\nX = [QOR] Missing + 1\n", "QOR", "X", "7"},
    {"NonNumericReferenceIgnored", "[QOR]\nB = abc\nX = [QOR] B + 3\n", "QOR", "X", std::nullopt},
    {"TrailingTextAfterExpressionIgnored", "[QOR]\nB = 8\nX = [QOR] B + 3 junk\n", "QOR", "X", std::nullopt},
    {"OperatorWithoutTermIgnored", "[QOR]\nB = 8\nX = [QOR] B * 2 +\n", "QOR", "X", std::nullopt},
    {"CommentAfterExpression", "[QOR]\nB = 8\nX = [QOR] B + 3 # three more\n", "QOR", "X", "11"},
    {"OperatorGluedToNameIsPartOfName", "[QOR]\nB = 8\nX = [QOR] B*2 + 1\n", "QOR", "X", std::nullopt},
    {"BracketedTextIsPlainValue", "[QOR]\nTitle = [Beta] Game\n", "QOR", "Title", "[Beta] Game"},
    {"NumberAloneIsPlainValue", "[QOR]\nN = 5 apples\n", "QOR", "N", "5 apples"},
    {"SumWrapsAt32Bits", "[QOR]\nBig = 2147483647\nX = [QOR] Big + 1\n", "QOR", "X", "-2147483648"},
    {"ProductComputedIn64BitsThenWrapped", "[QOR]\nBig = 65536\nX = [QOR] Big * 65536 + 5\n", "QOR", "X", "5"},
    {"NegativeProductWraps", "[QOR]\nM = -2147483648\nX = [QOR] M * -1\n", "QOR", "X", "-2147483648"},

    {"Value127Stored", "[QOR]\nV = " + repeat('v', 127) + "\n", "QOR", "V", repeat('v', 127)},
    {"Value128Ignored", "[QOR]\nV = " + repeat('v', 128) + "\n", "QOR", "V", std::nullopt},
    {"Quoted127Stored", "[QOR]\nV = \"" + repeat('q', 127) + "\"\n", "QOR", "V", repeat('q', 127)},
    {"Quoted128Ignored", "[QOR]\nV = \"" + repeat('q', 128) + "\"\n", "QOR", "V", std::nullopt},
    {"Key127Stored", "[QOR]\n" + repeat('k', 127) + " = 1\n", "QOR", repeat('k', 127), "1"},
    {"Key128Ignored", "[QOR]\n" + repeat('k', 128) + " = 1\n", "QOR", repeat('k', 128), std::nullopt},
    {"Section127Used", "[" + repeat('s', 127) + "]\nK = 1\n", repeat('s', 127), "K", "1"},
    {"LongLineSplitFirstPart", longLine(), "QOR", "A", "1"},
    {"LongLineSplitSecondPart", longLine(), "QOR", "B", "split"},

    {"EmptySectionDisablesKeys", "[QOR]\nA = 1\n[]\nA = 2\n", "QOR", "A", "1"},
    {"LongSectionDisablesKeys", "[QOR]\nA = 1\n[" + repeat('s', 128) + "]\nA = 2\n", "QOR", "A", "1"},
    {"ValidSectionEnablesKeysAgain", "[]\nA = 1\n[QOR]\nA = 2\n", "QOR", "A", "2"},
    {"FailedConditionSuppressesKeys", "[QOR]\n{CLASS = Tablet}\nA = 1\n", "QOR", "A", std::nullopt},
    {"ClosingBraceEndsConditionalBlock", "[QOR]\n{CLASS = Tablet}\nA = 1\n{}\nB = 2\n", "QOR", "B", "2"},
    {"SectionLinesReadUnderFalseCondition", "[A]\n{CLASS = Tablet}\n[B]\n{ }\nK = 1\n", "B", "K", "1"},
    {"AnyConditionLetsKeysApply", "[QOR]\n{OS = ANY}\nA = 1\n", "QOR", "A", "1"},
    {"MalformedConditionIsFalse", "[QOR]\n{what}\nA = 1\n", "QOR", "A", std::nullopt},
    {"ConditionReadsEarlierSetting", "[QOR]\nLevel = 3\n{[QOR] Level >= 3}\nA = 1\n", "QOR", "A", "1"},
};

class ConfigGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(ConfigGrammar, StoresExpectedValue) {
    const GrammarCase &c = GetParam();
    ConfigStorePtr store = configTestStore();
    ASSERT_NE(store, nullptr);
    FakeDeviceFacts facts;
    // The result is 0 even for rows with malformed lines: a bad line is skipped and does not fail
    // the parse.
    EXPECT_EQ(parse(store.get(), c.text, facts), 0);
    EXPECT_EQ(lookup(store.get(), c.section.c_str(), c.key.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigGrammar, ::testing::ValuesIn(kGrammar),
                         [](const ::testing::TestParamInfo<GrammarCase> &info) { return info.param.name; });

// Expressions against a model: random terms written in decimal, hexadecimal or octal with random blanks
// around the operators, in all three shapes; the stored value is the 64-bit result cut to 32 bits.
TEST(ConfigParser, ExpressionsMatchA64BitModel) {
    // The fixed seed makes a failing expression come back on the next run of the same build.
    std::mt19937 rng(12345);
    // Writes the sign apart from the magnitude, because the prefix has to follow the minus:
    // -100000 in hexadecimal is -0x186A0. Negating as unsigned avoids overflow for the lowest
    // 32-bit value.
    auto number = [&](int32_t v) {
        std::string sign = v < 0 ? "-" : "";
        uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        char text[32];
        switch (rng() % 3) {
        case 0:
            std::snprintf(text, sizeof text, "%u", magnitude);
            break;
        case 1:
            std::snprintf(text, sizeof text, "0x%X", magnitude);
            break;
        default:
            std::snprintf(text, sizeof text, "0%o", magnitude);
            break;
        }
        return sign + text;
    };
    // Gives zero to two blanks, spaces or tabs but not a mixture, so operators are also tried with
    // nothing around them.
    auto blanks = [&] { return std::string(rng() % 3, rng() % 2 ? ' ' : '\t'); };
    // Mixes small numbers, signed ones up to 100000 either way, and large ones whose products
    // leave 32 bits. The product of two such values plus a third still fits in 64 bits, so the
    // model itself cannot overflow.
    auto value = [&]() -> int32_t {
        switch (rng() % 3) {
        case 0:
            return static_cast<int32_t>(rng() % 100);
        case 1:
            return static_cast<int32_t>(rng() % 200001) - 100000;
        default:
            return static_cast<int32_t>(rng() % 0x7FFFFFFF);
        }
    };
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    for (int i = 0; i < 600; ++i) {
        int32_t other = value(), m = value(), n = value();
        int shape = static_cast<int>(rng() % 3);
        std::string ref = "[Vars]" + blanks() + "V";
        std::string expression;
        // This shape has no factor, so m is set to 1 and the one model formula below serves all
        // three shapes.
        if (shape == 0) {
            m = 1;
            expression = ref + blanks() + "+" + blanks() + number(n);
        } else if (shape == 1) {
            // A blank before "*": glued to the name it would be part of it (and the first shape would match).
            expression = ref + " " + blanks() + "*" + blanks() + number(m) + blanks() + "+" + blanks() + number(n);
        } else {
            // Here the blank before "*" may be missing: with a leading number the name must end at
            // the star, unlike in the shape above.
            expression = number(n) + blanks() + "+" + blanks() + ref + blanks() + "*" + blanks() + number(m);
        }
        // A new key for each round keeps a value left by an earlier expression from hiding one
        // that was not stored. V is written anew in every text.
        std::string key = "X" + std::to_string(i);
        std::string text =
            "[Vars]\nV = " + std::to_string(other) + "\n[QOR]\n" + key + " = " + expression + blanks() + "\n";
        parse(store.get(), text, facts);
        int64_t exact = static_cast<int64_t>(other) * m + n;
        // Going through unsigned types keeps the low 32 bits: 100000 * 100000 is 10000000000,
        // which becomes 1410065408.
        int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(exact)));
        ASSERT_EQ(lookup(store.get(), "QOR", key.c_str()), std::to_string(expected)) << text;
    }
}

TEST(ConfigParser, InvalidSectionStoresNothingAnywhere) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    // Even an empty text stores the built-in settings. Counting after it means that the second
    // parse can only raise the count through one of its own keys.
    parse(store.get(), "", facts);
    int32_t builtIns = store->entryCount;
    // None of the four keys has a valid section: the first comes before any, the others follow an
    // empty or a too long name. "[]=5" is itself a section line and not a key.
    parse(store.get(), "K = 1\n[]\nK = 2\n[" + repeat('s', 200) + "]\nK = 3\n[]=5\n", facts);
    EXPECT_EQ(store->entryCount, builtIns);
}

TEST(ConfigParser, LaterTextOverwritesEarlierAndConditionRestarts) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    parse(store.get(), "[QOR]\nA = first\nB = kept\n{CLASS = Tablet}\n", facts);
    // The second text starts with no section and a true condition.
    parse(store.get(), "A = orphan\n[QOR]\nA = second\n", facts);
    // "second" can only be stored if the false condition that ended the first text no longer
    // applies. B shows that a new text adds to the store and does not empty it.
    EXPECT_EQ(lookup(store.get(), "QOR", "A"), "second");
    EXPECT_EQ(lookup(store.get(), "QOR", "B"), "kept");
}

TEST(ConfigParser, BuiltInsRestoredAtEveryText) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    facts.width = 1000; // rounds to 1024
    facts.height = 500; // rounds to 512
    // The built-ins are written before the lines are read, so a text may replace them for itself.
    // The next parse, even of an empty text, writes them again.
    parse(store.get(), "[QOR]\nSCREENSIZE = 1\nDispArea = 2\n", facts);
    EXPECT_EQ(lookup(store.get(), "QOR", "SCREENSIZE"), "1");
    EXPECT_EQ(lookup(store.get(), "QOR", "DispArea"), "2");
    parse(store.get(), "", facts);
    // The two name pairs mark rounding in opposite ways: SCREENSIZE and DispAreaQ hold the rounded
    // area, 524288 here, while SCREENSIZE_NQ and DispArea hold the exact one, 500000.
    EXPECT_EQ(lookup(store.get(), "QOR", "SCREENSIZE"), std::to_string(1024 * 512));
    EXPECT_EQ(lookup(store.get(), "QOR", "DispAreaQ"), std::to_string(1024 * 512));
    EXPECT_EQ(lookup(store.get(), "QOR", "SCREENSIZE_NQ"), std::to_string(1000 * 500));
    EXPECT_EQ(lookup(store.get(), "QOR", "DispArea"), std::to_string(1000 * 500));
}

TEST(ConfigParser, BuiltInsOfOversizedSurfaceKeepTheirSidesAndWrap) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    facts.width = 70000; // above the largest display size: unchanged
    facts.height = 70000;
    parse(store.get(), "", facts);
    // 70000 * 70000 is 4900000000, which is more than 32 bits hold and wraps to 605032704. As no
    // side is rounded, both settings show the same number.
    int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(uint64_t{70000} * 70000));
    EXPECT_EQ(lookup(store.get(), "QOR", "SCREENSIZE"), std::to_string(wrapped));
    EXPECT_EQ(lookup(store.get(), "QOR", "SCREENSIZE_NQ"), std::to_string(wrapped));
}

TEST(ConfigParser, ReadErrorEndsTheParseAndDropsThePartialLine) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    const std::string text = "[QOR]\nA = 1\nB = 22\n";
    FailingSource source(text, text.find("22") + 1); // fails inside B's value
    EXPECT_EQ(configParseText(store.get(), source, "Windows", "Phone", 1, facts), 1);
    EXPECT_EQ(lookup(store.get(), "QOR", "A"), "1");
    // Storing "2" would be worse than storing nothing, since it is a cut value that looks valid.
    // Only a real end of text may finish a line that has no line feed.
    EXPECT_EQ(lookup(store.get(), "QOR", "B"), std::nullopt);
    // The bound on reads shows that the parser stops at the error and does not keep asking a
    // source that will not recover.
    EXPECT_LE(source.reads, static_cast<long>(text.size()) + 1);
}

TEST(ConfigParser, EndOfTextWithoutLineFeedEndsLastLine) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    // The counterpart of the read error above: here the text is complete, so the last line counts
    // and the parse returns 0.
    EXPECT_EQ(parse(store.get(), "[QOR]\nA = last", facts), 0);
    EXPECT_EQ(lookup(store.get(), "QOR", "A"), "last");
}

TEST(ConfigParser, NulByteEndsTheLineText) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    static const char kText[] = "[QOR]\nA = ab\0cd\nB = 2\n";
    // The length is passed along because building the string from the pointer alone would stop at
    // the zero byte and leave out the second line. Subtracting 1 drops only the literal's own
    // terminator.
    parse(store.get(), std::string(kText, sizeof kText - 1), facts);
    EXPECT_EQ(lookup(store.get(), "QOR", "A"), "ab");
    EXPECT_EQ(lookup(store.get(), "QOR", "B"), "2");
}

TEST(ConfigParser, DeviceTextsKeptForConditionsAreCut) {
    ConfigStorePtr store = configTestStore();
    FakeDeviceFacts facts;
    std::string longClass(40, 'c');
    // There are no lines to read, so the stored device texts can only come from the call's
    // arguments.
    ConfigTextSource source("", 0);
    configParseText(store.get(), source, "Windows", longClass.c_str(), 7, facts);
    // One place of the field is kept for the terminator, so a class name of 40 characters is cut
    // to the field size minus 1.
    EXPECT_EQ(std::string(store->deviceClass), longClass.substr(0, kConfigDeviceTextSize - 1));
    EXPECT_STREQ(store->osName, "Windows");
    EXPECT_EQ(store->deviceId, 7);
}

// The file entries as the file module will install them: a table of open texts by handle.
std::vector<std::string> gFiles;
// Holds the next read position of the text with the same index in gFiles, so both vectors must
// have the same length.
std::vector<size_t> gPos;
// Handles start at 1000, which keeps them apart from the null handle 0; handle 1000 is the first
// text. The cast to unsigned char makes a byte 0xFF come back as 255 and not as -1, which means
// the end.
int32_t fakeGetChar(int32_t handle) {
    size_t i = static_cast<size_t>(handle - 1000);
    return gPos[i] < gFiles[i].size() ? static_cast<unsigned char>(gFiles[i][gPos[i]++]) : -1;
}
int32_t fakeAtEnd(int32_t handle) {
    size_t i = static_cast<size_t>(handle - 1000);
    return gPos[i] >= gFiles[i].size();
}
const ConfigFileAccess kFakeFiles{fakeGetChar, fakeAtEnd};

class ConfigParseFile : public ::testing::Test {
protected:
    // The module is started before its facts and file functions are set, and the heap before the
    // module. Both vectors are filled again, so each test reads from the first byte.
    void SetUp() override {
        configTestHeap();
        configModuleStart();
        configSetDeviceFacts(&facts);
        configSetFileAccess(&kFakeFiles);
        gFiles = {"[QOR]\nFromFile = yes\n"};
        gPos = {0};
    }
    // The facts object is a member of the fixture, so the module's pointer to it must be cleared
    // before the fixture is destroyed.
    void TearDown() override {
        configSetFileAccess(nullptr);
        configSetDeviceFacts(nullptr);
        configModuleStop();
    }
    FakeDeviceFacts facts;
};

TEST_F(ConfigParseFile, ReadsHandleThroughFileEntries) {
    EXPECT_EQ(configParseFile(1000, "Windows", "Phone", 1, "qor.ubr"), 0);
    EXPECT_EQ(lookup(configStore(), "QOR", "FromFile"), "yes");
    // Both sides are display sizes already, so rounding changes nothing and the area is 384000.
    EXPECT_EQ(lookup(configStore(), "QOR", "SCREENSIZE"), std::to_string(800 * 480));
}

TEST_F(ConfigParseFile, NullHandleFailsAndStoresNothing) {
    int32_t before = configStore()->entryCount;
    EXPECT_EQ(configParseFile(0, "Windows", "Phone", 1, "qor.ubr"), 1);
    // Not even the built-ins may be added, so the handle has to be refused before the store is
    // written.
    EXPECT_EQ(configStore()->entryCount, before);
}

// With no functions installed, a handle that would otherwise work must end as a read error,
// without a call through a null pointer.
TEST_F(ConfigParseFile, WithoutFileEntriesTheReadFails) {
    configSetFileAccess(nullptr);
    EXPECT_EQ(configParseFile(1000, "Windows", "Phone", 1, "qor.ubr"), 1);
    EXPECT_EQ(lookup(configStore(), "QOR", "FromFile"), std::nullopt);
}

} // namespace
