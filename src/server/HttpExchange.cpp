/*
 * Builds the JSON error response that the routes and the server share.
 */
#include "server/HttpExchange.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kavlo {

HttpResponse HttpResponse::Error(int status, const std::string& message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("error");
    // The writer escapes quotes and control characters, and the explicit length keeps a null byte
    // inside the message from ending it.
    writer.String(message.data(), static_cast<rapidjson::SizeType>(message.size()));
    writer.EndObject();
    HttpResponse r = Json(status, std::string(buffer.GetString(), buffer.GetSize()));
    r.With("Cache-Control", "no-store");
    return r;
}

}  // namespace kavlo
