#include "platform/prefs/FilePreferenceStore.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/log/Log.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

std::string Because(const char* what, const fs::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), ::isdigit);
}

// Where a file that cannot be read is moved: "<file>.unreadable-<seconds since 1970>".
fs::path AsideName(const fs::path& file) {
    fs::path aside = file;
    aside +=
        ".unreadable-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
    return aside;
}

bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Numbers the value files this process makes, across its stores.
std::atomic<uint64_t> valueFilesMade{0};

PreferenceResult ResultOf(int error, std::string why) {
    const bool full = error == ENOSPC || error == EDQUOT;
    return {full ? PreferenceResult::Code::DiskFull : PreferenceResult::Code::Failed,
            std::move(why)};
}

}  // namespace

int WriteFileAtomically(const fs::path& file, const std::string& bytes, PreferenceFiles& files,
                        std::string& why) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    fs::path temp = file;
    temp += ".tmp." + std::to_string(::getpid());
    int fd = -1;
    if (const int error = files.Open(temp, O_WRONLY | O_CREAT | O_TRUNC, fd)) {
        why = Because("Cannot create", temp, error);
        return error;
    }
    int error = 0;
    const char* failed = nullptr;
    const fs::path* subject = &temp;
    for (size_t done = 0; done < bytes.size() && !failed;) {
        size_t written = 0;
        error = files.Write(fd, bytes.data() + done, bytes.size() - done, written);
        if (error == 0 && written == 0) error = EIO;
        if (error != 0) failed = "Cannot write";
        done += written;
    }
    if (!failed && (error = files.Sync(fd, true)) != 0) failed = "Cannot flush";
    files.Close(fd);
    if (!failed && (error = files.Rename(temp, file)) != 0) {
        failed = "Cannot replace";
        subject = &file;
    }
    if (failed) {
        files.Unlink(temp);
        why = Because(failed, *subject, error);
        return error;
    }
    if ((error = files.SyncFolder(folder)) != 0) {
        why = Because("Cannot flush the folder of", file, error);
        return error;
    }
    return 0;
}

void WriteFileAtomically(const fs::path& file, const std::string& bytes) {
    std::string why;
    if (WriteFileAtomically(file, bytes, PreferenceFiles::System(), why) != 0)
        throw std::runtime_error(why);
}

FilePreferenceStore::FilePreferenceStore(fs::path file, PreferenceFiles& files)
    : file_(std::move(file)), files_(files), journal_(file_, files) {
    RemoveStaleTemporaries();
    Load();
    writer_ = std::thread([this] { WriterLoop(); });
}

// "prefs.json.tmp.<pid>" of a process that is gone (or of this one, from before a restart of
// the store) is what a kill in the middle of a rewrite left; another live store's is its own.
void FilePreferenceStore::RemoveStaleTemporaries() const {
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    const std::string prefix = file_.filename().string() + ".tmp.";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), ::isdigit))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        const bool gone = pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
        if (gone && files_.Unlink(entry.path()) == 0)
            Log::Info("Removed the unfinished preference file {0}", entry.path().string());
    }
}

std::string FilePreferenceStore::ValueFilePrefix() const {
    return file_.filename().string() + ".value.";
}

// "prefs.json.value.<pid>.<n>" that the file does not name was made by a rewrite that a kill
// cut short, or held a value the file no longer has when its process ended before deleting it.
// Those of live processes (this one included) may be another store's rewrite under way.
void FilePreferenceStore::RemoveUnnamedValueFiles() const {
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    const std::string prefix = ValueFilePrefix();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // "<pid>.<n>", or "<pid>.<n>.tmp.<writer's pid>" when its own writing was cut short.
        std::string rest = name.substr(prefix.size());
        if (const size_t temp = rest.find(".tmp."); temp != std::string::npos) {
            const std::string writer = rest.substr(temp + 5);
            rest.resize(temp);
            if (!AllDigits(writer) || std::stoll(writer) == ::getpid()) continue;
            rest = writer + ".0";  // judged by the writer's process
        }
        const size_t dot = rest.find('.');
        if (dot == std::string::npos || !AllDigits(rest.substr(0, dot)) ||
            !AllDigits(rest.substr(dot + 1)))
            continue;
        bool named = false;
        for (const auto& [key, own] : ownFiles_) named = named || own.name == name;
        const pid_t pid = static_cast<pid_t>(std::stoll(rest.substr(0, dot)));
        if (!named && pid != ::getpid() && ProcessIsGone(pid) && files_.Unlink(entry.path()) == 0)
            Log::Info("Removed the preference value file {0}, which no preference names",
                      entry.path().string());
    }
}

