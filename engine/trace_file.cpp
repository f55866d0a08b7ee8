#include "engine/trace_file.h"

namespace tarnix {

bool StdioTraceFile::Open() {
  Close();
  file_ = std::fopen(path_.c_str(), "wb");
  return file_ != nullptr;
}

bool StdioTraceFile::Write(const char* data, std::size_t size) {
  return file_ != nullptr && std::fwrite(data, 1, size, file_) == size;
}

void StdioTraceFile::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace tarnix
