// Input scripts of headless runs: any text parses or throws ScriptError naming a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        kavlo::InputScript::Parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const kavlo::ScriptError& e) {
        if (e.line() < 0) std::abort();
    }
    return 0;
}
