/*
 * Drives the service's kosync endpoints as a KOReader device would and turns the answers into
 * values a test can compare. KosyncClient holds a connection with one user name and key; its calls
 * send a request and hand the result to Read, which fills an Answer. The accessors of Answer give
 * a default for a missing or wrongly typed member, so a test fails on a comparison and not inside
 * the JSON library.
 */
#pragma once

#include <httplib.h>
#include <rapidjson/document.h>

#include <string>

namespace kavlo::test {

// A KOReader sync client as the protocol describes it: JSON bodies, the vendor type in Accept,
// the user and the key (the hex MD5 of the password) in x-auth-user and x-auth-key.
struct KosyncClient {
    // Status 0 means that no answer came. The JSON document cannot be copied, so an Answer can
    // only be moved.
    struct Answer {
        int status = 0;
        std::string contentType;
        std::string body;
        // Stays null when the body is not JSON, and the accessors then return their defaults.
        rapidjson::Document json;

        // IsObject comes first because RapidJSON asserts when a member is looked up in anything
        // else.
        int Code() const {
            return json.IsObject() && json.HasMember("code") && json["code"].IsInt()
                       ? json["code"].GetInt()
                       : 0;
        }
        std::string Text(const char* name) const {
            return json.IsObject() && json.HasMember(name) && json[name].IsString()
                       ? json[name].GetString()
                       : "";
        }
        // -1 lies outside the range of a percentage, so a missing number cannot be taken for
        // position 0.
        double Number(const char* name) const {
            return json.IsObject() && json.HasMember(name) && json[name].IsNumber()
                       ? json[name].GetDouble()
                       : -1;
        }
    };

    httplib::Client http;
    std::string user, key;

    KosyncClient(int port, std::string user, std::string key)
        : http("127.0.0.1", port), user(std::move(user)), key(std::move(key)) {}

    httplib::Headers Headers() const {
        return {{"Accept", "application/vnd.koreader.v1+json"},
                {"x-auth-user", user},
                {"x-auth-key", key}};
    }
    // Static and free of credentials, so it also serves requests that a test makes itself.
    static Answer Read(const httplib::Result& r) {
        Answer a;
        if (!r) return a;
        a.status = r->status;
        a.contentType = r->get_header_value("Content-Type");
        a.body = r->body;
        a.json.Parse(a.body.c_str());
        return a;
    }
    // Sends the name and key in the body, without the x-auth headers, as there is no account yet.
    Answer Register() {
        const std::string body = "{\"username\":\"" + user + "\",\"password\":\"" + key + "\"}";
        return Read(http.Post("/kosync/users/create",
                              {{"Accept", "application/vnd.koreader.v1+json"}}, body,
                              "application/json"));
    }
    Answer Auth() { return Read(http.Get("/kosync/users/auth", Headers())); }
    Answer Push(const std::string& document, double percentage, const std::string& progress,
                const std::string& device = "e-reader", const std::string& deviceId = "dev1") {
        // std::to_string writes six decimals: 0.25 is sent as 0.250000, and finer digits are lost.
        // The texts are not escaped, so malformed bodies go through PushBody.
        const std::string body = "{\"document\":\"" + document + "\",\"progress\":\"" + progress +
                                 "\",\"percentage\":" + std::to_string(percentage) +
                                 ",\"device\":\"" + device + "\",\"device_id\":\"" + deviceId +
                                 "\"}";
        return PushBody(body);
    }
    Answer PushBody(const std::string& body) {
        return Read(http.Put("/kosync/syncs/progress", Headers(), body, "application/json"));
    }
    Answer Pull(const std::string& document) {
        return Read(http.Get("/kosync/syncs/progress/" + document, Headers()));
    }
};

}  // namespace kavlo::test
