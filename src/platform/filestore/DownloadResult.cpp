/*
 * Maps download error codes to short fixed phrases, returned as string literals that callers must
 * not free.
 */
#include "platform/filestore/DownloadResult.h"

namespace kavlo {

const char* ToString(FileStoreError error) {
    // There is no default case, so compilers that check enum switches can point out a newly added
    // code that has no phrase.
    switch (error) {
        case FileStoreError::None:
            return "none";
        case FileStoreError::InvalidUrl:
            return "invalid URL";
        case FileStoreError::ObjectNotFound:
            return "object not found";
        case FileStoreError::HttpStatus:
            return "HTTP error status";
        case FileStoreError::Network:
            return "network error";
        case FileStoreError::Stalled:
            return "stalled";
        case FileStoreError::Truncated:
            return "truncated";
        case FileStoreError::LocalIo:
            return "local file error";
        case FileStoreError::Cancelled:
            return "cancelled";
        case FileStoreError::WrongContent:
            return "wrong content";
        case FileStoreError::TooLarge:
            return "too large";
    }
    // Only a number outside the enum gets here.
    return "unknown";
}

}  // namespace kavlo
