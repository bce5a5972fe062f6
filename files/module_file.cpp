// Placeholder until module files land.
#include "files/module_file.h"

namespace files {

FileResult saveModule(const std::string&) { return {false, "not available yet"}; }
FileResult loadModule(const std::string&) { return {false, "not available yet"}; }

}  // namespace files
