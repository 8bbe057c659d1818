#include "platform/prefs/FilePreferenceStore.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/log/Log.h"

namespace kavlo {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

void WriteAll(int fd, const std::string& bytes, const fs::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write", path);
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void WriteFileAtomically(const fs::path& file, const std::string& bytes) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    fs::path temp = file;
    temp += ".tmp." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("Cannot create", temp);
    try {
        WriteAll(fd, bytes, temp);
        if (::fsync(fd) != 0) Fail("Cannot flush", temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        Fail("Cannot replace", file);
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

FilePreferenceStore::FilePreferenceStore(fs::path file) : file_(std::move(file)) { Load(); }

void FilePreferenceStore::Load() {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    std::string why;
    std::map<std::string, std::variant<int32_t, std::string>> loaded;
    const auto size = fs::file_size(file_, ec);
    if (ec)
        why = ec.message();
    else if (size > MaxFileBytes)
        why =
            "it has " + std::to_string(size) + " bytes, more than " + std::to_string(MaxFileBytes);
    else {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        rapidjson::Document doc;
        // Iterative: a file of nested brackets cannot exhaust the stack; it is refused below as
        // what it is, a value that is neither a whole number nor a text.
        doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
        if (doc.HasParseError() || !doc.IsObject()) why = "it is not a JSON object";
        for (auto it = doc.MemberBegin(); why.empty() && it != doc.MemberEnd(); ++it) {
            std::string key(it->name.GetString(), it->name.GetStringLength());
            if (it->value.IsInt())
                loaded[key] = static_cast<int32_t>(it->value.GetInt());
            else if (it->value.IsString())
                loaded[key] = std::string(it->value.GetString(), it->value.GetStringLength());
            else
                why = "a value is neither a whole number nor a text";
        }
    }
    if (why.empty()) {
        values_ = std::move(loaded);
        return;
    }
    fs::path aside = file_;
    aside +=
        ".unreadable-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
    fs::rename(file_, aside, ec);
    Log::Error(
        "The preference file {0} could not be read ({1}); it was moved to {2} and the "
        "preferences start empty",
        file_.string(), why,
        ec ? std::string("(could not move: ") + ec.message() + ")" : aside.string());
}

void FilePreferenceStore::Store() const {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    writer.StartObject();
    for (const auto& [key, value] : values_) {
        writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
        if (const auto* i = std::get_if<int32_t>(&value))
            writer.Int(*i);
        else {
            const auto& s = std::get<std::string>(value);
            writer.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
        }
    }
    writer.EndObject();
    try {
        if (file_.has_parent_path()) fs::create_directories(file_.parent_path());
        WriteFileAtomically(file_, std::string(out.GetString(), out.GetSize()));
    } catch (const std::exception& e) {
        Log::Error("Could not store the preferences: {0}", e.what());
    }
}

int32_t FilePreferenceStore::GetInt(const std::string& key, int32_t defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (const auto* i = std::get_if<int32_t>(&it->second)) return *i;
    return defaultValue;
}

std::string FilePreferenceStore::GetString(const std::string& key,
                                           const std::string& defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return defaultValue;
}

void FilePreferenceStore::SetInt(const std::string& key, int32_t value) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == decltype(it->second)(value)) return;  // no change
    values_[key] = value;
    Store();
}

void FilePreferenceStore::SetString(const std::string& key, const std::string& value) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == decltype(it->second)(value)) return;  // no change
    values_[key] = value;
    Store();
}

bool FilePreferenceStore::HasKey(const std::string& key) const { return values_.count(key) != 0; }

void FilePreferenceStore::DeleteKey(const std::string& key) {
    if (values_.erase(key)) Store();
}

void FilePreferenceStore::DeleteAll() {
    values_.clear();
    Store();
}

}  // namespace kavlo
