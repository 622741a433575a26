// The installation steps with a stand-in for macOS's tools (they do not exist here): the fake
// mounts an image by copying a folder, copies with ditto as the real one would, and answers for
// codesign and stapler as told. The real process runner is tested with /bin/sh.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "services/practice/updates/updates.hpp"
#include "temp_folder.hpp"

namespace quorva::updates {

namespace {

namespace fs = std::filesystem;

// An "image" here is a folder; attaching it copies its contents to the mount point.
class FakeTools : public SystemTools {
 public:
  ToolRun run(const std::string& program, const std::vector<std::string>& arguments) override {
    calls.push_back(fs::path(program).filename().string() + " " + arguments.front());
    ToolRun run;
    run.started = true;
    run.exit_status = 0;
    const std::string tool = fs::path(program).filename().string();
    if (tool == "hdiutil" && arguments[0] == "attach") {
      mount_point = arguments[5];
      fs::copy(arguments[1], mount_point, fs::copy_options::recursive);
    } else if (tool == "hdiutil") {
      for (const auto& entry : fs::directory_iterator(arguments[1])) fs::remove_all(entry.path());
    } else if (tool == "ditto") {
      if (fail_ditto_to.has_value() && arguments[1] == fail_ditto_to->string()) {
        fs::create_directories(arguments[1]);  // a half-made copy
        run.exit_status = 1;
        run.error_output = "ditto: No space left on device\n";
        return run;
      }
      fs::copy(arguments[0], arguments[1], fs::copy_options::recursive);
    } else if (tool == "codesign" && arguments[0] == "--verify") {
      run.exit_status = verify_status;
      run.error_output = verify_status ? "first line\n  a sealed resource is missing or invalid  \n" : "";
    } else if (tool == "codesign") {
      run.error_output = signing_details;
    } else if (tool == "xcrun") {
      run.exit_status = stapler_status;
      run.output = stapler_status ? "Processing: Quorva.app\nThe validate action worked? No.\n" : "";
    }
    return run;
  }

  std::vector<std::string> calls;
  fs::path mount_point;
  std::optional<fs::path> fail_ditto_to;
  int verify_status = 0;
  int stapler_status = 0;
  std::string signing_details =
      "Executable=/x/Quorva.app/Contents/MacOS/Quorva\nAuthority=Developer ID Application: Halvora Ltd "
      "(HALVORA0NZ)\nTeamIdentifier=HALVORA0NZ\n";
};

class Installing : public ::testing::Test {
 protected:
  void SetUp() override {
    image = folder.path / "Quorva-2.7.0.dmg";
    fs::create_directories(image / "Quorva.app" / "Contents");
    std::ofstream(image / "Quorva.app" / "Contents" / "version") << "2.7.0";
    target = folder.path / "Applications" / "Quorva.app";
    fs::create_directories(target / "Contents");
    std::ofstream(target / "Contents" / "version") << "2.6.7";
  }

  Installer installer() {
    return Installer{tools, "HALVORA0NZ", folder.path / "previous-apps", "2.6.7", [] { return "20260402-093015"; }};
  }
  std::string version_at(const fs::path& bundle) {
    std::ifstream in(bundle / "Contents" / "version");
    std::string text;
    std::getline(in, text);
    return text;
  }
  std::string refusal() {
    try {
      install_with(installer(), image, target);
    } catch (const UpdateError& refused) {
      return refused.what();
    }
    return "installed";
  }

