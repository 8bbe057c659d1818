#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

test::ProgramOutcome RunIn(const test::TempDir& dir, std::vector<std::string> args) {
    return test::RunProgram(
        std::move(args),
        {"HOME=" + dir.path().string(), "XDG_STATE_HOME=" + (dir / "state").string(),
         "XDG_CACHE_HOME=" + (dir / "cache").string(),
         "XDG_CONFIG_HOME=" + (dir / "config").string(), "PATH=/usr/bin:/bin"},
        dir.path());
}

uint32_t PixelAt(const std::filesystem::path& png, int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    uint32_t pixel = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const auto* data = cairo_image_surface_get_data(s);
        pixel = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x];
    }
    cairo_surface_destroy(s);
    return pixel & 0xffffff;
}

// The demo catalogue with the first story of the first list broken: one episode entry is a number,
// another has a list for its name. Opening it writes error lines; the app stays up, goes back home
// and opens the next story with its episodes.
TEST(KavloMalformedStory, ItsCoverLogsErrorsAndTheOtherStoriesStillOpen) {
    test::TempDir dir;
    const std::string data = (dir / "data").string();
    ASSERT_EQ(RunIn(dir, {KAVLO_PUBLISH_BIN, "demo", "--data-dir", data}).exit, 0);
    const auto broken =
        RunIn(dir, {KAVLO_PUBLISH_BIN, "--data-dir", data, "set", "stories/ceres-garden",
                    R"({"id": "ceres-garden", "name": "Ceres Garden", "author": "A. N.",
                                      "status": "publish", "index": 2,
                                      "episodes": [7, {"id": "e2", "name": ["not", "a", "name"]}]})"});
    ASSERT_EQ(broken.exit, 0) << broken.err;

    const auto script = dir / "road.txt";
    const auto shot = dir / "second.png";
    std::ofstream(script) << "frames 420\n"
                          << "click 72 445\nframes 30\nidle\nframes 10\n"  // the broken story
                          << "key escape\nframes 30\n"
                          << "click 196 445\nframes 30\nidle\nframes 10\n"  // the next one
                          << "screenshot " << shot.string() << "\n";
    const auto r = RunIn(dir, {KAVLO_BIN, "--data-dir", data, "--headless", "--scale", "1",
                               "--script", script.string()});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("failed:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("StoryCoverScreen"), std::string::npos) << r.err;
    EXPECT_EQ(PixelAt(shot, 200, 493), 0xFFFFFFu) << "the next story's first episode row";
}

}  // namespace
}  // namespace kavlo
