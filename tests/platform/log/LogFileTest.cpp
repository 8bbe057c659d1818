/*
 * Runs LogFile on real files in a temporary folder and reads them back with LinesOf. The tests
 * cover the line format and file permissions, rotation into numbered older files, and carrying on
 * when the file cannot be opened.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/log/LogFile.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(LogFile, LinesCarryTimeAndLevelAndTheFolderIsMade) {
    test::TempDir dir;
    LogFile log(dir / "state/kavlo/kavlo.log");
    log.Write(LogLevel::Info, "Kavlo data folder: /d");
    log.Write(LogLevel::Error, "Download failed");
    // Read while log is still open, so each Write must have reached the file by the time it
    // returns.
    const auto lines = LinesOf(dir / "state/kavlo/kavlo.log");
    ASSERT_EQ(lines.size(), 2u);
    // 2026-01-02T03:04:05.678Z [info] ...
    EXPECT_EQ(lines[0].size(), 24 + std::string(" [info] Kavlo data folder: /d").size())
        << lines[0];
    EXPECT_EQ(lines[0].substr(10, 1), "T");
    // The timestamp takes 24 characters: 10 for the date, the T, 12 for the time with
    // milliseconds, and the Z.
    EXPECT_EQ(lines[0].substr(24), " [info] Kavlo data folder: /d");
    EXPECT_EQ(lines[1].substr(24), " [error] Download failed");
    EXPECT_EQ(fs::status(dir / "state/kavlo/kavlo.log").permissions() & fs::perms::others_read,
              fs::perms::none);
}

TEST(LogFile, RotatesAtItsSizeAndKeepsOnlyTheNewestFiles) {
    test::TempDir dir;
    const fs::path file = dir / "kavlo.log";
    const uint64_t max = 1000;
    {
        LogFile log(file, max, 2);
        // Each line takes 80 to 82 bytes with its newline, so about 12 fit into 1000 bytes. 200
        // lines force many more rotations than the two older files that may be kept.
        for (int i = 0; i < 200; ++i)
            log.Write(LogLevel::Info, "line " + std::to_string(i) + " " + std::string(40, 'x'));
    }
    for (const fs::path& f :
         {file, fs::path(file.string() + ".1"), fs::path(file.string() + ".2")}) {
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_LE(fs::file_size(f), max) << f;
    }
    EXPECT_FALSE(fs::exists(file.string() + ".3"));
    // The newest lines are in the file itself, the ones before them in .1, without a gap.
    const auto now = LinesOf(file), before = LinesOf(file.string() + ".1");
    ASSERT_FALSE(now.empty());
    EXPECT_NE(now.back().find("line 199 "), std::string::npos);
    const auto number = [](const std::string& line) {
        const size_t at = line.find("line ") + 5;
        return std::stoi(line.substr(at, line.find(' ', at) - at));
    };
    // Consecutive numbers across the two files show that no line was lost or written twice at the
    // rotation.
    EXPECT_EQ(number(before.back()) + 1, number(now.front()));

    // A later run goes on in the same file.
    LogFile again(file, max, 2);
    again.Write(LogLevel::Info, "next run");
    EXPECT_NE(LinesOf(file).back().find("next run"), std::string::npos);
}

TEST(LogFile, AFileThatCannotBeOpenedLosesOnlyItsOwnCopy) {
    test::TempDir dir;
    // A plain file stands where the log's folder should be, so the folder cannot be made and the
    // log cannot be opened.
    std::ofstream(dir / "not-a-folder") << "x";
    LogFile log(dir / "not-a-folder/kavlo.log");
    std::vector<std::string> passed;
    // TeeSink wraps another sink; the inner one must still get the line when the file's own copy
    // fails.
    Log::Sink sink =
        log.TeeSink([&](LogLevel, const std::string& line) { passed.push_back(line); });
    sink(LogLevel::Info, "still said");
    EXPECT_EQ(passed, std::vector<std::string>{"still said"});
}

}  // namespace
}  // namespace kavlo
