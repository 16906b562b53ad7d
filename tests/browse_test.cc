// Browsing a host's counters with the scripted dialog front-end, through
// BrowseMonitorExBiggerDesc of a staged copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "support/monitor_fixture.h"

using testing::HasSubstr;
using testing_support::MonitorFixture;
using testing_support::ScopedEnv;

namespace {

constexpr const char* kList = R"(<PerformanceMonitor>
  <object class="Pool" name="B"><counter name="x"/><counter name="w" desc="W counts"/></object>
  <object class="Pool" name="A">
    <counter name="y"/>
    <object class="Sub" name="C"><counter name="z$quot;q" class="t"/></object>
  </object>
  <counter name="orphan"/>
</PerformanceMonitor>)";

const std::string kX = "/PerformanceMonitor/object[(@class=\"Pool\") and (@name=\"B\")]/counter[(@name=\"x\")]";
const std::string kY = "/PerformanceMonitor/object[(@class=\"Pool\") and (@name=\"A\")]/counter[(@name=\"y\")]";

struct Record {
  std::string identifier, display_path, description, login;
};

struct BrowseResult {
  int32_t result = -1;
  std::vector<Record> records;
  std::string text;
};

// The host window: counts help requests and runs on_message, if any, for each.
struct HostWindow {
  FeedprobeHostWindow window{FEEDPROBE_HOST_WINDOW_MARKER, this, &HostWindow::Send};
  std::vector<std::pair<uint32_t, uintptr_t>> messages;
  std::function<void()> on_message;
  static intptr_t Send(void* context, uint32_t message, uintptr_t wparam, intptr_t) {
    auto* host = static_cast<HostWindow*>(context);
    host->messages.emplace_back(message, wparam);
    if (host->on_message) host->on_message();
    return 0;
  }
};

BrowseResult Browse(MonitorFixture& fixture, const std::string& host, const std::string& script,
                    HostWindow* window = nullptr) {
  fixture.folder().Write("browse.script", script);
  ScopedEnv front_end("FEEDPROBE_UI", "script:" + fixture.folder().root() + "/browse.script");
  BrowsedMeasurement* measurements = reinterpret_cast<BrowsedMeasurement*>(1);
  int32_t count = -1;
  char text[1024] = {};
  BrowseResult out;
  out.result = fixture.plugin().Get<decltype(::BrowseMonitorExBiggerDesc)>(
      "BrowseMonitorExBiggerDesc")(window ? &window->window : nullptr, host.c_str(),
                                   &measurements, &count, text, sizeof text);
  out.text = text;
  for (int32_t i = 0; i < count; ++i) {
    const BrowsedMeasurement& m = measurements[i];
    EXPECT_EQ(m.zero, 0);
    out.records.push_back({m.identifier, m.display_path, m.description, m.encoded_login});
  }
  if (count > 0) std::free(measurements);
  else EXPECT_EQ(measurements, nullptr);
  return out;
}

class BrowseTest : public testing::Test {
 protected:
  void Start(const std::string& keys = "", const std::string& list = kList) {
    fixture_.ServeSample(list);
    ASSERT_EQ(fixture_.Start("ShowNameWhenNoDescription=0\n" + keys), 0);
  }
  MonitorFixture fixture_;
};

TEST_F(BrowseTest, RecordsComeInIdentifierOrder) {
  Start();
  BrowseResult browse = Browse(fixture_, fixture_.host(),
                               "select Performance Data Root > Pool \"B\"\ntick x\n"
                               "select Performance Data Root > Pool \"A\"\ntick y\npress OK\n");
  ASSERT_EQ(browse.result, 0) << browse.text;
  ASSERT_EQ(browse.records.size(), 2u);
  EXPECT_EQ(browse.records[0].identifier, kY);
  EXPECT_EQ(browse.records[0].display_path, "/A/y");
  EXPECT_EQ(browse.records[0].description, kY);  // no description anywhere: the identifier
  EXPECT_EQ(browse.records[0].login.size(), 9u);  // the empty login string, scrambled
  EXPECT_EQ(browse.records[1].identifier, kX);
  // Chosen counters keep the host registered.
  EXPECT_EQ(fixture_.NewData(kX, fixture_.host(), nullptr), 1);
}

