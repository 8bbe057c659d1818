/*
 * Keeps preference changes as JSON arrays, one per line, in numbered append-only files, and reads
 * them back. Replay comes first: it sets current_ above every number found, so new records do not
 * mix with those of an earlier run. Append then encodes a batch, writes it and flushes it, opening
 * the current file through Prepare unless Adopt has already supplied a descriptor. Rotate moves on
 * to the next number, and DeleteThrough removes files whose records are held elsewhere. The
 * methods that share current_, fd_ and the counters take no lock, so their caller must serialise
 * them.
 */
#include "platform/prefs/PreferenceJournal.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/log/Log.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

// Indexed by Record::Kind when encoding and searched when decoding, so the order must match the
// enumerators: "p" at index 4 is Kind::Patch. Changing a letter makes records already on the disk
// unreadable.
constexpr const char* kKinds[] = {"i", "t", "d", "a", "p"};

// Accepts just the shapes Encode produces, element count included: ["i","k",5] is a record, while
// ["i","k"] and ["d","k",5] give none.
std::optional<PreferenceJournal::Record> Decode(const char* line, size_t size) {
    rapidjson::Document doc;
    // The iterative parser keeps deeply nested input from using up the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(line, size);
    if (doc.HasParseError() || !doc.IsArray() || doc.Empty() || !doc[0].IsString())
        return std::nullopt;
    using Kind = PreferenceJournal::Record::Kind;
    PreferenceJournal::Record record;
    const std::string kind = doc[0].GetString();
    const auto found = std::find(std::begin(kKinds), std::end(kKinds), kind);
    if (found == std::end(kKinds)) return std::nullopt;
    record.kind = static_cast<Kind>(found - std::begin(kKinds));
    if (record.kind == Kind::DeleteAll)
        return doc.Size() == 1 ? std::optional(record) : std::nullopt;
    if (doc.Size() < 2 || !doc[1].IsString()) return std::nullopt;
    // The explicit length keeps a key that contains a NUL character whole.
    record.key.assign(doc[1].GetString(), doc[1].GetStringLength());
    if (record.kind == Kind::Delete) return doc.Size() == 2 ? std::optional(record) : std::nullopt;
    if (doc.Size() != 3) return std::nullopt;
    if (record.kind == Kind::Int) {
        if (!doc[2].IsInt()) return std::nullopt;
        record.number = doc[2].GetInt();
    } else {
        if (!doc[2].IsString()) return std::nullopt;
        record.text.assign(doc[2].GetString(), doc[2].GetStringLength());
    }
    return record;
}

}  // namespace

// A bare file name has an empty parent path, which cannot be listed, so "." stands in for it.
PreferenceJournal::PreferenceJournal(fs::path preferenceFile, PreferenceFiles& files)
    : folder_(preferenceFile.has_parent_path() ? preferenceFile.parent_path() : fs::path(".")),
      prefix_(preferenceFile.filename().string() + ".journal."),
      files_(files) {}

PreferenceJournal::~PreferenceJournal() {
    if (fd_ >= 0) files_.Close(fd_);
}

fs::path PreferenceJournal::FileNumbered(uint64_t number) const {
    return folder_ / (prefix_ + std::to_string(number));
}

std::vector<std::pair<uint64_t, fs::path>> PreferenceJournal::Files() const {
    std::vector<std::pair<uint64_t, fs::path>> files;
    std::error_code ec;
    // Passing ec makes a folder that cannot be opened give an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix_, 0) != 0 || name.size() == prefix_.size()) continue;
        const std::string digits = name.substr(prefix_.size());
        // Eighteen digits fit in uint64_t, so stoull cannot overflow; a name such as
        // prefs.json.journal.7.bak is passed over.
        if (digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
        files.emplace_back(std::stoull(digits), entry.path());
    }
    // Numeric order is what Replay relies on: sorted as text, 10 would come before 9.
    std::sort(files.begin(), files.end());
    return files;
}

// With `after` 4 and files 3, 5 and 6, file 3 is skipped, 5 and 6 are applied, 6 is returned and
// current_ becomes 7.
uint64_t PreferenceJournal::Replay(uint64_t after,
                                   const std::function<void(const Record&)>& apply) {
    uint64_t last = after;
    for (const auto& [number, file] : Files()) {
        last = std::max(last, number);
        if (number <= after) continue;
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A line without its end was being written when the writer stopped.
            if (end == std::string::npos) break;
            const auto record = Decode(text.data() + start, end - start);
            if (!record) {
                Log::Error(
                    "The preference journal {0} has an unreadable record; the rest of that file "
                    "is ignored",
                    file.string());
                // Leaves this file only: records already applied from it stay applied, and
                // higher-numbered files are still read.
                break;
            }
            apply(*record);
            start = end + 1;
        }
    }
    current_ = last + 1;
    return last;
}

