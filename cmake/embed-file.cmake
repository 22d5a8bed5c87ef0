# Turns a file into a C++ source that defines it, byte for byte, as a std::string_view, so that a
# text the program writes out (the HTML report's page) stays a readable file in the source tree.
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAMESPACE=ns -DNAME=kName -P embed-file.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line.
string(REPEAT "'[^']+'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.new
     "// Generated from ${INPUT} by embed-file.cmake.\n"
     "#include <string_view>\n\n"
     "namespace ${NAMESPACE} {\n"
     "namespace {\n"
     "constexpr char kBytes[] = {\n    ${bytes}};\n"
     "}  // namespace\n\n"
     "extern const std::string_view ${NAME};\n"
     "const std::string_view ${NAME}(kBytes, sizeof kBytes);\n\n"
     "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
