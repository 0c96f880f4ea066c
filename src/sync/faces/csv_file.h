// The offsets' CSV file, appended to row by row. A file deleted or moved away (rotated) while
// the sync runs is noticed at the next row and begun anew at its path, header first, and so is
// one asked for by Reopen (after a rotation that copies and truncates nothing, say).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace varnel::sync {

// A field as RFC 4180 asks: in double quotes, its own doubled, when it holds a comma, a double
// quote, a CR or an LF; as it is otherwise.
std::string CsvField(const std::string& text);

class CsvFile {
 public:
  // Throws std::runtime_error when the file cannot be opened for appending.
  explicit CsvFile(std::string path);
  ~CsvFile();
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  // The returned text, when not empty, is for the log: the file was begun anew, or cannot be.
  std::string Append(const std::vector<std::string>& fields);
  std::string Reopen();

 private:
  std::string Open();

  const std::string path_;
  std::FILE* file_ = nullptr;
  bool failing_ = false;
};

}  // namespace varnel::sync
