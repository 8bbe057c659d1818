// The line list prints from a stored document's text: the same as writing the read document
// with its "id", or nothing where the text cannot be passed through.
#include <gtest/gtest.h>

#include "DocumentLine.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

TEST(DocumentLine, PutsTheIdentifierWhereWritingTheDocumentWould) {
    const DocumentMap cases[] = {
        {},
        {{"author", "A, B {and} \"C\""}},  // before "id", with what looks like JSON inside
        {{"name", "Tide"}, {"views", 1}},  // after it
        {{"episodes",
          ValueList{Value(DocumentMap{{"id", "tide-e1"}, {"index", 1}}), Value(ValueList{})}},
         {"ic", true},
         {"idx", 2.5},
         {"updateTime", Timestamp{1797972420, 5000}},
         {"zeta", Value()}},
        {{"f\u00e9e", "x"}, {"a", DocumentMap{{"b", "}"}}}},
    };
    for (const DocumentMap& fields : cases) {
        DocumentMap shown(fields.Fields());
        shown.Set("id", "tide \"1\"");
        const auto line = DocumentLine::WithId(TypedJson::Write(fields), "tide \"1\"");
        ASSERT_TRUE(line.has_value()) << TypedJson::Write(fields);
        EXPECT_EQ(*line, TypedJson::Write(shown));
    }
}

TEST(DocumentLine, LeavesOtherTextsToBeReadWhole) {
    for (const char* text :
         {R"({"id":"own","name":"x"})", R"({"a\"b":1})", "[]", "", "{", R"({"a":1,)", R"({"a"})"})
        EXPECT_FALSE(DocumentLine::WithId(text, "x").has_value()) << text;
}

}  // namespace
}  // namespace kavlo