FilePreferenceStore::~FilePreferenceStore() {
    {
        // Set under the lock so that the writer cannot check its condition, miss the flag and then
        // sleep through the notification. The join lets a last rewrite finish before the members
        // go.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

namespace {

// What tells one file from the one that replaced it by a rename (the change time too, for an
// inode used again by a later replacement); all zero while there is none.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    time_t changedSeconds = 0;
    long changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// A file that cannot be examined gives the all-zero identity, equal to the one LoadOnce keeps when
// it opened nothing.
FileIdentity IdentityOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return IdentityOf(st);
}

// The whole content of an open file of `size` bytes; false with errno set when it cannot be read.
bool ReadWhole(int fd, size_t size, std::string& text) {
    text.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, text.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The file ended before `size` bytes; the text is then cut to what was really read.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    return true;
}

}  // namespace

bool FilePreferenceStore::ReadValueFile(const std::string& name, std::string& text,
                                        std::string& why) const {
    // Only a file of this store's own naming, beside the preference file.
    if (name.rfind(ValueFilePrefix(), 0) != 0 || name.find('/') != std::string::npos) {
        why = "it is not a value file of this store";
        return false;
    }
    const fs::path path = (file_.has_parent_path() ? file_.parent_path() : fs::path(".")) / name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (ok && static_cast<uintmax_t>(st.st_size) > MaxFileBytes) {
        why = "it has " + std::to_string(st.st_size) + " bytes, more than " +
              std::to_string(MaxFileBytes);
        ok = false;
    } else if (ok) {
        ok = ReadWhole(fd, static_cast<size_t>(st.st_size), text);
    }
    if (!ok && why.empty()) why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return ok;
}

// Another store of the same file (a reader beside the app) may replace the file and delete the
// journal files it now holds between this store's reading of the one and of the other: what
// was read then misses those files' changes, so it is read again.
void FilePreferenceStore::Load() {
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
        values_.clear();
        patches_.clear();
        ownFiles_.clear();
        knownFiles_.clear();
        changes_ = 0;
        clearedAt_ = 0;
        if (LoadOnce(attempt == kAttempts) || attempt == kAttempts) return;
    }
}

