/*
 * Helpers for the download tests: a recorder whose two handlers are passed to a file store and
 * note what it reports, in which order and on which thread, plus small functions to read, write,
 * list and generate files. The tests look at the recorder after the task system has run idle.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/filestore/FileStore.h"

namespace kavlo::test {

using Report = std::pair<int64_t, int64_t>;  // bytes so far, total

// Records what one download reports, and on which thread.
struct DownloadRecorder {
    std::vector<Report> progress;
    std::optional<DownloadResult> result;
    bool offMainThread = false;
    bool progressAfterCompletion = false;
    // Taken when the recorder is built, so build it on the thread that will run the handlers.
    std::thread::id mainThread = std::this_thread::get_id();

    // The handlers hold a pointer to this recorder, so it must stay in place until the download
    // has completed.
    FileStore::ProgressHandler Progress() {
        return [this](int64_t bytes, int64_t total) {
            offMainThread |= std::this_thread::get_id() != mainThread;
            progressAfterCompletion |= result.has_value();
            progress.emplace_back(bytes, total);
        };
    }
    FileStore::CompletionHandler Complete() {
        return [this](const DownloadResult& r) {
            offMainThread |= std::this_thread::get_id() != mainThread;
            EXPECT_FALSE(result.has_value()) << "completion called twice";
            result = r;
        };
    }
};

inline std::string ReadFile(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
}

// Names of the files in a folder (temporary ones included).
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string PatternBytes(size_t size) {
    std::string s(size, '\0');
    // The i / 7 term breaks the 256-byte repeat of i * 131: byte 0 is 0 but byte 256 is 36, so
    // misplaced pieces show.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

}  // namespace kavlo::test
