// kavlo-icon: writes the app's icon, as SVG and as PNG files in the hicolor theme's sizes.
//
//   kavlo-icon OUT_DIR NAME
//
// writes OUT_DIR/scalable/apps/NAME.svg and OUT_DIR/SxS/apps/NAME.png for each size S.
#include <cstdio>
#include <filesystem>
#include <string>

#include "typesetting/cairo/AppIconPainter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavlo-icon OUT_DIR NAME\n");
        return 2;
    }
    const fs::path out = argv[1];
    const std::string name = argv[2];
    std::error_code ec;
    fs::create_directories(out / "scalable/apps", ec);
    if (!kavlo::AppIconPainter::WriteSvg(out / "scalable/apps" / (name + ".svg"))) {
        std::fprintf(stderr, "kavlo-icon: cannot write the SVG icon in %s\n", out.c_str());
        return 1;
    }
    for (int size : kSizes) {
        const fs::path folder = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::create_directories(folder, ec);
        if (!kavlo::AppIconPainter::WritePng(folder / (name + ".png"), size)) {
            std::fprintf(stderr, "kavlo-icon: cannot write %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