bool FilePreferenceStore::LoadOnce(bool lastAttempt) {
    std::string why;
    std::map<std::string, Value> loaded;
    std::map<std::string, OwnFile> named;
    std::vector<UnreadValue> unreadValues;
    uint64_t held = 0;
    // The file is read through one descriptor, so its size, its bytes and its identity are
    // those of one file even when it is replaced meanwhile.
    FileIdentity read;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) why = std::strerror(errno);
    if (fd >= 0) {
        struct stat st {};
        std::string text;
        if (::fstat(fd, &st) != 0) {
            why = std::strerror(errno);
        } else if (read = IdentityOf(st); static_cast<uintmax_t>(st.st_size) > MaxFileBytes) {
            why = "it has " + std::to_string(st.st_size) + " bytes, more than " +
                  std::to_string(MaxFileBytes);
        } else if (!ReadWhole(fd, static_cast<size_t>(st.st_size), text)) {
            why = std::strerror(errno);
        } else {
            rapidjson::Document doc;
            // Iterative: a file of nested brackets cannot exhaust the stack; it is refused below
            // as what it is, a value that is neither a whole number nor a text. In place: the
            // texts are read where they lie, the largest being most of the file.
            doc.ParseInsitu<rapidjson::kParseIterativeFlag>(text.data());
            if (doc.HasParseError() || !doc.IsObject()) why = "it is not a JSON object";
            for (auto it = doc.MemberBegin(); why.empty() && it != doc.MemberEnd(); ++it) {
                std::string key(it->name.GetString(), it->name.GetStringLength());
                const std::string ownFile = OwnFileKey;
                if (key == JournalKey && it->value.IsUint64())
                    held = it->value.GetUint64();
                else if (key.rfind(ownFile, 0) == 0 && it->value.IsString())
                    named[key.substr(ownFile.size())].name.assign(it->value.GetString(),
                                                                  it->value.GetStringLength());
                else if (it->value.IsInt())
                    loaded[key] = static_cast<int32_t>(it->value.GetInt());
                else if (it->value.IsString())
                    loaded[key] = std::make_shared<const std::string>(it->value.GetString(),
                                                                      it->value.GetStringLength());
                else
                    why = "a value is neither a whole number nor a text";
            }
            // The bytes of a value file are the text: read once, kept as they are.
            for (auto& [key, own] : named) {
                if (!why.empty()) break;
                std::string value, failure;
                if (!ReadValueFile(own.name, value, failure)) {
                    unreadValues.push_back({key, own.name, failure});
                    continue;
                }
                own.text = std::make_shared<const std::string>(std::move(value));
                loaded[key] = own.text;
            }
        }
        ::close(fd);
    }
    // A file replaced while it was read is read again before anything is judged unreadable
    // (its replacement may have deleted the value files it named).
    if (!lastAttempt && IdentityOf(file_) != read) return false;
    if (why.empty()) {
        values_ = std::move(loaded);
        for (auto& [key, own] : named) {
            if (!own.text) continue;
            knownFiles_.insert(own.name);
            ownFiles_[key] = std::move(own);
        }
        for (const UnreadValue& lost : unreadValues) KeepUnreadValueFile(lost);
        RemoveUnnamedValueFiles();
    } else {
        std::error_code ec;
        const fs::path aside = AsideName(file_);
        fs::rename(file_, aside, ec);
        Log::Error(
            "The preference file {0} could not be read ({1}); it was moved to {2} and the "
            "preferences start empty",
            file_.string(), why,
            ec ? std::string("(could not move: ") + ec.message() + ")" : aside.string());
    }
    journal_.Replay(held, [this](const PreferenceJournal::Record& record) { Apply(record); });
    // What was read is stored already: a store opened only to read writes nothing (the files
    // read are folded into the next rewrite).
    writtenThrough_ = changes_;
    return why.empty() ? IdentityOf(file_) == read : true;
}

// A value file that is named but cannot be read loses that one preference, not the others; its
// bytes (when there are any) are moved aside, out of the way of the removal of unnamed files.
void FilePreferenceStore::KeepUnreadValueFile(const UnreadValue& lost) const {
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    const fs::path from = folder / lost.name;
    std::error_code ec;
    std::string where = "nothing to keep";
    if (lost.name.find('/') == std::string::npos && fs::exists(from, ec)) {
        const fs::path aside = AsideName(from);
        fs::rename(from, aside, ec);
        where = ec ? "could not move: " + ec.message() : "moved to " + aside.string();
    }
    Log::Error("The preference {0} could not be read from {1} ({2}; {3}); it starts empty",
               lost.key, lost.name, lost.why, where);
}

// Gives the record the next change number and updates memory; after loading, the caller must hold
// mutex_. Numbers restart with each load, so one kept from an earlier run means nothing.
void FilePreferenceStore::Apply(const PreferenceJournal::Record& record) {
    using Kind = PreferenceJournal::Record::Kind;
    const uint64_t number = ++changes_;
    switch (record.kind) {
        case Kind::Int:
            values_[record.key] = record.number;
            break;
        case Kind::Text:
            values_[record.key] = std::make_shared<const std::string>(record.text);
            break;
        case Kind::Delete:
            values_.erase(record.key);
            break;
        case Kind::DeleteAll:
            values_.clear();
            patches_.clear();
            // The lists that carried replacedAt are gone, so this one number stands in for every
            // key when FoldPatches looks for a later replacement.
            clearedAt_ = number;
            return;
        case Kind::Patch:
            patches_[record.key].pending.emplace_back(number, record.text);
            return;
    }
    // A set or delete drops the patches made for the old value. With patches 5 and 6 waiting, a
    // set numbered 7 leaves an empty list with replacedAt 7.
    patches_[record.key] = PatchList{{}, number};
}

