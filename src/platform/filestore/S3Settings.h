#pragma once

#include <optional>
#include <string>

#include "platform/filestore/FileStoreUrls.h"

namespace kavlo {

class Configuration;

// Where an S3-compatible object store is and how to speak to it. Object "gs://HOST/a/b.pdf" is
// the key "a/b.pdf" of the bucket `bucket` (HOST when that is empty), addressed path-style
// (ENDPOINT/BUCKET/a/b.pdf) or virtual-host style (SCHEME://BUCKET.ENDPOINT-HOST/a/b.pdf).
// With a key pair, requests are signed (AWS Signature V4, through libcurl); without one they go
// unsigned, which reads the public objects of a bucket.
struct S3Settings {
    std::string endpoint;  // "https://s3.eu-west-1.example.com", "http://127.0.0.1:9000"
    std::string region = "us-east-1";
    std::string bucket;
    bool virtualHost = false;
    std::string accessKeyId;
    std::string secretAccessKey;  // never in a message

    // Keys "filestore.s3.endpoint", ".region", ".bucket", ".addressing" ("path" or "virtual"),
    // ".accessKeyId" and ".secretAccessKey"; the environment's KAVLO_S3_ACCESS_KEY_ID and
    // KAVLO_S3_SECRET_ACCESS_KEY win over the file. Throws std::invalid_argument for an endpoint
    // that is not http(s), an unknown addressing or half a key pair.
    static S3Settings FromConfiguration(const Configuration& config);

    bool Signed() const { return !accessKeyId.empty(); }
    // libcurl's CURLOPT_AWS_SIGV4 text: "aws:amz:REGION:s3".
    std::string SigV4() const;
    // The HTTP URL of an object; nothing (and `error`) for an invalid object URL.
    std::optional<std::string> UrlOf(const std::string& objectUrl, std::string* error) const;
    // For the operator: the endpoint, bucket and key id; never the secret.
    std::string Describe() const;
};

}  // namespace kavlo
