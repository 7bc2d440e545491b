// The connection text is everything after the program name of the raw command line, taken
// only when the connection field holds it whole.
#include <gtest/gtest.h>

#include <string>

#include "ui/command_line.h"

struct CommandLineCase {
    const char* name;
    const char* commandLine;
    const char* arguments;
};

static const CommandLineCase kCases[] = {
    {"QuotedProgram", "\"C:\\Program Files\\KELVORFTP.exe\" host\\kelvor\\/pub\\pw", "host\\kelvor\\/pub\\pw"},
    {"BareProgram", "KELVORFTP.exe host\\kelvor\\/pub\\pw", "host\\kelvor\\/pub\\pw"},
    {"NoArguments", "\"C:\\KELVORFTP.exe\"", ""},
    {"OnlyBlanksAfter", "KELVORFTP.exe   \t ", ""},
    {"LeadingBlanksSkipped", "KELVORFTP.exe \t  a\\b\\c\\d", "a\\b\\c\\d"},
    // Bytes of 0x80 and above at the start survive (mingw-w64's own lpCmdLine loses them).
    {"JapaneseFirst", "KELVORFTP.exe ソフト\\アカウント\\/表\\能", "ソフト\\アカウント\\/表\\能"},
    // Wine quotes an argument with a blank; the text is taken as it arrives.
    {"QuotedArgumentKept", "\"KELVORFTP.exe\" \"my host\\a\\b\\c\"", "\"my host\\a\\b\\c\""},
    {"BlanksInsideKept", "KELVORFTP.exe a b\\c\\d\\p w", "a b\\c\\d\\p w"},
};

TEST(CommandLine, ArgumentsAfterProgramName)
{
    for (const CommandLineCase& c : kCases)
        EXPECT_EQ(std::string(SkipProgramName(c.commandLine)), c.arguments) << c.name;
}

TEST(CommandLine, ArgumentsLongerThanTheFieldAreRefusedWhole)
{
    const std::string program = "\"C:\\KELVORFTP.exe\" ";
    struct {
        const char* name;
        size_t length;
        bool taken;
    } cases[] = {
        {"Empty", 0, true},
        {"FillsTheField", 258, true},
        {"OneByteOver", 259, false},
        {"FarOver", 2000, false},
    };
    for (const auto& c : cases) {
        std::string text = "host\\user\\/pub\\";
        text.resize(c.length, 'p');  // a password of p's makes up the length
        std::string commandLine = program + text;
        const char* got = ConnectionTextArgument(commandLine.c_str(), 258);
        if (c.taken) {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_EQ(std::string(got), text) << c.name;
        } else {
            EXPECT_EQ(got, nullptr) << c.name;
        }
    }
}