TEST_F(BrowseTest, TicksAreStoredOnTreeChangeAndOkAndUntickRemoves) {
  Start();
  struct Case {
    const char* script;
    std::vector<std::string> identifiers;
  } cases[] = {
      // Ticked in B, stored when A is selected, then OK without leaving A.
      {"select Performance Data Root > Pool \"B\"\ntick x\ntick w\n"
       "select Performance Data Root > Pool \"A\"\ntick y\npress OK\n",
       {kY, "/PerformanceMonitor/object[(@class=\"Pool\") and (@name=\"B\")]/counter[(@name=\"w\")]", kX}},
      // Unticking a stored counter removes it when the tree selection changes.
      {"select Performance Data Root > Pool \"B\"\ntick x\nselect Performance Data Root > Pool \"A\"\n"
       "select Performance Data Root > Pool \"B\"\nuntick x\nselect Performance Data Root > Pool \"A\"\n"
       "press OK\n",
       {}},
      // Cancel returns nothing.
      {"select Performance Data Root > Pool \"B\"\ntick x\nselect Performance Data Root > Pool \"A\"\n"
       "press Cancel\n",
       {}},
  };
  for (const Case& c : cases) {
    BrowseResult browse = Browse(fixture_, fixture_.host(), c.script);
    EXPECT_EQ(browse.result, 0);
    std::vector<std::string> identifiers;
    for (const Record& record : browse.records) identifiers.push_back(record.identifier);
    EXPECT_EQ(identifiers, c.identifiers) << c.script;
  }
}

TEST_F(BrowseTest, DescriptionsDisplayPathsAndQuotes) {
  Start("ShowNameWhenNoDescription=0\n");
  BrowseResult browse =
      Browse(fixture_, fixture_.host(),
             "select Performance Data Root > Pool \"B\"\ntick w\n"
             "select Performance Data Root > Pool \"A\" > Sub \"C\"\ntick z\"q\npress OK\n");
  ASSERT_EQ(browse.records.size(), 2u);
  EXPECT_EQ(browse.records[0].display_path, "/A/C/z\"q");  // "$quot;" shown as a quotation mark
  EXPECT_THAT(browse.records[0].identifier, HasSubstr("(@name=\"z$quot;q\")"));
  EXPECT_EQ(browse.records[1].description, "W counts");
}

TEST_F(BrowseTest, SelectRecursivelyOnlyWhenEnabled) {
  Start("EnableRecursiveSelection=TRUE\n");
  BrowseResult all = Browse(fixture_, fixture_.host(),
                            "select Performance Data Root\npress Select Recursively\npress OK\n");
  EXPECT_EQ(all.records.size(), 4u);  // every counter inside a component, not the orphan
  // The root's list is empty; the description box says what was ticked.
  const std::string log = fixture_.folder().root() + "/debug.log";
  {
    ScopedEnv debug_output("FEEDPROBE_DEBUG_OUTPUT", log);
    Browse(fixture_, fixture_.host(),
           "select Performance Data Root > Pool \"B\"\ntick x\nselect Performance Data Root\n"
           "press Select Recursively\nshow 201\npress OK\n");
  }
  std::stringstream debug;
  debug << std::ifstream(log).rdbuf();
  EXPECT_THAT(debug.str(), HasSubstr("control 201 shows \"Ticked 3 more counters (4 in all) in "
                                     "Performance Data Root and the components below it.\""));

  fixture_.Start("EnableRecursiveSelection=yes\n");
  BrowseResult hidden = Browse(fixture_, fixture_.host(),
                               "select Performance Data Root\npress Select Recursively\npress OK\n");
  EXPECT_EQ(hidden.records.size(), 0u);  // the button is hidden: the script fails
}

TEST_F(BrowseTest, RefreshMetricListDecidesTheRequests) {
  Start();
  ASSERT_EQ(fixture_.Activate(kX, fixture_.host()), 0);
  ASSERT_EQ(fixture_.RequestsFor("/list"), 1);
  Browse(fixture_, fixture_.host(), "press OK\n");
  EXPECT_EQ(fixture_.RequestsFor("/list"), 1);
  fixture_.Start("RefreshMetricList=1\n");
  Browse(fixture_, fixture_.host(), "press OK\n");
  Browse(fixture_, fixture_.host(), "press Cancel\n");
  EXPECT_EQ(fixture_.RequestsFor("/list"), 3);
}

