// TMainForm on in-memory controls, a fake port and a fake clock that stands at
// 05/03/2024 14:07:09.300 and moves on by a microsecond at each reading.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "clock/clock_source.h"
#include "clock/fake_clock_source.h"
#include "fake_com_port.h"
#include "form/main_form.h"
#include "form_controls.h"

namespace varnel::testing {

class FakeFormTest : public ::testing::Test {
 protected:
  FakeFormTest() {
    PacketBuffer.clear();
    clock.now = At(2024, 3, 5, 14, 7, 9, 300'000'000);
    clock.on_read = [this](LocalDateTime&) { clock.Advance(std::chrono::microseconds(1)); };
    port.clock = [this] { return clock.now; };
    port.device_exists = [this](const std::string& name) { return present.count(name) > 0; };
    ui.ComboPort.on_change = [this] { form.ComboPortChange(); };
  }
  ~FakeFormTest() override { PacketBuffer.clear(); }

  // Started, COM3 found and picked, opened.
  void OpenCom3() {
    form.FormCreate();
    form.ComboPortDropDown();
    ASSERT_TRUE(ui.ComboPort.Pick("COM3"));
    ui.Run([this] { form.OpenPortClick(); });
    ASSERT_EQ(ui.States(), "DDEE");
    ASSERT_TRUE(ui.errors.empty());
  }

  FakeClockSource clock;
  ScopedClockSource use_clock{clock};
  FormControls ui;
  FakeComPort port;
  // The ports whose devices exist and are free: what the probe finds and Open can open.
  std::set<std::string> present{"COM3"};
  std::vector<std::string> probed;
  TMainForm form{ui.Parts(port, [this](const std::string& name) {
    probed.push_back(name);
    return present.count(name) > 0;
  })};
};

}  // namespace varnel::testing
