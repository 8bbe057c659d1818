/*
 * Gathers the URLs that story documents name, then lists two folders of the bucket and deletes the
 * objects that are neither in that set nor too young. Both sides are compared as plain strings, so
 * a name must be spelled exactly as the file store lists it.
 */
#include "uploading/BucketCollector.h"

#include <set>
#include <stdexcept>

#include "platform/docstore/CatalogueFields.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/filestore/ObjectWriter.h"

namespace kavlo {

using Field = CatalogueFields;

BucketCollector::BucketCollector(DocumentStore& store, ObjectWriter& files, std::string bucketPath)
    : store_(store), files_(files), bucketPath_(std::move(bucketPath)) {}

BucketCollector::Report BucketCollector::Run(std::chrono::seconds minimumAge, bool dryRun) {
    const std::string bucket = bucketPath_ + "/";
    auto stories = store_.List(Field::Stories);
    // Going on without the list would leave `named` empty, and every object old enough would be
    // deleted.
    if (!stories.Ok())
        throw std::runtime_error("The document store cannot list stories: " +
                                 stories.ExceptionText());
    std::set<std::string> named;
    for (const DocumentSnapshot& story : stories.value) {
        const DocumentMap& f = story.fields;
        // Picture fields are compared as they stand, while episode entries hold names relative to
        // the bucket and get its path put before them below.
        for (const char* key : {Field::Icon, Field::PortraitIcon, Field::LandscapeIcon})
            if (f.ContainsKey(key) && f.At(key).IsText()) named.insert(f.At(key).AsText());
        if (!f.ContainsKey(Field::Episodes) || !f.At(Field::Episodes).IsList()) continue;
        for (const Value& entry : f.At(Field::Episodes).AsList())
            if (entry.IsMap() && entry.AsMap().ContainsKey(Field::FileName) &&
                entry.AsMap().At(Field::FileName).IsText())
                named.insert(bucket + entry.AsMap().At(Field::FileName).AsText());
    }

    Report report;
    // With a minimum age of 3600 seconds, an unnamed object modified ten minutes ago is counted in
    // tooYoung and left alone.
    const auto youngest = std::chrono::system_clock::now() - minimumAge;
    for (const char* folder : {"episodes/", "covers/"}) {
        std::vector<ObjectEntry> objects;
        const ObjectResult listed = files_.List(bucket + folder, objects);
        if (!listed.Ok()) throw std::runtime_error(listed.message);
        for (const ObjectEntry& object : objects) {
            if (named.count(object.url)) {
                ++report.kept;
                continue;
            }
            if (object.modified > youngest) {
                ++report.tooYoung;
                continue;
            }
            if (!dryRun) {
                const ObjectResult removed = files_.Delete(object.url);
                if (!removed.Ok()) throw std::runtime_error(removed.message);
            }
            // Reached on a dry run too, so its report lists what a real run would delete.
            report.removed.push_back(object.url);
            report.bytesRemoved += object.size;
        }
    }
    return report;
}

}  // namespace kavlo