TEST_F(BrowseTest, LoginDialogAndHelpReachTheHost) {
  Start("QueryLoginInfo=1\nInitHostURL=/init\n");
  std::string login_body;
  fixture_.server().Stop();
  MonitorFixture fixture;
  fixture.ServeSample(kList);
  fixture.server().Post("/init", [&login_body](const httplib::Request& request, httplib::Response& response) {
    login_body = request.body;
    response.set_content("OK", "text/plain");
  });
  ASSERT_EQ(fixture.Start("QueryLoginInfo=1\nInitHostURL=/init\n"), 0);
  HostWindow window;
  std::string long_user(200, 'u');
  BrowseResult browse = Browse(fixture, fixture.host(),
                               "dialog 203\nhelp\ntype Username: = " + long_user +
                                   "\ntype Password: = s3cret\npress OK\n"
                                   "dialog 101\nhelp\nselect Performance Data Root > Pool \"B\"\n"
                                   "tick x\npress OK\n",
                               &window);
  ASSERT_EQ(browse.records.size(), 1u) << browse.text;
  EXPECT_THAT(login_body, HasSubstr("username=\"" + std::string(127, 'u') + "\""));
  EXPECT_THAT(login_body, HasSubstr("password=\"s3cret\""));
  // Scrambled form of the 4-field login string with a 127-character name and the password.
  EXPECT_EQ(browse.records[0].login.size(), 2 * (43 + 127 + 6) + 8u);
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0], std::make_pair(FEEDPROBE_HELP_MESSAGE, uintptr_t{0}));

  // Cancelling the login dialog creates nothing and asks no server.
  int requests = fixture.server().requests();
  BrowseResult cancelled = Browse(fixture, "127.0.0.1:1", "dialog 203\npress Cancel\n");
  EXPECT_EQ(cancelled.result, 0);
  EXPECT_TRUE(cancelled.records.empty());
  EXPECT_EQ(fixture.server().requests(), requests);
}

// A login string the host holds fills the login dialog: user name and password as the fields'
// text, the port (for which the dialog has no field) kept in the login string it makes. Only
// the preset's port leads to the server: the host name's port is one where nothing listens.
TEST(Browse, LoginPresetFillsTheLoginDialog) {
  MonitorFixture fixture;
  fixture.ServeSample(kList);
  std::string login_body;
  fixture.server().Post("/init", [&login_body](const httplib::Request& request, httplib::Response& response) {
    login_body = request.body;
    response.set_content("OK", "text/plain");
  });
  ASSERT_EQ(fixture.Start("QueryLoginInfo=1\nInitHostURL=/init\n"), 0);
  const std::string port = std::to_string(fixture.server().port());
  ScopedEnv preset(FEEDPROBE_LOGIN_PRESET_VARIABLE,
                   "username=\"alice\" password=\"s3cret\" port=\"" + port + "\" useHttps=\"0\"");
  BrowseResult browse = Browse(fixture, "127.0.0.1:1",
                               "dialog 203\npress OK\n"
                               "dialog 101\nselect Performance Data Root > Pool \"B\"\ntick x\n"
                               "press OK\n");
  ASSERT_EQ(browse.records.size(), 1u) << browse.text;
  EXPECT_THAT(login_body, HasSubstr("alice"));
  EXPECT_THAT(login_body, HasSubstr("s3cret"));
  EXPECT_THAT(login_body, HasSubstr("port=\"" + port + "\""));
}

TEST_F(BrowseTest, CancelAddEndsTheOpenDialogOnlyAsCancelled) {
  Start();
  auto cancel_add = fixture_.plugin().Get<decltype(::CancelAdd)>("CancelAdd");
  const std::string pick_x = "select Performance Data Root > Pool \"B\"\ntick x\npress OK\n";
  // With no dialog open it does nothing, not even to the next dialog.
  cancel_add();
  EXPECT_EQ(Browse(fixture_, fixture_.host(), pick_x).records.size(), 1u);

  // The host cancels while the dialog is open (here from its help request): the dialog ends
  // as cancelled before the rest of the script, and the next one runs as usual.
  HostWindow window;
  window.on_message = cancel_add;
  BrowseResult cancelled = Browse(fixture_, fixture_.host(), "help\n" + pick_x, &window);
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(cancelled.result, 0);
  EXPECT_TRUE(cancelled.records.empty());
  EXPECT_EQ(Browse(fixture_, fixture_.host(), pick_x).records.size(), 1u);
}

TEST(Browse, CancelReleasesANewHostUnlessTernSuite) {
  for (const char* type : {"alpha", "tern_suite"}) {
    MonitorFixture fixture(type);
    fixture.ServeSample(kList);
    ASSERT_EQ(fixture.Start(), 0);
    Browse(fixture, fixture.host(), "press Cancel\n");
    int32_t expected = std::string(type) == "tern_suite" ? 1 : 2;
    EXPECT_EQ(fixture.NewData(kX, fixture.host(), nullptr), expected) << type;
  }
}

