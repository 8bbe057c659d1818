/*
 * Replays stored fuzz inputs as ordinary GoogleTest cases. Each parameter pairs a folder name with
 * an entry point, and the test feeds that entry every file found in the two input folders. The
 * calls run inside the test process, so an abort ends the whole run instead of failing one case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Links, for example, declares FuzzLinks with C linkage. A new target needs a declaration here and
// a row in the list of values below.
#define KAVLO_FUZZ_ENTRY(name) extern "C" int Fuzz##name(const uint8_t* data, size_t size);
KAVLO_FUZZ_ENTRY(Configuration)
KAVLO_FUZZ_ENTRY(Preferences)
KAVLO_FUZZ_ENTRY(Profile)
KAVLO_FUZZ_ENTRY(TypedJson)
KAVLO_FUZZ_ENTRY(PushPayload)
KAVLO_FUZZ_ENTRY(Links)
KAVLO_FUZZ_ENTRY(InputScript)
KAVLO_FUZZ_ENTRY(Picture)
KAVLO_FUZZ_ENTRY(Pdf)

namespace kavlo {
namespace {

namespace fs = std::filesystem;

struct Target {
    const char* folder;  // under fuzz/corpus and fuzz/regressions
    int (*entry)(const uint8_t*, size_t);
};

class FuzzRegression : public testing::TestWithParam<Target> {};

// A target's inputs abort, or trip a sanitizer of the sanitizer build, when they find a fault.
TEST_P(FuzzRegression, EveryKeptInputRunsClean) {
    const char* source = std::getenv("KAVLO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    size_t inputs = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path folder = fs::path(source) / "fuzz" / kind / GetParam().folder;
        // Either folder may be missing; the count after the loops fails the test only when both
        // together give no input.
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            // An empty file gives size 0, possibly with a null pointer, so entries must accept
            // that.
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(
                GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0u) << "no seed for " << GetParam().folder;
}

// The folder name becomes the test's suffix, as in EveryKeptInputRunsClean/typed_json, so it must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzRegression,
    testing::Values(Target{"configuration", FuzzConfiguration},
                    Target{"preferences", FuzzPreferences}, Target{"profile", FuzzProfile},
                    Target{"typed_json", FuzzTypedJson}, Target{"push_payload", FuzzPushPayload},
                    Target{"links", FuzzLinks}, Target{"input_script", FuzzInputScript},
                    Target{"picture", FuzzPicture}, Target{"pdf", FuzzPdf}),
    [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace kavlo
