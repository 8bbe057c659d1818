// The preference file as it is found at start: any bytes load or are moved aside.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto quiet = kavlo::Log::SetSink(nullptr);
    (void)quiet;
    namespace fs = std::filesystem;
    static const fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / ("kavlo-fuzz-prefs-" + std::to_string(getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "prefs.json";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kavlo::FilePreferenceStore store(file);
    // What loaded stores and reads back.
    if (store.HasKey("userdata")) store.SetString("userdata", store.GetString("userdata") + "x");
    return 0;
}
