// The disable procedure, with a stand-in registry and a recording window.
#include "disable_procedure.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using registry_config::RunDisableProcedure;

// The error a stand-in write raises; `id` tells which one reached the caller.
struct WriteRefused : std::runtime_error {
  explicit WriteRefused(int id) : std::runtime_error("recusado"), id(id) {}
  int id;
};

// Records, in one log, every write and every use of the window; the writes
// go to a map standing for the registry. The write numbered `failAt`
// (1-based) raises instead.
class Recorder : public registry_config::WindowServices, public registry_config::ValueWriter {
 public:
  explicit Recorder(int failAt = 0) : failAt_(failAt) {}

  void GravaRegWin(const std::string& key, const std::string& name, const std::string& data) override {
    log.push_back("write " + key + " " + name + "=" + data);
    if (++writes_ == failAt_) throw WriteRefused(writes_);
    registry[key + "\\" + name] = data;
  }
  void ShowMessage(const std::string& text) override { log.push_back("show " + text); }
  void Close() override { log.push_back("close"); }

  std::vector<std::string> log;
  std::map<std::string, std::string> registry;

 private:
  int failAt_;
  int writes_ = 0;
};

const std::string kWriteControlePorta = "write SOFTWARE\\DARUMA\\ECF ControlePorta=2";
const std::string kWriteThreadNoStartup = "write SOFTWARE\\DARUMA\\ECF ThreadNoStartup=0";

TEST(DisableProcedure, WritesBothValuesInOrderThenConfirmsThenCloses) {
  Recorder window;
  RunDisableProcedure(window, window);
  EXPECT_EQ(window.log, (std::vector<std::string>{kWriteControlePorta, kWriteThreadNoStartup,
                                                  "show Ok, procedimento realizado!", "close"}));
}

TEST(DisableProcedure, StopsAtTheFirstFailureAndPassesTheErrorOnUnchanged) {
  struct Case {
    int failAt;
    std::vector<std::string> log;
    std::map<std::string, std::string> registry;
  };
  const Case cases[] = {
      {1, {kWriteControlePorta}, {{"SOFTWARE\\DARUMA\\ECF\\ThreadNoStartup", "7"}}},
      {2,
       {kWriteControlePorta, kWriteThreadNoStartup},
       {{"SOFTWARE\\DARUMA\\ECF\\ControlePorta", "2"}, {"SOFTWARE\\DARUMA\\ECF\\ThreadNoStartup", "7"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("failing write " + std::to_string(c.failAt));
    Recorder window(c.failAt);
    window.registry["SOFTWARE\\DARUMA\\ECF\\ThreadNoStartup"] = "7";
    try {
      RunDisableProcedure(window, window);
      ADD_FAILURE() << "the error must reach the caller";
    } catch (const WriteRefused& e) {
      EXPECT_EQ(e.id, c.failAt);
      EXPECT_STREQ(e.what(), "recusado");
    }
    EXPECT_EQ(window.log, c.log);  // no confirmation, no close
    EXPECT_EQ(window.registry, c.registry);
  }
}

TEST(DisableProcedure, ASecondRunBehavesExactlyLikeTheFirst) {
  Recorder window;
  RunDisableProcedure(window, window);
  const std::vector<std::string> first = window.log;
  const std::map<std::string, std::string> afterFirst = window.registry;
  window.log.clear();
  RunDisableProcedure(window, window);
  EXPECT_EQ(window.log, first);
  EXPECT_EQ(window.registry, afterFirst);
}

}  // namespace
