#include <gtest/gtest.h>

#include "platform/docstore/DocumentPath.h"

namespace kavlo {
namespace {

using Kind = DocumentPath::Kind;

TEST(DocumentPath, AcceptsEvenDocumentsAndOddCollections) {
    struct Case {
        const char* text;
        Kind kind;
        const char* normalised;
        const char* collection;
        const char* id;
    };
    const Case cases[] = {
        {"stories/s1", Kind::Document, "stories/s1", "stories", "s1"},
        {"/stories/s1", Kind::Document, "stories/s1", "stories", "s1"},
        {"users/u1/notes/n 1", Kind::Document, "users/u1/notes/n 1", "users/u1/notes", "n 1"},
        {"stories", Kind::Collection, "stories", "stories", "stories"},
        {"/home", Kind::Collection, "home", "home", "home"},
        {"users/u1/notes", Kind::Collection, "users/u1/notes", "users/u1/notes", "notes"},
        {"stories/ünïcode…", Kind::Document, "stories/ünïcode…", "stories", "ünïcode…"},
        {"stories/...", Kind::Document, "stories/...", "stories", "..."},
    };
    for (const auto& c : cases) {
        std::string why;
        auto path = DocumentPath::Parse(c.text, c.kind, &why);
        ASSERT_TRUE(path) << c.text << ": " << why;
        EXPECT_EQ(path->Text(), c.normalised);
        EXPECT_EQ(path->CollectionPath(), c.collection);
        EXPECT_EQ(path->Id(), c.id);
    }
}

TEST(DocumentPath, RefusesWhatCouldNameAnotherDocument) {
    struct Case {
        std::string text;
        Kind kind;
        const char* reason;
    };
    const Case cases[] = {
        {"", Kind::Document, "empty path"},
        {"/", Kind::Collection, "empty path"},
        {"stories", Kind::Document, "even number"},
        {"stories/s1", Kind::Collection, "odd number"},
        {"stories/", Kind::Document, "empty segment"},
        {"stories//s1/x", Kind::Document, "empty segment"},
        {"//stories/s1", Kind::Document, "empty segment"},
        {"stories/..", Kind::Document, "\"..\""},
        {"stories/../settings/app_settings/x", Kind::Collection, "\"..\""},
        {"stories/.", Kind::Document, "\".\""},
        {"./stories", Kind::Collection, "\".\""},
        {std::string("stories/a\0b", 11), Kind::Document, "control character"},
        {"stories/a\nb", Kind::Document, "control character"},
        {"stories/a\x7f", Kind::Document, "control character"},
        {"stories/a\xc2\x85", Kind::Document, "control character"},  // U+0085
        {"stories/\xff\xfe", Kind::Document, "not UTF-8"},
        {"stories/\xc0\xaf", Kind::Document, "not UTF-8"},  // overlong "/"
        {"stories/" + std::string(DocumentPath::MaxBytes, 'x'), Kind::Document, "longer than"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(DocumentPath::Parse(c.text, c.kind, &why)) << DocumentPath::Printable(c.text);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << "control characters are escaped: " << why;
    }
}

TEST(DocumentPath, SegmentsForIdentifiersFromOutside) {
    EXPECT_TRUE(DocumentPath::IsValidSegment("story-1"));
    std::string why;
    EXPECT_FALSE(DocumentPath::IsValidSegment("a/b", &why));
    EXPECT_NE(why.find("\"/\""), std::string::npos);
    EXPECT_FALSE(DocumentPath::IsValidSegment(""));
    EXPECT_FALSE(DocumentPath::IsValidSegment(".."));
    EXPECT_FALSE(DocumentPath::IsValidSegment("a\tb"));
    EXPECT_EQ(DocumentPath::Printable("a\nb\xff"), "a\\x0Ab\\xFF");
}

}  // namespace
}  // namespace kavlo
