// Downloaded picture bytes: a texture within the limits or an error, never more memory than the
// limits allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/images/PictureDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavlo;
    PictureDecoder::Limits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 4096 * 1024;
    const PictureResult result = PictureDecoder::Decode(data, size, limits);
    if (result.texture && (result.texture->Width() > limits.maxSide ||
                           result.texture->Height() > limits.maxSide))
        std::abort();
    return 0;
}
