// The parts of the context that only the tools' commands use: the file store's writing side and
// the typesetter (cairo, pango), kept out of the light front program.
#include "PublishContext.h"
#include "platform/filestore/ObjectWriter.h"
#include "platform/filestore/ObjectWriterFactory.h"
#include "typesetting/cairo/CairoTypesetter.h"

namespace kavlo {

ObjectWriter& PublishContext::Files() {
    if (!files_) files_ = CreateObjectWriter(Config(), dataDir);
    return *files_;
}

const Typesetter& PublishContext::Typesetting() {
    if (!typesetter_) typesetter_ = std::make_unique<CairoTypesetter>();
    return *typesetter_;
}

}  // namespace kavlo