// The writer escapes control characters inside strings, so a line break in a value cannot split a
// record. An Int record reads ["i","volume",7].
std::string PreferenceJournal::Encode(const Record& record) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    writer.StartArray();
    writer.String(kKinds[static_cast<int>(record.kind)]);
    if (record.kind != Record::Kind::DeleteAll)
        writer.String(record.key.c_str(), static_cast<rapidjson::SizeType>(record.key.size()));
    if (record.kind == Record::Kind::Int)
        writer.Int(record.number);
    else if (record.kind == Record::Kind::Text || record.kind == Record::Kind::Patch)
        writer.String(record.text.c_str(), static_cast<rapidjson::SizeType>(record.text.size()));
    writer.EndArray();
    std::string line(out.GetString(), out.GetSize());
    line += '\n';
    return line;
}

int PreferenceJournal::Prepare(uint64_t number, int& fd) const {
    const fs::path file = FileNumbered(number);
    // O_APPEND puts each write at the file's current end, so after Append cuts off a torn batch
    // the next one starts there and leaves no gap.
    if (const int error = files_.Open(file, O_WRONLY | O_CREAT | O_APPEND, fd)) return error;
    // The new file's name must reach the disk before its first record counts.
    if (const int error = files_.SyncFolder(folder_)) {
        files_.Close(fd);
        files_.Unlink(file);
        fd = -1;
        return error;
    }
    return 0;
}

// Takes ownership of the descriptor either way: it is surplus, and closed, when the journal has
// rotated since Prepare was called or Append has opened the file itself.
void PreferenceJournal::Adopt(uint64_t number, int fd) {
    if (fd < 0) return;
    if (number == current_ && fd_ < 0) {
        fd_ = fd;
        bytes_ = 0;
    } else {
        files_.Close(fd);
    }
}

int PreferenceJournal::Append(const std::vector<Record>& records, std::string& why) {
    const fs::path file = FileNumbered(current_);
    if (fd_ < 0) {
        if (const int error = Prepare(current_, fd_)) {
            why = "Cannot create " + file.string() + ": " + std::strerror(error);
            return error;
        }
        bytes_ = 0;
    }
    std::string lines;
    size_t patches = 0;
    for (const Record& record : records) {
        lines += Encode(record);
        patches += record.kind == Record::Kind::Patch;
    }
    const char* failed = nullptr;
    int error = 0;
    size_t done = 0;
    while (done < lines.size() && !failed) {
        size_t written = 0;
        error = files_.Write(fd_, lines.data() + done, lines.size() - done, written);
        // A write that reports success but moves nothing would repeat forever, so it counts as an
        // I/O error.
        if (error == 0 && written == 0) error = EIO;
        if (error != 0) failed = "Cannot write ";
        done += written;
    }
    if (!failed && (error = files_.Sync(fd_, false)) != 0) failed = "Cannot flush ";
    if (failed) {
        why = failed + file.string() + ": " + std::strerror(error);
        // What reached the file of these records is cut off, so the next append follows the
        // last whole record; when it cannot be, the next record goes to a new file.
        if (done != 0 && files_.Truncate(fd_, bytes_) != 0) Rotate();
        return error;
    }
    // Advanced only after a successful flush, so it is the length a failed batch is cut back to:
    // at 120, with 15 of 40 new bytes written, the file returns to 120.
    bytes_ += static_cast<off_t>(lines.size());
    records_ += records.size();
    patches_ += patches;
    return 0;
}

// The number advances even with no file open: 7 is returned and 8 becomes current.
uint64_t PreferenceJournal::Rotate() {
    if (fd_ >= 0) files_.Close(fd_);
    fd_ = -1;
    bytes_ = 0;
    records_ = patches_ = 0;
    return current_++;
}

// A file that cannot be unlinked stays behind; Replay skips it when given an `after` of at least
// its number.
void PreferenceJournal::DeleteThrough(uint64_t last) {
    for (const auto& [number, file] : Files())
        if (number <= last) files_.Unlink(file);
}

}  // namespace kavlo