// The kind counts as well as the content: the number 5 and the text "5" differ.
bool FilePreferenceStore::SameValue(const Value& value, const PreferenceJournal::Record& record) {
    using Kind = PreferenceJournal::Record::Kind;
    if (record.kind == Kind::Int) {
        const auto* i = std::get_if<int32_t>(&value);
        return i && *i == record.number;
    }
    const auto* s = std::get_if<std::shared_ptr<const std::string>>(&value);
    return record.kind == Kind::Text && s && **s == record.text;
}

PreferenceResult FilePreferenceStore::Change(
    const std::vector<PreferenceJournal::Record>& records) {
    const uint64_t first = changes_ + 1;
    for (const auto& record : records) Apply(record);
    std::string why;
    PreferenceResult result;
    if (const int error = journal_.Append(records, why)) {
        // Held in memory: the next rewrite of the file, which holds every value, stores it.
        Log::Error("Could not store the preferences: {0}", why);
        result = ResultOf(error, why);
        if (undurableFrom_ == 0) undurableFrom_ = first;
        SetUnsaved(result);
    }
    wake_.notify_all();
    return result;
}

void FilePreferenceStore::SetUnsaved(const PreferenceResult& result) {
    if (unsaved_ == result) return;
    unsaved_ = result;
    if (onUnsaved_) onUnsaved_(result);
}

PreferenceResult FilePreferenceStore::Current() const {
    return undurableFrom_ == 0 ? PreferenceResult{} : unsaved_;
}

PreferenceResult FilePreferenceStore::Unsaved() const {
    std::lock_guard lock(mutex_);
    return Current();
}

void FilePreferenceStore::OnUnsavedChanged(std::function<void(const PreferenceResult&)> changed) {
    std::lock_guard lock(mutex_);
    onUnsaved_ = std::move(changed);
}

// Looks into each list because entries without patches stay in the map to carry replacedAt.
bool FilePreferenceStore::PatchesWait() const {
    for (const auto& [key, list] : patches_)
        if (!list.pending.empty()) return true;
    return false;
}

