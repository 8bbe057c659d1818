// The service's KOReader document ids against an implementation of the rule written
// independently, in Python with hashlib.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/filestore/ContentHash.h"
#include "server/kosync/PartialMd5.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* PythonRule = R"py(
import hashlib, os, sys
def partial_md5(path):
    md5 = hashlib.md5()
    size = os.path.getsize(path)
    with open(path, 'rb') as f:
        for i in range(-1, 11):
            offset = 0 if i < 0 else 1024 * 4 ** i
            f.seek(offset)
            sample = f.read(1024)
            if not sample:
                break
            md5.update(sample)
    return md5.hexdigest()
for path in sys.argv[1:]:
    print(partial_md5(path))
)py";

// A sparse file of `size` bytes with a few bytes written around every sampled offset, so each
// sample differs from a run of zeros and from its neighbours.
void WriteSparse(const fs::path& file, off_t size, unsigned seed) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    std::mt19937 random(seed);
    for (int i = -1; i <= 10; ++i) {
        const off_t offset = i < 0 ? 0 : off_t{1024} << (2 * i);
        for (off_t at : {offset - 1, offset, offset + 511, offset + 1023, offset + 1024}) {
            if (at < 0 || at >= size) continue;
            const char byte = static_cast<char>(random() | 1);
            ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
        }
    }
    ::close(fd);
}

TEST(PartialMd5, MatchesAnIndependentImplementationAtEverySampleBoundary) {
    test::TempDir dir;
    std::vector<std::pair<std::string, off_t>> files = {
        {"empty", 0}, {"one", 1}, {"under1k", 1023}};
    // Around each sampled offset: a file ending just before it, at it, inside its sample and just
    // after the sample.
    for (int i = 0; i <= 9; ++i) {
        const off_t offset = off_t{1024} << (2 * i);
        for (off_t delta : {off_t{-1}, off_t{0}, off_t{1}, off_t{1023}, off_t{1024}, off_t{1025}})
            files.emplace_back("at" + std::to_string(i) + "_" + std::to_string(delta + 1),
                               offset + delta);
    }
    // The last sample lies at 1 GiB: files just below, at and over it.
    for (off_t size :
         {(off_t{1} << 30) - 1, off_t{1} << 30, (off_t{1} << 30) + 1, (off_t{1} << 30) + 4096})
        files.emplace_back("gib" + std::to_string(size), size);

    std::vector<std::string> args = {"/usr/bin/python3", "-c", PythonRule};
    for (size_t n = 0; n < files.size(); ++n) {
        const fs::path file = dir / files[n].first;
        WriteSparse(file, files[n].second, static_cast<unsigned>(n));
        args.push_back(file.string());
    }
    const auto outcome = test::RunProgram(args, {}, dir.path());
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    std::istringstream expected(outcome.out);
    std::set<std::string> distinct;
    for (const auto& [name, size] : files) {
        std::string want;
        ASSERT_TRUE(std::getline(expected, want)) << name;
        std::string error;
        const auto got = PartialMd5OfFile(dir / name, &error);
        ASSERT_TRUE(got) << name << ": " << error;
        EXPECT_EQ(*got, want) << name << " (" << size << " bytes)";
        distinct.insert(*got);
    }
    EXPECT_EQ(distinct.size(), files.size()) << "each file has an id of its own";
    EXPECT_EQ(*PartialMd5OfFile(dir / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(PartialMd5OfFile(dir / "missing"));
}

TEST(PartialMd5, KeysAreTheHexMd5OfThePassword) {
    EXPECT_EQ(Md5Hex("password"), "5f4dcc3b5aa765d61d8327deb882cf99");
}

}  // namespace
}  // namespace kavlo
