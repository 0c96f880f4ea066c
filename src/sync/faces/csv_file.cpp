#include "sync/faces/csv_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "sync/faces/file_identity.h"

namespace varnel::sync {

namespace {

constexpr const char* kHeader = "pc_time,display,display_time,offset_ms\n";

std::string ErrorText() {
  return std::strerror(errno);  // NOLINT(concurrency-mt-unsafe): the one thread that may fail
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

CsvFile::CsvFile(std::string path) : path_(std::move(path)) {
  const std::string why = Open();
  if (!why.empty()) {
    throw std::runtime_error(path_ + ": " + why);
  }
}

CsvFile::~CsvFile() {
  if (file_ != nullptr) {
    (void)std::fclose(file_);
  }
}

// The reason when it cannot.
std::string CsvFile::Open() {
  file_ = std::fopen(path_.c_str(), "a");
  if (file_ == nullptr) {
    return ErrorText();
  }
  (void)std::fseek(file_, 0, SEEK_END);
  if (std::ftell(file_) == 0) {
    (void)std::fputs(kHeader, file_);
    (void)std::fflush(file_);
  }
  return "";
}

std::string CsvFile::Reopen() {
  if (file_ != nullptr) {
    (void)std::fclose(file_);
    file_ = nullptr;
  }
  const std::string why = Open();
  failing_ = !why.empty();
  return failing_ ? "csv: " + path_ + " cannot be opened again: " + why
                  : "csv: " + path_ + " opened again";
}

std::string CsvFile::Append(const std::vector<std::string>& fields) {
  std::string note;
  if (file_ != nullptr && !StillAtPath(file_, path_)) {
    (void)std::fclose(file_);
    file_ = nullptr;
    note = "csv: " + path_ + " was deleted or moved away: begun anew";
  }
  if (file_ == nullptr) {
    const std::string why = Open();
    if (!why.empty()) {
      // Told once, then tried again at each row without a word until it works.
      const bool told = failing_;
      failing_ = true;
      return told ? "" : "csv: " + path_ + " cannot be opened again: " + why;
    }
    failing_ = false;
  }
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    row += (i == 0 ? "" : ",") + CsvField(fields[i]);
  }
  row += '\n';
  (void)std::fputs(row.c_str(), file_);
  (void)std::fflush(file_);
  return note;
}

}  // namespace varnel::sync