int FilePreferenceStore::Rewrite(const std::map<std::string, Value>& snapshot, uint64_t journalHeld,
                                 std::string& why) {
    std::error_code ec;
    if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    // The large texts first, each durable before the file names it. One unchanged since the
    // last rewrite keeps its file; one written by an attempt that failed is used again.
    std::map<std::string, OwnFile> own;
    for (const auto& [key, value] : snapshot) {
        const auto* s = std::get_if<std::shared_ptr<const std::string>>(&value);
        if (!s || (*s)->size() < OwnFileBytes) continue;
        // (Another store of the file may have deleted it since: then it is written again.)
        if (auto old = ownFiles_.find(key); old != ownFiles_.end() && old->second.text == *s &&
                                            fs::exists(folder / old->second.name, ec)) {
            own[key] = old->second;
            continue;
        }
        const std::string name =
            ValueFilePrefix() + std::to_string(::getpid()) + "." + std::to_string(++valueFilesMade);
        const int error = WriteFileAtomically(folder / name, **s, files_, why);
        // Only the flush of the folder failed: the file is whole, and the next attempt (whose
        // flush of the folder covers it) uses it again.
        if (error == 0 || fs::exists(folder / name, ec)) {
            knownFiles_.insert(name);
            own[key] = ownFiles_[key] = OwnFile{*s, name};
        }
        if (error != 0) return error;
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    writer.StartObject();
    writer.Key(JournalKey);
    writer.Uint64(journalHeld);
    for (const auto& [key, value] : snapshot) {
        if (auto it = own.find(key); it != own.end()) {
            const std::string member = OwnFileKey + key;
            writer.Key(member.c_str(), static_cast<rapidjson::SizeType>(member.size()));
            writer.String(it->second.name.c_str(),
                          static_cast<rapidjson::SizeType>(it->second.name.size()));
        } else if (const auto* i = std::get_if<int32_t>(&value)) {
            writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
            writer.Int(*i);
        } else {
            writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
            const auto& s = *std::get<std::shared_ptr<const std::string>>(value);
            writer.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
        }
    }
    writer.EndObject();
    const int error =
        WriteFileAtomically(file_, std::string(out.GetString(), out.GetSize()), files_, why);
    // A failure may come after the file was replaced (its folder not flushed): the files it may
    // name stay until a rewrite succeeds. Then those it does not name go.
    if (error != 0) return error;
    for (auto it = knownFiles_.begin(); it != knownFiles_.end();) {
        const bool named = std::any_of(own.begin(), own.end(),
                                       [&](const auto& entry) { return entry.second.name == *it; });
        if (named) {
            ++it;
            continue;
        }
        files_.Unlink(folder / *it);
        it = knownFiles_.erase(it);
    }
    ownFiles_ = std::move(own);
    return 0;
}

void FilePreferenceStore::WriterLoop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    bool triedAfterStop = false;
    for (;;) {
        const auto behind = [&] { return changes_ > writtenThrough_ && !PatchesWait(); };
        if (!behind()) {
            if (retryNow_) {
                retryNow_ = false;
                written_.notify_all();
            }
            if (stop_) return;
            wake_.wait(lock, [&] { return stop_ || retryNow_ || behind(); });
            continue;
        }
        if (stop_ && triedAfterStop) return;
        if (rewriteFailing_ && !retryNow_ && !stop_ && Clock::now() < retryAt_) {
            wake_.wait_until(lock, retryAt_, [&] { return stop_ || retryNow_; });
            continue;
        }
        triedAfterStop = stop_;
        retryNow_ = false;
        const std::map<std::string, Value> snapshot = values_;
        const uint64_t through = changes_;
        uint64_t journalHeld = journal_.Current() - 1;
        // After a failure the same journal file takes the changes again (the snapshot holds its
        // records, and replaying them over it changes nothing), unless it holds patches, which
        // would apply twice. An empty file is never rotated away.
        const bool rotate = journal_.HasRecords() && !(rewriteFailing_ && !journal_.HasPatches());
        if (rotate) {
            journalHeld = journal_.Rotate();
            lock.unlock();
            // The next journal file is made here, so that the next change only appends to it.
            int next = -1;
            journal_.Prepare(journalHeld + 1, next);
            lock.lock();
            journal_.Adopt(journalHeld + 1, next);
        }
        lock.unlock();
        std::string why;
        const int error = Rewrite(snapshot, journalHeld, why);
        if (error == 0) journal_.DeleteThrough(journalHeld);
        lock.lock();
        ++attempts_;
        if (error == 0) {
            writtenThrough_ = through;
            rewriteFailing_ = false;
            retryDelay_ = std::chrono::milliseconds(0);
            if (undurableFrom_ != 0 && undurableFrom_ <= through) {
                undurableFrom_ = 0;
                Log::Info("The preferences are stored again");
                SetUnsaved({});
            }
        } else {
            // The journal still holds every change it took; the rest waits in memory.
            Log::Error("Could not store the preferences: {0}", why);
            rewriteFailing_ = true;
            retryDelay_ = std::clamp(retryDelay_ * 2, std::chrono::milliseconds(1000),
                                     std::chrono::milliseconds(30'000));
            retryAt_ = Clock::now() + retryDelay_;
            if (undurableFrom_ != 0) SetUnsaved(ResultOf(error, why));
        }
        written_.notify_all();
    }
}

bool FilePreferenceStore::Flush() {
    std::unique_lock lock(mutex_);
    const uint64_t attempts = attempts_;
    if (rewriteFailing_) retryNow_ = true;
    wake_.notify_all();
    written_.wait(lock, [&] {
        return changes_ <= writtenThrough_ || PatchesWait() ||
               (rewriteFailing_ && attempts_ != attempts);
    });
    return changes_ <= writtenThrough_;
}

int32_t FilePreferenceStore::GetInt(const std::string& key, int32_t defaultValue) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    // A text under this key is not converted; the caller gets the default, as for a missing key.
    if (const auto* i = std::get_if<int32_t>(&it->second)) return *i;
    return defaultValue;
}

std::string FilePreferenceStore::GetString(const std::string& key,
                                           const std::string& defaultValue) const {
    std::shared_ptr<const std::string> text;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return defaultValue;
        const auto* s = std::get_if<std::shared_ptr<const std::string>>(&it->second);
        if (!s) return defaultValue;
        // Holding the pointer lets the copy happen outside the lock. A concurrent set swaps the
        // pointer in the map and leaves this text untouched.
        text = *s;
    }
    return *text;
}

