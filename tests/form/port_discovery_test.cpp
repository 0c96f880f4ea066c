// Filling the port list by probing COM1 to COM16 at every drop-down.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake_form_fixture.h"

namespace varnel::testing {
namespace {

class PortDiscovery : public FakeFormTest {
 protected:
  PortDiscovery() {
    form.FormCreate();
    ui.journal.clear();
  }
  static std::set<std::string> AllSixteen() {
    std::set<std::string> all;
    for (int n = 1; n <= 16; ++n) {
      all.insert("COM" + std::to_string(n));
    }
    return all;
  }
};

TEST_F(PortDiscovery, TracksTheDevicesPresentAtEachDropDown) {
  struct Row {
    const char* what;
    std::set<std::string> present;
    std::vector<std::string> listed;
  };
  const std::vector<std::string> all_sorted = {"COM1",  "COM10", "COM11", "COM12", "COM13", "COM14",
                                               "COM15", "COM16", "COM2",  "COM3",  "COM4",  "COM5",
                                               "COM6",  "COM7",  "COM8",  "COM9"};
  const Row rows[] = {
      {"no ports", {}, {}},
      {"two appear", {"COM3", "COM1"}, {"COM1", "COM3"}},
      {"unchanged", {"COM3", "COM1"}, {"COM1", "COM3"}},
      {"ten and above sort between COM1 and COM2",
       {"COM2", "COM16", "COM1", "COM10"},
       {"COM1", "COM10", "COM16", "COM2"}},
      {"all sixteen", AllSixteen(), all_sorted},
      {"all sixteen again: no duplicates", AllSixteen(), all_sorted},
      {"most disappear, one is held by another program", {"COM12", "COM9"}, {"COM12", "COM9"}},
      {"all gone", {}, {}},
      {"one plugged in later", {"COM5"}, {"COM5"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    present = row.present;
    probed.clear();
    form.ComboPortDropDown();
    EXPECT_EQ(ui.ComboPort.Items(), row.listed);
    EXPECT_EQ(probed.size(), 16u);
    EXPECT_EQ(probed.front(), "COM1");
    EXPECT_EQ(probed.back(), "COM16");
  }
}

TEST_F(PortDiscovery, ProbesInNumberOrderAndTouchesNothingButTheList) {
  present = {"COM2", "COM11"};
  form.ComboPortDropDown();
  present = {"COM11", "COM4"};
  probed.clear();
  form.ComboPortDropDown();

  std::vector<std::string> expected_probes;
  for (int n = 1; n <= 16; ++n) {
    expected_probes.push_back("COM" + std::to_string(n));
  }
  EXPECT_EQ(probed, expected_probes);
  // Adds and deletes only, as the probes come: no change of selection, no control switched.
  EXPECT_EQ(ui.journal, (std::vector<std::string>{"ComboPort add COM2", "ComboPort add COM11",
                                                  "ComboPort delete 1", "ComboPort add COM4"}));
  EXPECT_EQ(ui.States(), "EDDD");
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(PortDiscovery, KeepsTheSelectionWhileOtherNamesComeAndGo) {
  present = {"COM1", "COM3"};
  form.ComboPortDropDown();
  ASSERT_TRUE(ui.ComboPort.Pick("COM3"));
  present = {"COM2", "COM3", "COM10"};
  form.ComboPortDropDown();
  EXPECT_EQ(ui.ComboPort.Text(), "COM3");
  EXPECT_EQ(ui.ComboPort.Items(), (std::vector<std::string>{"COM10", "COM2", "COM3"}));
}

// The picked port is unplugged before the next drop-down: the list's text empties without a
// change event, so Open stays enabled, and pressing it fails as for an empty port name.
TEST_F(PortDiscovery, RemovingThePickedNameEmptiesTheTextAndOpenThenFails) {
  present = {"COM3", "COM4"};
  form.ComboPortDropDown();
  ASSERT_TRUE(ui.ComboPort.Pick("COM3"));
  ASSERT_EQ(ui.States(), "EEDD");
  ui.journal.clear();

  present = {"COM4"};
  form.ComboPortDropDown();
  EXPECT_EQ(ui.ComboPort.Text(), "");
  EXPECT_EQ(ui.ComboPort.SelectedIndex(), -1);
  EXPECT_EQ(ui.journal, std::vector<std::string>{"ComboPort delete 0"});
  EXPECT_EQ(ui.States(), "EEDD");

  ui.Run([this] { form.OpenPortClick(); });
  EXPECT_EQ(port.Port(), "");
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Unable to open com port (win error code: 2)"});
  EXPECT_EQ(ui.States(), "EEED");
  EXPECT_FALSE(port.Connected());
}

}  // namespace
}  // namespace varnel::testing
