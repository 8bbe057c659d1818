#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kavlo {

class DocumentMap;

// A file or folder the reader named that cannot be opened: the message says which and why.
class LocalStoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Turns what the reader names beside links into a story the app opens as it opens any other:
// a PDF file becomes a story of one episode, a story folder (story.json beside chapter texts or
// PDFs) a preview of the story with its episodes typeset; the story's pictures are the PDF's
// first page, or the folder's own pictures. The episodes are copied into the data
// folder's episode files (files/local/SHA256.pdf), so the app finds them on the device and never
// asks the file store; the story document goes into the data folder's own catalogue of opened
// files (PlatformRuntime::OpenedFilesCatalogue), which the app reads beside the catalogue.
//
// Ids come from the contents: a PDF's story is "local-" and the first 32 hex digits of its
// SHA-256, its episode those digits alone, so the same file opened again (from anywhere, under
// any name) finds the page the reader left; a preview's story id is made from its episodes' and
// names' hashes, so a changed folder is a new preview.
class LocalStoryMaker {
  public:
    explicit LocalStoryMaker(std::filesystem::path dataFolder);

    // The local path an argument names: a "file://" URL's path (percent-decoded; the host empty
    // or "localhost"), or the argument itself when it has no scheme and names something on the
    // disk, ends in ".pdf" or holds a "/". None for a link (kavlo://, https://, a bare query).
    static std::optional<std::filesystem::path> PathOf(const std::string& argument);

    // Whether a word without a scheme is taken for a path: it names something on the disk, ends
    // in ".pdf" or holds a "/".
    static bool LooksLikeAPath(const std::string& word);

    // Makes the story for `path` (a PDF file or a story folder) and returns the link that opens
    // it: a PDF at its episode (the reading screen), a folder at its cover. Throws
    // LocalStoryError: nothing there, neither a file nor a folder, not a PDF with pages, not a
    // story folder (the folder's own message), or the data folder cannot take it.
    std::string Make(const std::filesystem::path& path);

  private:
    std::string FromPdf(const std::filesystem::path& file);
    std::string FromFolder(const std::filesystem::path& folder);
    // The PDF's copy among the episode files ("local/SHA256.pdf"), made once per content.
    std::string Keep(const std::filesystem::path& pdf, const std::string& sha256);
    // A PNG or JPEG picture's copy beside them and the "kavlo-opened:" URL the app loads it
    // by; none for a file of another kind (the story then shows no picture).
    std::optional<std::string> KeepPicture(const std::filesystem::path& picture);
    // The PDF's first page drawn and kept as a picture; its URL.
    std::string KeepFirstPage(const std::filesystem::path& pdf, const std::string& sha256);
    // `source` (whose content hashes to `sha256`) copied to the opened files' folder as `name`,
    // once: a file there by that name already has that content.
    void CopyIn(const std::filesystem::path& source, const std::string& sha256,
                const std::string& name);
    void Store(const std::string& storyId, const DocumentMap& story);

    std::filesystem::path data_;
};

}  // namespace kavlo
