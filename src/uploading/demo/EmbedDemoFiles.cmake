# Writes OUTPUT, a C++ source holding every file below DEMO_DIR as bytes (EmbeddedDemoFiles()).
# Run with cmake -P at build time, so an edited text is built in again.
file(GLOB_RECURSE files RELATIVE ${DEMO_DIR} ${DEMO_DIR}/*.json ${DEMO_DIR}/*.txt)
list(SORT files)
set(arrays "")
set(entries "")
set(n 0)
foreach(file IN LISTS files)
  file(READ ${DEMO_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file${n}[] = {${bytes}0};\n")
  string(APPEND entries "        {\"${file}\", {reinterpret_cast<const char*>(file${n}), ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUTPUT}
"// Generated from the demo/ folder by EmbedDemoFiles.cmake; do not edit.
#include \"uploading/demo/EmbeddedDemoFiles.h\"

namespace kavlo {
namespace {
${arrays}}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedDemoFiles() {
    static const std::vector<std::pair<std::string_view, std::string_view>> files = {
${entries}    };
    return files;
}

}  // namespace kavlo
")
