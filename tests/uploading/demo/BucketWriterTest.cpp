/*
 * Puts files into a bucket folder inside a temporary directory and checks both the reported
 * outcome and what is on disk afterwards. The first test writes one path again and again, so each
 * step depends on the content left by the step before; the others check that a refused path or an
 * unusable folder ends in an exception.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TempDir.h"
#include "uploading/demo/BucketWriter.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", just like an empty one; the count of files at the end
// of the first test tells the two apart.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

size_t FilesUnder(const fs::path& folder) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file();
    return count;
}

TEST(BucketWriter, WritesKeepsAndReplaces) {
    test::TempDir dir;
    BucketWriter bucket(dir.path() / "host", false);
    EXPECT_EQ(bucket.Put("episodes/s1/ep1.pdf", "first"), BucketWriter::Outcome::Written);
    const fs::path file = dir.path() / "host/episodes/s1/ep1.pdf";
    EXPECT_EQ(Read(file), "first");
    const auto written = fs::last_write_time(file);

    EXPECT_EQ(bucket.Put("episodes/s1/ep1.pdf", "first"), BucketWriter::Outcome::Kept);
    EXPECT_EQ(fs::last_write_time(file), written) << "an unchanged file is not touched";
    // The same length as "first", so a comparison by size alone would wrongly keep the old file.
    EXPECT_EQ(bucket.Put("episodes/s1/ep1.pdf", "fir5t"), BucketWriter::Outcome::Written);
    EXPECT_EQ(Read(file), "fir5t");
    EXPECT_EQ(bucket.Put("episodes/s1/ep1.pdf", ""), BucketWriter::Outcome::Written);
    EXPECT_EQ(Read(file), "");
    EXPECT_EQ(FilesUnder(dir.path()), 1u) << "no temporary files left";
}

TEST(BucketWriter, RefusesPathsThatLeaveTheBucket) {
    test::TempDir dir;
    BucketWriter bucket(dir.path() / "host", false);
    for (const char* bad : {"", "/etc/x", "../x", "a/../../x", "a//b", "a/./b", "a/"})
        EXPECT_THROW(bucket.Put(bad, "x"), std::invalid_argument) << bad;
    // Where "../x" and "a/../../x" would have landed. The bucket folder is missing too, so a path
    // is refused before any folder is made.
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "host"));
}

TEST(BucketWriter, ReportsAFolderItCannotMake) {
    test::TempDir dir;
    // A regular file at this path stops a folder of the same name from being made.
    std::ofstream(dir.path() / "host") << "a file where the bucket folder should be";
    BucketWriter bucket(dir.path() / "host", false);
    EXPECT_THROW(bucket.Put("covers/a.png", "x"), std::runtime_error);
}

}  // namespace
}  // namespace kavlo
