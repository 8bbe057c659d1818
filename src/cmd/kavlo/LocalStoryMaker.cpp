/*
 * Turns a PDF or a story folder into a story document plus copies of its files, and gives back the
 * link that opens it. PathOf decides whether an argument is a path at all, and Make picks the
 * PDF's or the folder's way. Both ways check and hash the episodes, copy episodes and pictures
 * under names made from their hashes, and write the document last, so that it never names a file
 * that is not yet in place. Apart from the data folder's path no state is kept between calls, and
 * opening the same content again reuses the copies.
 */
#include "cmd/kavlo/LocalStoryMaker.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <system_error>
#include <vector>

#include "cmd/common/PlatformRuntime.h"
#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/docstore/Value.h"
#include "platform/filestore/ContentHash.h"
#include "platform/filestore/PartFile.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "render/TexturePngFile.h"
#include "typesetting/CoverDesign.h"
#include "typesetting/cairo/CairoTypesetter.h"
#include "uploading/StoryFolder.h"
#include "uploading/StoryTypesetting.h"

namespace kavlo {

namespace fs = std::filesystem;
using Field = CatalogueFields;

namespace {

// Enough of a content hash to tell files apart for good, short enough for a tidy id.
constexpr size_t kIdDigits = 32;
// A PDF's first page as its story's picture: wide enough for the cover at two pixels a point.
constexpr int kFirstPagePixels = 720;

// Gives -1 for a character that is no hex digit. The cast to unsigned char is needed because
// tolower is undefined for negative values, which bytes of UTF-8 text can be.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes "%20" as 2 * 16 + 0 = 32, a space, and leaves a "+" as it is. A "%" without two hex
// digits after it makes the whole text invalid, and so does a decoded zero byte, at which the
// system's file calls would end the path.
std::optional<std::string> PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

bool EndsWithPdf(const std::string& text) {
    if (text.size() < 4) return false;
    std::string tail = text.substr(text.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".pdf";
}

std::string Sha256Of(const fs::path& file) {
    std::string why;
    auto sha = Sha256OfFile(file, &why);
    if (!sha) throw LocalStoryError("cannot read " + file.string() + ": " + why);
    return *sha;
}

// Every PDF is opened as the reading screen would open it, so that what cannot be read is
// refused here, in words, rather than on the screen.
void CheckPdf(const fs::path& file) {
    PdfEngine engine;
    auto opened = engine.Open(file.string());
    if (!opened.Ok())
        throw LocalStoryError(file.string() + " is not a PDF document (" + opened.error.message +
                              ")");
    if (opened.value->PageCount() < 1)
        throw LocalStoryError(file.string() + " is a PDF document without pages");
}

// `file` is the name the app finds the copy by, while `pdf` is the source and read only for its
// size. file_size throws when it cannot tell, and Make turns that into a LocalStoryError.
DocumentMap EpisodeEntry(const std::string& id, int64_t index, const std::string& title,
                         const std::string& file, const fs::path& pdf, const std::string& sha) {
    DocumentMap entry;
    entry.Set(Field::FileName, file);
    entry.Set(Field::ID, id);
    entry.Set(Field::Index, Value(index));
    entry.Set(Field::Name, title);
    entry.Set(Field::Ad, false);
    entry.Set(Field::Size, Value(static_cast<int64_t>(fs::file_size(pdf))));
    entry.Set(Field::Sha256, sha);
    return entry;
}

// Holds what both kinds of story share. Description, genre and pictures are added by the callers,
// only where there is something to add. The time is taken anew at each call, so reopening a story
// also renews its update time.
DocumentMap StoryDocument(const std::string& name, const std::string& author, ValueList episodes) {
    DocumentMap story;
    story.Set(Field::Name, name);
    story.Set(Field::Author, author);
    story.Set(Field::Publish, true);
    story.Set(Field::Status, Field::Publish);
    story.Set(Field::Views, Value(int64_t{1}));
    story.Set(Field::Episodes, Value(std::move(episodes)));
    story.Set(Field::UpdateTime, Timestamp::Now());
    return story;
}

}  // namespace

LocalStoryMaker::LocalStoryMaker(fs::path dataFolder) : data_(std::move(dataFolder)) {}

std::optional<fs::path> LocalStoryMaker::PathOf(const std::string& argument) {
    static constexpr std::string_view fileScheme = "file://";
    if (argument.size() >= fileScheme.size() &&
        std::equal(fileScheme.begin(), fileScheme.end(), argument.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        std::string rest = argument.substr(fileScheme.size());
        // Only the host's name is cut and its slash stays: "localhost/tmp/a.pdf" becomes
        // "/tmp/a.pdf".
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(std::string("localhost").size());
        // Another host's file cannot be read from here; it stays a link that leads nowhere.
        if (rest.empty() || rest[0] != '/') return std::nullopt;
        // Query and fragment are cut before decoding, so that an encoded "#" stays part of the
        // name: "/tmp/a%23b.pdf#page=2" gives "/tmp/a#b.pdf".
        auto decoded = PercentDecoded(rest.substr(0, rest.find_first_of("?#")));
        if (!decoded) return std::nullopt;
        return fs::path(*decoded);
    }
    // The test for a scheme has to come first, since a web address holds a "/" and would pass for
    // a path.
    if (argument.find("://") != std::string::npos || !LooksLikeAPath(argument)) return std::nullopt;
    return fs::path(argument);
}

// A name ending in ".pdf" counts even when nothing is there, so that Make can say the file is
// missing instead of the word being taken for a query. A bare word such as "cats" counts only if
// the working folder has an entry of that name.
bool LocalStoryMaker::LooksLikeAPath(const std::string& word) {
    std::error_code ec;
    return !word.empty() &&
           (fs::exists(word, ec) || EndsWithPdf(word) || word.find('/') != std::string::npos);
}

// Folder and file system errors are rethrown as LocalStoryError, so callers can catch one type for
// them. The status follows symbolic links, and what is neither file nor folder, such as a socket,
// drops through to the last throw.
std::string LocalStoryMaker::Make(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) throw LocalStoryError("no such file or folder: " + path.string());
    try {
        if (fs::is_directory(status)) return FromFolder(path);
        if (fs::is_regular_file(status)) return FromPdf(path);
    } catch (const StoryFolderError& e) {
        throw LocalStoryError(e.what());
    } catch (const fs::filesystem_error& e) {
        throw LocalStoryError(e.what());
    }
    throw LocalStoryError(path.string() + " is neither a PDF file nor a story folder");
}

// The ids come from the bytes alone but the title from the file's name, so a renamed copy is
// stored under the same id with its new title. "My Tale.PDF" is titled "My Tale", and its single
// episode has index 1.
std::string LocalStoryMaker::FromPdf(const fs::path& file) {
    CheckPdf(file);
    const std::string sha = Sha256Of(file);
    const std::string episodeId = sha.substr(0, kIdDigits);
    const std::string storyId = std::string(PlatformRuntime::kOpenedStoryPrefix) + episodeId;
    const std::string title = file.stem().string();
    ValueList episodes;
    episodes.emplace_back(EpisodeEntry(episodeId, 1, title, Keep(file, sha), file, sha));
    DocumentMap document = StoryDocument(title, "", std::move(episodes));
    const std::string picture = KeepFirstPage(file, sha);
    for (const char* field : {Field::PortraitIcon, Field::LandscapeIcon, Field::Icon})
        document.Set(field, picture);
    Store(storyId, document);
    return "kavlo://story/" + storyId + "?episode=" + episodeId;
}

std::string LocalStoryMaker::FromFolder(const fs::path& folder) {
    const StoryFolder story = StoryFolder::Read(folder);
    CairoTypesetter typesetter;
    StoryTypesetting typesetting(story, typesetter);
    const std::vector<PreparedEpisode> prepared = typesetting.Run();
    // Points into `prepared`, which is const and outlives `kept`, so the pointers stay valid.
    struct Kept {
        const PreparedEpisode* episode;
        std::string sha;
    };
    std::vector<Kept> kept;
    // What makes two previews the same story: id, name and author, then each episode's title and
    // hash in order. Swapping two chapters therefore gives a new story id, while a changed
    // description, genre or picture keeps it and only updates the document.
    std::string identity = story.id + "\n" + story.name + "\n" + story.author;
    // A pass of its own, so that a bad episode is refused before a single file has been copied.
    for (const PreparedEpisode& episode : prepared) {
        CheckPdf(episode.pdf);
        kept.push_back({&episode, Sha256Of(episode.pdf)});
        identity += "\n" + episode.title + "\n" + kept.back().sha;
    }
    const std::string storyId =
        std::string(PlatformRuntime::kOpenedStoryPrefix) + Sha256Hex(identity).substr(0, kIdDigits);
    ValueList episodes;
    // Episode ids use the folder's own id and the number, for example "tale-ep2", so unlike the
    // story's id they stay the same when a chapter's text changes.
    for (const Kept& k : kept)
        episodes.emplace_back(EpisodeEntry(story.id + "-ep" + std::to_string(k.episode->number),
                                           k.episode->number, k.episode->title,
                                           Keep(k.episode->pdf, k.sha), k.episode->pdf, k.sha));
    DocumentMap document = StoryDocument(story.name, story.author, std::move(episodes));
    if (!story.description.empty()) document.Set(Field::Description, story.description);
    if (!story.genre.empty()) document.Set(Field::Genre, story.genre);
    const std::pair<CoverShape, const char*> pictures[] = {
        {CoverShape::Portrait, Field::PortraitIcon},
        {CoverShape::Landscape, Field::LandscapeIcon},
        {CoverShape::Icon, Field::Icon}};
    // A shape without a usable picture leaves its field unset and is no error.
    for (const auto& [shape, field] : pictures)
        if (auto url = KeepPicture(folder / story.Picture(shape))) document.Set(field, *url);
    Store(storyId, document);
    return "kavlo://story/" + storyId;
}

std::string LocalStoryMaker::Keep(const fs::path& pdf, const std::string& sha256) {
    const std::string name = sha256 + ".pdf";
    CopyIn(pdf, sha256, name);
    return "local/" + name;
}

// The kind is judged by the file's ending alone, whatever its case, and the lower-case ending goes
// into the kept name: "Cover.JPG" is kept as its hash and ".jpg".
std::optional<std::string> LocalStoryMaker::KeepPicture(const fs::path& picture) {
    std::string ending = picture.extension().string();
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::error_code ec;
    // Only what the picture loader reads from the app's own folder; anything else stays out.
    if ((ending != ".png" && ending != ".jpg" && ending != ".jpeg") ||
        !fs::is_regular_file(picture, ec))
        return std::nullopt;
    const std::string sha = Sha256Of(picture);
    CopyIn(picture, sha, sha + ending);
    return std::string(CachingImageDownloader::kOpenedScheme) + ":" + sha + ending;
}

// The kept picture is named by the hash of the drawn PNG, not of the PDF; `sha256` and the process
// id only keep the temporary name apart from those of other files and processes.
std::string LocalStoryMaker::KeepFirstPage(const fs::path& pdf, const std::string& sha256) {
    PdfEngine engine;
    auto opened = engine.Open(pdf.string());
    if (!opened.Ok()) throw LocalStoryError(pdf.string() + ": " + opened.error.message);
    auto page = opened.value->RenderPage(0, kFirstPagePixels);
    if (!page.Ok())
        throw LocalStoryError("cannot draw the first page of " + pdf.string() + ": " +
                              page.error.message);
    const fs::path folder = PlatformRuntime::OpenedFilesFolder(data_);
    fs::create_directories(folder);
    // Drawn under a name of this process's, then kept under its content's name as any picture.
    const fs::path drawn =
        folder / (".first-page-" + sha256 + "-" + std::to_string(::getpid()) + ".png");
    std::error_code ec;
    try {
        TexturePngFile::Write(*page.value, drawn);
        auto url = KeepPicture(drawn);
        // Removal takes `ec` so that it cannot throw: a leftover temporary file must not turn a
        // kept picture into a failure, nor hide the real error in the handler below.
        fs::remove(drawn, ec);
        return *url;
    } catch (const std::exception& e) {
        fs::remove(drawn, ec);
        throw LocalStoryError("cannot keep the first page of " + pdf.string() + ": " + e.what());
    }
}

void LocalStoryMaker::CopyIn(const fs::path& source, const std::string& sha256,
                             const std::string& name) {
    const fs::path target = PlatformRuntime::OpenedFilesFolder(data_) / name;
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) return;  // put there whole, by its content
    fs::create_directories(target.parent_path());
    std::string why;
    // Written beside its place and renamed into it, so the app never meets half a file there
    // (and a copy cut short is removed as a download's would be).
    auto part = PartFile::CreateBeside(target, &why);
    if (!part) throw LocalStoryError("cannot copy " + source.string() + ": " + why);
    std::ifstream in(source, std::ios::binary);
    HexDigest digest;
    std::vector<char> buffer(1 << 16);
    // The last read usually comes up short and sets the stream's fail state, yet its bytes count:
    // 100,000 bytes arrive as 65,536 and then 34,464, and only then does the loop end.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        digest.Add(buffer.data(), got);
        if (!part->Write(buffer.data(), got, &why))
            throw LocalStoryError("cannot copy " + source.string() + ": " + why);
    }
    if (in.bad()) throw LocalStoryError("cannot read " + source.string());
    // The hash was taken in an earlier read of the source. Comparing it with the bytes really
    // written keeps a file edited in between from being stored under a name that promises other
    // content.
    if (digest.Hex() != sha256)
        throw LocalStoryError(source.string() + " changed while it was copied; open it again");
    if (!part->Commit(/*durable=*/true, &why))
        throw LocalStoryError("cannot copy " + source.string() + ": " + why);
}

// The path is made from the story's id, so opening the same content again writes to the same
// document. The store lives only for this call.
void LocalStoryMaker::Store(const std::string& storyId, const DocumentMap& story) {
    std::error_code ec;
    fs::create_directories(data_, ec);
    SqliteDocumentStore store({PlatformRuntime::OpenedFilesCatalogue(data_)});
    const auto written = store.Set(Field::StoryPath(storyId), story);
    if (!written.Ok())
        throw LocalStoryError("cannot keep the opened story in " +
                              PlatformRuntime::OpenedFilesCatalogue(data_).string() + ": " +
                              written.ExceptionText());
}

}  // namespace kavlo
