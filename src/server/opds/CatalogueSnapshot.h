#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavlo {

class PgConnection;

// The published catalogue as the open catalogue feeds show it, read from the documents at once:
// stories whose "publish" is true, newest "updateTime" first, and the home sections shown (by
// "index", the slider first among equals), each with the published stories it names.
struct CatalogueSnapshot {
    struct Episode {
        std::string id;
        std::string name;
        std::string file;  // bucket-relative path of the PDF
        int index = 0;
    };
    struct Picture {
        std::string shape;  // "portrait_icon", "landscape_icon", "icon"
        std::string address;
    };
    struct Story {
        std::string id;
        std::string name;
        std::string author;
        std::string description;
        std::string genre;
        std::string updated;  // RFC 3339, "" when none
        std::vector<Picture> pictures;
        std::vector<Episode> episodes;  // by "index"
    };
    struct Section {
        std::string id;
        std::string name;
        std::string description;
        std::vector<const Story*> stories;
    };

    std::vector<std::unique_ptr<Story>> stories;
    std::unordered_map<std::string, const Story*> byId;
    std::vector<Section> sections;
    std::vector<std::string> genres;  // of the published stories, sorted

    const Story* Find(const std::string& id) const;
    // Throws PgError. Documents that do not read as the catalogue's are left out (and logged).
    static std::shared_ptr<const CatalogueSnapshot> Load(PgConnection& db);
};

}  // namespace kavlo
