// Where the save-file dialog starts for a given output path: folder and name, cut at the last
// separator that is a character of its own.
#include <gtest/gtest.h>

#include <string>

#include "ui/output_chooser.h"

struct SplitCase {
    const char* name;
    const char* path;
    int split;
    const char* folder;
    const char* file;
};

static const SplitCase kCases[] = {
    {"TempFile", "C:\\users\\root\\Temp\\KelvorFTP_Temp.txt", 1, "C:\\users\\root\\Temp", "KelvorFTP_Temp.txt"},
    // ソ and 表 end in the byte 0x5C: a byte-wise search would cut inside them.
    {"TrailByteInName", "C:\\data\\ソフト表.txt", 1, "C:\\data", "ソフト表.txt"},
    {"TrailByteAtFolderEnd", "C:\\ソ\\a.txt", 1, "C:\\ソ", "a.txt"},
    {"TrailByteLast", "D:\\出力\\表", 1, "D:\\出力", "表"},
    {"SlashOnly", "/tmp/out.txt", 1, "/tmp", "out.txt"},
    {"BackslashWins", "C:/a\\b/c.txt", 1, "C:/a", "b/c.txt"},
    {"NoSeparator", "out.txt", 0, "", ""},
    {"TrailingSeparator", "C:\\dir\\", 1, "C:\\dir", ""},
};

TEST(OutputPath, SplitIntoFolderAndName)
{
    for (const SplitCase& c : kCases) {
        char folder[260] = "junk";
        char file[260] = "junk";
        EXPECT_EQ(SplitOutputPath(c.path, folder, file), c.split) << c.name;
        EXPECT_EQ(std::string(folder), c.folder) << c.name;
        EXPECT_EQ(std::string(file), c.file) << c.name;
    }
    char folder[260] = "junk";
    char file[260] = "junk";
    EXPECT_FALSE(SplitOutputPath(NULL, folder, file));
    EXPECT_EQ(std::string(folder) + file, "");
}
