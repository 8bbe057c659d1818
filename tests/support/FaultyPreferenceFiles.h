/*
 * Stands in for the preference store's file calls so that a test can make one chosen step of
 * saving fail, with a chosen error code, and later let it work again.
 */
#pragma once

#include <atomic>
#include <filesystem>

#include "platform/prefs/PreferenceFiles.h"

namespace kavlo::test {

// The real calls, with one kind of call failing with `error` while `failing` is set.
class FaultyFiles : public PreferenceFiles {
  public:
    enum class Call { Write, Sync, Rename, SyncFolder };
    FaultyFiles(Call call, int error) : call_(call), error_(error) {}
    // Atomic, so a test may switch it while another thread is saving. It starts off, so calls go
    // through at first.
    std::atomic<bool> failing{false};

    int Write(int fd, const char* data, size_t size, size_t& written) override {
        if (Fails(Call::Write)) {
            // Nothing reaches the file, and the caller must not read an old count.
            written = 0;
            return error_;
        }
        return PreferenceFiles::Write(fd, data, size, written);
    }
    int Sync(int fd, bool metadata) override {
        return Fails(Call::Sync) ? error_ : PreferenceFiles::Sync(fd, metadata);
    }
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return Fails(Call::Rename) ? error_ : PreferenceFiles::Rename(from, to);
    }
    int SyncFolder(const std::filesystem::path& folder) override {
        return Fails(Call::SyncFolder) ? error_ : PreferenceFiles::SyncFolder(folder);
    }

  private:
    // Calls of other kinds go through even while `failing` is set.
    bool Fails(Call call) const { return failing && call == call_; }
    Call call_;
    int error_;
};

}  // namespace kavlo::test
