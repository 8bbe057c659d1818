/*
 * Keeps each answer in a file named by a hash of its request: the request on the first line, the
 * etag on the second, then the body as it came. Find, Keep and Forget reach the same file through
 * FileOf.
 */
#include "platform/docstore/KeptAnswers.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace kavlo {

namespace fs = std::filesystem;

KeptAnswers::KeptAnswers(fs::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
}

fs::path KeptAnswers::FileOf(const std::string& request) const {
    uint64_t hash = 14695981039346656037ull;
    // Bytes are taken as unsigned so that those above 127 hash alike on every platform.
    for (unsigned char c : request) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.answer", static_cast<unsigned long long>(hash));
    return folder_ / name;
}

std::optional<KeptAnswers::Answer> KeptAnswers::Find(const std::string& request) const {
    std::ifstream in(FileOf(request), std::ios::binary);
    if (!in) return std::nullopt;
    std::string kept, etag;
    // Another request with the same hash fails this comparison and counts as a miss.
    if (!std::getline(in, kept) || kept != request || !std::getline(in, etag)) return std::nullopt;
    std::ostringstream body;
    body << in.rdbuf();
    return Answer{etag, body.str()};
}

void KeptAnswers::Keep(const std::string& request, const Answer& answer) const {
    // A line break in either would shift the lines that Find reads back.
    if (request.find('\n') != std::string::npos || answer.etag.find('\n') != std::string::npos)
        return;
    const fs::path file = FileOf(request);
    // The thread id keeps two threads from writing into the same partial file.
    std::ostringstream suffix;
    suffix << ".part-" << std::this_thread::get_id();
    const fs::path part = file.string() + suffix.str();
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << request << '\n' << answer.etag << '\n' << answer.body;
        if (!out.flush()) return;
    }
    std::error_code ec;
    // Readers see the old file or the new one, not a half-written answer.
    fs::rename(part, file, ec);
    if (ec) fs::remove(part, ec);
}

void KeptAnswers::Forget(const std::string& request) const {
    std::error_code ec;
    fs::remove(FileOf(request), ec);
}

}  // namespace kavlo
