/*
 * Reads and advances the page reached in an episode, kept in a reader's JSON document as stories
 * that hold episodes. Find looks the page up; Raise calls it first and, if the new page is further
 * on, edits a parsed copy, adds missing records, recomputes the progress values and returns new
 * text. Two further functions convert between zero-based pages and fractions. Nothing is kept
 * between calls, so storing the returned text is up to the caller.
 */
#include "server/ReaderPageProgress.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/docstore/Value.h"

namespace kavlo {
namespace {

using Json = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// RapidJSON's default parsing may miss the nearest double by a few last bits, and numbers nobody
// touched would then be written back with other digits.
constexpr auto ParseFlags = rapidjson::kParseFullPrecisionFlag;

// Writes the document as the app writes its stored form: a number that is exactly a
// single-precision value in the shortest text that reads back to it, a whole one with ".0".
class ProfileWriter : public rapidjson::Writer<rapidjson::StringBuffer> {
  public:
    using Writer::Writer;
    bool Double(double d) {
        const float f = static_cast<float>(d);
        // The single-precision 1/3 passes and is written as 0.33333334. A double 0.1 is no exact
        // single-precision value, so the base writer handles it and still gives 0.1.
        if (static_cast<double>(f) != d || !std::isfinite(f)) return Writer::Double(d);
        char text[32];
        auto end = std::to_chars(text, text + sizeof text, f).ptr;
        std::string_view written(text, static_cast<size_t>(end - text));
        std::string number(written);
        // 1 becomes "1.0", while "1e+10" already reads as a floating-point number and stays as it
        // is.
        if (written.find_first_of(".e") == std::string_view::npos) number += ".0";
        return RawValue(number.data(), number.size(), rapidjson::kNumberType);
    }
};

// Gives null for an absent member and for a value that is no object, so lookups can go through
// documents of unexpected shape without separate type checks.
Json* Member(Json& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

Json* RecordWithId(Json* list, const std::string& id) {
    if (!list || !list->IsArray()) return nullptr;
    for (auto& record : list->GetArray()) {
        Json* recordId = Member(record, "id");
        if (recordId && recordId->IsString() && id == recordId->GetString()) return &record;
    }
    return nullptr;
}

// Finds the member or adds an empty one of the given type. A member of another type throws, so
// data of an unknown shape is not overwritten.
Json& Ensure(Json& object, const char* name, rapidjson::Type type, Allocator& allocator) {
    if (Json* found = Member(object, name)) {
        if (found->GetType() != type)  // never replace a value of another kind
            throw ConversionError(std::string("The reader's document has an odd \"") + name + "\"");
        return *found;
    }
    object.AddMember(Json(name, allocator), Json(type), allocator);
    // Looked up again because AddMember moves the value into the object's own storage.
    return object[name];
}

// Unlike Ensure, this replaces an existing value whatever its type.
void SetNumber(Json& object, const char* name, Json value, Allocator& allocator) {
    if (Json* found = Member(object, name))
        *found = value;
    else
        object.AddMember(Json(name, allocator), value, allocator);
}

}  // namespace

int ReaderPageProgress::PageOfFraction(double fraction, int pages) {
    if (pages <= 0 || !std::isfinite(fraction)) return 0;
    // Undoes FractionOfPage: with 10 pages, 0.3 gives round(3) - 1 = 2. Rounding absorbs small
    // errors in the fraction, and a fraction of 0 gives -1, which the next line lifts to page 0.
    const double reached = std::round(std::clamp(fraction, 0.0, 1.0) * pages) - 1;
    return static_cast<int>(std::clamp(reached, 0.0, static_cast<double>(pages - 1)));
}

double ReaderPageProgress::FractionOfPage(int page, int pages) {
    if (pages <= 0) return 0;
    // Pages count from 0, so page 2 of 10 is 0.3 and the last one, 9, is 1.0.
    return std::clamp(static_cast<double>(page + 1) / pages, 0.0, 1.0);
}

std::optional<ReaderPageProgress::Page> ReaderPageProgress::Find(const std::string& document,
                                                                 const std::string& storyId,
                                                                 const std::string& episodeId) {
    rapidjson::Document doc;
    doc.Parse<ParseFlags>(document.data(), document.size());
    // Empty text is a parse error too, so a reader without a document simply has no page.
    if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
    Json* story = RecordWithId(Member(doc, "stories"), storyId);
    Json* episode = story ? RecordWithId(Member(*story, "episodes"), episodeId) : nullptr;
    if (!episode) return std::nullopt;
    Json* page = Member(*episode, "currentPage");
    Json* total = Member(*episode, "totalPages");
    if (!page || !page->IsInt() || !total || !total->IsInt()) return std::nullopt;
    return Page{page->GetInt(), total->GetInt()};
}

// Returns nothing when the stored page is as far or further: with page 7 stored, 5 and 7 change
// nothing and 8 gives new text. Only page numbers are compared, even if the episode's page count
// has changed.
std::optional<std::string> ReaderPageProgress::Raise(const std::string& document,
                                                     const std::string& storyId,
                                                     const std::string& episodeId, Page page,
                                                     int64_t nowSeconds, int32_t nowNanos) {
    if (page.totalPages <= 0 || page.page < 0 || page.page >= page.totalPages)
        throw ConversionError("A page outside the episode");
    // Find also returns nothing for a broken document; the parse below then throws instead of
    // starting afresh over it.
    if (auto stored = Find(document, storyId, episodeId); stored && stored->page >= page.page)
        return std::nullopt;
    rapidjson::Document doc;
    if (document.empty())
        doc.SetObject();
    else
        doc.Parse<ParseFlags>(document.data(), document.size());
    if (doc.HasParseError() || !doc.IsObject())
        throw ConversionError("The reader's document is not a JSON object");
    auto& a = doc.GetAllocator();

    Json& stories = Ensure(doc, "stories", rapidjson::kArrayType, a);
    Json* story = RecordWithId(&stories, storyId);
    if (!story) {
        Json made(rapidjson::kObjectType);
        made.AddMember("id", Json(storyId.c_str(), a), a);
        made.AddMember("progress", 0.0, a);
        made.AddMember("readTime", Json(rapidjson::kObjectType), a);
        made.AddMember("episodes", Json(rapidjson::kArrayType), a);
        stories.PushBack(made, a);
        // The pointer is taken after PushBack, which may move the array and leaves `made` null.
        story = &stories[stories.Size() - 1];
    }
    Json& episodes = Ensure(*story, "episodes", rapidjson::kArrayType, a);
    Json* episode = RecordWithId(&episodes, episodeId);
    if (!episode) {
        Json made(rapidjson::kObjectType);
        made.AddMember("id", Json(episodeId.c_str(), a), a);
        episodes.PushBack(made, a);
        episode = &episodes[episodes.Size() - 1];
    }
    // The fraction exactly as the app computes it: single precision, (page + 1) / pages.
    const float fraction = static_cast<float>(page.page + 1) / static_cast<float>(page.totalPages);
    // A double holds a float exactly, so ProfileWriter recognises the value and writes its short
    // form.
    SetNumber(*episode, "progress", Json(static_cast<double>(fraction)), a);
    SetNumber(*episode, "currentPage", Json(page.page), a);
    SetNumber(*episode, "totalPages", Json(page.totalPages), a);
    // The story's progress is a sum, not an average: episodes at 1.0 and 0.5 give 1.5. Episodes
    // without a numeric progress add nothing.
    float sum = 0;
    for (auto& record : episodes.GetArray())
        if (Json* progress = Member(record, "progress"); progress && progress->IsNumber())
            sum += static_cast<float>(progress->GetDouble());
    SetNumber(*story, "progress", Json(static_cast<double>(sum)), a);

    // The story read now: first in the list, and its read time kept with the changes.
    for (rapidjson::SizeType i = 0; i < stories.Size(); ++i) {
        if (&stories[i] != story) continue;
        // Neighbour swaps keep the order of the others: moving C in A, B, C gives C, A, B.
        // Swapping moves contents, so `story` then points at another record; edits through it must
        // come before this loop.
        for (rapidjson::SizeType j = i; j > 0; --j) stories[j].Swap(stories[j - 1]);
        break;
    }
    Json& changes = Ensure(doc, "changes", rapidjson::kObjectType, a);
    Json& readTimes = Ensure(changes, "readTimes", rapidjson::kObjectType, a);
    Ensure(changes, "wishlist", rapidjson::kObjectType, a);
    Json when(rapidjson::kArrayType);
    when.PushBack(Json(static_cast<int64_t>(nowSeconds)), a).PushBack(Json(nowNanos), a);
    if (Json* known = Member(readTimes, storyId.c_str()))
        *known = when;
    else
        readTimes.AddMember(Json(storyId.c_str(), a), when, a);

    rapidjson::StringBuffer buffer;
    ProfileWriter writer(buffer);
    // Accept is a template on the handler's type, which is how ProfileWriter::Double gets called
    // though it is not virtual. Through a reference to the base writer it would be bypassed.
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace kavlo
