#include "platform/filestore/S3Settings.h"

#include <stdexcept>

#include "platform/services/Configuration.h"

namespace kavlo {

S3Settings S3Settings::FromConfiguration(const Configuration& config) {
    S3Settings s;
    s.endpoint = config.GetString("filestore.s3.endpoint");
    s.region = config.GetString("filestore.s3.region", "us-east-1");
    s.bucket = config.GetString("filestore.s3.bucket");
    const std::string addressing = config.GetString("filestore.s3.addressing", "path");
    s.accessKeyId = config.EnvOr("KAVLO_S3_ACCESS_KEY_ID", "filestore.s3.accessKeyId");
    s.secretAccessKey = config.EnvOr("KAVLO_S3_SECRET_ACCESS_KEY", "filestore.s3.secretAccessKey");
    const std::string scheme = UrlScheme(s.endpoint);
    if (scheme != "http" && scheme != "https")
        throw std::invalid_argument("filestore.s3.endpoint must be an http or https URL, not \"" +
                                    s.endpoint + "\"");
    while (!s.endpoint.empty() && s.endpoint.back() == '/') s.endpoint.pop_back();
    if (addressing != "path" && addressing != "virtual")
        throw std::invalid_argument(
            "filestore.s3.addressing must be \"path\" or \"virtual\", not \"" + addressing + "\"");
    s.virtualHost = addressing == "virtual";
    // The region becomes one field of the colon-separated text in SigV4, where a colon of its own
    // would shift the fields after it.
    if (s.region.empty() || s.region.find_first_of(":/ ") != std::string::npos)
        throw std::invalid_argument("filestore.s3.region is not a region name");
    // Unequal answers mean that just one half was given. Both empty passes, and Signed() is then
    // false.
    if (s.accessKeyId.empty() != s.secretAccessKey.empty())
        throw std::invalid_argument(
            "The S3 key pair is incomplete: give both the access key id and the secret access key "
            "(filestore.s3.accessKeyId and filestore.s3.secretAccessKey, or KAVLO_S3_ACCESS_KEY_ID "
            "and KAVLO_S3_SECRET_ACCESS_KEY), or neither");
    return s;
}

std::string S3Settings::SigV4() const { return "aws:amz:" + region + ":s3"; }

std::optional<std::string> S3Settings::UrlOf(const std::string& objectUrl,
                                             std::string* error) const {
    const auto location = ParseObjectUrl(objectUrl, error);
    if (!location) return std::nullopt;
    // A URL with only a host would otherwise give the address of the bucket itself.
    if (location->segments.empty()) {
        if (error) *error = "the URL names no object";
        return std::nullopt;
    }
    const std::string name = bucket.empty() ? location->host : bucket;
    std::string url;
    if (virtualHost) {
        const size_t hostStart = endpoint.find("://") + 3;
        url = endpoint.substr(0, hostStart) + name + "." + endpoint.substr(hostStart);
    } else {
        url = endpoint + "/" + PercentEncodeSegment(name);
    }
    // Each segment is encoded by itself so that the slashes between them stay separators: "a" and
    // "b.pdf" add "/a/b.pdf".
    for (const auto& segment : location->segments) url += "/" + PercentEncodeSegment(segment);
    return url;
}

std::string S3Settings::Describe() const {
    std::string text =
        "the S3 bucket " + (bucket.empty() ? std::string("of each gs:// host") : bucket) + " at " +
        endpoint + " (" + (virtualHost ? "virtual-host" : "path-style") + ", " + region;
    text += Signed() ? ", signed as " + accessKeyId + ")" : ", unsigned)";
    return text;
}

}  // namespace kavlo