PreferenceResult FilePreferenceStore::SetInt(const std::string& key, int32_t value) {
    PreferenceJournal::Record record{PreferenceJournal::Record::Kind::Int, key, value, {}};
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end() && SameValue(it->second, record)) return Current();  // no change
    return Change({record});
}

PreferenceResult FilePreferenceStore::SetString(const std::string& key, const std::string& value) {
    PreferenceJournal::Record record{PreferenceJournal::Record::Kind::Text, key, 0, value};
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    auto patches = patches_.find(key);
    const bool patched = patches != patches_.end() && !patches->second.pending.empty();
    // The same text still drops the patches that wait for it.
    if (it != values_.end() && !patched && SameValue(it->second, record))
        return Current();  // no change
    return Change({record});
}

// A key that has patches but no value yet counts as absent.
bool FilePreferenceStore::HasKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) != 0;
}

PreferenceResult FilePreferenceStore::DeleteKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.count(key) == 0) return Current();
    return Change({{PreferenceJournal::Record::Kind::Delete, key, 0, {}}});
}

PreferenceResult FilePreferenceStore::DeleteAll() {
    std::lock_guard lock(mutex_);
    return Change({{PreferenceJournal::Record::Kind::DeleteAll, {}, 0, {}}});
}

uint64_t FilePreferenceStore::AppendPatch(const std::string& key, const std::string& patch) {
    return AppendPatches({{key, patch}});
}

// The patches share one journal append and one flush. The result is the number of the last one:
// three patches after change 10 become 11, 12 and 13, and 13 is returned.
uint64_t FilePreferenceStore::AppendPatches(
    const std::vector<std::pair<std::string, std::string>>& patches) {
    std::vector<PreferenceJournal::Record> records;
    for (const auto& [key, patch] : patches)
        records.push_back({PreferenceJournal::Record::Kind::Patch, key, 0, patch});
    std::lock_guard lock(mutex_);
    Change(records);
    return changes_;
}

// Text, patches and `through` are taken under one lock and so describe the same moment. A caller
// that folds them passes `through` back to FoldPatches.
PreferenceStore::Patched FilePreferenceStore::GetPatched(const std::string& key) const {
    Patched patched;
    std::shared_ptr<const std::string> text;
    {
        std::lock_guard lock(mutex_);
        patched.through = changes_;
        auto it = values_.find(key);
        if (it != values_.end())
            if (const auto* s = std::get_if<std::shared_ptr<const std::string>>(&it->second))
                text = *s;
        if (auto list = patches_.find(key); list != patches_.end())
            for (const auto& [number, patch] : list->second.pending)
                patched.patches.push_back(patch);
    }
    if (text) patched.text = *text;
    return patched;
}

bool FilePreferenceStore::FoldPatches(const std::string& key, std::string text, uint64_t through) {
    auto value = std::make_shared<const std::string>(std::move(text));
    {
        std::lock_guard lock(mutex_);
        PatchList& list = patches_[key];
        // The text was built from a state that is gone. If GetPatched gave 7 and a set became
        // change 8, folding would bring the old text back.
        if (list.replacedAt > through || clearedAt_ > through) return false;
        values_[key] = std::move(value);
        // Patches that arrived after GetPatched stay and apply to the folded text; they also keep
        // holding the rewrite back.
        std::erase_if(list.pending, [&](const auto& patch) { return patch.first <= through; });
        // Counted so that the writer sees the file is behind. The fold is not journaled: until a
        // rewrite covers them, the journal files still hold the patches, and a restart would list
        // them as waiting again.
        ++changes_;
    }
    wake_.notify_all();
    return true;
}

}  // namespace kavlo
