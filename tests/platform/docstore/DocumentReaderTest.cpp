#include <gtest/gtest.h>

#include "platform/docstore/DocumentReader.h"
#include "platform/docstore/TypedJson.h"

namespace kavlo {
namespace {

TEST(DocumentReader, KeepsTheOrderOfSmallAndLargeResults) {
    for (size_t count :
         {size_t{0}, size_t{3}, DocumentReader::ChunkRows, DocumentReader::ChunkRows * 9 + 17}) {
        DocumentReader reader("stories");
        for (size_t i = 0; i < count; ++i)
            reader.Add("s" + std::to_string(i),
                       TypedJson::Write({{"n", static_cast<int64_t>(i)},
                                         {"episodes", ValueList{Value(DocumentMap{{"i", 1}})}}}));
        const auto documents = reader.Finish();
        ASSERT_EQ(documents.size(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(documents[i].id, "s" + std::to_string(i));
            EXPECT_EQ(documents[i].path, "stories/s" + std::to_string(i));
            EXPECT_EQ(documents[i].fields.At("n").AsInteger(), static_cast<int64_t>(i));
        }
    }
}

TEST(DocumentReader, ADamagedRowFailsTheWholeResult) {
    DocumentReader reader("stories");
    for (size_t i = 0; i < DocumentReader::ChunkRows * 4; ++i)
        reader.Add("s" + std::to_string(i), i == 700 ? "{\"n\":" : "{\"n\":1}");
    try {
        reader.Finish();
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("stories/s700 is damaged"), std::string::npos)
            << e.what();
    }
    DocumentReader abandoned("stories");  // dropped before Finish: its helpers still end
    for (size_t i = 0; i < DocumentReader::ChunkRows * 3; ++i) abandoned.Add("s", "{}");
}

}  // namespace
}  // namespace kavlo
