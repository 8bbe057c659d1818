/*
 * Gives the program one shared PlatformServices object, made on first use.
 */
#include "platform/services/Platform.h"

namespace kavlo {

PlatformServices& Platform() {
    static PlatformServices services;
    return services;
}

}  // namespace kavlo
