// The window's controls in memory, each named as on the window, all reporting to one journal,
// plus the application object's error box as a list of the texts it showed.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "form/application_errors.h"
#include "form/main_form.h"
#include "support/memory_controls.h"

namespace varnel::testing {

struct FormControls {
  MemoryComboBox ComboPort{"ComboPort"};
  MemoryButton OpenPort{"OpenPort"};
  MemoryButton ClosePort{"ClosePort"};
  MemoryEdit SystemClock{"SystemClock"};
  MemoryEdit TargetClock{"TargetClock"};
  MemoryButton UpdateClock{"UpdateClock"};
  MemoryTimer Timer1{"Timer1"};

  std::vector<std::string> journal;
  // When set, each journal entry ends with " @" and what it returns (e.g. the fake clock).
  std::function<std::string()> stamp;
  // Texts the error box showed, in order.
  std::vector<std::string> errors;

  FormControls() {
    const ControlJournal note = [this](const std::string& entry) {
      journal.push_back(stamp ? entry + " @" + stamp() : entry);
    };
    ComboPort.journal = note;
    OpenPort.journal = note;
    ClosePort.journal = note;
    SystemClock.journal = note;
    TargetClock.journal = note;
    UpdateClock.journal = note;
    Timer1.journal = note;
  }
  FormControls(const FormControls&) = delete;
  FormControls& operator=(const FormControls&) = delete;

  MainFormParts Parts(ComPort& port, PortProbe probe) {
    return MainFormParts{ComboPort,   OpenPort, ClosePort, SystemClock,     TargetClock,
                         UpdateClock, Timer1,   port,      std::move(probe)};
  }

  // Enabled (E) or disabled (D): ComboPort, OpenPort, ClosePort, UpdateClock, in that order.
  std::string States() const {
    std::string states;
    for (const Control* c :
         {static_cast<const Control*>(&ComboPort), static_cast<const Control*>(&OpenPort),
          static_cast<const Control*>(&ClosePort), static_cast<const Control*>(&UpdateClock)}) {
      states.push_back(c->Enabled() ? 'E' : 'D');
    }
    return states;
  }

  // Every text given to TargetClock since the journal was last cleared.
  std::vector<std::string> TargetClockTexts() const {
    const std::string prefix = "TargetClock text=";
    std::vector<std::string> texts;
    for (const std::string& entry : journal) {
      if (entry.compare(0, prefix.size(), prefix) == 0) {
        texts.push_back(entry.substr(prefix.size()));
      }
    }
    return texts;
  }

  // Runs a handler as the application object does, collecting what the error box would show.
  void Run(const std::function<void()>& handler) {
    RunHandler(handler, [this](const std::string& text) { errors.push_back(text); });
  }
};

}  // namespace varnel::testing
