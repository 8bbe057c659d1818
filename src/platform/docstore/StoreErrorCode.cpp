/*
 * Maps each store error code to a fixed lower-case phrase; the text is a string literal, so
 * callers never free it.
 */
#include "platform/docstore/DocumentStore.h"

namespace kavlo {

const char* StoreErrorCodeName(StoreErrorCode code) {
    switch (code) {
        case StoreErrorCode::None:
            return "none";
        case StoreErrorCode::InvalidPath:
            return "invalid path";
        case StoreErrorCode::NotFound:
            return "not found";
        case StoreErrorCode::Unavailable:
            return "unavailable";
        case StoreErrorCode::Timeout:
            return "timeout";
        case StoreErrorCode::Backend:
            return "backend";
        case StoreErrorCode::InvalidValue:
            return "invalid value";
    }
    // Reached only by values matching no case above, such as an out-of-range cast.
    return "unknown";
}

}  // namespace kavlo