TEST(Browse, FieldsAreCutToTheirLimits) {
  std::string name_4095(4092, 'n'), name_4096(4093, 'm'), desc(1024, 'd');
  std::string list = "<PerformanceMonitor><object class=\"P\" name=\"A\"><counter name=\"" + name_4095 +
                     "\" desc=\"" + desc + "\"/><counter name=\"" + name_4096 +
                     "\"/></object></PerformanceMonitor>";
  MonitorFixture fixture;
  fixture.ServeSample(list);
  ASSERT_EQ(fixture.Start(), 0);
  BrowseResult browse =
      Browse(fixture, fixture.host(),
             "select Performance Data Root > P \"A\"\ntick " + name_4095 + "\ntick " + name_4096 + "\npress OK\n");
  ASSERT_EQ(browse.records.size(), 2u);
  for (const Record& record : browse.records) {
    if (record.display_path[3] == 'n') {
      EXPECT_EQ(record.display_path.size(), 4095u);
      EXPECT_EQ(record.description, std::string(1023, 'd'));
    } else {
      EXPECT_EQ(record.display_path.size(), 4095u);  // 4096 characters lose the last one
    }
  }
}

// True when the text is whole UTF-8 characters (no sequence cut short at its end).
bool EndsOnACharacter(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    i += length;
  }
  return i == text.size();
}

TEST(Browse, MultiByteTextIsCutBetweenCharacters) {
  const std::string euro = "\xE2\x82\xAC", e_acute = "\xC3\xA9";
  // "/A/nn" and 1363 euro signs fill 4094 bytes: the field's limit falls inside the next one.
  std::string name = "nn";
  for (int i = 0; i < 1400; ++i) name += euro;
  const std::string desc = std::string(1022, 'd') + e_acute;  // 1024 bytes, cut inside é
  const std::string list = "<PerformanceMonitor><object class=\"P\" name=\"A\"><counter name=\"" +
                           name + "\" desc=\"" + desc + "\"/></object></PerformanceMonitor>";
  MonitorFixture fixture;
  fixture.ServeSample(list);
  ASSERT_EQ(fixture.Start("QueryLoginInfo=1\n"), 0);
  // 126 bytes and then two-byte characters: the login dialog's 127-byte cut falls inside one.
  std::string user = std::string(126, 'u');
  for (int i = 0; i < 5; ++i) user += e_acute;
  BrowseResult browse = Browse(fixture, fixture.host(),
                               "dialog 203\ntype Username: = " + user + "\npress OK\n"
                               "dialog 101\nselect Performance Data Root > P \"A\"\ntick " + name +
                                   "\npress OK\n");
  ASSERT_EQ(browse.records.size(), 1u) << browse.text;
  const Record& record = browse.records[0];
  std::string display = "/A/nn";
  for (int i = 0; i < 1363; ++i) display += euro;
  // Compared whole, reported by size: the texts are thousands of bytes long.
  EXPECT_EQ(record.display_path.size(), display.size());
  EXPECT_TRUE(record.display_path == display);
  EXPECT_EQ(record.description.size(), 1022u);
  EXPECT_TRUE(record.description == std::string(1022, 'd'));
  // The identifier's own limit falls wherever its prefix puts it: whole characters, at most
  // one cut away.
  EXPECT_TRUE(EndsOnACharacter(record.identifier));
  EXPECT_GE(record.identifier.size(), 4093u);
  EXPECT_LE(record.identifier.size(), 4095u);
  // The scrambled login data carries the user name cut to 126 bytes: the 4-field login
  // string with 126 + 0 bytes of values.
  EXPECT_EQ(record.login.size(), 2 * (43 + 126) + 8u);
}

TEST(Browse, ListThatDoesNotLoadShowsWhyAndReleasesTheNewHost) {
  MonitorFixture fixture;
  fixture.server().Reply("/list", 500, "broken");
  ASSERT_EQ(fixture.Start(), 0);
  const std::string log = fixture.folder().root() + "/debug.log";
  BrowseResult browse;
  {
    ScopedEnv debug_output("FEEDPROBE_DEBUG_OUTPUT", log);
    browse = Browse(fixture, fixture.host(), "show 201\npress OK\n");
  }
  EXPECT_EQ(browse.result, 0);
  EXPECT_TRUE(browse.records.empty());
  std::stringstream debug;
  debug << std::ifstream(log).rdbuf();
  const std::string server = "127.0.0.1:" + std::to_string(fixture.server().port());
  const std::string failure =
      "The server " + server + " answered HTTP 500 Internal Server Error to the request for " +
      server + "/list. Check the URL in the monitor configuration and the login information "
      "(IHTTPTransportImpl::__doHttpRequest->HttpQueryInfo).";
  EXPECT_EQ(debug.str(), "feedprobe ui: script " + fixture.folder().root() +
                             "/browse.script:1: control 201 shows \"" + failure + "\"\n");
  // The host learns why nothing could be chosen, beside result 0.
  EXPECT_EQ(browse.text, failure);
  // The host monitor made for the browse is gone.
  std::string text;
  EXPECT_EQ(fixture.NewData(kX, fixture.host(), nullptr, &text), 2);
  EXPECT_EQ(text, "Host " + fixture.host() + " has no active measurements in this monitor (GetNewData).");
}

}  // namespace
