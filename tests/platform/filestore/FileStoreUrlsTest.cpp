#include <gtest/gtest.h>

#include "platform/filestore/FileStoreUrls.h"

namespace kavlo {
namespace {

TEST(FileStoreUrls, ObjectUrlsAreParsedAndKeptInsideTheirBucket) {
    struct Case {
        std::string url;
        std::optional<std::string> host;  // nothing: refused
        std::string path;
    };
    // Empty and "." segments are dropped, and ".." removes the segment before it: a/../b.pdf
    // becomes b.pdf, while a/../../x.pdf would leave the bucket and is refused. The NUL is added
    // as a std::string because a literal would end there.
    const std::vector<Case> cases = {
        {"gs://kavlo.appspot.com/ep1.pdf", "kavlo.appspot.com", "ep1.pdf"},
        {"gs://b/story 7/Ep 1 (final).pdf", "b", "story 7/Ep 1 (final).pdf"},
        {"GS://b/a//./b.pdf", "b", "a/b.pdf"},
        {"gs://b/a/../b.pdf", "b", "b.pdf"},
        {"gs://b/%2E%2E/x", "b", "%2E%2E/x"},  // object names are raw: no decoding
        {"gs://b/../x.pdf", std::nullopt, ""},
        {"gs://b/a/../../x.pdf", std::nullopt, ""},
        {"gs://b/", std::nullopt, ""},
        {"gs://b", std::nullopt, ""},
        {"gs:///x.pdf", std::nullopt, ""},
        {"gs://../x.pdf", std::nullopt, ""},
        {"gs://b:80/x.pdf", std::nullopt, ""},
        {"gs://b/x" + std::string(1, '\0') + ".pdf", std::nullopt, ""},
        {"http://b/x.pdf", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto location = ParseObjectUrl(c.url, &error);
        // Stops at a mismatch, as the lines below dereference the optionals.
        ASSERT_EQ(location.has_value(), c.host.has_value()) << c.url << ": " << error;
        if (location) {
            EXPECT_EQ(location->host, *c.host) << c.url;
            EXPECT_EQ(location->Path(), c.path) << c.url;
        } else {
            EXPECT_FALSE(error.empty()) << c.url;
        }
    }
}

TEST(FileStoreUrls, DestinationsInEveryFormThePlatformsBuild) {
    struct Case {
        std::string url;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"file:///data/kavlo/ep1.pdf", "/data/kavlo/ep1.pdf"},   // "file://" + absolute path
        {"file:////data/kavlo/ep1.pdf", "/data/kavlo/ep1.pdf"},  // "file:///" + absolute path
        {"file://localhost/data/a%20b.pdf", "/data/a%20b.pdf"},  // no decoding
        {"/data/kavlo/ep1.pdf", "/data/kavlo/ep1.pdf"},
        {"file://data/ep1.pdf", std::nullopt},
        {"file:/data/ep1.pdf", std::nullopt},
        {"data/ep1.pdf", std::nullopt},
        {"http://host/ep1.pdf", std::nullopt},
        {"file:///data/", std::nullopt},
        {"file://", std::nullopt},
        {"/data/x" + std::string(1, '\0'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = PathFromFileUrl(c.url);
        ASSERT_EQ(path.has_value(), c.path.has_value()) << c.url;
        if (path) {
            EXPECT_EQ(path->string(), *c.path) << c.url;
        }
    }
}

TEST(FileStoreUrls, SegmentsArePercentEncodedAsUtf8) {
    EXPECT_EQ(PercentEncodeSegment("Ep 1 (final)#2?.pdf"), "Ep%201%20%28final%29%232%3F.pdf");
    EXPECT_EQ(PercentEncodeSegment("a-b_c.d~e"), "a-b_c.d~e");
    // The input is a single segment, so a slash in it is data and becomes %2F. Encoding works byte
    // by byte: é is two bytes in UTF-8 and gives %C3%A9.
    EXPECT_EQ(PercentEncodeSegment("é/%"), "%C3%A9%2F%25");
    EXPECT_EQ(UrlScheme("HTTPS://x"), "https");
    // Text without a scheme gives an empty string rather than an error.
    EXPECT_EQ(UrlScheme("/abs/path"), "");
    EXPECT_EQ(UrlScheme("data:image/png;base64,xx"), "data");
}

}  // namespace
}  // namespace kavlo
