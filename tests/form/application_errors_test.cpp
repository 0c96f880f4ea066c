#include "form/application_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "serial/serial_error.h"

namespace varnel {
namespace {

TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersAboveIt) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"Unable to open com port (win error code: 2)",
       "Unable to open com port (win error code: 2)"},
      {"Closed.", "Closed."},
      {"Stop!", "Stop!"},
      {"trailing space ", "trailing space "},
      {"comma,", "comma,"},   // 44
      {"dash-", "dash-"},     // 45
      {"slash/", "slash/."},  // 47, the first code above the full stop
      {"port busy", "port busy."},
      {"code 5", "code 5."},
      {"colon:", "colon:."},
      {"tab\t", "tab\t"},
      // A byte above 127 is above the full stop too, though a signed char would say otherwise.
      {"caf\xe9", "caf\xe9."},
      {"\x80", "\x80."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorBoxText(c.message), c.shown);
  }
}

TEST(ErrorBoxTitle, IsTheFileNameWithoutFolderAndExtensionsInCapitalisedForm) {
  struct Case {
    std::string path;
    std::string title;
  };
  const Case cases[] = {
      {"C:\\Apps\\VarnelSetupClock.exe", "Varnelsetupclock"},
      {"/usr/local/bin/varnel-setup-clock", "varnel-setup-clock"},
      {"VARNEL.SETUP.EXE", "Varnel"},          // from the first full stop on
      {"C:/Mixed\\Folders/Prog.Exe", "Prog"},  // either separator ends the folder
      {"C:\\dir.with.dots\\Name", "Name"},     // full stops in folders do not count
      {"Varnel", "Varnel"},
      {"vARNEL.exe", "varnel"},            // the first letter stays as it is
      {"\xc9TAT\xc9.exe", "\xc9tat\xc9"},  // only ASCII letters change case
      {".hidden", ""},
      {"C:\\Apps\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ErrorBoxTitle(c.path), c.title);
  }
}

TEST(RunHandler, ShowsEachEscapedErrorOnceThroughTheErrorBoxText) {
  std::vector<std::string> shown;
  const auto show = [&](const std::string& text) { shown.push_back(text); };

  RunHandler([] {}, show);
  EXPECT_TRUE(shown.empty());

  RunHandler([] { throw SerialError(kOpenFailed, 2); }, show);
  RunHandler([] { throw std::runtime_error("device gone"); }, show);
  RunHandler([] { throw 42; }, show);  // not a std::exception
  RunHandler([] { throw std::runtime_error(""); }, show);
  EXPECT_EQ(shown, (std::vector<std::string>{"Unable to open com port (win error code: 2)",
                                             "device gone.", "An unknown error occurred.", ""}));
}

TEST(RunHandler, EndsTheHandlerAtTheErrorAndKeepsWhatItHadDone) {
  std::vector<std::string> steps;
  int boxes = 0;
  RunHandler(
      [&] {
        steps.push_back("before");
        throw SerialError(kWriteFailed, 1117);
        steps.push_back("after");  // NOLINT: unreachable on purpose
      },
      [&](const std::string&) { ++boxes; });
  EXPECT_EQ(steps, std::vector<std::string>{"before"});
  EXPECT_EQ(boxes, 1);
}

TEST(SortedInsertIndex, ComparesByteValuesCharacterByCharacter) {
  struct Case {
    std::vector<std::string> items;
    std::string text;
    int index;
  };
  const Case cases[] = {
      {{}, "COM1", 0},
      {{"COM1", "COM2"}, "COM10", 1},
      {{"COM1", "COM10", "COM11", "COM2"}, "COM16", 3},
      {{"COM1", "COM10", "COM16", "COM2", "COM9"}, "COM3", 4},
      {{"COM2", "COM3"}, "COM1", 0},
      {{"COM1", "COM2"}, "COM9", 2},
      {{"COM1", "COM2"}, "COM1", 1},  // an equal text goes after the one listed
      {{"COM", "COM1"}, "CO", 0},     // a prefix sorts first
      {{"COMz"}, "COM\x80", 1},       // above ASCII whatever char's signedness
      {{"COM\xff"}, "COMa", 0},
      {{"com1"}, "COM1", 0},  // case counts: upper case letters come first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto item_at = [&](int i) { return c.items.at(static_cast<std::size_t>(i)); };
    EXPECT_EQ(SortedInsertIndex(item_at, static_cast<int>(c.items.size()), c.text), c.index);
  }
}

}  // namespace
}  // namespace varnel