  testing::TempFolder folder;
  FakeTools tools;
  fs::path image;
  fs::path target;
};

TEST_F(Installing, AProvenCopyReplacesTheRunningOneWhichIsKeptAside) {
  EXPECT_EQ(target, install_with(installer(), image, target));
  EXPECT_EQ("2.7.0", version_at(target));
  const fs::path previous = folder.path / "previous-apps" / "Quorva-2.6.7-20260402-093015.app";
  EXPECT_EQ("2.6.7", version_at(previous));
  EXPECT_EQ((std::vector<std::string>{"hdiutil attach", "ditto " + (tools.mount_point / "Quorva.app").string(),
                                      "hdiutil detach", "codesign --verify", "codesign -dv", "xcrun stapler",
                                      "ditto " + (tools.mount_point.parent_path() / "Quorva.app").string()}),
            tools.calls);
  EXPECT_EQ(0u, tools.mount_point.parent_path().filename().string().find("quorva-install-"));
  EXPECT_FALSE(fs::exists(tools.mount_point.parent_path())) << "the work folder is removed";
}

TEST_F(Installing, EveryRefusalLeavesTheApplicationAsItWas) {
  const std::string not_ours =
      "The downloaded Quorva was not signed by Halvora, so it has been refused. Nothing was installed.";
  struct Case {
    const char* what;
    std::function<void(FakeTools&, const fs::path& image)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no bundle in the image", [](FakeTools&, const fs::path& image) { fs::remove_all(image / "Quorva.app"); },
       "The disk image did not contain Quorva.app."},
      {"a broken signature", [](FakeTools& t, const fs::path&) { t.verify_status = 1; },
       "codesign failed: a sealed resource is missing or invalid"},
      {"another team", [](FakeTools& t, const fs::path&) { t.signing_details = "TeamIdentifier=OTHERTEAM1\n"; },
       not_ours},
      {"our team as the start of a longer one",
       [](FakeTools& t, const fs::path&) {
         t.signing_details = "TeamIdentifier=HALVORA0NZX\nDeveloper ID Application";
       },
       not_ours},
      {"our team inside another line",
       [](FakeTools& t, const fs::path&) {
         t.signing_details = "Note=TeamIdentifier=HALVORA0NZ\nDeveloper ID Application";
       },
       not_ours},
      {"no Developer ID",
       [](FakeTools& t, const fs::path&) {
         t.signing_details = "Authority=Apple Development\nTeamIdentifier=HALVORA0NZ";
       },
       "The downloaded Quorva does not carry Halvora's Developer ID signature, so it has been refused. Nothing was "
       "installed."},
      {"no notarisation ticket", [](FakeTools& t, const fs::path&) { t.stapler_status = 65; },
       "xcrun failed: The validate action worked? No."},
      {"the image gone", [](FakeTools&, const fs::path& image) { fs::remove_all(image); },
       "The downloaded disk image has gone missing."},
  };
  for (const Case& test : cases) {
    SetUp();
    tools = FakeTools();
    test.change(tools, image);
    EXPECT_EQ(test.message, refusal()) << test.what;
    EXPECT_EQ("2.6.7", version_at(target)) << test.what;
    EXPECT_FALSE(fs::exists(folder.path / "previous-apps")) << test.what;
    if (!tools.mount_point.empty()) {
      EXPECT_FALSE(fs::exists(tools.mount_point.parent_path())) << test.what << ": the work folder is removed";
      EXPECT_NE(std::find(tools.calls.begin(), tools.calls.end(), "hdiutil detach"), tools.calls.end())
          << test.what << ": the image is detached";
    }
    fs::remove_all(image);
  }
}

TEST_F(Installing, AFailedFinalCopyPutsThePreviousCopyBack) {
  tools.fail_ditto_to = target;
  EXPECT_EQ("ditto failed: ditto: No space left on device", refusal());
  EXPECT_EQ("2.6.7", version_at(target));
  EXPECT_TRUE(fs::is_empty(folder.path / "previous-apps"));

  fs::remove_all(target);  // nothing to move aside: the copy is simply put there
  tools.fail_ditto_to.reset();
  EXPECT_EQ(std::nullopt, swap_in_with(installer(), image / "Quorva.app", target));
  EXPECT_EQ("2.7.0", version_at(target));
}

TEST(UpdateTeamIdentifier, ExactlyTenCapitalsAndDigitsAndABlankValueIsIgnored) {
  unsetenv("QUORVA_TEAM_ID");
  const std::string built_in = expected_team_id();
  EXPECT_TRUE(std::regex_match(built_in, std::regex("^[A-Z0-9]{10}$")));
  setenv("QUORVA_TEAM_ID", "   ", 1);
  EXPECT_EQ(built_in, expected_team_id());
  setenv("QUORVA_TEAM_ID", " ABCDE12345 ", 1);
  EXPECT_EQ("ABCDE12345", expected_team_id());
  for (const char* wrong : {"ABCDE1234", "ABCDE123456", "abcde12345", "ABCDE-2345", "ABCDE12345\nX"}) {
    setenv("QUORVA_TEAM_ID", wrong, 1);
    EXPECT_THROW(expected_team_id(), UpdateError) << wrong;
  }
  unsetenv("QUORVA_TEAM_ID");
}

TEST(UpdateSystemTools, TheRealRunnerJudgesStatusOutputAndTime) {
  ProcessTools tools(std::chrono::milliseconds(1500));
  EXPECT_EQ("out\nerr\n", run_tool(tools, "/bin/sh", {"-c", "echo out; echo err >&2"}));
  struct Case {
    const char* script;
    std::string message;
  };
  for (const Case& test : std::vector<Case>{{"echo fine; echo 'one\ntwo  ' >&2; exit 3", "sh failed: two"},
                                            {"echo only the output; exit 1", "sh failed: only the output"},
                                            {"exit 2", "sh failed: no reason given"}}) {
    try {
      run_tool(tools, "/bin/sh", {"-c", test.script});
      ADD_FAILURE() << test.script;
    } catch (const UpdateError& refused) {
      EXPECT_EQ(test.message, refused.what());
    }
  }
  EXPECT_EQ("", run_tool(tools, "/bin/sh", {"-c", "exit 4"}, false)) << "a status that does not matter";
  try {
    run_tool(tools, "/nonexistent/hdiutil", {"attach"});
    ADD_FAILURE();
  } catch (const UpdateError& refused) {
    EXPECT_EQ(0u, std::string(refused.what()).find("hdiutil could not be run: ")) << refused.what();
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(run_tool(tools, "/bin/sh", {"-c", "sleep 30"}), UpdateError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "killed at its limit";
  // A tool that closes its output but keeps running is held to the limit as well.
  EXPECT_THROW(run_tool(tools, "/bin/sh", {"-c", "exec >&- 2>&-; sleep 30"}), UpdateError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(UpdateSystemTools, ThisSystemNeverReplacesItself) {
  EXPECT_FALSE(can_install());
  try {
    install("/tmp/Quorva-2.7.0.dmg", std::filesystem::path("/Applications/Quorva.app"));
    ADD_FAILURE();
  } catch (const UpdateError& refused) {
    EXPECT_STREQ("Quorva can only replace itself on macOS.", refused.what());
  }
  EXPECT_EQ(std::nullopt, current_bundle()) << "the test program is in no .app folder";
}

}  // namespace

}  // namespace quorva::updates
